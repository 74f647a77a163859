// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/error.h"
#include "image/jpeg_writer.h"
#include "image/prepared_page.h"
#include "image/raster_image.h"
#include "image/save_file.h"

#include "support/child_process.h"
#include "support/jpeg_reader.h"
#include "support/pixels_over.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <jerror.h>

#include <algorithm>
#include <array>
#include <cstdio>

namespace pdgconv {
namespace {

using test::DecodeJpeg;
using test::ReadBytes;
using test::ReadJpegSegments;
using test::TempDir;

// Writes pages as JPEG and checks them in two ways: segment by segment against the bytes the
// format prescribes, and by decoding them to look at size and grey levels. Solid makes 24-bit
// pages of one colour, taking blue, green and red in the order they are stored. Quality is judged
// from the quantization table found in the file, compared with one computed here. The failure
// tests place an old file at the target first and require it to be unchanged, with nothing beside
// it, after the error.
RasterImage Solid(int width, int height, std::uint8_t blue, std::uint8_t green, std::uint8_t red)
{
    RasterImage image;
    image.SetDepth(PixelDepth::Depth24Bit);
    image.Resize(width, height);
    for (int y = 0; y < height; ++y) {
        auto row = image.Row(y);
        for (int x = 0; x < width; ++x) {
            row[std::size_t(3 * x)] = blue;
            row[std::size_t(3 * x + 1)] = green;
            row[std::size_t(3 * x + 2)] = red;
        }
    }
    return image;
}

// The luminance table of ITU-T T.81 Annex K.1, in zigzag order, and
// libjpeg's documented scaling of it.
constexpr std::array<int, 64> kLuminanceZigzag = {
    16, 11, 12, 14, 12, 10, 16, 14, 13, 14, 18, 17, 16, 19, 24, 40, 26, 24, 22, 22, 24, 49,
    35, 37, 29, 40, 58, 51, 61, 60, 57, 51, 56, 55, 64, 72, 92, 78, 64, 68, 87, 69, 55, 56,
    80, 109, 81, 87, 95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};

// Quality 75 gives a scale of 50, so the first entry is (16 * 50 + 50) / 100 = 8. At quality 1 the
// scale is 5000 and that entry, 800, is cut to 255; at 100 the scale is 0 and all entries become
// 1. Quality must not be 0, which would divide by zero.
std::array<int, 64> ScaledTable(int quality)
{
    const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    std::array<int, 64> table{};
    for (std::size_t i = 0; i < 64; ++i)
        table[i] = std::clamp((kLuminanceZigzag[i] * scale + 50) / 100, 1, 255);
    return table;
}

// Takes the 64 entries after the leading precision and table number byte. If no such segment is
// found the result stays all zeros, which can never equal a scaled table, whose entries are at
// least 1.
std::array<int, 64> WrittenTable(const std::vector<std::uint8_t>& file)
{
    std::array<int, 64> table{};
    for (const auto& s : ReadJpegSegments(file))
        if (s.marker == 0xDB && s.payload.size() == 65)
            std::copy(s.payload.begin() + 1, s.payload.end(), table.begin());
    return table;
}

TEST(WriteJpegFile, SegmentsInOrderWithTheirFields)
{
    TempDir dir;
    WriteJpegFile(Solid(37, 21, 10, 200, 30), dir / "page.jpg", 75);
    const auto segments = ReadJpegSegments(ReadBytes(dir / "page.jpg"));
    std::vector<std::uint8_t> markers;
    for (const auto& s : segments)
        markers.push_back(s.marker);
    // Start, JFIF header, one quantization table, baseline frame, two Huffman tables, scan and
    // end. A grey page needs one table of each kind; colour would normally bring more.
    EXPECT_EQ(markers, (std::vector<std::uint8_t>{0xD8, 0xE0, 0xDB, 0xC0, 0xC4, 0xC4, 0xDA, 0xD9}));
    // The checks below index the segments directly, so a wrong count has to stop the test here.
    ASSERT_EQ(segments.size(), 8u);

    const auto& app0 = segments[1];
    EXPECT_EQ(app0.length, 16);
    // The identifier with its closing zero, version 1.1, no density unit, a 1:1 pixel ratio and no
    // thumbnail.
    EXPECT_EQ(app0.payload, (std::vector<std::uint8_t>{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));

    const auto& dqt = segments[2];
    // Segment lengths include their own two bytes: 2 + 1 + 64 = 67.
    EXPECT_EQ(dqt.length, 67);
    EXPECT_EQ(dqt.payload.at(0), 0) << "8-bit precision, table 0";

    const auto& sof = segments[3];
    EXPECT_EQ(sof.length, 11);
    // 8 bits a sample, height 21 before width 37, then one component with id 1, sampling 1x1 and
    // quantization table 0.
    EXPECT_EQ(sof.payload, (std::vector<std::uint8_t>{8, 0, 21, 0, 37, 1, 1, 0x11, 0}));

    // 2 length bytes, 1 for class and number, 16 code counts and 12 symbols. The AC table below
    // has 162 symbols instead, giving 181.
    EXPECT_EQ(segments[4].length, 31);
    EXPECT_EQ(segments[4].payload.at(0), 0x00) << "DC table 0";
    EXPECT_EQ(segments[5].length, 181);
    EXPECT_EQ(segments[5].payload.at(0), 0x10) << "AC table 0";

    const auto& sos = segments[6];
    EXPECT_EQ(sos.length, 8);
    // One component, id 1, using DC and AC table 0, with all coefficients from 0 to 63 in a single
    // pass.
    EXPECT_EQ(sos.payload, (std::vector<std::uint8_t>{1, 1, 0x00, 0, 63, 0}));
}

TEST(WriteJpegFile, DecodesAsOneComponentBaselineOfThePageSize)
{
    TempDir dir;
    // None of these fills whole 8x8 blocks in both directions, so the encoder has to pad, and the
    // decoded size must still be that of the page.
    for (auto [w, h] : {std::pair{1, 1}, {1, 40}, {40, 1}, {17, 9}}) {
        WriteJpegFile(Solid(w, h, 0, 0, 0), dir / "page.jpg", 50);
        const auto decoded = DecodeJpeg(ReadBytes(dir / "page.jpg"));
        ASSERT_EQ(decoded.error, "") << w << "x" << h;
        EXPECT_EQ(decoded.width, w);
        EXPECT_EQ(decoded.height, h);
        EXPECT_EQ(decoded.components, 1);
        EXPECT_TRUE(decoded.grayscale);
        EXPECT_FALSE(decoded.progressive);
    }
}

// The members run red, green, blue, while Solid takes blue first; the test swaps them when it
// passes them on.
struct GrayCase {
    const char* name;
    std::uint8_t red, green, blue;
    int gray;
};

void PrintTo(const GrayCase& c, std::ostream* os) { *os << c.name; }

class GrayLevel : public testing::TestWithParam<GrayCase> {};

// Red must land on the red weight although the page stores blue first.
TEST_P(GrayLevel, PurePagesGiveTheirLuminance)
{
    const GrayCase& c = GetParam();
    TempDir dir;
    WriteJpegFile(Solid(24, 16, c.blue, c.green, c.red), dir / "page.jpg", 90);
    const auto decoded = DecodeJpeg(ReadBytes(dir / "page.jpg"));
    ASSERT_EQ(decoded.error, "");
    for (std::uint8_t v : decoded.samples)
        ASSERT_NEAR(int(v), c.gray, 2) << c.name;
}

// The levels follow the weights 0.299, 0.587 and 0.114: 255 * 0.299 is about 76, 255 * 0.587 about
// 150 and 255 * 0.114 about 29.
INSTANTIATE_TEST_SUITE_P(Colours, GrayLevel,
                         testing::Values(GrayCase{"red", 255, 0, 0, 76}, GrayCase{"green", 0, 255, 0, 150},
                                         GrayCase{"blue", 0, 0, 255, 29}, GrayCase{"black", 0, 0, 0, 0},
                                         GrayCase{"white", 255, 255, 255, 255}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WriteJpegFile, QualityByteGoesToTheLibraryClampedToOneToHundred)
{
    TempDir dir;
    // Pairs of the byte passed in and the quality expected to take effect. They cover both ends of
    // the range, the values just outside it and both branches of the scaling formula, which
    // changes at 50.
    const std::pair<int, int> cases[] = {{0, 1}, {1, 1}, {44, 44}, {50, 50}, {100, 100}, {101, 100}, {255, 100}};
    for (auto [byte, effective] : cases) {
        WriteJpegFile(Solid(8, 8, 1, 2, 3), dir / "page.jpg", std::uint8_t(byte));
        EXPECT_EQ(WrittenTable(ReadBytes(dir / "page.jpg")), ScaledTable(effective)) << "quality byte " << byte;
    }
}

TEST(WriteJpegFile, PageOfAnotherDepthIsWrittenFromAConvertedCopy)
{
    TempDir dir;
    RasterImage mono;
    mono.SetDepth(PixelDepth::DepthMonochrome);
    mono.Resize(16, 8);
    // Sixteen pixels at one bit each are two bytes, so this blackens the upper four rows and
    // leaves the lower four white, as Resize made them.
    for (int y = 0; y < 4; ++y)
        std::fill(mono.Row(y).begin(), mono.Row(y).begin() + 2, 0);
    const RasterImage before = mono;
    WriteJpegFile(mono, dir / "page.jpg", 95);
    EXPECT_EQ(mono.Depth(), PixelDepth::DepthMonochrome);
    EXPECT_TRUE(std::equal(mono.Pixels().begin(), mono.Pixels().end(), before.Pixels().begin()));
    const auto decoded = DecodeJpeg(ReadBytes(dir / "page.jpg"));
    ASSERT_EQ(decoded.error, "");
    // The black and white halves meet inside one 8x8 block, so the levels may ring around the
    // edge; hence limits instead of exact values.
    EXPECT_LT(decoded.samples[0], 20) << "top rows black";
    EXPECT_GT(decoded.samples.back(), 235) << "bottom rows white";
}

// A colour bitmap's own rows, of 3 or 4 bytes a pixel and padded, give the
// bytes of the 24-bit page made from it.
TEST(EncodeJpeg, FromABitmapsRowsGivesTheBytesOfItsPage)
{
    for (const int bits : {24, 32}) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        constexpr int kWidth = 37, kHeight = 19;
        // 37 * 3 + 5 = 116 bytes at 24 bits and 37 * 4 + 5 = 153 at 32. The second is not a
        // multiple of 4, so code that assumes the usual row padding would read the wrong bytes.
        const std::ptrdiff_t stride = kWidth * bits / 8 + 5;
        std::vector<std::uint8_t> pixels(std::size_t(stride) * kHeight);
        std::uint32_t seed = 7;
        // Fills pixels and padding with a fixed pseudo-random sequence, using the top byte of an
        // unsigned value that wraps modulo 2^32. Padding read as pixels would thus change the
        // output.
        for (auto& p : pixels)
            p = std::uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
        const PagePixels bitmap = test::PixelsOver(kWidth, kHeight, bits, pixels, std::size_t(stride));
        RasterImage page;
        page.Load(&bitmap);
        const EncodedFile fromRows =
            EncodeJpeg(PreparedPage(bitmap.Share(), bits == 24 ? PageForm::Colour24 : PageForm::Colour32), 60);
        // Two empty results would compare equal, so this has to be ruled out first.
        EXPECT_FALSE(fromRows.bytes.empty());
        EXPECT_EQ(fromRows.bytes, EncodeJpeg(page, 60).bytes);
    }
    // Black and white and 256 colours are not forms it takes.
    RasterImage mono;
    mono.SetDepth(PixelDepth::DepthMonochrome);
    mono.Resize(3, 3);
    EXPECT_THROW(EncodeJpeg(PreparedPage(std::move(mono)), 60), Error);
    std::vector<std::uint8_t> one(4);
    // Here the constructor itself must throw: an 8-bit bitmap holds table indices, and EncodeJpeg
    // is never reached.
    EXPECT_THROW(PreparedPage(test::PixelsOver(1, 1, 8, one, 4, {{0, 0, 0, 0}}), PageForm::Gray8), Error)
        << "indices handed on as levels";
}

TEST(WriteJpegFile, EmptyPageGivesAnEmptyFile)
{
    TempDir dir;
    test::WriteBytes(dir / "page.jpg", std::vector<std::uint8_t>(100, 1));
    RasterImage empty;
    empty.SetDepth(PixelDepth::Depth24Bit);
    // Ten rows of no width count as empty, and the 100 old bytes must be gone afterwards.
    empty.Resize(0, 10);
    WriteJpegFile(empty, dir / "page.jpg", 50);
    EXPECT_EQ(ReadBytes(dir / "page.jpg").size(), 0u);
}

TEST(WriteJpegFile, ReplacesAnExistingFile)
{
    TempDir dir;
    test::WriteBytes(dir / "page.jpg", std::vector<std::uint8_t>(100000, 1));
    WriteJpegFile(Solid(8, 8, 0, 0, 0), dir / "page.jpg", 50);
    EXPECT_EQ(DecodeJpeg(ReadBytes(dir / "page.jpg")).error, "");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"page.jpg"});
}

TEST(WriteJpegFile, WidestPageTheFormatTakes)
{
    TempDir dir;
    // 65500 is the largest side libjpeg accepts; the failure test below takes one pixel more.
    WriteJpegFile(Solid(65500, 1, 9, 9, 9), dir / "wide.jpg", 50);
    const auto decoded = DecodeJpeg(ReadBytes(dir / "wide.jpg"));
    ASSERT_EQ(decoded.error, "");
    EXPECT_EQ(decoded.width, 65500);
}

class JpegFailure : public testing::Test {
protected:
    void SetUp() override
    {
        target_ = dir_ / "page.jpg";
        test::WriteBytes(target_, old_);
    }
    // The listing check also catches temporary files left behind by a failed save.
    void ExpectOldFileKept()
    {
        EXPECT_EQ(ReadBytes(target_), old_);
        EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"page.jpg"});
    }

    TempDir dir_;
    std::string target_;
    std::vector<std::uint8_t> old_ = std::vector<std::uint8_t>(3000, 0x5A);
};

