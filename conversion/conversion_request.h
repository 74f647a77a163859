#pragma once

#include "conversion/output_format.h"
#include "decoding/page_decoder.h"
#include "image/pixel_depth.h"
#include "image/save_file.h"
#include "image/white_rule.h"

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <variant>

namespace pdgconv {

class RasterImage;

// How a black-and-white page chooses what stays white: only pure white,
// gray levels from a threshold up, or a threshold found for each page.
struct WhiteThreshold {
    enum class Kind { PureWhite, Level, Automatic };
    Kind kind = Kind::PureWhite;
    std::uint8_t level = 128; // Level: from kLowestLevel to kHighestLevel
    static constexpr std::uint8_t kLowestLevel = 1;
    static constexpr std::uint8_t kHighestLevel = 254;
    friend bool operator==(const WhiteThreshold&, const WhiteThreshold&) = default;
};

// The rule one page is made black and white by; `histogram` gives the
// page's gray levels, and is asked only when the threshold is automatic.
WhiteRule RuleFor(const WhiteThreshold& threshold, const std::function<GrayHistogram()>& histogram);

// Each output format's own options.
struct BmpOptions {
    PixelDepth depth = PixelDepth::DepthMonochrome;
    WhiteThreshold threshold; // what stays white in a monochrome file
};
struct JpegOptions {
    std::uint8_t quality = 50; // the quality byte
};
// One alternative a format, in the order of OutputFormat.
using FormatOptions = std::variant<BmpOptions, JpegOptions>;
static_assert(std::is_same_v<std::variant_alternative_t<std::size_t(OutputFormat::Bmp), FormatOptions>, BmpOptions>);
static_assert(std::is_same_v<std::variant_alternative_t<std::size_t(OutputFormat::Jpeg), FormatOptions>, JpegOptions>);

// The options of `format` from the settings both programs offer side by
// side (the window's controls, the command line's flags); each format
// takes its own and leaves the others.
FormatOptions OptionsFor(OutputFormat format, PixelDepth bmpDepth, std::uint8_t quality, const WhiteThreshold& threshold);

// What one conversion is asked to do, whichever road it takes.
struct ConversionRequest {
    FormatOptions options;
    std::string destination; // a folder; blank: beside the source
    OutputFormat Format() const { return OutputFormat(options.index()); }
};

// The depth the direct road composes the page at: a BMP file's own, so that
// a 256-colour file is mapped band by band without a 24-bit page (the same
// pixels: each band goes through the same mapping), 24 bits otherwise.
PixelDepth WorkingDepth(const ConversionRequest& request);

// The output file of `source`. Fails with the project error when it is the
// source itself, so that no page is ever written over its own file.
std::string OutputFor(const std::string& source, const ConversionRequest& request);

// Writes the composed page as the request's format asks; the page may be
// used up on the way.
void WritePage(RasterImage& page, const std::string& output, const ConversionRequest& request);

// A page converted on the direct road, not yet written.
struct ConvertedPage {
    std::string output;
    EncodedFile file;
    int pagesInFile = 1; // of which the first was converted
};

// The direct road up to the disk: decodes the page file, composes it at the
// working depth and encodes it. Nothing is written, so that the writing may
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
