#pragma once

#include "conversion/conversion_request.h"
#include "conversion/output_format.h"
#include "image/pixel_depth.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pdgconv::cli {

struct Options {
    OutputFormat format = OutputFormat::Bmp;
    PixelDepth bmpDepth = PixelDepth::DepthMonochrome;
    std::uint8_t quality = 50;
    WhiteThreshold threshold;
    std::optional<std::string> destination;
    bool keepTree = false;
    int jobs = 1;
    bool keepGoing = false;
    bool quiet = false;
    std::vector<std::string> paths;
};

// What the command line asks for: a run, or a text to print and leave.
struct Parsed {
    std::optional<Options> options;
    std::string text; // --help, --version
};

// Fails with the project error on bad usage; its text says what is wrong.
Parsed ParseOptions(const std::vector<std::string>& arguments, int processors);

std::string HelpText();

} // namespace pdgconv::cli
