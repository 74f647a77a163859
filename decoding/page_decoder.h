// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/coded_image.h"
#include "image/page_pixels.h"

#include <array>
#include <atomic>
#include <optional>
#include <cstdint>
#include <string>
#include <string_view>

namespace pdgconv {

// Page files come from anywhere: these bound what one may cost.
constexpr std::int64_t kMaxPageFileBytes = std::int64_t(512) << 20;
// Real progressive files have about ten scans; thousands are an attack.
constexpr int kMaxJpegScans = 100;

enum class PageFormat { Unknown, Jpeg, Png, Tiff, Bmp, Gif, Pbm, Pgm, Ppm };

// The format from the first bytes, never from the name.
PageFormat DetectPageFormat(std::string_view bytes);

// A decoded page: its pixels as Mono (bilevel), Gray8, Indexed8, Bgr24 or
// Bgrx32, upright, with any transparency laid on white paper; a table of
// 2 or 256 opaque colours where there is one. A file of several pages (a multi-page
// TIFF, an animated GIF or PNG) gives its first, as a reader shows it.
// A fingerprint of a page file's bytes (128 bits of XXH3): two files of
// the same fingerprint hold the same page.
using PageFingerprint = std::array<std::uint8_t, 16>;
PageFingerprint FingerprintOf(std::string_view bytes);
// The fingerprint of the page file as DecodePageFile would read it; fails
// as it does when the file cannot be read.
PageFingerprint FingerprintOfPageFile(const std::string& path);

struct DecodedPage {
    PagePixels pixels;
    int pagesInFile = 1;
    std::optional<Resolution> resolution; // of the upright page, where the file states one
    int orientation = 1; // how the file stored it, 1 to 8 as TIFF and EXIF number them
    // The file stated a resolution no scan has (under kLeastLikelyDpi), which
    // is taken as none: a page of 1 dot an inch would be yards across.
    bool resolutionDisregarded = false;
    // Of the bytes read and decoded: what a book made of the page records.
    PageFingerprint fingerprint{};
};

// The least resolution a page's file is believed to state, in dots an
// inch: screens' 72 and a fax's 98 lines are above it.
constexpr double kLeastLikelyDpi = 50;

// Decodes the bytes of a page file. Fails with the project error, whose text
// says why (not which file): "the <FORMAT> data is damaged or cut short",
// "unsupported <FORMAT>: <what>", or the other format the file is.
// `progress`, when given, grows while the decode works (rows or bytes).
DecodedPage DecodePageBytes(std::string_view bytes, std::atomic<std::uint64_t>* progress = nullptr);

// Reads and decodes a page file: only regular files, never blocking on a
// FIFO or a device. Fails with "Cannot read the page <path>: <reason>".
DecodedPage DecodePageFile(const std::string& path, std::atomic<std::uint64_t>* progress = nullptr);

// The same, and the page's image as the file codes it where that is one of
// CodedImage's codings (a JPEG file; a TIFF file's CCITT data in one strip;
// a PNG file's data, not interlaced, of 1 to 8 bits of gray or palette, or
// 8-bit colour, without transparency); none otherwise.
DecodedPage DecodePageFile(const std::string& path, std::optional<CodedImage>& coded);

} // namespace pdgconv
