// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The steps of decoding a page, one concern a file, for page_decoder.cpp.

#include "decoding/page_decoder.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace pdgconv::detail {

// page_file.cpp: a page file's bytes, read or (when large) mapped. A mapped
// file cut short while it is decoded reads as zeros past its new end, and
// says so: the decode is then to fail as a file that changed.
class PageFileBytes {
public:
    PageFileBytes() = default;
    PageFileBytes(PageFileBytes&& other) noexcept;
    PageFileBytes& operator=(PageFileBytes&&) = delete;
    ~PageFileBytes();

    std::string_view View() const;
    bool CutShortWhileRead() const;

private:
    friend PageFileBytes ReadPageFile(const std::string& path);
    std::string read_;
    void* mapped_ = nullptr;
    std::size_t size_ = 0;
    void* guard_ = nullptr;
};

// Fails with the project error, whose text is the reason.
PageFileBytes ReadPageFile(const std::string& path);

// The two ways a page of a known format fails, in the same words for all.
[[noreturn]] void Damaged(const char* format);
[[noreturn]] void Unsupported(const char* format, const std::string& what);

inline void Advance(std::atomic<std::uint64_t>* progress, std::uint64_t by = 1)
{
    if (progress)
        progress->fetch_add(by, std::memory_order_relaxed);
}

// A level `v` of a colour of opacity `a` laid on white paper.
inline int OnWhite(int v, int a) { return (v * a + 255 * (255 - a) + 127) / 255; }

// One decoder a format, each with that format's own library where Debian
// has one. Each checks the page size before it allocates the page.
DecodedPage DecodeJpeg(std::string_view bytes, std::atomic<std::uint64_t>* progress); // jpeg_decoder.cpp
DecodedPage DecodePng(std::string_view bytes, std::atomic<std::uint64_t>* progress);  // png_decoder.cpp
// png_plain_reader.cpp: the page of a plain PNG file (8-bit gray or colour,
// or bilevel; not interlaced, no transparency, no palette) whose every part
// is sound, as libpng would read it; nothing for any other file, which
// libpng is then to read or refuse.
std::optional<PagePixels> ReadPlainPng(std::string_view bytes, std::atomic<std::uint64_t>* progress);
// png_decoder.cpp: any PNG file through libpng alone.
DecodedPage DecodePngWithLibpng(std::string_view bytes, std::atomic<std::uint64_t>* progress);
DecodedPage DecodeTiff(std::string_view bytes, std::atomic<std::uint64_t>* progress); // tiff_decoder.cpp
DecodedPage DecodeGif(std::string_view bytes, std::atomic<std::uint64_t>* progress);  // gif_decoder.cpp
DecodedPage DecodeBmp(std::string_view bytes, std::atomic<std::uint64_t>* progress);      // bmp_decoder.cpp
PagePixels DecodePnm(std::string_view bytes, std::atomic<std::uint64_t>* progress);       // pnm_decoder.cpp

// orientation.cpp: the orientation (1 to 8, as TIFF and EXIF number them)
// an EXIF block gives, its bytes laid out as a TIFF file; 1 when it gives
// none. Oriented turns a page stored that way upright.
int ExifOrientation(const unsigned char* data, std::size_t size);
PagePixels Oriented(PagePixels stored, int orientation);
// The resolution of the upright page, where a file stored turned states one.
std::optional<Resolution> Oriented(std::optional<Resolution> stored, int orientation);
// A resolution stated per inch (unit 1), per centimetre (2) or per metre (3);
// none for no unit, or a value that is no resolution.
std::optional<Resolution> ResolutionOf(double x, double y, int unit);

// The page's image as the file codes it, from a file of that format that
// decoded whole; none where it is not one of CodedImage's codings. Its
// orientation is left for the caller, who has it from the decode.
std::optional<CodedImage> CodedJpeg(std::string_view bytes); // jpeg_decoder.cpp
std::optional<CodedImage> CodedPng(std::string_view bytes);  // png_decoder.cpp
std::optional<CodedImage> CodedTiff(std::string_view bytes); // tiff_decoder.cpp

// other_formats.cpp: what the file is when it is none of the page formats
// ("a WebP image"), or empty when it is not known either.
std::string OtherFormatOf(std::string_view bytes);

// page_layout.cpp: the layouts DecodePageBytes promises, any transparency
// laid on white; Narrowed makes an indexed page whose pixels are all black
// and white, or all gray, 1 or 8 bits.
PagePixels Normalised(PagePixels page);
PagePixels Narrowed(PagePixels indexed);
// A colour `c` of any opacity laid on white paper.
Argb OnWhite(Argb c);

} // namespace pdgconv::detail
