// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/book_writer.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace pdgconv {

// A book's parts (BookPart) as its pages' file names say them: cov (the
// first cover page), bok, leg, fow, !, digits alone, any other name, att,
// then bac and every later cov page.

// A book's pages in reading order: `order` gives the names' indices in the
// order they are read, `parts` the part of each page so placed. Within a
// part, natural order of the names without their extension and without
// regard to case; names that differ only in case or extension, by their
// bytes, so that no two tie.
struct ReadingOrder {
    std::vector<std::size_t> order;
    std::vector<BookPart> parts;
};
ReadingOrder ReadingOrderOf(std::span<const std::string_view> names);

// Each page's part, by its file's name among the book's: `pages` (paths)
// in any order, the parts in the same order.
std::vector<BookPart> PartsOf(std::span<const std::string> pages);

// The part a page of this name belongs to, where it is not a cover page
// (which part a cov page is depends on the others).
BookPart PartOfName(std::string_view name);

} // namespace pdgconv
