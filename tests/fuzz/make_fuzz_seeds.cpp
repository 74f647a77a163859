// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the fuzzers' first inputs: small good pages in every format the
// control reads, and bitmaps of every layout for the writers.

#include "fixtures/page_files.h"

#include <QGuiApplication>

#include <cstdio>
#include <string>

// Draws three small images once and passes them through different encoders into the first folder,
// so that one picture appears in several formats. It then builds twelve raw inputs for the bitmap
// writers in the second folder, one for each pair of four bits choices and three output depths.
// Nothing is random, so the same libraries should give the same seeds on each run.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DECODE-FOLDER WRITE-FOLDER\n", argv[0]);
        return 2;
    }
    // Stands before the first image is made, because Qt's image plugins need the application
    // object.
    QGuiApplication app(argc, argv);
    using namespace pdgconv::test;
    const std::string pages = argv[1];
    const QImage text = TextPage(200, 90);
    const QImage colour = ColourPage(180, 70);
    const QImage bilevel = BilevelPage(230, 60);
    WriteFile(pages + "/text.png", EncodeWithQt(text, "png"));
    WriteFile(pages + "/colour.png", EncodeWithQt(colour, "png"));
    WriteFile(pages + "/bilevel.png", EncodeWithQt(bilevel, "png"));
    WriteFile(pages + "/colour.jpg", EncodeJpeg(colour, 75));
    WriteFile(pages + "/text.jpg", EncodeJpeg(text, 50));
    WriteFile(pages + "/progressive.jpg", EncodeJpeg(colour, 60, true));
    WriteFile(pages + "/bilevel.tif", EncodeTiffG4(bilevel));
    WriteFile(pages + "/colour.tif", EncodeWithQt(colour, "tiff"));
    WriteFile(pages + "/colour.bmp", EncodeWithQt(colour, "bmp"));
    WriteFile(pages + "/bilevel.bmp", EncodeWithQt(bilevel, "bmp"));
    WriteFile(pages + "/text.gif", EncodeGif(text));
    WriteFile(pages + "/bilevel.gif", EncodeGif(bilevel));
    WriteFile(pages + "/bilevel.pbm", EncodeWithQt(bilevel, "pbm"));
    WriteFile(pages + "/text.pgm", EncodeWithQt(text, "pgm"));
    WriteFile(pages + "/colour.ppm", EncodeWithQt(colour, "ppm"));

    // Writer inputs: bits choice, depth, quality, width (2 bytes), height,
    // padding, table length, then table and pixels.
    const std::string bitmaps = argv[2];
    for (int bits = 0; bits < 4; ++bits) {
        for (int depth = 0; depth < 3; ++depth) {
            QByteArray input;
            // One byte per header field, in the order the writing fuzzer reads them. For bits 1
            // and depth 2 this gives 1, 2, 90, 237, 0, 10, 1, 255: quality 90, width 237, height
            // 10, padding 1, table length 255.
            for (int v : {bits, depth, 50 + 20 * depth, 200 + 37 * bits, 0, 9 + bits, bits, 255})
                input.append(char(v));
            // These 1368 bytes serve as table and pixels. As 37 is odd, the low byte runs through
            // all 256 values before repeating, and bits shifts the starting point.
            for (int i = 0; i < 256 * 3 + 600; ++i)
                input.append(char((i * 37 + bits * 11) & 0xFF));
            WriteFile(bitmaps + "/bits" + std::to_string(bits) + "-depth" + std::to_string(depth), input);
        }
    }
    return 0;
}
