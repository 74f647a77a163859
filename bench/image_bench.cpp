// SPDX-License-Identifier: GPL-3.0-or-later
// Page image and writer costs on an A4 page at 300 dpi, with the references
// they are judged against: a bare libjpeg loop, and one plain write of the
// same BMP bytes. Files go to /dev/shm so that the disk does not decide.

#include "image/jpeg_writer.h"
#include "image/gray_levels.h"
#include "image/page_composition.h"
#include "image/raster_image.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <jpeglib.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace pdgconv {
namespace {

constexpr int kWidth = 2480;
constexpr int kHeight = 3508;

std::string OutputFolder() { return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp"; }

// A scanned page: paper that is not quite white, lines of dark text, a
// coloured picture block.
const RasterImage& ScannedPage()
{
    static const RasterImage page = [] {
        RasterImage image;
        image.SetDepth(PixelDepth::Depth24Bit);
        image.Resize(kWidth, kHeight);
        std::mt19937 random(7);
        for (int y = 0; y < kHeight; ++y) {
            auto row = image.Row(y);
            const bool textLine = (y / 40) % 2 == 1 && y > 300 && y < 3200;
            for (int x = 0; x < kWidth; ++x) {
                std::uint8_t* p = row.data() + 3 * x;
                const unsigned noise = random() % 12;
                std::uint8_t v = std::uint8_t(250 - noise);
                if (textLine && (x / 14) % 3 != 0 && x > 250 && x < 2230 && (random() % 4) != 0)
                    v = std::uint8_t(20 + noise * 3);
                p[0] = p[1] = p[2] = v;
                if (y > 1200 && y < 1900 && x > 600 && x < 1800) {
                    p[0] = std::uint8_t(x * 255 / kWidth);
                    p[1] = std::uint8_t(y * 255 / kHeight);
                    p[2] = std::uint8_t(128 + noise * 8);
                }
            }
        }
        return image;
    }();
    return page;
}

RasterImage PageAt(PixelDepth depth)
{
    RasterImage page = ScannedPage();
    page.SetDepth(depth);
    return page;
}

void BM_SetDepth256(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        RasterImage page = ScannedPage();
        state.ResumeTiming();
        page.SetDepth(PixelDepth::Depth256Color);
        benchmark::DoNotOptimize(page.Pixels().data());
    }
}
BENCHMARK(BM_SetDepth256)->Unit(benchmark::kMillisecond);

// The capture's pattern: five strips a multiple of 32 wide and the rest.
void BM_DrawStripsIntoMonochromePage(benchmark::State& state)
{
    const int strip = (kWidth / 5) - (kWidth / 5) % 32;
    std::vector<RasterImage> strips;
    for (int left = 0; left < kWidth; left += strip) {
        const int width = std::min(strip, kWidth - left);
        RasterImage s;
        s.SetDepth(PixelDepth::Depth24Bit);
        s.Resize(width, kHeight);
        s.DrawImage(-left, 0, ScannedPage());
        strips.push_back(std::move(s));
    }
    RasterImage page;
    page.SetDepth(PixelDepth::DepthMonochrome);
    page.Resize(kWidth, kHeight);
    for (auto _ : state) {
        for (std::size_t k = 0; k < strips.size(); ++k)
            page.DrawImage(int(k) * strip, 0, strips[k]);
        benchmark::DoNotOptimize(page.Pixels().data());
    }
}
BENCHMARK(BM_DrawStripsIntoMonochromePage)->Unit(benchmark::kMillisecond);

// The direct road's monochrome composition of a decoded page, gray (one
// byte a pixel, as a gray scan decodes) or colour, by each white rule; the
// automatic one counts the page's levels first.
void BM_ComposeMonochrome(benchmark::State& state)
{
    const bool gray = state.range(0) == 0;
    const RasterImage& scan = ScannedPage();
    std::vector<std::uint8_t> pixels(std::size_t(kWidth) * kHeight * (gray ? 1 : 3));
    for (int y = 0; y < kHeight; ++y) {
        const auto row = scan.Row(y);
        std::uint8_t* out = pixels.data() + std::size_t(y) * kWidth * (gray ? 1 : 3);
        for (int x = 0; x < kWidth; ++x)
            if (gray)
                out[x] = row[std::size_t(3 * x + 1)];
            else
                std::copy_n(row.data() + 3 * x, 3, out + 3 * x);
    }
    const PagePixels bitmap(kWidth, kHeight, gray ? PixelLayout::Gray8 : PixelLayout::Bgr24,
                            std::size_t(kWidth) * (gray ? 1 : 3), pixels.data(), nullptr);
    const int rule = int(state.range(1));
    for (auto _ : state) {
        RasterImage page;
        if (rule == 0) {
            page = ComposePage(bitmap, PixelDepth::DepthMonochrome);
        } else { // as the direct road does
            const PagePixels levels = GrayLevelsOf(bitmap);
            page = MonochromeOf(levels, rule == 1 ? 200 : OtsuThreshold(LevelCounts(levels)));
        }
        benchmark::DoNotOptimize(page.Pixels().data());
    }
}
BENCHMARK(BM_ComposeMonochrome)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->ArgNames({"colour", "rule"})
    ->Unit(benchmark::kMillisecond);

const PixelDepth kDepths[] = {PixelDepth::DepthMonochrome, PixelDepth::Depth256Color, PixelDepth::Depth24Bit};

void BM_SaveBmp(benchmark::State& state)
{
    const RasterImage page = PageAt(kDepths[state.range(0)]);
    const std::string path = OutputFolder() + "/pdgconv-bench.bmp";
    for (auto _ : state)
        page.SaveBmp(path);
    unlink(path.c_str());
}
BENCHMARK(BM_SaveBmp)->Arg(0)->Arg(1)->Arg(2)->ArgName("depth")->Unit(benchmark::kMillisecond);

// The same bytes with one open, one write and one close.
void BM_PlainWriteOfTheBmpBytes(benchmark::State& state)
{
    const RasterImage page = PageAt(kDepths[state.range(0)]);
    const std::string path = OutputFolder() + "/pdgconv-bench-plain.bmp";
    page.SaveBmp(path);
    std::vector<std::uint8_t> bytes(std::size_t(BmpFileSize(kWidth, kHeight, *page.Depth())));
    {
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0 || read(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
            state.SkipWithError("cannot read the BMP back");
        if (fd >= 0)
            close(fd);
    }
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
            state.SkipWithError("short write");
        close(fd);
    }
    unlink(path.c_str());
}
BENCHMARK(BM_PlainWriteOfTheBmpBytes)->Arg(0)->Arg(1)->Arg(2)->ArgName("depth")->Unit(benchmark::kMillisecond);

void BM_WriteJpegFile(benchmark::State& state)
{
    const RasterImage& page = ScannedPage();
    const std::string path = OutputFolder() + "/pdgconv-bench.jpg";
    for (auto _ : state)
        WriteJpegFile(page, path, 50);
    unlink(path.c_str());
}
BENCHMARK(BM_WriteJpegFile)->Unit(benchmark::kMillisecond);

// The floor: libjpeg fed straight from the stored rows into its own memory
// destination, then one write. No copy, no checks, no temporary file.
void BM_BareLibjpegLoop(benchmark::State& state)
{
    const RasterImage& page = ScannedPage();
    const std::string path = OutputFolder() + "/pdgconv-bench-bare.jpg";
    const std::uint8_t* pixels = page.Pixels().data();
    const std::size_t stride = page.RowStride();
    for (auto _ : state) {
        jpeg_compress_struct cinfo{};
        jpeg_error_mgr errors{};
        cinfo.err = jpeg_std_error(&errors);
        jpeg_create_compress(&cinfo);
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&cinfo, &buffer, &size);
        cinfo.image_width = kWidth;
        cinfo.image_height = kHeight;
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_EXT_BGR;
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, 50, TRUE);
        jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
        jpeg_start_compress(&cinfo, TRUE);
        while (cinfo.next_scanline < cinfo.image_height) {
            JSAMPROW row = const_cast<JSAMPROW>(pixels + (kHeight - 1 - cinfo.next_scanline) * stride);
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
        FILE* out = std::fopen(path.c_str(), "wb");
        std::fwrite(buffer, 1, size, out);
        std::fclose(out);
        std::free(buffer);
    }
    unlink(path.c_str());
}
BENCHMARK(BM_BareLibjpegLoop)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace pdgconv

BENCHMARK_MAIN();
