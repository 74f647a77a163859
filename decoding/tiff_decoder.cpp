// SPDX-License-Identifier: GPL-3.0-or-later
// TIFF pages through libtiff, called directly: its messages are collected
// for the page, never printed, and what they say of lost data fails it.
// Bilevel and 8-bit gray strips, what scanners write, go straight into the
// page a row at a time; other integer and float samples, planes and tiles
// through our own unpacking; the rest of TIFF through libtiff's RGBA reader.

#include "decoding/decoding_steps.h"

#include "base/error.h"
#include "image/tiff_memory.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <tiffio.h>
#include <vector>

namespace pdgconv::detail {

namespace {

// What libtiff said while it read the page.
struct TiffMessages {
    std::string firstError;
    bool lostData = false;
};

// libtiff's warnings that say data is missing or was not understood; the
// rest (an unknown tag, a count it could work out itself) leave the page whole.
bool MeansLostData(const char* message)
{
    static const char* const kDamage[] = {"Premature EO", "Line length mismatch", "Bad code word", "Not enough data",
                                          "Corrupted", "Read error", "cut short", "Wrong length", "not supported"};
    return std::any_of(std::begin(kDamage), std::end(kDamage),
                       [&](const char* words) { return std::strstr(message, words) != nullptr; });
}

extern "C" {

static int TiffError(TIFF*, void* user, const char*, const char* format, va_list arguments)
{
    auto* messages = static_cast<TiffMessages*>(user);
    if (messages->firstError.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        messages->firstError = text[0] ? text : "error";
    }
    return 1; // said nowhere else
}

static int TiffWarning(TIFF*, void* user, const char*, const char* format, va_list arguments)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    if (MeansLostData(text))
        static_cast<TiffMessages*>(user)->lostData = true;
    return 1;
}

} // extern "C"

// The file open in libtiff, with this page's message capture.
class TiffFile {
public:
    explicit TiffFile(std::string_view bytes) : source_(bytes)
    {
        const TiffOpenOptionsHandle options(TIFFOpenOptionsAlloc());
        if (!options)
            throw Error("not enough memory for the page");
        TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(kMaxPageBytes));
        TIFFOpenOptionsSetErrorHandlerExtR(options.get(), TiffError, &messages_);
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), TiffWarning, &messages_);
        tif_.reset(source_.Open("r", options.get()));
        if (!tif_)
            Damaged("TIFF");
    }
    TIFF* get() const { return tif_.get(); }

    // Fails the page when libtiff said it lost data.
    void CheckWhole() const
    {
        if (!messages_.firstError.empty() || messages_.lostData)
            Damaged("TIFF");
    }

private:
    TiffMemory source_;
    TiffMessages messages_;
    TiffHandle tif_;
};

template <typename T>
T Field(TIFF* tif, ttag_t tag)
{
    T value{};
    TIFFGetFieldDefaulted(tif, tag, &value);
    return value;
}

// How the samples of a pixel are laid out and what they mean.
struct TiffLayout {
    std::uint32_t width = 0, height = 0;
    int photometric = PHOTOMETRIC_MINISBLACK;
    int bits = 1;
    int format = SAMPLEFORMAT_UINT;
    int samples = 1;    // a pixel's samples, in all planes
    int colours = 1;    // of which the colour ones: 1 gray or palette, 3 RGB, 4 CMYK
    int alpha = -1;     // the sample that is alpha, if any
    bool premultiplied = false;
    bool planes = false; // each sample in a plane of its own
    bool tiled = false;
};

// 0..255 from a sample of `bits` bits whose largest value is white or full.
inline std::uint8_t Scaled(std::uint32_t v, int bits)
{
    const std::uint64_t max = (std::uint64_t(1) << bits) - 1;
    return std::uint8_t((std::uint64_t(v) * 255 + max / 2) / max);
}

