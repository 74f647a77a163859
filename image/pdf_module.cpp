// SPDX-License-Identifier: GPL-3.0-or-later
// Loads the module that has qpdf judge PDF books, when one is judged: linked into the programs, qpdf and the crypto libraries it loads
// cost every start of them a dozen milliseconds, PDF or not.

#include "image/pdf_document.h"

#include "base/error.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace pdgconv {
namespace {

// The module lies in lib/pdgconv/ beside the program's folder, installed
// (bin/ and lib/pdgconv/ of one prefix) as in the build tree (cli/, tests/,
// bench/ and lib/pdgconv/ of one build folder); found from the program's
// own file, never from the environment, so that nothing outside can choose
// the code loaded.
std::string ModulePath()
{
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        throw Error("Cannot find the PDF writer: the program's own file is not known");
    std::string folder(self, std::size_t(n));
    folder.erase(folder.rfind('/') + 1);
    return folder + "../lib/pdgconv/pdgconv-pdf.so";
}

} // namespace

const PdfDocumentModule& LoadedPdfDocumentModule()
{
    // The system's loader keeps the module once loaded: asked again, it
    // hands back the same, and it is never unloaded (qpdf's state would be
    // left behind), so nothing of it is kept here.
    const std::string path = ModulePath();
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        throw Error("Cannot load the PDF checker " + path + ": " + (why ? why : "unknown reason"));
    }
    using Entry = const PdfDocumentModule* (*)();
    const auto entry = reinterpret_cast<Entry>(::dlsym(handle, kPdfDocumentModuleEntry));
    const PdfDocumentModule* module = entry ? entry() : nullptr;
    if (!module)
        throw Error("Cannot load the PDF checker " + path + ": it is not one");
    return *module;
}

} // namespace pdgconv
