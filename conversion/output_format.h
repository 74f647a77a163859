#pragma once

#include "image/save_file.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pdgconv {

class DescribedImage;
class GrayPage;
class RasterImage;
struct ConversionRequest;

enum class OutputFormat { Bmp, Jpeg };

// One output format: all that the program says and does differently for
// it. A new format is a writer and a row of the table.
struct OutputFormatInfo {
    OutputFormat format;
    std::string_view name;      // on the command line: "bmp"
    std::string_view caption;   // the window's choice: "BMP"
    std::string_view extension; // of the output files, in lower case: ".bmp"
    bool hasBitFormat;          // the BMP depth applies; otherwise the page is composed at 24 bits
    bool hasQuality;            // the quality applies
    // The file of the composed page, which it may convert or use up on the way.
    EncodedFile (*encode)(RasterImage& page, const ConversionRequest& request);
    // The file of a gray page from its own levels, with the bytes `encode`
    // gives for its 24-bit form; none where the format has no such way.
    EncodedFile (*encodeGray)(const GrayPage& page, const ConversionRequest& request);
    // The file straight from the decoded page, with the bytes `encode` gives
    // for the composed page, where the format can write it so without making
    // that page; nothing where it cannot. It may take the decoded page.
    std::optional<EncodedFile> (*encodeDecoded)(DescribedImage& decoded, const ConversionRequest& request);
    // Whether the file at `path` is a whole one of this format as the
    // request would write it, judged by its header, not decoded.
    bool (*isWholeFile)(const std::string& path, const ConversionRequest& request);
};

// Every format, in the order the window offers them.
std::span<const OutputFormatInfo> OutputFormats();
const OutputFormatInfo& InfoOf(OutputFormat format);

} // namespace pdgconv
