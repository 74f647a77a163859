// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/output_format.h"
#include "decoding/page_decoder.h"
#include "image/pixel_depth.h"
#include "image/save_file.h"

#include <cstdint>
#include <string>

namespace pdgconv {

class RasterImage;

// What one conversion is asked to do, whichever road it takes.
struct ConversionRequest {
    FormatOptions options;
    std::string destination; // a folder; blank: beside the source
    OutputFormat Format() const { return OutputFormat(options.index()); }
};

// The output file of `source`. Fails with the project error when it is the
// source itself, so that no page is ever written over its own file.
std::string OutputFor(const std::string& source, const ConversionRequest& request);

// Writes the composed page as the request's format asks; the page may be
// used up on the way.
// Fails with the project error, naming `output`: "Cannot create file
// <output>: <reason>", or "Cannot write <output>: <reason>".
void WritePage(RasterImage& page, const std::string& output, const ConversionRequest& request);

// The options' writer, with what it takes for them.
struct ChosenWriter {
    const OutputFormatInfo& format;
    PageIntake intake;
};
ChosenWriter WriterFor(const ConversionRequest& request);

// A page converted on the direct road, not yet written.
struct ConvertedPage {
    std::string output;
    EncodedFile file;
    int pagesInFile = 1; // of which the first was converted
    bool graysLostToPureWhite = false; // see PreparedPage
    bool resolutionDisregarded = false; // see DecodedPage
};

// The direct road up to the disk: decodes the page file, prepares it as the
// format's writer takes it and encodes it. Nothing is written, so that the writing may
// go on elsewhere while the next page is decoded.
ConvertedPage ConvertPage(const std::string& source, const ConversionRequest& request);
// The same for an output already chosen, and found not to be the source.
ConvertedPage ConvertPage(const std::string& source, std::string output, const ConversionRequest& request);

// The whole direct road: the page converted and written. Either the file is
// written whole or the project error goes on, with nothing left behind.
// Gives how many pages the file holds, of which the first was converted.
int Convert(const std::string& source, const ConversionRequest& request);

// The most memory one conversion may hold at once: the decoded page and one
// converted form of it, each within the decoder's limit, and the page image
// at 24 bits with its 256-colour form (3 + 1 bytes a pixel).
constexpr std::int64_t kConversionPeakBytes = 2 * kMaxPageBytes + 4 * kMaxPagePixels;

} // namespace pdgconv
