// SPDX-License-Identifier: GPL-3.0-or-later
// The floor of a conversion: each page decoded the fastest way the libraries
// we ship offer (libjpeg-turbo, libpng's simplified reader, libtiff's
// strips; a colour JPEG page going to gray JPEG decoded straight to gray),
// then encoded by our writers alone, composed at the file's depth, into
// memory: what a page costs before it meets the disk, which
// bench/disk_floor measures. One process, one thread, nothing else. Prints
// the seconds the pages took and the bytes they encoded to.
//
// `decode` is the floor of a book whose pages keep their own bytes: each
// page read and decoded once (the check that it is whole), nothing
// encoded, on THREADS threads (1 unless given); it prints the seconds and
// the bytes read.
//
//   floor jpg|mono|256|24 IN-FOLDER
//   floor decode IN-FOLDER [THREADS]

#include "image/prepared_page.h"
#include "image/jpeg_writer.h"
#include "image/page_composition.h"
#include "image/raster_image.h"
#include "image/save_file.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

namespace {

using pdgconv::PagePixels;
using pdgconv::ColorEntry;
using pdgconv::PixelDepth;
using pdgconv::RasterImage;

struct Decoded {
    int width = 0, height = 0, bits = 0; // 1 (0 is black), 8 (gray) or 24 (blue, green, red)
    std::vector<std::uint8_t> rows;      // top row first, rows of `stride` bytes
    std::ptrdiff_t stride = 0;
};

Decoded DecodeJpeg(const std::vector<unsigned char>& bytes, bool toGray)
{
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), (unsigned long)bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    const bool gray = toGray || cinfo.jpeg_color_space == JCS_GRAYSCALE;
    cinfo.out_color_space = gray ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    Decoded page{int(cinfo.output_width), int(cinfo.output_height), gray ? 8 : 24, {}, 0};
    page.stride = std::ptrdiff_t(page.width) * (gray ? 1 : 3);
    page.rows.resize(std::size_t(page.stride) * std::size_t(page.height));
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = page.rows.data() + std::ptrdiff_t(cinfo.output_scanline) * page.stride;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return page;
}

Decoded DecodePng(const std::vector<unsigned char>& bytes)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        throw std::runtime_error(image.message);
    const bool gray = (image.format & PNG_FORMAT_FLAG_COLOR) == 0;
    image.format = gray ? PNG_FORMAT_GRAY : PNG_FORMAT_BGR;
    Decoded page{int(image.width), int(image.height), gray ? 8 : 24, {}, 0};
    page.stride = std::ptrdiff_t(PNG_IMAGE_ROW_STRIDE(image));
    page.rows.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, page.rows.data(), png_int_32(page.stride), nullptr))
        throw std::runtime_error(image.message);
    return page;
}

// A bilevel TIFF's strips, as stored: 1 bit a pixel, 0 white unless the
// photometric tag says otherwise.
Decoded DecodeTiff(const std::string& path)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff)
        throw std::runtime_error("cannot open the TIFF file");
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 1, photometric = PHOTOMETRIC_MINISWHITE;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    if (bits != 1) {
        TIFFClose(tiff);
        throw std::runtime_error("only bilevel TIFF pages have a floor here");
    }
    Decoded page{int(width), int(height), 1, {}, std::ptrdiff_t((width + 7) / 8)};
    page.rows.resize(std::size_t(page.stride) * height);
    const tmsize_t stripSize = TIFFStripSize(tiff);
    std::size_t at = 0;
    for (tstrip_t s = 0; s < TIFFNumberOfStrips(tiff) && at < page.rows.size(); ++s) {
        const tmsize_t n = TIFFReadEncodedStrip(tiff, s, page.rows.data() + at,
                                                std::min<tmsize_t>(stripSize, tmsize_t(page.rows.size() - at)));
        if (n < 0)
            break;
        at += std::size_t(n);
    }
    TIFFClose(tiff);
    if (photometric == PHOTOMETRIC_MINISWHITE)
        for (auto& b : page.rows)
            b = std::uint8_t(~b);
    return page;
}

