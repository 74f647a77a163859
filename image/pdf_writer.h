// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/book_writer.h"
#include "image/coded_image.h"
#include "image/pdf_document.h"
#include "image/prepared_page.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace pdgconv {

// What a page is taken to be scanned at when its file states no resolution:
// the most common resolution of book scans, so that such a page comes out
// at about its printed size rather than as a poster.
constexpr double kAssumedDotsPerInch = 300;

// A page's image as a PDF book embeds it, as its form asks: black and white
// as CCITT Group 4, a palette (the fixed one or the page's own), gray levels
// and 24-bit colour losslessly (Flate; gray and colour behind PNG's "up"
// predictor), or, given a quality, gray JPEG at it with the JPEG writer's
// own bytes (the page's form is then Gray8).
BookPage PdfPageOf(PreparedPage page, std::optional<std::uint8_t> jpegQuality);

// A page's image as its file coded it, embedded as it is: a JPEG file as
// DCTDecode (Adobe's inverted CMYK undone by the image's Decode), CCITT data
// as CCITTFaxDecode, PNG data with its predictors as FlateDecode; its ICC
// profile, where it fits the image's colours, as ICCBased; drawn upright by
// the page's matrix when stored turned or mirrored. `decoded` is the page
// itself, upright. None where the image is not one a PDF holds as it is.
std::optional<BookPage> PdfPageAsCoded(const CodedImage& image, const PagePixels& decoded,
                                       const std::optional<Resolution>& resolution);

// A writer of one PDF file for a book: a page a page file, sized by its
// resolution, holding the image PdfPageOf or PdfPageAsCoded made of it.
// Each page is written into the book's file as it comes (its image, once a
// book its profile, its content and page objects), so that only the page in
// hand is held and each byte is written once; the page tree, the title and
// the cross-reference table at the end. A book whose pages hold more than
// 10 GB fails: the table's places have ten digits.
// Its information: `title`, `author` where given, pdgconv as its producer and
// when it was made (SOURCE_DATE_EPOCH where set, so that a build can make
// the same bytes again).
std::unique_ptr<BookWriter> OpenPdfBook(const std::string& title, const std::string& author = {});

// Whether the file at `path` is a whole PDF file as this writer makes it,
// judged by qpdf (in its module, loaded now): its cross-reference table
// sound as it stands, `pages` pages, each image
// as `images` says (OfForms: of the one form `forms` holds). Its images are
// not decoded.
// A whole PDF book as the writer makes it, of `pages` pages, its images of
// the kind asked for; the same made of what `madeOf` says, a line a page.
bool IsWholePdfFile(const std::string& path, PdfImages images, PageForms forms, std::size_t pages);
bool IsWholePdfBook(const std::string& path, PdfImages images, PageForms forms, std::span<const std::string> madeOf);

} // namespace pdgconv
