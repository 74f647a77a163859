// SPDX-License-Identifier: GPL-3.0-or-later
#include "book.h"

#include "base/error.h"
#include "conversion/output_path.h"
#include "conversion/page_preparation.h"
#include "conversion/reading_order.h"
#include "decoding/page_decoder.h"

namespace pdgconv {

// Encodes page files for a book and writes them into one output file. BookPageOf decodes a page,
// then either keeps its coded image, if the format accepts it, or prepares the pixels and encodes
// them anew. WriteBook runs it on each path in the order given, passes the result to the format's
// writer, and calls Finish and then Commit at the end. Both throw when the format lacks either of
// the two book functions.
BookPage BookPageOf(const std::string& path, const OutputFormatInfo& format, const FormatOptions& options)
{
    if (!format.bookPage || !format.openBook)
        throw Error("The format " + std::string(format.name) + " writes one file a page, not a book");
    PreparedPage prepared;
    bool disregarded = false;
    std::string madeOf;
    {
        // Decoded whole however it is kept, so that a damaged page fails.
        std::optional<CodedImage> coded;
        DecodedPage decoded = format.codedBookPage ? DecodePageFile(path, coded) : DecodePageFile(path);
        disregarded = decoded.resolutionDisregarded;
        // Made here because both ways out of this function need it.
        madeOf = MadeOfLine(SettingsText(format.format, options), decoded.fingerprint, FileNameOf(path));
        if (coded)
            if (std::optional<BookPage> kept = format.codedBookPage(*coded, decoded.pixels, decoded.resolution, options)) {
                kept->resolutionDisregarded = disregarded;
                kept->madeOf = std::move(madeOf);
                return std::move(*kept);
            }
        // The pixels are moved out alone, so the resolution has to be handed over separately.
        prepared = PreparePage(std::move(decoded.pixels), format.takes(options));
        prepared.SetResolution(decoded.resolution);
    } // what the page was decoded into goes before it is encoded
    // Read now, since the next line moves the prepared page away.
    const bool graysLost = prepared.GraysLostToPureWhite();
    BookPage page = format.bookPage(std::move(prepared), options);
    page.graysLostToPureWhite = graysLost;
    page.resolutionDisregarded = disregarded;
    page.madeOf = std::move(madeOf);
    return page;
}

void WriteBook(std::span<const std::string> pages, const std::string& output, const OutputFormatInfo& format,
               const FormatOptions& options, const std::string& title)
{
    if (!format.bookPage || !format.openBook)
        throw Error("The format " + std::string(format.name) + " writes one file a page, not a book");
    SaveFile file(output);
    const std::unique_ptr<BookWriter> writer = format.openBook(options, title);
    // Each page's part, by its name among the book's, in the order given.
    const std::vector<BookPart> parts = PartsOf(pages);
    // Pages are encoded and added one by one, so this loop holds a single encoded page at a time.
    for (std::size_t p = 0; p < pages.size(); ++p) {
        BookPage encoded = BookPageOf(pages[p], format, options);
        encoded.part = parts[p];
        writer->AddPage(std::move(encoded), file);
    }
    writer->Finish(file);
    // An error on any page leaves the function before this is reached.
    file.Commit();
}

} // namespace pdgconv