// Sample `i` of a decoded row: 16 and 32 bits in the machine's own order
// (as libtiff gives them), others packed, the first sample in the high bits.
inline std::uint32_t SampleAt(const std::uint8_t* raw, std::size_t i, int bits)
{
    if (bits == 16) {
        std::uint16_t v;
        std::memcpy(&v, raw + 2 * i, 2);
        return v;
    }
    if (bits == 32) {
        std::uint32_t v;
        std::memcpy(&v, raw + 4 * i, 4);
        return v;
    }
    std::uint32_t v = 0;
    const std::size_t first = i * std::size_t(bits);
    for (int b = 0; b < bits; ++b) {
        const std::size_t bit = first + std::size_t(b);
        v = v << 1 | ((raw[bit >> 3] >> (7 - (bit & 7))) & 1u);
    }
    return v;
}

// Whether sample `channel` of a pixel is signed: CIELab's a* and b*.
inline bool IsSignedSample(const TiffLayout& l, int channel)
{
    return l.photometric == PHOTOMETRIC_CIELAB && (channel == 1 || channel == 2);
}

// A signed sample of `bits` bits as a signed byte's bits: its value scaled
// to 8 bits (-128..127), as an 8-bit file would hold it.
inline std::uint8_t SignedScaled(std::uint32_t v, int bits)
{
    const std::int64_t value = std::int64_t(v) - (v >> (bits - 1) ? std::int64_t(1) << bits : 0);
    const std::int64_t scaled = bits >= 8 ? (value * 2 + (std::int64_t(1) << (bits - 8))) >> (bits - 7) // rounded
                                          : value * (std::int64_t(1) << (8 - bits));
    return std::uint8_t(std::int8_t(std::clamp<std::int64_t>(scaled, -128, 127)));
}

// Unpacks `count` samples from a decoded row to one byte each, `stride`
// bytes apart; palette indices stay indices. The first sample is of
// channel `first`, and the channels go round `perPixel` samples.
void UnpackSamples(const TiffLayout& l, const std::uint8_t* raw, std::size_t count, std::uint8_t* out, std::size_t stride,
                   bool indices, int first, int perPixel)
{
    bool anySigned = false;
    for (int c = 0; c < perPixel; ++c)
        anySigned = anySigned || IsSignedSample(l, first + c);
    if (anySigned && l.format != SAMPLEFORMAT_IEEEFP) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t v = SampleAt(raw, i, l.bits);
            out[i * stride] = IsSignedSample(l, first + int(i % std::size_t(perPixel))) ? SignedScaled(v, l.bits)
                                                                                       : Scaled(v, l.bits);
        }
        return;
    }
    if (l.format == SAMPLEFORMAT_IEEEFP) { // 32 bits, 0 is black and 1 white
        for (std::size_t i = 0; i < count; ++i) {
            float v;
            std::memcpy(&v, raw + 4 * i, 4);
            out[i * stride] = std::uint8_t(std::lround(std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f) * 255.0f));
        }
        return;
    }
    switch (l.bits) {
    case 8:
        for (std::size_t i = 0; i < count; ++i)
            out[i * stride] = raw[i];
        return;
    case 16: // libtiff gives them in the machine's own order
        for (std::size_t i = 0; i < count; ++i) {
            std::uint16_t v;
            std::memcpy(&v, raw + 2 * i, 2);
            out[i * stride] = Scaled(v, 16);
        }
        return;
    case 32:
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t v;
            std::memcpy(&v, raw + 4 * i, 4);
            out[i * stride] = Scaled(v, 32);
        }
        return;
    default:
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t v = SampleAt(raw, i, l.bits);
            out[i * stride] = indices ? std::uint8_t(v) : Scaled(v, l.bits);
        }
    }
}

