#pragma once

#include <span>
#include <string_view>

namespace pdgconv {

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
    // Writes the composed page, which it may convert on the way.
    void (*write)(RasterImage& page, const std::string& path, const ConversionRequest& request);
    // Writes a gray page from its own levels, with the bytes `write` gives
    // for its 24-bit form; none where the format has no such way.
    void (*writeGray)(const GrayPage& page, const std::string& path, const ConversionRequest& request);
};

// Every format, in the order the window offers them.
std::span<const OutputFormatInfo> OutputFormats();
const OutputFormatInfo& InfoOf(OutputFormat format);

} // namespace pdgconv
