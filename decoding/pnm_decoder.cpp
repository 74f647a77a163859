// SPDX-License-Identifier: GPL-3.0-or-later
// PBM, PGM and PPM pages, plain and raw, read by our own strict reader
// (Debian has no library for them): any maximum value up to 65535, and
// plain bitmaps whose bits have no blanks between them, as netpbm allows.

#include "decoding/decoding_steps.h"

#include "base/error.h"

#include <algorithm>
#include <cctype>

namespace pdgconv::detail {

namespace {

class PnmReader {
public:
    PnmReader(std::string_view bytes, const char* format)
        : p_(reinterpret_cast<const std::uint8_t*>(bytes.data())), size_(bytes.size()), format_(format)
    {
    }

    // Blanks and comments, which run to the end of their line.
    void SkipBlanks()
    {
        while (at_ < size_) {
            if (p_[at_] == '#')
                while (at_ < size_ && p_[at_] != '\n' && p_[at_] != '\r')
                    ++at_;
            else if (std::isspace(p_[at_]))
                ++at_;
            else
                break;
        }
    }

    std::uint32_t Number()
    {
        SkipBlanks();
        if (at_ >= size_ || !std::isdigit(p_[at_]))
            Damaged(format_);
        std::uint64_t v = 0;
        while (at_ < size_ && std::isdigit(p_[at_])) {
            v = v * 10 + (p_[at_++] - '0');
            if (v > 0xFFFFFFFFu)
                Damaged(format_);
        }
        return std::uint32_t(v);
    }

    // A plain bitmap's bit: one digit, blanks between them or not.
    bool Bit()
    {
        SkipBlanks();
        if (at_ >= size_ || (p_[at_] != '0' && p_[at_] != '1'))
            Damaged(format_);
        return p_[at_++] == '1';
    }

    // The one blank between the header and raw pixels.
    void EndOfHeader()
    {
        if (at_ >= size_ || !std::isspace(p_[at_]))
            Damaged(format_);
        ++at_;
    }

    const std::uint8_t* Raw(std::size_t n)
    {
        if (n > size_ - at_)
            Damaged(format_);
        const std::uint8_t* r = p_ + at_;
        at_ += n;
        return r;
    }

    void Skip(std::size_t n) { at_ += n; }

private:
    const std::uint8_t* p_;
    std::size_t size_;
    std::size_t at_ = 2; // after the magic number
    const char* format_;
};

} // namespace

PagePixels DecodePnm(std::string_view bytes, std::atomic<std::uint64_t>* progress)
{
    const char kind = bytes[1];
    const bool bitmap = kind == '1' || kind == '4', gray = kind == '2' || kind == '5';
    const bool plain = kind <= '3';
    const char* format = bitmap ? "PBM" : gray ? "PGM" : "PPM";
    PnmReader in(bytes, format);
    const std::uint32_t width = in.Number(), height = in.Number();
    const std::uint32_t maxValue = bitmap ? 1 : in.Number();
    if (maxValue == 0 || maxValue > 65535)
        Damaged(format);
    PagePixels image = PagePixels::New(width, height, bitmap ? PixelLayout::Mono : gray ? PixelLayout::Gray8 : PixelLayout::Bgr24);
    if (bitmap)
        image.SetColorTable({kWhite, kBlack}); // 1 is black
    if (!plain)
        in.EndOfHeader();
    const int channels = bitmap || gray ? 1 : 3;
    const std::size_t sampleBytes = maxValue > 255 ? 2 : 1;
    const auto level = [&](std::uint32_t v) -> std::uint8_t {
        if (v > maxValue)
            Damaged(format);
        return std::uint8_t((std::uint64_t(v) * 255 + maxValue / 2) / maxValue);
    };
    for (int y = 0; y < int(height); ++y) {
        std::uint8_t* out = image.Row(y);
        if (bitmap && plain) {
            std::fill(out, out + image.Stride(), std::uint8_t(0));
            for (std::uint32_t x = 0; x < width; ++x)
                if (in.Bit())
                    out[x >> 3] |= std::uint8_t(0x80 >> (x & 7));
        } else if (bitmap) {
            const std::size_t rowBytes = (std::size_t(width) + 7) / 8;
            const std::uint8_t* raw = in.Raw(rowBytes);
            std::copy(raw, raw + rowBytes, out);
        } else if (!plain && maxValue == 255) { // the common case: the bytes are the levels
            const std::uint8_t* raw = in.Raw(std::size_t(width) * std::size_t(channels));
            if (channels == 1)
                std::copy(raw, raw + width, out);
            else
                for (std::uint32_t x = 0; x < width; ++x, raw += 3, out += 3)
                    out[0] = raw[2], out[1] = raw[1], out[2] = raw[0];
        } else {
            const std::size_t count = std::size_t(width) * std::size_t(channels);
            const std::uint8_t* raw = plain ? nullptr : in.Raw(count * sampleBytes);
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint32_t v = plain ? in.Number() : sampleBytes == 2 ? std::uint32_t(raw[2 * i]) << 8 | raw[2 * i + 1] : raw[i];
                // PPM gives red, green, blue; the page holds blue, green, red.
                const std::size_t to = channels == 3 ? i - i % 3 + (2 - i % 3) : i;
                out[to] = level(v);
            }
        }
        Advance(progress);
    }
    return image;
}

} // namespace pdgconv::detail