// CIE L*a*b* samples to sRGB. The values are relative to the white the
// file names (D50 when it names none); that white is adapted to sRGB's own
// (Bradford), so that L* 100 is white paper.
class LabToSrgb {
public:
    explicit LabToSrgb(TIFF* tif)
    {
        float* xy = nullptr;
        double x = 0.3457, y = 0.3585; // D50
        if (TIFFGetFieldDefaulted(tif, TIFFTAG_WHITEPOINT, &xy) && xy && xy[1] > 0.0f)
            x = xy[0], y = xy[1];
        white_[0] = x / y, white_[1] = 1.0, white_[2] = (1.0 - x - y) / y;
        static constexpr double kBradford[9] = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};
        static constexpr double kBradfordInverse[9] = {0.9869929, -0.1470543, 0.1599627, 0.4323053, 0.5183603,
                                                       0.0492912, -0.0085287, 0.0400428, 0.9684867};
        static constexpr double kD65[3] = {0.95047, 1.0, 1.08883};
        static constexpr double kXyzToLinearSrgb[9] = {3.2404542, -1.5371385, -0.4985314, -0.9692660, 1.8760108,
                                                        0.0415560, 0.0556434,  -0.2040259, 1.0572252};
        double from[3], to[3];
        Multiply(kBradford, white_, from);
        Multiply(kBradford, kD65, to);
        double adapt[9]; // Bradford inverse * diag(to / from) * Bradford
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (int k = 0; k < 3; ++k)
                    sum += kBradfordInverse[3 * r + k] * (to[k] / from[k]) * kBradford[3 * k + c];
                adapt[3 * r + c] = sum;
            }
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (int k = 0; k < 3; ++k)
                    sum += kXyzToLinearSrgb[3 * r + k] * adapt[3 * k + c];
                toSrgb_[3 * r + c] = sum;
            }
    }

    // L* 0..100, a* and b* as they are.
    void Convert(double l, double a, double b, int& red, int& green, int& blue) const
    {
        const double fy = (l + 16.0) / 116.0, fx = fy + a / 500.0, fz = fy - b / 200.0;
        const auto inverse = [](double t) { return t > 6.0 / 29.0 ? t * t * t : 3.0 * (6.0 / 29.0) * (6.0 / 29.0) * (t - 4.0 / 29.0); };
        const double xyz[3] = {white_[0] * inverse(fx), inverse(fy), white_[2] * inverse(fz)};
        double rgb[3];
        Multiply(toSrgb_, xyz, rgb);
        red = Encoded(rgb[0]), green = Encoded(rgb[1]), blue = Encoded(rgb[2]);
    }

private:
    static void Multiply(const double* m, const double* v, double* out)
    {
        for (int r = 0; r < 3; ++r)
            out[r] = m[3 * r] * v[0] + m[3 * r + 1] * v[1] + m[3 * r + 2] * v[2];
    }
    static int Encoded(double linear)
    {
        linear = std::clamp(linear, 0.0, 1.0);
        const double v = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
        return int(std::lround(v * 255.0));
    }

    double white_[3];
    double toSrgb_[9];
};

