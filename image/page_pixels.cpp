// SPDX-License-Identifier: GPL-3.0-or-later
#include "page_pixels.h"

#include "base/error.h"
#include "image/page_memory.h"

#include <string>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace pdgconv {

void CheckPageSize(std::int64_t width, std::int64_t height, int bytesPerPixel)
{
    if (width <= 0 || height <= 0)
        throw Error("the page has no size");
    // Each side is bounded before the product is formed, so a huge width or height is refused
    // without multiplying the two.
    if (width > kMaxPagePixels || height > kMaxPagePixels || width * height > kMaxPagePixels)
        throw Error("the page of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels is larger than " + std::to_string(kMaxPagePixels / 1'000'000) + " million pixels");
    if (width * height * bytesPerPixel > kMaxPageBytes)
        throw Error("the page of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels would need more than " + std::to_string(kMaxPageBytes >> 20) + " MiB");
}

int BitsPerPixel(PixelLayout layout)
{
    switch (layout) {
    case PixelLayout::Mono: return 1;
    case PixelLayout::Gray8:
    case PixelLayout::Indexed8: return 8;
    case PixelLayout::Bgr24: return 24;
    case PixelLayout::Bgrx32:
    case PixelLayout::Bgra32:
    case PixelLayout::Rgba32: return 32;
    }
    return 8;
}

PagePixels PagePixels::New(std::int64_t width, std::int64_t height, PixelLayout layout)
{
    const int bits = BitsPerPixel(layout);
    // A 1-bit layout gives 1 / 8 = 0 bytes, which would switch the byte limit off; it is counted
    // as one byte a pixel instead.
    CheckPageSize(width, height, std::max(1, bits / 8));
    // Rows are padded to a multiple of 4 bytes: 13 pixels of 24 bits are 312 bits, and (312 + 31)
    // / 32 * 4 gives 40 bytes for 39 used.
    const std::size_t stride = (std::size_t(width) * std::size_t(bits) + 31) / 32 * 4;
    // Not zeroed: every decoder sets each row, and a page may be 640 MiB.
    auto* rows = static_cast<std::uint8_t*>(AllocatePageBlock(stride * std::size_t(height)));
    if (!rows)
        throw Error("not enough memory for the page");
    // The deleter must match the block's malloc. Should creating the shared_ptr itself throw, it
    // still frees the rows.
    return PagePixels(int(width), int(height), layout, stride, rows, std::shared_ptr<void>(rows, &std::free));
}

// Takes the rows as given, without checks. With a null owner nothing keeps them alive, so the
// caller must.
PagePixels::PagePixels(int width, int height, PixelLayout layout, std::size_t stride, std::uint8_t* bits,
                       std::shared_ptr<void> owner)
    : width_(width), height_(height), layout_(layout), stride_(stride), bits_(bits), owner_(std::move(owner))
{
}

// The moved-from page is left with no size and null rows, so loops over its rows do nothing.
PagePixels::PagePixels(PagePixels&& other) noexcept
    : width_(std::exchange(other.width_, 0)), height_(std::exchange(other.height_, 0)), layout_(other.layout_),
      stride_(std::exchange(other.stride_, 0)), bits_(std::exchange(other.bits_, nullptr)), owner_(std::move(other.owner_)),
      table_(std::move(other.table_))
{
}

PagePixels& PagePixels::operator=(PagePixels&& other) noexcept
{
    if (this != &other) {
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
        layout_ = other.layout_;
        stride_ = std::exchange(other.stride_, 0);
        bits_ = std::exchange(other.bits_, nullptr);
        owner_ = std::move(other.owner_);
        table_ = std::move(other.table_);
    }
    return *this;
}

PagePixels::~PagePixels() = default;

// Only the bytes that hold pixels, without the stride's padding: 13 pixels of 1 bit take 2 bytes
// of a 4-byte row.
std::size_t PagePixels::RowBytes() const { return (std::size_t(width_) * std::size_t(BitsPerPixel(layout_)) + 7) / 8; }

void PagePixels::Fill(std::uint8_t byte)
{
    // Writes the padding too, and the change shows in every page that shares these rows.
    for (int y = 0; y < height_; ++y)
        std::memset(Row(y), byte, stride_);
}

void PagePixels::Reinterpret(PixelLayout layout)
{
    // Equal bit counts keep the stride and row size valid. The bytes are not converted, only read
    // differently, and pages sharing them keep their own layout.
    if (BitsPerPixel(layout) != BitsPerPixel(layout_))
        throw Error("a page's pixels read in a layout of another size");
    layout_ = layout;
}

PagePixels PagePixels::Share() const
{
    // No pixels are copied: both pages see later writes, and the shared owner frees the block when
    // its last holder goes.
    PagePixels shared(width_, height_, layout_, stride_, bits_, owner_);
    shared.table_ = table_;
    return shared;
}

PagePixels PagePixels::Rows(int top, int count) const
{
    // Subtracting avoids overflow in top + count. With 10 rows, top 8 and count 3 fail as 8 > 7,
    // while top 10 and count 0 give an empty view.
    if (top < 0 || count < 0 || top > height_ - count)
        throw Error("Row out of range");
    PagePixels rows(width_, count, layout_, stride_, bits_ + std::size_t(top) * stride_, owner_);
    rows.table_ = table_;
    return rows;
}

bool PagePixels::operator==(const PagePixels& other) const
{
    // Strides are left out of the comparison, so a page equals a copy whose rows are padded
    // differently.
    if (width_ != other.width_ || height_ != other.height_ || layout_ != other.layout_ || table_ != other.table_)
        return false;
    const std::size_t n = RowBytes();
    for (int y = 0; y < height_; ++y) {
        const std::uint8_t *a = Row(y), *b = other.Row(y);
        if (layout_ == PixelLayout::Mono && width_ % 8 != 0) { // the bits past the last pixel are nothing
            // Keeps the row's last pixels, which sit in the high bits: a width of 13 leaves 5, and
            // 0xFF << 3 cut to a byte is 0xF8.
            const auto last = std::uint8_t(0xFF << (8 - width_ % 8));
            if (std::memcmp(a, b, n - 1) != 0 || ((a[n - 1] ^ b[n - 1]) & last) != 0)
                return false;
            continue;
        }
        // The alpha byte of the other 32-bit layouts does count, so they are compared whole.
        if (layout_ != PixelLayout::Bgrx32) {
            if (std::memcmp(a, b, n) != 0)
                return false;
            continue;
        }
        for (std::size_t i = 0; i < n; ++i)
            if (i % 4 != 3 && a[i] != b[i]) // the unused byte is nothing
                return false;
    }
    return true;
}

} // namespace pdgconv
