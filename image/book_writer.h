// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/page_form.h"
#include "image/page_pixels.h"
#include "image/save_file.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pdgconv {

// The parts of a book, in the order its reader reads them (see
// conversion/reading_order.h for which names are which).
enum class BookPart : std::uint8_t { Cover, TitlePage, Copyright, Preface, Contents, Body, Other, Appendix, BackCover };

// One page of a book, encoded as its format's writer places it, before its
// place in the book is known: so that pages can be encoded anywhere (in
// another process, out of order) and gathered in order. `bytes` mean what
// the format's writer makes of them.
struct BookPage {
    PageForm form = PageForm::Monochrome;
    std::int32_t width = 0, height = 0;
    std::optional<Resolution> resolution; // as its source states it
    std::vector<std::uint8_t> bytes;
    bool graysLostToPureWhite = false; // of the page made, not its bytes: see PreparedPage
    bool resolutionDisregarded = false; // its source stated one no scan has
    // What it was made of, as the book keeps it (see MadeOfLine).
    std::string madeOf = {};
    // The part of the book it is in, by its name: its label and the
    // book's outline follow from it.
    BookPart part = BookPart::Body;
    friend bool operator==(const BookPage&, const BookPage&) = default;
};

// What a book's page was made of, as its book keeps it so that
// --skip-existing can tell a book up to date: the settings it was written
// with, its file's name and a fingerprint of the bytes read, each in
// hexadecimal (a name's bytes, whatever they are, go through), apart by
// spaces. A book keeps a line a page, in its order.
std::string MadeOfLine(std::string_view settings, std::span<const std::uint8_t> fingerprint, std::string_view name);

// The writer of a book format: it gathers a book's pages into one file,
// writing each as it comes, so that only the page in hand is held.
class BookWriter {
public:
    virtual ~BookWriter() = default;
    // Writes the page as the book's next; fails with the project error.
    virtual void AddPage(BookPage page, SaveFile& file) = 0;
    // Writes what follows the last page; the file is then whole.
    virtual void Finish(SaveFile& file) = 0;
};

} // namespace pdgconv
