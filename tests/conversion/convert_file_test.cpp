// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/convert_file.h"

#include "conversion/batch_fakes.h"
#include "conversion/scripted_control.h"
#include "base/error.h"
#include "image/palette.h"

#include "support/bmp_reader.h"
#include "support/child_process.h"
#include "support/jpeg_reader.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <unistd.h>

namespace pdgconv {
namespace {

using test::Script;

// Stands in for the settings the conversion reads. Each answer comes from a plain field, so a test
// can change a field between two conversions and the next one sees the new value.
struct FakeSettings final : ConversionSettings {
    std::string DestinationText() const override { return destination; }
    std::string QualityText() const override
    {
        // Counted so the tests can check when the quality text is asked for: not at all for a BMP,
        // exactly once for a JPEG.
        ++qualityReads;
        return quality;
    }
    std::optional<PixelDepth> ChosenBmpDepth() const override { return test::DepthOfBitFormatChoice(bitFormat); }
    WhiteThreshold Threshold() const override { return threshold; }

    std::string destination;
    std::string quality = "50";
    int bitFormat = 0;
    WhiteThreshold threshold;
    // Mutable because QualityText() is const and still has to count.
    mutable int qualityReads = 0;
};

class ConvertFileTest : public testing::Test {
protected:
    ConvertFileTest() { settings_.destination = dir_.Path(); }

    void Convert(bool asJpeg, PixelDepth bmpDepth, const Script& script = {})
    {
        // The output takes its name from the source path and its folder from the settings, so the
        // tests look for 000001.bmp or 000001.jpg in dir_. The pixels come from the scripted
        // control.
        ConvertFile("/pages/000001.pdg", asJpeg ? OutputFormat::Jpeg : OutputFormat::Bmp, settings_, bmpDepth, scripted_.Make(script));
    }

