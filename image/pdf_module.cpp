// SPDX-License-Identifier: GPL-3.0-or-later
// Loads the module that has qpdf judge PDF books, the first time one is
// judged: linked into the programs, qpdf and the crypto libraries it loads
// cost every start of them a dozen milliseconds, PDF or not.

#include "image/pdf_document.h"

#include "base/error.h"

#include <dlfcn.h>
#include <limits.h>
#include <mutex>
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
    // Loaded once and kept for the life of the process: its code is the same
    // for every book, and unloading it would leave qpdf's state behind.
    static const PdfDocumentModule* module = nullptr;
    static std::string failure;
    static std::once_flag once;
    std::call_once(once, [] {
        try {
            const std::string path = ModulePath();
            void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handle) {
                const char* why = ::dlerror();
                failure = "Cannot load the PDF writer " + path + ": " + (why ? why : "unknown reason");
                return;
            }
            using Entry = const PdfDocumentModule* (*)();
            const auto entry = reinterpret_cast<Entry>(::dlsym(handle, kPdfDocumentModuleEntry));
            module = entry ? entry() : nullptr;
            if (!module)
                failure = "Cannot load the PDF writer " + path + ": it is not one";
        } catch (const Error& e) {
            failure = e.what();
        }
    });
    if (!module)
        throw Error(failure);
    return *module;
}

} // namespace pdgconv
