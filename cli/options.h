#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pdgconv::cli {

struct Options {
    bool asJpeg = false;
    int bitFormat = 0;            // 0 mono, 1 256 colours, 2 24 bits, as the window's bit format
    std::string quality = "50";   // read as the quality box is read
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
