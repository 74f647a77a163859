// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/page_form.h"
#include "image/pixel_depth.h"
#include "image/book_writer.h"
#include "image/coded_image.h"
#include "image/prepared_page.h"
#include "image/save_file.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace pdgconv {

enum class OutputFormat { Bmp, Jpeg, Png, Tiff, Pdf };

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

// The depth a format's pages are written at: one of the BMP writer's
// three, 8-bit gray, or each page at its own kind (a bilevel page black and
// white, a gray page gray, a palette page its palette, else 24-bit colour).
enum class PageBits { Monochrome, Palette256, Colour24, Gray, AsThePage };

constexpr PageBits BitsOf(PixelDepth depth)
{
    switch (depth) {
    case PixelDepth::DepthMonochrome: return PageBits::Monochrome;
    case PixelDepth::Depth256Color: return PageBits::Palette256;
    case PixelDepth::Depth24Bit: return PageBits::Colour24;
    }
    return PageBits::Colour24;
}

// The forms a page may be written in at `bits`.
constexpr PageForms FormsOf(PageBits bits)
{
    switch (bits) {
    case PageBits::Monochrome: return {PageForm::Monochrome};
    case PageBits::Palette256: return {PageForm::Palette256};
    case PageBits::Colour24: return {PageForm::Colour24};
    case PageBits::Gray: return {PageForm::Gray8};
    case PageBits::AsThePage: return {PageForm::Monochrome, PageForm::Gray8, PageForm::OwnPalette, PageForm::Colour24};
    }
    return {};
}

// Each output format's own options.
struct BmpOptions {
    PageBits bits = PageBits::Monochrome;
    WhiteThreshold threshold; // what stays white in a monochrome file
};
struct JpegOptions {
    std::uint8_t quality = 50; // the quality byte
};
struct PngOptions {
    PageBits bits = PageBits::AsThePage;
    WhiteThreshold threshold;
};
struct TiffOptions {
    PageBits bits = PageBits::AsThePage;
    WhiteThreshold threshold;
};
struct PdfOptions {
    PageBits bits = PageBits::AsThePage; // as the page: its own coded bytes where a PDF holds them
    WhiteThreshold threshold;
    std::optional<std::uint8_t> jpegQuality; // given: each page gray JPEG at it instead
    std::optional<double> dotsPerInch = {};  // given: every page's resolution, whatever its file states
    std::string author = {};                 // the document's, where given
    std::string givenTitle = {};             // every book's, where the run gives one
};
// One alternative a format, in the order of OutputFormat.
using FormatOptions = std::variant<BmpOptions, JpegOptions, PngOptions, TiffOptions, PdfOptions>;
static_assert(std::is_same_v<std::variant_alternative_t<std::size_t(OutputFormat::Bmp), FormatOptions>, BmpOptions>);
static_assert(std::is_same_v<std::variant_alternative_t<std::size_t(OutputFormat::Jpeg), FormatOptions>, JpegOptions>);
static_assert(std::is_same_v<std::variant_alternative_t<std::size_t(OutputFormat::Png), FormatOptions>, PngOptions>);
static_assert(std::is_same_v<std::variant_alternative_t<std::size_t(OutputFormat::Tiff), FormatOptions>, TiffOptions>);
static_assert(std::is_same_v<std::variant_alternative_t<std::size_t(OutputFormat::Pdf), FormatOptions>, PdfOptions>);

// What a writer takes for its options: the forms of page it writes from,
// and how a page is made black and white where that is one of them.
struct PageIntake {
    PageForms forms;
    WhiteThreshold threshold;
    bool asThePage = false; // each page in the form of its own kind, among `forms`
};

// A number a format's option takes, with its range and its value by default.
struct OptionRange {
    int lowest, highest, byDefault;
};

// One output format: all that the program says and does differently for
// it. A new format is its writer, its options and a row of the table.
struct OutputFormatInfo {
    OutputFormat format;
    std::string_view name;      // on the command line: "bmp"
    std::string_view caption;   // the window's choice: "BMP"
    std::string_view extension; // of the output files, in lower case: ".bmp"
    bool inWindow;              // the window offers it (its design has BMP and JPG only)
    bool offersDepth;           // the bit formats (monochrome, 256 colours, 24 bits, gray) apply
    bool offersPageBits;        // and each page at its own kind, by default
    std::optional<OptionRange> quality; // a compression quality applies
    // What the writer takes for these options.
    PageIntake (*takes)(const FormatOptions& options);
    // The file of one page prepared as the writer takes it; none for a
    // format that writes books only.
    EncodedFile (*encode)(PreparedPage page, const FormatOptions& options);
    // A page prepared as the writer takes it, encoded for a book, and the
    // writer of one book's file, titled, that gathers such pages; none for a
    // format of one file a page only. A format may have both (TIFF: a page's
    // file, or a book's).
    BookPage (*bookPage)(PreparedPage page, const FormatOptions& options);
    // A page kept for its book as its file coded it, where these options
    // keep pages so and the format holds that coding; none otherwise (the
    // page is then prepared and encoded). `decoded` is the page itself,
    // upright, whose kind the coded image is.
    std::optional<BookPage> (*codedBookPage)(const CodedImage& image, const PagePixels& decoded,
                                             const std::optional<Resolution>& resolution, const FormatOptions& options);
    std::unique_ptr<BookWriter> (*openBook)(const FormatOptions& options, const std::string& title);
    // Whether the file at `path` is a whole one of this format as these
    // options would write it, of `pages` pages, judged by its header and
    // directories, not decoded.
    bool (*isWholeFile)(const std::string& path, const FormatOptions& options, std::size_t pages);
    // The same for a book, which is made of what `madeOf` says, a line a
    // page (MadeOfLine); none for a format of one file a page only.
    bool (*isWholeBook)(const std::string& path, const FormatOptions& options, std::span<const std::string> madeOf);
};

// The settings a file of `format` is written with, as text: what a book
// keeps of them, so that other settings make it out of date.
std::string SettingsText(OutputFormat format, const FormatOptions& options);

// Every format, in the order the window offers them.
std::span<const OutputFormatInfo> OutputFormats();
const OutputFormatInfo& InfoOf(OutputFormat format);

// The options of `format` from the settings both programs offer side by
// side (the window's controls, the command line's flags); each format
// takes its own and leaves the others.
// `bits` none: the format's own default.
FormatOptions OptionsFor(OutputFormat format, std::optional<PageBits> bits, std::uint8_t quality,
                         const WhiteThreshold& threshold);

} // namespace pdgconv