// The page a row of unpacked samples makes.
class RowWriter {
public:
    RowWriter(TIFF* tif, const TiffLayout& l) : l_(l)
    {
        const bool gray = l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE;
        if (l.photometric == PHOTOMETRIC_PALETTE) {
            std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
            if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b))
                Damaged("TIFF");
            const std::size_t n = std::size_t(1) << l.bits;
            // Some old writers give 8-bit values where 16 belong.
            const bool eightBit = std::all_of(r, r + n, [](auto v) { return v < 256; }) &&
                                  std::all_of(g, g + n, [](auto v) { return v < 256; }) &&
                                  std::all_of(b, b + n, [](auto v) { return v < 256; });
            const auto level = [&](std::uint16_t v) { return eightBit ? int(v) : int(Scaled(v, 16)); };
            for (std::size_t i = 0; i < n; ++i)
                palette_.push_back(Rgb(level(r[i]), level(g[i]), level(b[i])));
        }
        if (l.photometric == PHOTOMETRIC_CIELAB || l.photometric == PHOTOMETRIC_ICCLAB)
            lab_.emplace(tif);
        if (l.alpha < 0 && l.photometric == PHOTOMETRIC_PALETTE) {
            image_ = PagePixels::New(l.width, l.height, PixelLayout::Indexed8);
            image_.SetColorTable(palette_);
        } else if (l.alpha < 0 && gray) {
            image_ = PagePixels::New(l.width, l.height, PixelLayout::Gray8);
        } else { // colour, any alpha laid on white: blue, green, red
            image_ = PagePixels::New(l.width, l.height, PixelLayout::Bgr24);
        }
    }

    // One row of `l.samples` bytes a pixel.
    void Write(std::uint32_t y, const std::uint8_t* s)
    {
        std::uint8_t* out = image_.Row(int(y));
        const std::size_t n = std::size_t(l_.samples);
        const std::uint32_t w = l_.width;
        const bool inverted = l_.photometric == PHOTOMETRIC_MINISWHITE;
        if (image_.Layout() == PixelLayout::Indexed8) {
            for (std::uint32_t x = 0; x < w; ++x)
                out[x] = s[x * n];
        } else if (image_.Layout() == PixelLayout::Gray8) {
            for (std::uint32_t x = 0; x < w; ++x)
                out[x] = inverted ? std::uint8_t(255 - s[x * n]) : s[x * n];
        } else if (l_.photometric == PHOTOMETRIC_RGB && l_.alpha < 0) { // the common colour page
            for (std::uint32_t x = 0; x < w; ++x, s += n, out += 3)
                out[0] = s[2], out[1] = s[1], out[2] = s[0];
        } else {
            for (std::uint32_t x = 0; x < w; ++x, s += n, out += 3) {
                int r, g, b;
                switch (l_.photometric) {
                case PHOTOMETRIC_RGB: r = s[0], g = s[1], b = s[2]; break;
                case PHOTOMETRIC_SEPARATED: { // CMYK, with no colour profile
                    const int k = 255 - s[3];
                    r = (255 - s[0]) * k / 255, g = (255 - s[1]) * k / 255, b = (255 - s[2]) * k / 255;
                    break;
                }
                case PHOTOMETRIC_PALETTE: {
                    const Argb c = palette_[s[0]];
                    r = RedOf(c), g = GreenOf(c), b = BlueOf(c);
                    break;
                }
                case PHOTOMETRIC_CIELAB: // a* and b* signed
                case PHOTOMETRIC_ICCLAB: { // a* and b* offset by 128
                    const bool offset = l_.photometric == PHOTOMETRIC_ICCLAB;
                    const auto ab = [&](int i) { return l_.colours < 3 ? 0.0 : offset ? s[i] - 128.0 : double(std::int8_t(s[i])); };
                    lab_->Convert(s[0] * 100.0 / 255.0, ab(1), ab(2), r, g, b);
                    break;
                }
                default: r = g = b = inverted ? 255 - s[0] : s[0]; break;
                }
                if (l_.alpha >= 0) { // laid on white paper
                    const int a = s[l_.alpha];
                    const auto onWhite = [&](int v) { return l_.premultiplied ? std::min(255, v + 255 - a) : OnWhite(v, a); };
                    r = onWhite(r), g = onWhite(g), b = onWhite(b);
                }
                out[0] = std::uint8_t(b), out[1] = std::uint8_t(g), out[2] = std::uint8_t(r);
            }
        }
    }

    PagePixels Take() { return std::move(image_); }

private:
    const TiffLayout& l_;
    std::vector<Argb> palette_;
    std::optional<LabToSrgb> lab_;
    PagePixels image_;
};

// Bilevel or 8-bit gray strips, a pixel a sample: each row is decoded
// into the page itself.
PagePixels ReadRowsInPlace(TiffFile& file, const TiffLayout& l, std::atomic<std::uint64_t>* progress)
{
    TIFF* tif = file.get();
    const bool bilevel = l.bits == 1;
    PagePixels image = PagePixels::New(l.width, l.height, bilevel ? PixelLayout::Mono : PixelLayout::Gray8);
    const bool inverted = l.photometric == PHOTOMETRIC_MINISWHITE;
    if (bilevel) // the bits as they are; the table says which is black
        image.SetColorTable(inverted ? std::vector<Argb>{kWhite, kBlack} : std::vector<Argb>{kBlack, kWhite});
    for (std::uint32_t y = 0; y < l.height; ++y) {
        if (TIFFReadScanline(tif, image.Row(int(y)), y, 0) < 0)
            Damaged("TIFF");
        if (inverted && !bilevel) {
            std::uint8_t* p = image.Row(int(y));
            for (std::uint32_t x = 0; x < l.width; ++x)
                p[x] = std::uint8_t(255 - p[x]);
        }
        Advance(progress);
    }
    return image;
}

