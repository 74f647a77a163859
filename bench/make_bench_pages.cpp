// SPDX-License-Identifier: GPL-3.0-or-later
// Writes pages for bench/compare and bench/books: a gray text page as PNG
// and as JPEG (a gray scan), a colour scan as JPEG and a bilevel page as
// TIFF G4, COUNT of each, under a .pdg name for us
// and under their real extension for the other tools. A4 at 300 dpi unless
// WIDTH and HEIGHT say otherwise. Each page has a scan's noise of its own
// (gray and colour levels a little off, specks on black and white), so that
// no page decodes as cheaply as a clean drawing, and no two are alike. Also
// writes palette.png, the fixed 256 colours, for the others' remapping.

#include "fixtures/page_files.h"
#include "image/palette.h"

#include <QGuiApplication>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// A scan's noise: levels off by up to 3 or 4, or one pixel in 1500
// flipped on a black and white page; the same for the same seed.
QImage Noisy(const QImage& clean, std::uint32_t seed)
{
    QImage page = clean.copy();
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    if (page.depth() == 1) {
        const std::int64_t specks = std::int64_t(page.width()) * page.height() / 1500;
        for (std::int64_t i = 0; i < specks; ++i) {
            const int x = int(next() % std::uint32_t(page.width())), y = int(next() % std::uint32_t(page.height()));
            page.setPixel(x, y, page.pixelIndex(x, y) ^ 1);
        }
        return page;
    }
    const int bytes = page.width() * (page.depth() / 8);
    for (int y = 0; y < page.height(); ++y) {
        uchar* row = page.scanLine(y);
        for (int x = 0; x < bytes; ++x) {
            const int level = row[x] + int(next() >> 29) - 3;
            row[x] = uchar(level < 0 ? 0 : level > 255 ? 255 : level);
        }
    }
    return page;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: %s FOLDER COUNT [WIDTH HEIGHT]\n", argv[0]);
        return 2;
    }
    QGuiApplication app(argc, argv);
    using namespace pdgconv::test;
    const std::string folder = argv[1];
    const int count = std::stoi(argv[2]);
    const int width = argc == 5 ? std::stoi(argv[3]) : 2480;
    const int height = argc == 5 ? std::stoi(argv[4]) : 3508;
    struct Kind {
        const char* name;
        const char* extension;
        QImage clean;
        QByteArray (*encode)(const QImage&);
    };
    QImage gray = TextPage(width, height);
    if (gray.format() != QImage::Format_Grayscale8)
        gray = gray.convertToFormat(QImage::Format_Grayscale8);
    const Kind kinds[] = {
        {"gray", "png", gray, [](const QImage& page) { return EncodeWithQt(page, "png"); }},
        {"grayjpg", "jpg", gray, [](const QImage& page) { return EncodeJpeg(page, 85); }},
        {"colour", "jpg", ColourPage(width, height).convertToFormat(QImage::Format_RGB888),
         [](const QImage& page) { return EncodeJpeg(page, 85); }},
        {"bilevel", "tif", BilevelPage(width, height), [](const QImage& page) { return EncodeTiffG4(page); }},
    };
    for (const Kind& kind : kinds) {
        for (int i = 1; i <= count; ++i) {
            const QByteArray bytes = kind.encode(Noisy(kind.clean, std::uint32_t(i) * 2654435761u));
            for (const char* form : {"pdg", "real"}) {
                const std::string dir = folder + "/" + kind.name + "-" + form;
                std::filesystem::create_directories(dir);
                char name[32];
                std::snprintf(name, sizeof name, "/%06d.%s", i, std::string(form) == "pdg" ? "pdg" : kind.extension);
                WriteFile(dir + name, bytes);
            }
        }
    }
    QImage palette(256, 1, QImage::Format_RGB32);
    for (int i = 0; i < 256; ++i)
        palette.setPixel(i, 0, qRgb(pdgconv::Palette256()[std::size_t(i)].red, pdgconv::Palette256()[std::size_t(i)].green,
                                    pdgconv::Palette256()[std::size_t(i)].blue));
    palette.save(QString::fromStdString(folder + "/palette.png"));
    return 0;
}
