// SPDX-License-Identifier: GPL-3.0-or-later
#include "reading_order.h"

#include "conversion/natural_order.h"
#include "conversion/output_path.h"

#include <algorithm>
#include <string>

namespace pdgconv {
namespace {

// The name without its extension, in lower case (ASCII letters alone:
// other bytes are compared as they are).
std::string StemOf(std::string_view name)
{
    // A name whose only full stop is its first character has no extension and is kept whole.
    const auto dot = name.rfind('.');
    std::string stem(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
    for (char& c : stem)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return stem;
}

bool IsCoverName(const std::string& stem) { return stem.starts_with("cov"); }

BookPart PartOfStem(const std::string& stem)
{
    // No prefix here begins another, so their order does not affect the result. They are tested
    // before the digits, so "!00001" is Contents, not Body.
    static constexpr std::pair<std::string_view, BookPart> kPrefixes[] = {
        {"cov", BookPart::Cover},    {"bok", BookPart::TitlePage}, {"leg", BookPart::Copyright}, {"fow", BookPart::Preface},
        {"!", BookPart::Contents},   {"att", BookPart::Appendix},  {"bac", BookPart::BackCover},
    };
    for (const auto& [prefix, part] : kPrefixes)
        if (stem.starts_with(prefix))
            return part;
    // The emptiness test matters: all_of is true of an empty stem, which would otherwise count as
    // Body.
    if (!stem.empty() && std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return BookPart::Body;
    return BookPart::Other;
}

} // namespace

// Judges one name alone, so each "cov" name is a Cover here; only ReadingOrderOf, which sees the
// whole book, moves later ones to the back.
BookPart PartOfName(std::string_view name) { return PartOfStem(StemOf(name)); }

std::vector<BookPart> PartsOf(std::span<const std::string> pages)
{
    std::vector<std::string_view> names;
    for (const std::string& page : pages)
        names.push_back(FileNameOf(page));
    const ReadingOrder reading = ReadingOrderOf(names);
    std::vector<BookPart> parts(names.size());
    // Turns the reading order back into the order of `pages`: if `order` is 2, 0, 1, the first
    // part belongs to page 2.
    for (std::size_t k = 0; k < reading.order.size(); ++k)
        parts[reading.order[k]] = reading.parts[k];
    return parts;
}

ReadingOrder ReadingOrderOf(std::span<const std::string_view> names)
{
    struct Page {
        std::size_t index;
        std::string stem;
        BookPart part;
        int within = 0; // in the back cover: bac pages, then later cov pages
    };
    std::vector<Page> pages;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string stem = StemOf(names[i]);
        // Must be worked out before the stem is moved into the page below.
        const BookPart part = PartOfStem(stem);
        pages.push_back({i, std::move(stem), part});
    }
    const auto naturally = [&](const Page& a, const Page& b) {
        if (a.stem != b.stem)
            return NaturallyBefore(a.stem, b.stem);
        // Equal stems, as of "001.pdg" and "001.PDG", are settled by the full names byte by byte,
        // since std::sort keeps no order among equals.
        return names[a.index] < names[b.index];
    };
    // The first cover page, in natural order, is the cover; the others close the book.
    const Page* first = nullptr;
    // `first` points into the vector, so nothing may be added or reordered while it is in use; the
    // sort comes after its last use.
    for (const Page& p : pages)
        if (IsCoverName(p.stem) && (!first || naturally(p, *first)))
            first = &p;
    // Of cov001, cov002 and bac001, cov001 stays the cover, and cov002 joins the back cover with
    // `within` 1, so it follows bac001.
    for (Page& p : pages)
        if (IsCoverName(p.stem) && &p != first)
            p.part = BookPart::BackCover, p.within = 1;
    std::sort(pages.begin(), pages.end(), [&](const Page& a, const Page& b) {
        // The enumerators' declared order in BookPart is the order of the book's parts, so
        // reordering them reorders books.
        if (a.part != b.part)
            return a.part < b.part;
        if (a.within != b.within)
            return a.within < b.within;
        return naturally(a, b);
    });
    ReadingOrder reading;
    for (const Page& p : pages) {
        // `order` holds indexes into `names`, and `parts` runs alongside it, both in reading
        // order.
        reading.order.push_back(p.index);
        reading.parts.push_back(p.part);
    }
    return reading;
}

} // namespace pdgconv