// Any other layout of integer or float samples, in strips or tiles, in one
// plane or several: a band of rows at a time, unpacked, then written.
PagePixels ReadSamples(TiffFile& file, const TiffLayout& l, std::atomic<std::uint64_t>* progress)
{
    TIFF* tif = file.get();
    RowWriter writer(tif, l);
    const bool indices = l.photometric == PHOTOMETRIC_PALETTE;
    const int planeCount = l.planes ? l.samples : 1;
    const int inChunk = l.planes ? 1 : l.samples; // samples a pixel in one strip or tile
    std::uint32_t chunkWidth = l.width, chunkHeight = 0;
    if (l.tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &chunkWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &chunkHeight);
    } else {
        chunkHeight = std::min(Field<std::uint32_t>(tif, TIFFTAG_ROWSPERSTRIP), l.height);
    }
    if (chunkWidth == 0 || chunkHeight == 0)
        Damaged("TIFF");
    const tmsize_t chunkBytes = l.tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
    const std::size_t rowBytes = (std::size_t(chunkWidth) * std::size_t(inChunk) * std::size_t(l.bits) + 7) / 8;
    if (chunkBytes <= 0 || std::size_t(chunkBytes) < rowBytes * std::min(chunkHeight, l.height))
        Damaged("TIFF");
    if (chunkBytes > kMaxPageBytes / 4)
        Unsupported("TIFF", "strips or tiles of more than " + std::to_string((kMaxPageBytes / 4) >> 20) + " MiB");
    const std::size_t bandRows = std::min(chunkHeight, l.height);
    if (std::size_t(l.width) * std::size_t(l.samples) * bandRows > std::size_t(kMaxPageBytes))
        Unsupported("TIFF", "bands of rows of more than " + std::to_string(kMaxPageBytes >> 20) + " MiB");
    // Strips of 8-bit samples in one plane are written from the strip itself.
    const bool direct = l.bits == 8 && l.format == SAMPLEFORMAT_UINT && !l.planes && !l.tiled;
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(chunkBytes));
    std::vector<std::uint8_t> band(direct ? 0 : std::size_t(l.width) * std::size_t(l.samples) * bandRows);
    for (std::uint32_t top = 0; top < l.height; top += chunkHeight) {
        const std::uint32_t rows = std::min(chunkHeight, l.height - top);
        for (int plane = 0; plane < planeCount; ++plane)
            for (std::uint32_t left = 0; left < l.width; left += chunkWidth) {
                const tmsize_t got =
                    l.tiled ? TIFFReadEncodedTile(tif, TIFFComputeTile(tif, left, top, 0, std::uint16_t(plane)), chunk.data(), chunkBytes)
                            : TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, top, std::uint16_t(plane)), chunk.data(), chunkBytes);
                if (got < tmsize_t(rowBytes * (l.tiled ? chunkHeight : rows)))
                    Damaged("TIFF");
                const std::uint32_t columns = std::min(chunkWidth, l.width - left);
                if (direct) {
                    for (std::uint32_t r = 0; r < rows; ++r, Advance(progress))
                        writer.Write(top + r, chunk.data() + r * rowBytes);
                    continue;
                }
                for (std::uint32_t r = 0; r < rows; ++r)
                    UnpackSamples(l, chunk.data() + r * rowBytes, std::size_t(columns) * std::size_t(inChunk),
                                  band.data() + (std::size_t(r) * l.width + left) * std::size_t(l.samples) + std::size_t(plane),
                                  std::size_t(l.planes ? l.samples : 1), indices, plane, inChunk);
            }
        for (std::uint32_t r = 0; r < rows && !direct; ++r) {
            writer.Write(top + r, band.data() + std::size_t(r) * l.width * std::size_t(l.samples));
            Advance(progress);
        }
    }
    return writer.Take();
}

