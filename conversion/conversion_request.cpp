// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion_request.h"

#include "base/error.h"
#include "conversion/file_identity.h"
#include "conversion/output_path.h"
#include "conversion/page_preparation.h"
#include "image/raster_image.h"

#include <utility>

namespace pdgconv {

std::string OutputFor(const std::string& source, const ConversionRequest& request)
{
    std::string output = OutputPathFor(source, request.destination, request.Format());
    // A page written over its own file would be lost with the first byte.
    if (SameFile(output, source))
        throw Error(OverwritesSourceMessage(output, source));
    return output;
}

ChosenWriter WriterFor(const ConversionRequest& request)
{
    const OutputFormatInfo& format = InfoOf(request.Format());
    if (!format.encode)
        throw Error("The format " + std::string(format.name) + " writes books, not one file a page");
    return {format, format.takes(request.options)};
}

void WritePage(RasterImage& page, const std::string& output, const ConversionRequest& request)
{
    const ChosenWriter writer = WriterFor(request);
    try {
        SaveWhole(output, [&] { return writer.format.encode(PreparePage(std::move(page), writer.intake), request.options); });
    } catch (const Error& e) {
        // The window says a failure on its own, away from the list: it names the file.
        const std::string what = e.what();
        if (what.find(output) != std::string::npos)
            throw;
        throw Error("Cannot write " + output + ": " + what);
    }
}

ConvertedPage ConvertPage(const std::string& source, const ConversionRequest& request)
{
    return ConvertPage(source, OutputFor(source, request), request);
}

ConvertedPage ConvertPage(const std::string& source, std::string output, const ConversionRequest& request)
{
    ConvertedPage converted{std::move(output), {}, 1};
    const ChosenWriter writer = WriterFor(request);
    PreparedPage page;
    {
        DecodedPage file = DecodePageFile(source);
        converted.pagesInFile = file.pagesInFile;
        converted.resolutionDisregarded = file.resolutionDisregarded;
        page = PreparePage(std::move(file.pixels), writer.intake);
        page.SetResolution(file.resolution);
    } // what the page was decoded into goes before it is encoded
    converted.graysLostToPureWhite = page.GraysLostToPureWhite();
    converted.file = writer.format.encode(std::move(page), request.options);
    return converted;
}

int Convert(const std::string& source, const ConversionRequest& request)
{
    ConvertedPage converted = ConvertPage(source, request);
    SaveWhole(converted.output, std::move(converted.file));
    return converted.pagesInFile;
}

} // namespace pdgconv
