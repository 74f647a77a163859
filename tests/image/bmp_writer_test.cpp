// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/error.h"
#include "image/palette.h"
#include "image/raster_image.h"

#include "support/bmp_reader.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace pdgconv {
namespace {

using test::ReadBmpFile;
using test::TempDir;

// Saves small images as BMP and reads the files back with a separate test reader, comparing header
// fields, colour table and rows with expected numbers and with the image itself. Make supplies
// most of the images: it sizes them at 24 bits and converts afterwards, so the lower depths come
// from a real conversion. Later tests cover replacing an existing file, empty images and sizes
// near the 32-bit limit. The failure tests start from a known old file and require it to survive
// each refused or broken save.
RasterImage Make(PixelDepth depth, int width, int height)
{
    RasterImage image;
    image.SetDepth(PixelDepth::Depth24Bit);
    image.Resize(width, height);
    image.SetDepth(depth);
    return image;
}

// The expected numbers are written out rather than computed, so they check the writer's arithmetic
// independently. A 10x2 page at 24 bits has 30 bytes a row, padded to a stride of 32, and 54 + 2 *
// 32 = 118 bytes in the file.
struct LayoutCase {
    PixelDepth depth;
    int width;
    int height;
    std::size_t fileLength;
    std::size_t stride;
};

// Also used to build test names, where GoogleTest accepts only letters, digits and underscores, so
// the results must stay free of spaces and hyphens.
std::string DepthName(PixelDepth depth)
{
    switch (depth) {
    case PixelDepth::DepthMonochrome: return "Monochrome";
    case PixelDepth::Depth256Color: return "256Color";
    case PixelDepth::Depth24Bit: return "24Bit";
    }
    return "?";
}

// GoogleTest finds this by argument-dependent lookup and prints it for a failing case; without it
// the struct would appear as raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << DepthName(c.depth) << " " << c.width << "x" << c.height; }

class BmpLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(BmpLayout, HeadersAndRowsFieldByField)
{
    const LayoutCase& c = GetParam();
    TempDir dir;
    const RasterImage image = Make(c.depth, c.width, c.height);
    image.SaveBmp(dir / "page.bmp");

    const test::BmpFile f = ReadBmpFile(dir / "page.bmp");
    const std::uint32_t bits = c.depth == PixelDepth::DepthMonochrome ? 1 : c.depth == PixelDepth::Depth256Color ? 8 : 24;
    // A 24-bit file has no table, so its pixels start at 54. With 2 entries they start at 62, with
    // 256 at 1078.
    const std::uint32_t entries = bits == 1 ? 2 : bits == 8 ? 256 : 0;
    EXPECT_EQ(f.length, c.fileLength);
    EXPECT_EQ(f.type[0], 'B');
    EXPECT_EQ(f.type[1], 'M');
    EXPECT_EQ(f.fileSize, c.fileLength);
    EXPECT_EQ(f.reserved1, 0);
    EXPECT_EQ(f.reserved2, 0);
    EXPECT_EQ(f.pixelOffset, 54 + 4 * entries);
    EXPECT_EQ(f.infoSize, 40u);
    EXPECT_EQ(f.width, c.width);
    EXPECT_EQ(f.height, c.height);
    EXPECT_EQ(f.planes, 1);
    EXPECT_EQ(f.bitCount, bits);
    EXPECT_EQ(f.compression, 0u);
    EXPECT_EQ(f.imageSize, c.stride * std::size_t(c.height));
    EXPECT_EQ(f.xPelsPerMeter, 0);
    EXPECT_EQ(f.yPelsPerMeter, 0);
    EXPECT_EQ(f.colorsUsed, entries);
    EXPECT_EQ(f.colorsImportant, 0u);
    EXPECT_EQ(f.rowStride, c.stride);
    // The size calculated in advance must agree with the length of the file really written.
    EXPECT_EQ(BmpFileSize(c.width, c.height, c.depth), c.fileLength);