// What libtiff's RGBA reader makes of everything else (YCbCr, LogLuv):
// upright as stored, on white.
PagePixels ReadRgba(TiffFile& file, const TiffLayout& l, std::atomic<std::uint64_t>* progress)
{
    TIFF* tif = file.get();
    char why[1024] = "";
    if (!TIFFRGBAImageOK(tif, why)) {
        file.CheckWhole();
        std::string what = why;
        if (what.rfind("Sorry, ", 0) == 0)
            what = what.substr(7);
        if (what.rfind("can not handle ", 0) == 0)
            what = what.substr(15);
        if (!what.empty())
            what[0] = char(std::tolower(static_cast<unsigned char>(what[0])));
        Unsupported("TIFF", what.empty() ? "this kind of image" : what);
    }
    PagePixels image = PagePixels::New(l.width, l.height, PixelLayout::Rgba32); // libtiff's own packing of a pixel
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT); // we turn the page ourselves
    if (!TIFFReadRGBAImageOriented(tif, l.width, l.height, reinterpret_cast<std::uint32_t*>(image.Row(0)),
                                   ORIENTATION_TOPLEFT, 0))
        Damaged("TIFF");
    Advance(progress, l.height);
    return image;
}

// The tags the file's first directory holds as stored: libtiff fills in
// the ones left out, so only the file itself says which it stated.
std::vector<std::uint16_t> StoredTags(std::string_view bytes)
{
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t size = bytes.size();
    const bool little = size >= 2 && b[0] == 'I';
    const auto number = [&](std::uint64_t at, int width) -> std::uint64_t {
        if (at > size || std::uint64_t(width) > size - at)
            return 0;
        std::uint64_t v = 0;
        for (int k = 0; k < width; ++k)
            v |= std::uint64_t(b[at + std::uint64_t(little ? k : width - 1 - k)]) << (8 * k);
        return v;
    };
    const bool big = number(2, 2) == 43;
    const std::uint64_t directory = big ? number(8, 8) : number(4, 4);
    const std::uint64_t count = number(directory, big ? 8 : 2);
    const std::uint64_t first = directory + (big ? 8 : 2), entry = big ? 20 : 12;
    std::vector<std::uint16_t> tags;
    for (std::uint64_t i = 0; i < count && first + (i + 1) * entry <= size; ++i)
        tags.push_back(std::uint16_t(number(first + i * entry, 2)));
    return tags;
}

// A page whose directory cannot say what its data is: no byte counts, with
// nothing saying the strips are uncompressed (their size then follows from
// the page's); or no photometric, compression or samples tag at all.
bool SaysTooLittle(std::string_view bytes, std::uint16_t compression)
{
    const std::vector<std::uint16_t> tags = StoredTags(bytes);
    const auto has = [&](std::uint16_t tag) { return std::find(tags.begin(), tags.end(), tag) != tags.end(); };
    const bool counts = has(TIFFTAG_STRIPBYTECOUNTS) || has(TIFFTAG_TILEBYTECOUNTS);
    if (!counts && !(has(TIFFTAG_COMPRESSION) && compression == COMPRESSION_NONE))
        return true;
    return !has(TIFFTAG_PHOTOMETRIC) && !has(TIFFTAG_COMPRESSION) && !has(TIFFTAG_SAMPLESPERPIXEL);
}

// What a page that leaves out its PhotometricInterpretation is, as readers
// take it: fax-coded bilevel data is white-is-zero, as fax machines send it;
// an InkSet says inks.
std::uint16_t GuessedPhotometric(TIFF* tif, const TiffLayout& l, std::uint16_t compression)
{
    const bool fax = compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
                     compression == COMPRESSION_CCITTFAX4 || compression == COMPRESSION_CCITTRLEW;
    std::uint16_t inkSet = 0;
    if (fax && l.bits == 1 && l.samples == 1)
        return PHOTOMETRIC_MINISWHITE;
    if (TIFFGetField(tif, TIFFTAG_INKSET, &inkSet))
        return PHOTOMETRIC_SEPARATED;
    return l.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
}

