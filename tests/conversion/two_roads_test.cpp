// SPDX-License-Identifier: GPL-3.0-or-later
// The window's road (our page control, the render window, strips through
// the clipboard) and the command line's direct road give the same files,
// byte for byte, for every sample and fixture page at every depth and format.

#include "conversion/batch_fakes.h"
#include "conversion/conversion_request.h"
#include "platform/clipboard.h"
#include "platform/convert_file.h"
#include "platform/events.h"

#include "fixtures/page_files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace pdgconv {
namespace {

using test::TempDir;

// The window's settings as the batch reads them.
struct WindowSettings final : ConversionSettings {
    std::string DestinationText() const override { return destination; }
    std::string QualityText() const override { return quality; }
    // The depth comes only from the index in bitFormat, through the shared fake's mapping, so a
    // case sets the index and not the depth itself.
    std::optional<PixelDepth> ChosenBmpDepth() const override { return test::DepthOfBitFormatChoice(bitFormat); }
    WhiteThreshold Threshold() const override { return threshold; }
    std::string destination, quality;
    int bitFormat = 0;
    WhiteThreshold threshold;
};

// One output asked for in both roads' terms. bmpDepth and bitFormat must name the same depth: the
// window's settings take the index, the direct request takes the depth, and a row where they
// differ would compare two different conversions.
struct Output {
    const char* name;
    OutputFormat format;
    PixelDepth bmpDepth;
    int bitFormat; // the window's index for that depth
    std::uint8_t quality;
    WhiteThreshold threshold = {};
};

// Each name becomes part of a folder name, so it must be unique: two rows of one name and format
// would overwrite each other's files. Rows that give no threshold use the default one on both
// roads.
constexpr Output kOutputs[] = {
    {"mono", OutputFormat::Bmp, PixelDepth::DepthMonochrome, 0, 50},
    {"mono_level", OutputFormat::Bmp, PixelDepth::DepthMonochrome, 0, 50, {WhiteThreshold::Kind::Level, 160}},
    {"mono_auto", OutputFormat::Bmp, PixelDepth::DepthMonochrome, 0, 50, {WhiteThreshold::Kind::Automatic}},
    {"256", OutputFormat::Bmp, PixelDepth::Depth256Color, 1, 50},
    {"24", OutputFormat::Bmp, PixelDepth::Depth24Bit, 2, 50},
    {"jpg50", OutputFormat::Jpeg, PixelDepth::DepthMonochrome, 0, 50},
    {"jpg90", OutputFormat::Jpeg, PixelDepth::Depth24Bit, 2, 90},
};

// The names become file names in one folder, so they must differ. The "sample_" prefix keeps a
// sample called "bmp" apart from the fixture "bmp".
std::vector<std::pair<std::string, QByteArray>> Pages()
{
    std::vector<std::pair<std::string, QByteArray>> pages;
    for (const auto& e : std::filesystem::directory_iterator(PDGCONV_SAMPLES_DIR)) {
        const std::vector<std::uint8_t> bytes = test::ReadBytes(e.path());
        // QByteArray copies the bytes here, so the page outlives the vector, which ends with this
        // turn of the loop.
        pages.push_back({"sample_" + e.path().stem().string(),
                         QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()))});
    }
    // Odd widths leave rows that do not end on a whole unit: 1003 pixels at one bit fill 125 bytes
    // and 3 bits, and 777 pixels at 24 bits take 2331 bytes, one short of a multiple of four.
    const QImage text = test::TextPage(1003, 700), colour = test::ColourPage(777, 500), bilevel = test::BilevelPage(1203, 600);
    pages.insert(pages.end(), {
                                  {"png_gray", test::EncodeWithQt(text, "png")},
                                  {"png_colour", test::EncodeWithQt(colour, "png")},
                                  {"png_bilevel", test::EncodeWithQt(bilevel, "png")},
                                  {"jpeg_colour", test::EncodeJpeg(colour, 85)},
                                  {"jpeg_gray_progressive", test::EncodeJpeg(text, 80, true)},
                                  {"tiff_g4", test::EncodeTiffG4(bilevel)},
                                  {"tiff_lzw", test::EncodeTiff(text, test::TiffCompression::Lzw)},
                                  {"bmp", test::EncodeWithQt(colour, "bmp")},
                                  {"bmp_rle8", test::EncodeRleBmp(text, 8)},
                                  {"gif", test::EncodeGif(bilevel)},
                                  {"pbm", test::EncodeWithQt(bilevel, "pbm")},
                                  {"pgm", test::EncodeWithQt(text, "pgm")},
                                  {"ppm", test::EncodeWithQt(colour, "ppm")},
                                  {"narrow", test::EncodeWithQt(test::TextPage(120, 170), "png")},
                              });
    return pages;
}

TEST(TwoRoads, GiveTheSameBytesForEveryPageDepthAndFormat)
{
    TempDir dir;
    ProcessClipboard clipboard;
    QtEventPump events;
    // One environment serves all the window's conversions, so each starts from whatever the one
    // before left on the clipboard. The clipboard and the event pump are declared first and so
    // outlive it.
    const CaptureEnvironment environment = PageControlEnvironment(clipboard, events);
    int compared = 0;
    for (const auto& [name, bytes] : Pages()) {
        // The extension is the same whatever the bytes are; the format is detected from the first
        // bytes.
        const std::string source = dir / (name + ".pdg");
        test::WriteFile(source, bytes);
        for (const Output& out : kOutputs) {
            // Both roads name their file after the source, so each needs its own folder.
            const std::string window = dir / ("window-" + std::string(out.name));
            const std::string direct = dir / ("direct-" + std::string(out.name));
            // From the second page on the folders already exist, which create_directories does not
            // treat as an error.
            std::filesystem::create_directories(window);
            std::filesystem::create_directories(direct);

            WindowSettings settings;
            settings.destination = window;
            // The window holds quality as text: 50 goes in as "50", while the direct request below
            // takes the number.
            settings.quality = std::to_string(out.quality);
            settings.bitFormat = out.bitFormat;
            settings.threshold = out.threshold;
            ConvertFile(source, out.format, settings, out.bmpDepth, environment);
            Convert(source, ConversionRequest{OptionsFor(out.format, BitsOf(out.bmpDepth), out.quality, out.threshold), direct});

            const std::string file = name + std::string(InfoOf(out.format).extension);
            const auto a = test::ReadBytes(window + "/" + file), b = test::ReadBytes(direct + "/" + file);
            // Two empty results would compare equal, so one side must be shown to hold something;
            // the comparison then covers the other.
            ASSERT_FALSE(a.empty()) << name << " " << out.name;
            // Comparing inside EXPECT_TRUE makes a failure print the two sizes, not the contents,
            // and the loop goes on to the next output.
            EXPECT_TRUE(a == b) << name << " as " << out.name << ": " << a.size() << " and " << b.size() << " bytes";
            ++compared;
        }
    }
    // The 14 fixtures at 7 outputs make 98 comparisons, and each sample adds 7.
    EXPECT_EQ(compared, int(Pages().size() * std::size(kOutputs)));
}

} // namespace
} // namespace pdgconv
