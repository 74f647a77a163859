// SPDX-License-Identifier: GPL-3.0-or-later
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
    std::optional<PageBits> bits; // none: the format's own default
    std::uint8_t quality = JpegOptions{}.quality;
    WhiteThreshold threshold;
    std::optional<std::string> destination;
    bool keepTree = false;
    int jobs = 1;
    bool keepGoing = false;
    bool quiet = false;
    std::vector<std::string> paths;
    std::optional<std::string> filesFrom; // a file of more paths; "-": standard input
    bool nullSeparated = false;           // its paths end with NUL bytes, not line ends
    std::optional<std::string> base;      // the folder kept trees and shard keys start from
    struct Shard {
        int k = 1, n = 1; // this run converts shard k of n
    };
    std::optional<Shard> shard;
    bool skipExisting = false;         // an output not older than its source is left as it is
    std::optional<std::string> report; // a JSON Lines record of the run
    bool books = false;                 // one file a book (--book, or a format of books only)
    std::optional<std::string> bookName; // --book=NAME: every page given is one book, so named
    bool jpegPages = false;             // --quality given for a PDF book: its pages gray JPEG
    bool naturalOrder = false;          // --order natural: a folder book's pages in plain natural order
    std::optional<int> dotsPerInch;     // --dpi: every PDF page's resolution
    std::optional<std::string> title;   // --title: every book's, in place of its folder's name
    std::optional<std::string> author;  // --author
    std::optional<std::string> output;  // -o, --output: the one book's file
};

// The conversion's options as the flags ask for them.
FormatOptions FormatOptionsOf(const Options& options);

// What the command line asks for: a run, or a text to print and leave.
struct Parsed {
    std::optional<Options> options;
    std::string text; // --help, --version
};

// Fails with the project error on bad usage; its text says what is wrong.
Parsed ParseOptions(const std::vector<std::string>& arguments, int processors);

std::string HelpText();

// The range of --quality, as the format that takes a quality declares it.
OptionRange QualityRange();

} // namespace pdgconv::cli
