// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "page_form.h"
#include "page_memory.h"
#include "page_pixels.h"
#include "pixel_depth.h"
#include "white_rule.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace pdgconv {

struct EncodedFile;

// Leaves new elements uninitialised: pixel buffers are written whole right
// after they are made, and filling them first would cost a pass over memory.
// Their memory is a page block's.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    using std::allocator<T>::allocator;
    T* allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        void* block = AllocatePageBlock(n * sizeof(T));
        if (!block && n != 0)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using PixelBuffer = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

// Fails with "Unsupported clipboard format" unless the page has a layout
// the page image takes (any but those with transparency) and the colour
// table it needs.
void CheckLoadable(const PagePixels& pixels);
// The same, where nullptr means the clipboard had none.
void CheckLoadable(const PagePixels* pixels);

// A pixel buffer of `size` bytes, uninitialised; fails with "Out of system
// resources" when it cannot be had.
PixelBuffer AllocatePixels(std::uint64_t size);

// An in-memory page or strip. Rows are held bottom row first, each padded to
// a multiple of 4 bytes: the pixel array of a BMP file exactly.
// Every operation either succeeds or leaves the image as it was.
class RasterImage {
public:
    RasterImage() = default;

    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }
    std::optional<PixelDepth> Depth() const { return depth_; }
    bool IsEmpty() const { return width_ == 0 || height_ == 0; }
    // Bytes per stored row at the current width and depth.
    std::size_t RowStride() const;

    // Records the depth of an empty image, or converts the pixels; `rule`
    // says what stays white when they are made black and white.
    void SetDepth(PixelDepth depth, const WhiteRule& rule = {});
    // Gives the image that size, every pixel white.
    void Resize(std::int32_t width, std::int32_t height);
    // Makes the image a copy of the pixels, black and white where they are
    // (a 1-bit page of black and white), else at 24 bits; nullptr means the
    // clipboard had none.
    void Load(const PagePixels* pixels);
    // Copies `source` in with its top-left pixel at column x, row y (from the
    // top), converted to this image's depth; what falls outside is dropped.
    void DrawImage(std::int32_t x, std::int32_t y, const RasterImage& source);
    // What strip.Load(pixels) and then DrawImage(x, y, strip) make of this
    // image. A 1-bit or 24-bit image takes 8-, 24- or 32-bit pixels straight,
    // and a 256-colour one 8- or 24-bit pixels; a 24-bit or 256-colour one
    // 1-bit pixels too, where their rows are read from a byte's edge.
    // `strip` is then left as it was.
    void DrawPixels(std::int32_t x, std::int32_t y, const PagePixels* pixels, RasterImage& strip);

    // Row y, counted from the top, with its padding.
    std::span<const std::uint8_t> Row(std::int32_t y) const;
    std::span<std::uint8_t> Row(std::int32_t y);
    // Empty at 24 bits and without a depth.
    std::span<const ColorEntry> ColorTable() const;
    // All rows, bottom row first, as a BMP file holds them.
    std::span<const std::uint8_t> Pixels() const { return pixels_; }

    // Writes the image as a BMP file; an empty image gives an empty file.
    void SaveBmp(const std::string& path) const;
    // The same file's bytes, to be written later; the pixels move into it,
    // leaving this image empty.
    EncodedFile EncodeBmp() &&;

private:
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::optional<PixelDepth> depth_;
    PixelBuffer pixels_;
};

// Bytes per row of a BMP pixel array, in 64 bits so that no size can wrap.
std::uint64_t BmpRowStride(std::int64_t width, int bitsPerPixel);
// Length of the BMP file of a non-empty image; SaveBmp refuses what does not
// fit the header's 32-bit fields.
std::uint64_t BmpFileSize(std::int64_t width, std::int64_t height, PixelDepth depth);
// What a BMP file of a non-empty page holds before its pixel array: the file
// and info headers and the depth's colour table. Fails when the page does not
// fit the header's 32-bit fields.
std::vector<std::uint8_t> BmpHeaders(std::int32_t width, std::int32_t height, PixelDepth depth);

// The same for a page in `form`, whose table is its own for OwnPalette.
std::vector<std::uint8_t> BmpHeaders(std::int32_t width, std::int32_t height, PageForm form,
                                     const std::vector<Argb>& ownColours = {});

// Whether the file at `path` is a whole BMP file of this writer's in one
// of `forms` (of a fixed table), judged by its headers alone: the headers
// (colour table included) the writer gives for the sizes it states, and the
// file's length theirs.
bool IsWholeBmpFile(const std::string& path, PageForms forms);

} // namespace pdgconv
