// SPDX-License-Identifier: GPL-3.0-or-later
// Writes pages for bench/compare: a gray text page as PNG, a colour scan as
// JPEG and a bilevel page as TIFF G4, COUNT of each, under a .pdg name for us
// and under their real extension for the other tools. A4 at 300 dpi unless
// WIDTH and HEIGHT say otherwise.

#include "fixtures/page_files.h"

#include <QGuiApplication>

#include <cstdio>
#include <filesystem>
#include <string>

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
        QByteArray bytes;
    };
    const Kind kinds[] = {
        {"gray", "png", EncodeWithQt(TextPage(width, height), "png")},
        {"colour", "jpg", EncodeJpeg(ColourPage(width, height), 85)},
        {"bilevel", "tif", EncodeTiffG4(BilevelPage(width, height))},
    };
    for (const Kind& kind : kinds) {
        for (const char* form : {"pdg", "real"}) {
            const std::string dir = folder + "/" + kind.name + "-" + form;
            std::filesystem::create_directories(dir);
            for (int i = 1; i <= count; ++i) {
                char name[32];
                std::snprintf(name, sizeof name, "/%06d.%s", i, std::string(form) == "pdg" ? "pdg" : kind.extension);
                WriteFile(dir + name, kind.bytes);
            }
        }
    }
    return 0;
}