    // The table written is the image's own, and the rows are its rows.
    const auto table = image.ColorTable();
    // Stops here on a different length, since the loop below indexes both tables with one counter.
    ASSERT_EQ(f.colorTable.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(f.colorTable[i], (std::array<std::uint8_t, 4>{table[i].blue, table[i].green, table[i].red, 0}));
    ASSERT_EQ(f.rowsAsStored.size(), std::size_t(c.height));
    for (int y = 0; y < c.height; ++y) {
        const auto row = image.Row(y);
        // Rows are stored bottom first: with a height of 3, page row 0 is stored row 2. The
        // comparison covers the whole stride, padding included.
        EXPECT_EQ(f.rowsAsStored[std::size_t(c.height - 1 - y)], std::vector<std::uint8_t>(row.begin(), row.end()));
    }
}

// The widths 32 and 33 sit on both sides of a padding step at one bit a pixel: 32 pixels fill
// exactly 4 bytes, while 33 need 5 and are padded to 8.
INSTANTIATE_TEST_SUITE_P(
    Sizes, BmpLayout,
    testing::Values(LayoutCase{PixelDepth::DepthMonochrome, 1, 1, 66, 4}, LayoutCase{PixelDepth::Depth256Color, 1, 1, 1082, 4},
                    LayoutCase{PixelDepth::Depth24Bit, 1, 1, 58, 4}, LayoutCase{PixelDepth::DepthMonochrome, 10, 2, 70, 4},
                    LayoutCase{PixelDepth::Depth256Color, 10, 2, 1102, 12}, LayoutCase{PixelDepth::Depth24Bit, 10, 2, 118, 32},
                    LayoutCase{PixelDepth::DepthMonochrome, 33, 3, 62 + 24, 8},
                    LayoutCase{PixelDepth::DepthMonochrome, 32, 3, 62 + 12, 4}),
    [](const auto& info) {
        return DepthName(info.param.depth) + "_" + std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
    });

TEST(SaveBmp, TableEntriesAreBlackWhiteOrThePalette)
{
    TempDir dir;
    Make(PixelDepth::DepthMonochrome, 2, 1).SaveBmp(dir / "mono.bmp");
    const auto mono = ReadBmpFile(dir / "mono.bmp");
    ASSERT_EQ(mono.colorTable.size(), 2u);
    EXPECT_EQ(mono.colorTable[0], (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(mono.colorTable[1], (std::array<std::uint8_t, 4>{255, 255, 255, 0}));

    Make(PixelDepth::Depth256Color, 2, 1).SaveBmp(dir / "256.bmp");
    const auto indexed = ReadBmpFile(dir / "256.bmp");
    ASSERT_EQ(indexed.colorTable.size(), 256u);
    for (std::size_t i = 0; i < 256; ++i) {
        const ColorEntry& p = Palette256()[i];
        EXPECT_EQ(indexed.colorTable[i], (std::array<std::uint8_t, 4>{p.blue, p.green, p.red, 0}));
    }
}

TEST(SaveBmp, TopRowOfThePageIsTheLastRowOfTheFile)
{
    TempDir dir;
    RasterImage page = Make(PixelDepth::Depth24Bit, 3, 4);
    // Blackens three pixels of three bytes each. The 12-byte row also has 3 padding bytes, which
    // are left alone.
    for (auto& b : page.Row(0).subspan(0, 9))
        b = 0;
    for (PixelDepth depth : {PixelDepth::Depth24Bit, PixelDepth::Depth256Color, PixelDepth::DepthMonochrome}) {
        // Each depth starts from a fresh copy of the 24-bit page, because SetDepth changes the
        // image and a second conversion would build on the first.
        RasterImage image = page;
        image.SetDepth(depth);
        image.SaveBmp(dir / "page.bmp");
        const auto f = ReadBmpFile(dir / "page.bmp");
        ASSERT_GT(f.height, 0) << "positive height: bottom row first";
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 3; ++x) {
                const std::uint32_t pixel = f.Pixel(x, y);
                // What the reader returns depends on the depth: a table index for monochrome and
                // 256 colours, the colour itself for 24 bits. The palette index is therefore
                // looked up before it is compared with black.
                const bool black = depth == PixelDepth::DepthMonochrome ? pixel == 0
                                   : depth == PixelDepth::Depth256Color ? Palette256()[pixel] == ColorEntry{0, 0, 0, 0}
                                                                        : pixel == 0;
                EXPECT_EQ(black, y == 0) << DepthName(depth) << " at " << x << "," << y;
            }
    }
}

TEST(SaveBmp, APageOfSeveralMegabytesComesOutWhole)
{
    // Larger than the pieces the file is written in, and not a multiple of them.
    TempDir dir;
    // A row takes 3063 bytes, padded to 3064, so the pixel data comes to 3064 * 2300 = 7,047,200
    // bytes.
    RasterImage page = Make(PixelDepth::Depth24Bit, 1021, 2300);
    for (int y = 0; y < page.Height(); ++y) {
        // Each row starts 7 higher than the one before and counts up modulo 256, so a row that is
        // shifted, lost or swapped with a neighbour shows up.
        std::uint8_t value = std::uint8_t(y * 7);
        for (auto& b : page.Row(y))
            b = value++;
    }
    page.SaveBmp(dir / "page.bmp");
    const std::vector<std::uint8_t> file = test::ReadBytes(dir / "page.bmp");
    const std::size_t stride = page.Row(0).size(), headers = 54;
    ASSERT_EQ(file.size(), headers + stride * std::size_t(page.Height()));
    for (int y = 0; y < page.Height(); ++y) {
        const auto row = page.Row(page.Height() - 1 - y);
        ASSERT_TRUE(std::equal(row.begin(), row.end(), file.begin() + std::ptrdiff_t(headers + stride * std::size_t(y))))
            << "file row " << y;
    }
}

TEST(SaveBmp, EmptyImageGivesAnEmptyFile)
{
    TempDir dir;
    // Old content is put there first, so a save that skipped the empty image without touching the
    // file would fail the test.
    test::WriteBytes(dir / "page.bmp", std::vector<std::uint8_t>(500, 7));
    RasterImage().SaveBmp(dir / "page.bmp");
    EXPECT_EQ(test::ReadBytes(dir / "page.bmp").size(), 0u);
    RasterImage wide;
    // A width alone does not make a page: with no rows there are no headers either.
    wide.Resize(40, 0);
    wide.SaveBmp(dir / "wide.bmp");
    EXPECT_EQ(test::ReadBytes(dir / "wide.bmp").size(), 0u);
}

TEST(SaveBmp, ReplacesALongerFileWithExactlyTheNewContent)
{
    TempDir dir;
    test::WriteBytes(dir / "page.bmp", std::vector<std::uint8_t>(5000, 7));
    Make(PixelDepth::Depth24Bit, 1, 1).SaveBmp(dir / "page.bmp");
    // 54 header bytes and one padded row of 4. A longer result would mean that part of the old
    // 5000 bytes was left behind.
    EXPECT_EQ(test::ReadBytes(dir / "page.bmp").size(), 58u);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"page.bmp"});
}

TEST(SaveBmp, ReplacedFileKeepsItsPermissions)
{
    TempDir dir;
    test::WriteBytes(dir / "page.bmp", {1});
    // Under the common umask of 022 a newly created file would get 0644, so 0640 shows that the
    // mode was carried over.
    ASSERT_EQ(chmod((dir / "page.bmp").c_str(), 0640), 0);
    Make(PixelDepth::Depth24Bit, 1, 1).SaveBmp(dir / "page.bmp");
    struct stat st {};
    ASSERT_EQ(stat((dir / "page.bmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(SaveBmp, NameThatIsNotValidUtf8IsWrittenAsItsBytes)
{
    TempDir dir;
    // The bytes FF and FE never occur in UTF-8, so a path that went through a Unicode conversion
    // would come out changed.
    const std::string name = "\xff\xfe page.bmp";
    Make(PixelDepth::Depth24Bit, 1, 1).SaveBmp(dir / name);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{name});
}

TEST(SaveBmp, SizeBeyondTheHeaderFieldsIsRefused)
{
    // At one bit a pixel a row takes 8188 bytes, about 536 million in all, which fits 32 bits. At
    // 24 bits it is 196500 bytes a row and nearly 12.9 thousand million in all.
    EXPECT_LE(BmpFileSize(65500, 65500, PixelDepth::DepthMonochrome), 0xFFFFFFFFull);
    EXPECT_GT(BmpFileSize(65500, 65500, PixelDepth::Depth24Bit), 0xFFFFFFFFull);
    // About 1.38e19 bytes, which fits an unsigned 64-bit number but would overflow a signed one.
    EXPECT_GT(BmpFileSize(0x7FFFFFFF, 0x7FFFFFFF, PixelDepth::Depth24Bit), 0xFFFFFFFFull) << "no wrap in 64 bits";
}

// Failures: nothing half-written, the old file kept, no temporary left.
class SaveBmpFailure : public testing::Test {
protected:
    void SetUp() override
    {
        target_ = dir_ / "page.bmp";
        test::WriteBytes(target_, old_);
    }
    // Compares the complete folder listing, so a leftover temporary file fails too. It can be used
    // only where the test itself has added nothing else to the folder.
    void ExpectOldFileKept()
    {
        EXPECT_EQ(test::ReadBytes(target_), old_);
        EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"page.bmp"});
    }

    TempDir dir_;
    std::string target_;
    std::vector<std::uint8_t> old_ = std::vector<std::uint8_t>(3000, 0x5A);
};

TEST_F(SaveBmpFailure, MissingFolder)
{
    const std::string path = dir_ / "missing/page.bmp";
    EXPECT_EQ(test::MessageOf([&] { Make(PixelDepth::Depth24Bit, 2, 2).SaveBmp(path); }),
              "Cannot create file " + path + ": No such file or directory");
    ExpectOldFileKept();
}

TEST_F(SaveBmpFailure, TargetIsAFolder)
{
    const std::string path = dir_ / "folder.bmp";
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    EXPECT_EQ(test::MessageOf([&] { Make(PixelDepth::Depth24Bit, 2, 2).SaveBmp(path); }),
              "Cannot create file " + path + ": Is a directory");
}

TEST_F(SaveBmpFailure, FolderWithoutWriteRight)
{
    // Creating or renaming a file needs write permission on the folder, so this blocks the save
    // although the old file itself is writable.
    ASSERT_EQ(chmod(dir_.Path().c_str(), 0555), 0);
    // Root passes permission checks through its capabilities, so they are dropped. This happens in
    // a child process, which leaves the later tests their rights; the message comes back as the
    // result.
    const std::string result = test::RunInChild([&] {
        test::DropFileCapabilities();
        return test::MessageOf([&] { Make(PixelDepth::Depth24Bit, 2, 2).SaveBmp(target_); });
    });
    // Restored before the result is checked, so the folder is writable again even when an
    // expectation fails.
    ASSERT_EQ(chmod(dir_.Path().c_str(), 0755), 0);
    EXPECT_EQ(result, "Cannot create file " + target_ + ": Permission denied");
    ExpectOldFileKept();
}

TEST_F(SaveBmpFailure, ReadOnlyFile)
{
    // Renaming a new file over this one would need rights on the folder only, and the folder is
    // writable. The save must therefore respect the target's own mode.
    ASSERT_EQ(chmod(target_.c_str(), 0444), 0);
    const std::string result = test::RunInChild([&] {
        test::DropFileCapabilities();
        return test::MessageOf([&] { Make(PixelDepth::Depth24Bit, 2, 2).SaveBmp(target_); });
    });
    EXPECT_EQ(result, "Cannot create file " + target_ + ": Permission denied");
    ExpectOldFileKept();
}

TEST_F(SaveBmpFailure, DiskFullMidFile)
{
    const std::string result = test::RunInChild([&] {
        // The complete file would have 54 + 300 * 100 = 30054 bytes. The limit stays in the child
        // process and stands in for a full disk, hence the wording of the message.
        test::LimitFileSize(1000); // the headers fit, the rows do not
        return test::MessageOf([&] { Make(PixelDepth::Depth24Bit, 100, 100).SaveBmp(target_); });
    });
    EXPECT_EQ(result, "Stream write error: the file exceeds the file size limit");
    ExpectOldFileKept();
}

TEST_F(SaveBmpFailure, DiskFullAtTheFirstByte)
{
    const std::string result = test::RunInChild([&] {
        // The file would need only 94 bytes, but not even the first can be stored, so the error
        // must also surface when no write has succeeded.
        test::LimitFileSize(0);
        return test::MessageOf([&] { Make(PixelDepth::DepthMonochrome, 8, 8).SaveBmp(target_); });
    });
    EXPECT_EQ(result, "Stream write error: the file exceeds the file size limit");
    ExpectOldFileKept();
}

} // namespace
} // namespace pdgconv
