// The floor of the JPEG conversion: decode each page (libjpeg-turbo for
// JPEG, Qt's reader for the rest) and encode it as grayscale JPEG at quality
// 50 with libjpeg-turbo, in one process, nothing else. Prints pages/s.

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <jpeglib.h>

namespace {

QImage DecodeJpeg(const std::vector<unsigned char>& bytes)
{
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), (unsigned long)bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = cinfo.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    QImage image(int(cinfo.output_width), int(cinfo.output_height),
                 cinfo.out_color_space == JCS_GRAYSCALE ? QImage::Format_Grayscale8 : QImage::Format_BGR888);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = image.scanLine(int(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return image;
}

void EncodeGray(const QImage& page, const std::string& path)
{
    const QImage image = page.format() == QImage::Format_Grayscale8 || page.format() == QImage::Format_BGR888
                             ? page
                             : page.convertToFormat(QImage::Format_BGR888);
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(image.width());
    cinfo.image_height = JDIMENSION(image.height());
    const bool gray = image.format() == QImage::Format_Grayscale8;
    cinfo.input_components = gray ? 1 : 3;
    cinfo.in_color_space = gray ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 50, TRUE);
    jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(buffer), std::streamsize(size));
    std::free(buffer);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IN-FOLDER OUT-FOLDER\n", argv[0]);
        return 2;
    }
    QGuiApplication app(argc, argv);
    std::vector<std::filesystem::path> pages;
    for (const auto& e : std::filesystem::directory_iterator(argv[1]))
        pages.push_back(e.path());
    std::filesystem::create_directories(argv[2]);
    const auto start = std::chrono::steady_clock::now();
    for (const auto& page : pages) {
        std::ifstream in(page, std::ios::binary);
        const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        QImage image;
        if (bytes.size() > 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
            image = DecodeJpeg(bytes);
        } else {
            image.loadFromData(bytes.data(), int(bytes.size()));
        }
        EncodeGray(image, (std::filesystem::path(argv[2]) / page.stem()).string() + ".jpg");
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.3f\n", seconds);
    return 0;
}
