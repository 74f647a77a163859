// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Between the PDF book writer and the module that has qpdf judge a PDF file
// whole: the module is loaded only when a PDF is judged (--skip-existing),
// so that no start of the programs spends anything on qpdf and the
// libraries it loads.

#include "image/page_form.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace pdgconv {

// What the images of a PDF book are: gray JPEG; of the one form asked for;
// or each as its page was (any of the writer's codings).
enum class PdfImages { GrayJpeg, OfForms, AsThePages };

// The module's entry points, which catch what they meet.
struct PdfDocumentModule {
    // Whether the book is whole, of `pages` pages of `images`, and, where
    // `madeOf` is given, made of that (its information's kMadeOfKey).
    bool (*isWhole)(const std::string& path, PdfImages images, PageForms forms, std::size_t pages, const std::string* madeOf);
};

// The key of a book's information that says what it was made of.
constexpr const char* kMadeOfKey = "PdgconvMadeOf";

// The name the module exports its entry points by.
constexpr const char* kPdfDocumentModuleEntry = "pdgconv_pdf_document_module";
extern "C" const PdfDocumentModule* pdgconv_pdf_document_module();

// The module, loaded from beside the program (in lib/pdgconv/ next to its
// bin/) when it is first asked for, and kept by the system's loader. Fails
// with the project error when it cannot be loaded.
const PdfDocumentModule& LoadedPdfDocumentModule();

} // namespace pdgconv
