// SPDX-License-Identifier: GPL-3.0-or-later
#include "book.h"

#include "base/error.h"
#include "conversion/page_preparation.h"
#include "decoding/page_decoder.h"

namespace pdgconv {

void WriteBook(std::span<const std::string> pages, const std::string& output, const OutputFormatInfo& format,
               const FormatOptions& options, const std::string& title)
{
    if (!format.openBook)
        throw Error("The format " + std::string(format.name) + " writes one file a page, not a book");
    const PageIntake intake = format.takes(options);
    SaveFile file(output);
    const std::unique_ptr<BookWriter> writer = format.openBook(options, title);
    for (const std::string& page : pages) {
        PreparedPage prepared;
        {
            DecodedPage decoded = DecodePageFile(page);
            prepared = PreparePage(std::move(decoded.pixels), intake);
            prepared.SetResolution(decoded.resolution);
        } // what the page was decoded into goes before it is written
        writer->AddPage(std::move(prepared), file);
    }
    writer->Finish(file);
    file.Commit();
}

} // namespace pdgconv