TEST_F(JpegFailure, PageBeyondTheFormatsLimit)
{
    for (auto [w, h] : {std::pair{65501, 1}, {1, 65501}}) {
        // The number comes from the library's own header, as message codes may differ between
        // libjpeg builds. Width and height are each exceeded in turn.
        const std::string expected = "JPEG error #" + std::to_string(JERR_IMAGE_TOO_BIG);
        EXPECT_EQ(test::MessageOf([&] { WriteJpegFile(Solid(w, h, 0, 0, 0), target_, 50); }), expected);
        ExpectOldFileKept();
    }
}

TEST_F(JpegFailure, FolderWithoutWriteRight)
{
    ASSERT_EQ(chmod(dir_.Path().c_str(), 0555), 0);
    const std::string result = test::RunInChild([&] {
        // Without this, a test run as root would write in spite of the folder's mode. The child
        // process keeps the loss of rights to itself.
        test::DropFileCapabilities();
        return test::MessageOf([&] { WriteJpegFile(Solid(8, 8, 0, 0, 0), target_, 50); });
    });
    ASSERT_EQ(chmod(dir_.Path().c_str(), 0755), 0);
    EXPECT_EQ(result, "Cannot create file " + target_ + ": Permission denied");
    ExpectOldFileKept();
}

TEST_F(JpegFailure, MissingFolder)
{
    const std::string path = dir_ / "gone/page.jpg";
    EXPECT_EQ(test::MessageOf([&] { WriteJpegFile(Solid(8, 8, 0, 0, 0), path, 50); }),
              "Cannot create file " + path + ": No such file or directory");
    // The listing also shows that the missing folder was not created on the way.
    ExpectOldFileKept();
}

// A short write is reported, not passed over.
TEST_F(JpegFailure, DiskFull)
{
    const std::string result = test::RunInChild([&] {
        // The segments before the image data alone take 328 bytes, so the limit is reached inside
        // the second Huffman table, before any pixel is stored.
        test::LimitFileSize(200);
        return test::MessageOf([&] { WriteJpegFile(Solid(64, 64, 30, 90, 200), target_, 100); });
    });
    EXPECT_EQ(result, "Stream write error: the file exceeds the file size limit");
    ExpectOldFileKept();
}

} // namespace
} // namespace pdgconv