    test::TempDir dir_;
    FakeSettings settings_;
    test::ScriptedEnvironment scripted_;
};

// One BMP conversion: the bit format set in the settings, the depth handed to ConvertFile, and the
// bit count the written file must then have.
struct DepthCase {
    int bitFormat;
    PixelDepth bmpDepth;
    int bits;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DepthCase; failures then show readable text for the case.
void PrintTo(const DepthCase& c, std::ostream* os) { *os << "bit format " << c.bitFormat << " at " << c.bits << " bits"; }

class ConvertToBmp : public ConvertFileTest, public testing::WithParamInterface<DepthCase> {};

TEST_P(ConvertToBmp, WritesTheFileAtTheBmpDepth)
{
    settings_.bitFormat = GetParam().bitFormat;
    Script script;
    // At 1 bit, 300 pixels fill 37.5 bytes, so a row ends in a half-used byte and is padded to 40;
    // the pixel loop thus covers uneven row ends as well.
    script.width = 300;
    Convert(false, GetParam().bmpDepth, script);
    const auto bmp = test::ReadBmpFile(dir_ / "000001.bmp");
    EXPECT_EQ(bmp.bitCount, GetParam().bits);
    EXPECT_EQ(bmp.width, 300);
    EXPECT_EQ(bmp.height, script.height);
    // The page as the control delivered it, through the depth's rules.
    for (int y = 0; y < bmp.height; ++y)
        for (int x = 0; x < bmp.width; ++x) {
            const QRgb c = test::ScriptedPixel(x, y);
            const std::uint32_t pixel = bmp.Pixel(x, y);
            // Assertions here are fatal, so the first wrong pixel ends the test instead of
            // reporting thousands. At 1 bit only pure white gives 1, and every other colour gives
            // 0. At 24 bits the expected value has red in the low byte: red 1, green 2, blue 3 is
            // 0x030201, the reverse of QRgb's order, so c cannot be compared directly.
            switch (GetParam().bits) {
            case 1: ASSERT_EQ(pixel, c == qRgb(255, 255, 255) ? 1u : 0u) << x << "," << y; break;
            case 8: ASSERT_EQ(pixel, NearestPaletteIndex(std::uint8_t(qRed(c)), std::uint8_t(qGreen(c)), std::uint8_t(qBlue(c)))); break;
            default: ASSERT_EQ(pixel, std::uint32_t(qBlue(c)) << 16 | std::uint32_t(qGreen(c)) << 8 | std::uint32_t(qRed(c))); break;
            }
        }
    EXPECT_TRUE(scripted_.destroyed) << "the capture is released";
    EXPECT_EQ(settings_.qualityReads, 0);
}

// The names become bits1, bits8 and bits24. They must differ from each other, so a second case
// with the same bit count would need another naming rule.
INSTANTIATE_TEST_SUITE_P(Depths, ConvertToBmp,
                         testing::Values(DepthCase{0, PixelDepth::DepthMonochrome, 1},
                                         DepthCase{1, PixelDepth::Depth256Color, 8},
                                         DepthCase{2, PixelDepth::Depth24Bit, 24}),
                         [](const auto& info) { return "bits" + std::to_string(info.param.bits); });

// Both conversions write the same file, so each result is read before the next one replaces it.
// The second shows that the depth argument, not the bit format in the settings, decides the saved
// depth.
TEST_F(ConvertFileTest, MonochromeFormatComposesTheCaptureInBlackAndWhite)
{
    settings_.bitFormat = 0;
    Convert(false, PixelDepth::DepthMonochrome);
    EXPECT_EQ(test::ReadBmpFile(dir_ / "000001.bmp").bitCount, 1);
    settings_.bitFormat = 1; // 256 colours: composed at 24 bits, saved at the depth given
    Convert(false, PixelDepth::Depth24Bit);
    EXPECT_EQ(test::ReadBmpFile(dir_ / "000001.bmp").bitCount, 24);
}

TEST_F(ConvertFileTest, JpegIsGrayAtTheQualityOfTheBox)
{
    // Text with a leading "$" must count as a number: otherwise the conversion would throw, as it
    // does for "abc", and there would be no file to decode.
    settings_.quality = "$20";
    settings_.bitFormat = 0; // does not matter for JPEG
    Convert(true, PixelDepth::DepthMonochrome);
    const auto bytes = test::ReadBytes(dir_ / "000001.jpg");
    const auto decoded = test::DecodeJpeg(bytes);
    ASSERT_EQ(decoded.error, "");
    EXPECT_EQ(decoded.components, 1);
    EXPECT_EQ(decoded.width, 1000);
    EXPECT_EQ(settings_.qualityReads, 1);
}

TEST_F(ConvertFileTest, QualityThatIsNotANumberFailsAfterTheCaptureAndWritesNothing)
{
    // The trailing space in "50 " matters: the text is not trimmed before it is read as a number,
    // and the message quotes it unchanged.
    for (const std::string text : {"abc", "50 "}) {
        settings_.quality = text;
        const std::string message = test::MessageOf([&] { Convert(true, PixelDepth::Depth24Bit); });
        EXPECT_EQ(message, "'" + text + "' is not a valid integer value");
        // Holds only when "take" is in the log, which places the reading of the quality after the
        // capture.
        EXPECT_FALSE(scripted_.log.empty() || std::find(scripted_.log.begin(), scripted_.log.end(), "take") == scripted_.log.end())
            << "the page was captured first";
        EXPECT_TRUE(scripted_.destroyed) << "the capture is released";
        EXPECT_TRUE(dir_.Entries().empty());
    }
}

TEST_F(ConvertFileTest, FailureOfTheCaptureWritesNothing)
{
    Script script;
    // The scripted text ends in a full stop and the expected message does not: it is dropped on
    // the way to the exception.
    script.failures["LoadPage"] = {kStatusFail, "Damaged page."};
    EXPECT_EQ(test::MessageOf([&] { Convert(false, PixelDepth::Depth24Bit, script); }), "Damaged page");
    EXPECT_TRUE(dir_.Entries().empty());
    // A widget left over from the failed capture would still be listed here.
    EXPECT_EQ(QApplication::topLevelWidgets().size(), 0);
}

TEST_F(ConvertFileTest, BlankDestinationWritesBesideTheSource)
{
    test::TempDir pages;
    // Spaces alone count as no destination. The source p.pdg is never created on disk, so p.bmp
    // must be the only entry.
    settings_.destination = "   ";
    ConvertFile(pages / "p.pdg", OutputFormat::Bmp, settings_, PixelDepth::Depth24Bit, scripted_.Make({}));
    EXPECT_EQ(pages.Entries(), std::vector<std::string>{"p.bmp"});
}

// A page is never written over its own file, however the destination is
// spelt: the conversion fails naming it, before the page is captured.
TEST_F(ConvertFileTest, OutputThatIsTheSourceItselfIsRefused)
{
    const std::string source = dir_ / "photo.jpg";
    test::WriteBytes(source, {0xFF, 0xD8, 0xFF, 0xE0});
    test::WriteBytes(dir_ / "page.bmp", {'B', 'M'});
    test::WriteBytes(dir_ / "twin.pdg", {'B', 'M'});
    // Gives one file two names. Comparing path texts would not reveal that twin.bmp is the source,
    // so the refusal has to rest on the identity of the file.
    ASSERT_EQ(::link((dir_ / "twin.pdg").c_str(), (dir_ / "twin.bmp").c_str()), 0);
    struct Case {
        std::string source, destination;
        bool asJpeg;
        std::string output;
    };
    // Each output is the source under some spelling. With "sub/.." the folder resolves to dir_
    // itself, yet the message must keep the path as it was spelt, dir_/sub/../photo.jpg.
    const Case cases[] = {
        {source, "", true, source},
        {source, dir_ / "sub/..", true, dir_ / "sub/../photo.jpg"},
        {dir_ / "page.bmp", "  ", false, dir_ / "page.bmp"},
        {dir_ / "twin.pdg", "", false, dir_ / "twin.bmp"}, // the output is a hard link of the source
    };
    // The folder must exist before the loop, since the file system cannot resolve "sub/.." through
    // a missing one.
    std::filesystem::create_directories(dir_ / "sub");
    for (const Case& c : cases) {
        settings_.destination = c.destination;
        EXPECT_EQ(test::MessageOf([&] { ConvertFile(c.source, c.asJpeg ? OutputFormat::Jpeg : OutputFormat::Bmp, settings_, PixelDepth::Depth24Bit, scripted_.Make({})); }),
                  "Cannot write " + c.output + ": it is the page file " + c.source + " itself");
        EXPECT_TRUE(scripted_.log.empty()) << "nothing captured";
    }
    EXPECT_EQ(test::ReadBytes(source), (std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xE0}));
}

} // namespace
} // namespace pdgconv