TiffLayout LayoutOf(TIFF* tif, std::uint16_t compression)
{
    TiffLayout l;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height);
    l.bits = Field<std::uint16_t>(tif, TIFFTAG_BITSPERSAMPLE);
    l.samples = Field<std::uint16_t>(tif, TIFFTAG_SAMPLESPERPIXEL);
    l.format = Field<std::uint16_t>(tif, TIFFTAG_SAMPLEFORMAT);
    l.planes = Field<std::uint16_t>(tif, TIFFTAG_PLANARCONFIG) == PLANARCONFIG_SEPARATE && l.samples > 1;
    l.tiled = TIFFIsTiled(tif) != 0;
    std::uint16_t photometric = 0;
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) // left out by some writers
        photometric = GuessedPhotometric(tif, l, compression);
    l.photometric = photometric;
    switch (l.photometric) {
    case PHOTOMETRIC_RGB: l.colours = 3; break;
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB: l.colours = l.samples >= 3 ? 3 : 1; break;
    case PHOTOMETRIC_SEPARATED: l.colours = 4; break;
    default: l.colours = 1; break;
    }
    std::uint16_t extras = 0;
    std::uint16_t* kinds = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extras, &kinds);
    if (l.samples > l.colours && extras > 0 && kinds &&
        (kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA)) {
        l.alpha = l.colours;
        l.premultiplied = kinds[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    return l;
}

// The photometric interpretations our own unpacking reads; libtiff's RGBA
// reader takes the rest.
bool OwnUnpacking(const TiffLayout& l)
{
    switch (l.photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_PALETTE:
    case PHOTOMETRIC_SEPARATED:
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB: return true;
    default: return false;
    }
}

// What of the layout our own unpacking does not read, in words; empty when
// it reads it all.
std::string UnsupportedByOwnUnpacking(TIFF* tif, const TiffLayout& l)
{
    if (l.photometric == PHOTOMETRIC_SEPARATED && Field<std::uint16_t>(tif, TIFFTAG_INKSET) != INKSET_CMYK)
        return "inks other than CMYK";
    if (l.samples < l.colours)
        return std::to_string(l.samples) + " samples a pixel";
    if (l.format == SAMPLEFORMAT_IEEEFP && l.bits != 32)
        return std::to_string(l.bits) + "-bit float samples";
    if (l.format == SAMPLEFORMAT_INT)
        return "signed samples";
    if (l.format != SAMPLEFORMAT_UINT && l.format != SAMPLEFORMAT_IEEEFP)
        return "complex samples";
    if (l.bits < 1 || (l.bits > 16 && l.bits != 32))
        return std::to_string(l.bits) + "-bit samples";
    if (l.photometric == PHOTOMETRIC_PALETTE && (l.bits > 8 || l.format != SAMPLEFORMAT_UINT))
        return std::to_string(l.bits) + "-bit palette indices";
    return "";
}

} // namespace

DecodedPage DecodeTiff(std::string_view bytes, std::atomic<std::uint64_t>* progress)
{
    TiffFile file(bytes);
    TIFF* tif = file.get();
    file.CheckWhole();
    const std::uint16_t compression = Field<std::uint16_t>(tif, TIFFTAG_COMPRESSION);
    if (SaysTooLittle(bytes, compression))
        Damaged("TIFF");
    if (!TIFFIsCODECConfigured(compression)) {
        const TIFFCodec* codec = TIFFFindCODEC(compression);
        Unsupported("TIFF", codec ? std::string(codec->name) + " compression" : "compression " + std::to_string(compression));
    }
    TiffLayout l = LayoutOf(tif, compression);
    // JPEG-compressed YCbCr: libjpeg turns it to RGB as it decodes.
    if (l.photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG && l.bits == 8 && !l.planes) {
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        l.photometric = PHOTOMETRIC_RGB;
        l.colours = 3;
    }
    const int orientation = Field<std::uint16_t>(tif, TIFFTAG_ORIENTATION);
    float xResolution = 0, yResolution = 0;
    std::optional<Resolution> resolution;
    // The unit is an inch unless the file says otherwise; 1 is none.
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xResolution) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yResolution)) {
        const std::uint16_t unit = Field<std::uint16_t>(tif, TIFFTAG_RESOLUTIONUNIT);
        resolution = ResolutionOf(xResolution, yResolution, unit == RESUNIT_CENTIMETER ? 2 : unit == RESUNIT_INCH ? 1 : 0);
    }

    PagePixels image;
    const bool gray = l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE;
    if (!OwnUnpacking(l))
        image = ReadRgba(file, l, progress);
    else if (const std::string what = UnsupportedByOwnUnpacking(tif, l); !what.empty())
        Unsupported("TIFF", what);
    else if (gray && l.samples == 1 && (l.bits == 1 || l.bits == 8) && l.format == SAMPLEFORMAT_UINT && !l.tiled)
        image = ReadRowsInPlace(file, l, progress);
    else
        image = ReadSamples(file, l, progress);
    file.CheckWhole();

    // Counted last: a damaged list of later pages does not spoil the first.
    const int pages = std::max<int>(1, TIFFNumberOfDirectories(tif));
    return {Oriented(std::move(image), orientation), pages, Oriented(resolution, orientation), orientation};
}