PagePixels Described(const Decoded& page)
{
    using pdgconv::PixelLayout;
    const PixelLayout layout = page.bits == 1 ? PixelLayout::Mono : page.bits == 8 ? PixelLayout::Gray8 : PixelLayout::Bgr24;
    PagePixels pixels(page.width, page.height, layout, std::size_t(page.stride), const_cast<std::uint8_t*>(page.rows.data()),
                      nullptr);
    if (page.bits == 1)
        pixels.SetColorTable({pdgconv::kBlack, pdgconv::kWhite});
    return pixels;
}

// The output file's length.
std::size_t Encode(const std::string& conversion, const Decoded& decoded)
{
    const PagePixels bitmap = Described(decoded);
    if (conversion == "jpg")
        return decoded.bits == 8 ? pdgconv::EncodeJpeg(pdgconv::PreparedPage(bitmap.Share(), pdgconv::PageForm::Gray8), 50).bytes.size()
                                 : pdgconv::EncodeJpeg(pdgconv::ComposePage(bitmap, PixelDepth::Depth24Bit), 50).bytes.size();
    const PixelDepth depth = conversion == "mono" ? PixelDepth::DepthMonochrome
                             : conversion == "256" ? PixelDepth::Depth256Color
                                                   : PixelDepth::Depth24Bit;
    RasterImage page = pdgconv::ComposePage(bitmap, depth);
    const std::size_t pixels = page.Pixels().size();
    return std::move(page).EncodeBmp().bytes.size() + pixels;
}

std::vector<unsigned char> Read(const std::filesystem::path& page)
{
    std::ifstream in(page, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Decoded Decode(const std::filesystem::path& page, const std::vector<unsigned char>& bytes, bool toGray)
{
    if (bytes.size() > 2 && bytes[0] == 0xFF && bytes[1] == 0xD8)
        return DecodeJpeg(bytes, toGray);
    if (bytes.size() > 8 && std::memcmp(bytes.data(), "\x89PNG", 4) == 0)
        return DecodePng(bytes);
    return DecodeTiff(page.string());
}

// Every page read and decoded once, on `threads` threads.
int DecodeOnly(const std::vector<std::filesystem::path>& pages, int threads)
{
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> read{0};
    std::atomic<bool> failed{false};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            try {
                for (std::size_t i = next++; i < pages.size(); i = next++) {
                    const std::vector<unsigned char> bytes = Read(pages[i]);
                    read += bytes.size();
                    (void)Decode(pages[i], bytes, false);
                }
            } catch (const std::exception& e) {
                std::fprintf(stderr, "floor: %s\n", e.what());
                failed = true;
            }
        });
    for (std::thread& w : workers)
        w.join();
    if (failed)
        return 1;
    std::printf("%.3f %llu\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                static_cast<unsigned long long>(read.load()));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string conversion = argc >= 3 ? argv[1] : "";
    if (!((argc == 3 && (conversion == "jpg" || conversion == "mono" || conversion == "256" || conversion == "24")) ||
          (conversion == "decode" && (argc == 3 || argc == 4)))) {
        std::fprintf(stderr, "usage: %s jpg|mono|256|24 IN-FOLDER\n       %s decode IN-FOLDER [THREADS]\n", argv[0], argv[0]);
        return 2;
    }
    // Page buffers reused from one page to the next, as pdgconv keeps them:
    // fresh memory costs more to touch than a decode on some machines.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    std::vector<std::filesystem::path> pages;
    for (const auto& e : std::filesystem::directory_iterator(argv[2]))
        pages.push_back(e.path());
    if (conversion == "decode")
        return DecodeOnly(pages, argc == 4 ? std::max(1, std::atoi(argv[3])) : 1);
    try {
        const auto start = std::chrono::steady_clock::now();
        std::uint64_t encoded = 0;
        for (const auto& page : pages) {
            encoded += Encode(conversion, Decode(page, Read(page), conversion == "jpg"));
        }
        std::printf("%.3f %llu\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                    static_cast<unsigned long long>(encoded));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "floor: %s\n", e.what());
        return 1;
    }
    return 0;
}
