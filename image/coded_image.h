// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/page_pixels.h"

#include <cstdint>
#include <vector>

namespace pdgconv {

// A page's image as its file codes it, in one of the codings a document's
// image can hold as it is (a PDF's DCTDecode, CCITTFaxDecode and FlateDecode
// with PNG predictors): found by the decoding library in a file it decoded
// whole, kept by a writer instead of coding the pixels again.
struct CodedImage {
    enum class Coding : std::uint8_t {
        Jpeg, // the JPEG file itself: baseline, extended or progressive, 8-bit, Huffman coded
        Fax,  // CCITT Group 3 or 4 data of the whole page, the first pixel of a byte in its top bit
        Png,  // the zlib data of a PNG file's image: rows behind PNG's filters, not interlaced
    };
    Coding coding = Coding::Jpeg;
    std::int32_t width = 0, height = 0; // as stored, before it is turned upright
    int orientation = 1;                // how it is stored: 1 to 8, as TIFF and EXIF number them
    int components = 1;                 // 1 gray (or palette indices), 3 colour, 4 CMYK
    int bitsPerComponent = 8;
    bool inverted = false;              // samples stored inverted: Adobe's CMYK; fax data whose 0 is black
    int colourTransform = 0;            // Jpeg: 1 where its colours are YCbCr (or YCCK), 0 as they are
    int faxK = -1;                      // Fax: -1 Group 4, 0 Group 3 one-dimensional, 1 Group 3 two-dimensional
    bool faxByteAligned = false;        // Fax: each end of line ends on a byte
    std::vector<Argb> palette;          // Png: a palette image's colours, opaque
    std::vector<std::uint8_t> iccProfile; // of the image's colours, where the file has one that fits them
    std::vector<std::uint8_t> bytes;
};

} // namespace pdgconv