std::optional<CodedImage> CodedTiff(std::string_view bytes)
{
    TiffFile file(bytes);
    TIFF* tif = file.get();
    const std::uint16_t compression = Field<std::uint16_t>(tif, TIFFTAG_COMPRESSION);
    const std::uint16_t photometric = Field<std::uint16_t>(tif, TIFFTAG_PHOTOMETRIC);
    const std::uint32_t width = Field<std::uint32_t>(tif, TIFFTAG_IMAGEWIDTH), height = Field<std::uint32_t>(tif, TIFFTAG_IMAGELENGTH);
    // CCITT data of the whole page in one strip: Group 4, or Group 3 without
    // uncompressed mode, of a bilevel page of white and black.
    if ((compression != COMPRESSION_CCITTFAX3 && compression != COMPRESSION_CCITTFAX4) || TIFFIsTiled(tif) ||
        Field<std::uint16_t>(tif, TIFFTAG_BITSPERSAMPLE) != 1 || Field<std::uint16_t>(tif, TIFFTAG_SAMPLESPERPIXEL) != 1 ||
        (photometric != PHOTOMETRIC_MINISWHITE && photometric != PHOTOMETRIC_MINISBLACK) || TIFFNumberOfStrips(tif) != 1 ||
        width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        return std::nullopt;
    CodedImage image;
    image.coding = CodedImage::Coding::Fax;
    image.width = std::int32_t(width);
    image.height = std::int32_t(height);
    image.bitsPerComponent = 1;
    // The codes are of white and black runs; a file whose 0 is black shows the "white" ones black.
    image.inverted = photometric == PHOTOMETRIC_MINISBLACK;
    if (compression == COMPRESSION_CCITTFAX3) {
        const std::uint32_t options = Field<std::uint32_t>(tif, TIFFTAG_GROUP3OPTIONS);
        if (options & GROUP3OPT_UNCOMPRESSED)
            return std::nullopt;
        image.faxK = options & GROUP3OPT_2DENCODING ? 1 : 0;
        image.faxByteAligned = options & GROUP3OPT_FILLBITS;
    } else if (Field<std::uint32_t>(tif, TIFFTAG_GROUP4OPTIONS) & GROUP4OPT_UNCOMPRESSED) {
        return std::nullopt;
    }
    const std::uint64_t length = TIFFGetStrileByteCount(tif, 0);
    if (length == 0 || length > bytes.size())
        return std::nullopt;
    image.bytes.resize(std::size_t(length));
    if (TIFFReadRawStrip(tif, 0, image.bytes.data(), tmsize_t(length)) != tmsize_t(length))
        return std::nullopt;
    // The first pixel in the low bit: reversed, as a PDF reads fax data.
    if (Field<std::uint16_t>(tif, TIFFTAG_FILLORDER) == FILLORDER_LSB2MSB)
        TIFFReverseBits(image.bytes.data(), tmsize_t(length));
    return image;
}

} // namespace pdgconv::detail
