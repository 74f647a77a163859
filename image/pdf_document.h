// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Between the PDF book writer and the module that has qpdf write its file:
// the module is loaded only when a PDF is made or judged, so that a run of
// no PDF (and every start of the programs) spends nothing on qpdf and the
// libraries it loads.

#include "image/page_form.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace pdgconv {

// What the images of a PDF book are: gray JPEG; of the one form asked for;
// or each as its page was (any of the writer's codings).
enum class PdfImages { GrayJpeg, OfForms, AsThePages };

// Where a run of bytes lies in the book's spool.
struct Spooled {
    std::uint64_t offset = 0;
    std::size_t length = 0;
};

// A book as the module writes it: each page's header (its size, the matrix
// that draws its image, the image's dictionary, as the writer made them),
// its image's bytes and the profile it names, read back from the spool.
struct PdfDocument {
    struct Page {
        std::string header;
        Spooled image;
        int profile = -1; // an index into `profiles`; -1: none
    };
    struct Profile {
        Spooled bytes; // deflated
        int components = 3;
    };
    std::string title;
    bool titleIsUtf8 = false;
    std::vector<Page> pages;
    std::vector<Profile> profiles;
    // Fills `out` from the spool at `offset`; false when it cannot.
    std::function<bool(std::uint64_t offset, std::span<std::uint8_t> out)> read;
    // The document's bytes, in order; fails with the project error.
    std::function<void(std::span<const std::uint8_t> bytes)> write;
};

// The module's entry points. Each catches what it meets: `write` gives the
// reason it could not write the document, empty when it did.
struct PdfDocumentModule {
    std::string (*write)(const PdfDocument& document);
    bool (*isWhole)(const std::string& path, PdfImages images, PageForms forms, std::size_t pages);
};

// The name the module exports its entry points by.
constexpr const char* kPdfDocumentModuleEntry = "pdgconv_pdf_document_module";
extern "C" const PdfDocumentModule* pdgconv_pdf_document_module();

// The module, loaded the first time it is asked for, from beside the
// program (in lib/pdgconv/ next to its bin/). Fails with the project error
// when it cannot be loaded.
const PdfDocumentModule& LoadedPdfDocumentModule();

} // namespace pdgconv
