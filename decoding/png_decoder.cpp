// SPDX-License-Identifier: GPL-3.0-or-later
// PNG pages through libpng, row by row into the page, with its chunk and
// size limits set: a small file cannot ask for much memory.

#include "decoding/decoding_steps.h"

#include "base/error.h"

#include <csetjmp>
#include <libdeflate.h>
#include <memory>
#include <cstring>
#include <png.h>
#include <vector>

namespace pdgconv::detail {

namespace {

std::uint32_t Be32(const unsigned char* p) { return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3]; }

// What the chunk list says beside the image: the frames of an animated PNG
// (its first frame is the image every other reader shows) and the EXIF
// orientation. Walks only the chunk headers.
struct ChunkFacts {
    int frames = 1;
    int orientation = 1;
    bool overruns = false; // a chunk claims more bytes than the file still holds
    std::optional<Resolution> resolution; // pHYs in pixels per metre
};

// The EXIF block some writers keep in a text chunk as a "raw profile": a
// line with the profile's name, its length, then its bytes in hex.
std::vector<unsigned char> RawExifProfile(std::string_view text)
{
    constexpr std::size_t kLongest = 1 << 20; // EXIF in JPEG holds 64 KiB; more is not one
    std::size_t at = text.find_first_not_of("\n");
    if (at == std::string_view::npos || text.substr(at, 5) != "exif\n")
        return {};
    at += 5;
    std::size_t length = 0;
    while (at < text.size() && text[at] == ' ')
        ++at;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && length <= kLongest; ++at)
        length = length * 10 + std::size_t(text[at] - '0');
    if (length > kLongest)
        return {};
    std::vector<unsigned char> profile;
    int high = -1;
    for (; at < text.size() && profile.size() < length; ++at) {
        const char c = text[at];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0)
            continue;
        if (high < 0) {
            high = digit;
        } else {
            profile.push_back(static_cast<unsigned char>(high << 4 | digit));
            high = -1;
        }
    }
    if (profile.size() >= 6 && std::memcmp(profile.data(), "Exif\0\0", 6) == 0) // as JPEG's APP1 holds it
        profile.erase(profile.begin(), profile.begin() + 6);
    return profile;
}

// The text of a tEXt, zTXt or iTXt chunk named "Raw profile type exif",
// inflated where it is compressed; empty for any other chunk.
std::string RawExifText(const unsigned char* type, const unsigned char* data, std::uint32_t length)
{
    const std::string_view chunk(reinterpret_cast<const char*>(data), length);
    static constexpr std::string_view kName("Raw profile type exif\0", 22);
    if (chunk.substr(0, kName.size()) != kName)
        return {};
    std::string_view rest = chunk.substr(kName.size());
    bool compressed = false;
    if (std::memcmp(type, "zTXt", 4) == 0) {
        compressed = true;
        rest = rest.substr(std::min<std::size_t>(1, rest.size())); // the method, always 0
    } else if (std::memcmp(type, "iTXt", 4) == 0) {
        if (rest.size() < 2)
            return {};
        compressed = rest[0] != 0;
        rest = rest.substr(2);
        for (int field = 0; field < 2; ++field) { // the language and the translated name
            const std::size_t end = rest.find('\0');
            if (end == std::string_view::npos)
                return {};
            rest = rest.substr(end + 1);
        }
    } else if (std::memcmp(type, "tEXt", 4) != 0) {
        return {};
    }
    if (!compressed)
        return std::string(rest);
    const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    std::string text((2u << 20) + 64, '\0'); // the longest profile, in hex with its line breaks
    std::size_t got = 0;
    if (!inflater || libdeflate_zlib_decompress(inflater.get(), rest.data(), rest.size(), text.data(), text.size(), &got) !=
                         LIBDEFLATE_SUCCESS)
        return {};
    text.resize(got);
    return text;
}

ChunkFacts ReadChunkFacts(std::string_view bytes)
{
    ChunkFacts facts;
    bool exifChunk = false;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = std::size_t(bytes.size());
    for (std::size_t at = 8; at + 12 <= size;) {
        const std::uint32_t length = Be32(b + at);
        if (length > size - at - 12) {
            facts.overruns = true;
            break;
        }
        const unsigned char* type = b + at + 4;
        const unsigned char* data = b + at + 8;
        if (std::memcmp(type, "acTL", 4) == 0 && length >= 8 && Be32(data) > 1)
            facts.frames = int(std::min<std::uint32_t>(Be32(data), 1u << 30));
        else if (std::memcmp(type, "pHYs", 4) == 0 && length == 9 && data[8] == 1)
            facts.resolution = ResolutionOf(Be32(data), Be32(data + 4), 3);
        else if (std::memcmp(type, "eXIf", 4) == 0)
            facts.orientation = ExifOrientation(data, length), exifChunk = true;
        else if (!exifChunk && type[2] == 'X' && type[3] == 't' && length > 22) {
            const std::vector<unsigned char> exif = RawExifProfile(RawExifText(type, data, length));
            if (!exif.empty())
                facts.orientation = ExifOrientation(exif.data(), exif.size());
        }
        else if (std::memcmp(type, "IEND", 4) == 0)
            break;
        at += 12 + length;
    }
    return facts;
}

struct PngSource {
    std::string_view bytes;
    std::size_t at = 8; // after the signature, which was checked
};

extern "C" {

static void PngRead(png_structp png, png_bytep out, png_size_t length)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    const std::size_t left = source->bytes.size() - source->at;
    if (length > left)
        png_error(png, "cut short");
    std::memcpy(out, source->bytes.data() + source->at, length);
    source->at += length;
}

static void PngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// Warnings say what libpng mended or left out beside the pixels (a colour
// profile, a text): the page is whole.
static void PngWarning(png_structp, png_const_charp) {}

} // extern "C"

// Owns libpng's structures; the steps below hold every libpng call and no
// local with a destructor, so the long jumps are safe.
struct PngDecoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngSource source;

    explicit PngDecoder(std::string_view bytes) : source{bytes}
    {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
        if (png)
            info = png_create_info_struct(png);
        if (!png || !info)
            throw Error("not enough memory for the page");
    }
    ~PngDecoder() { png_destroy_read_struct(&png, &info, nullptr); }
    PngDecoder(const PngDecoder&) = delete;
    PngDecoder& operator=(const PngDecoder&) = delete;
};

// What the page is made of once libpng's transformations are set. Rows
// with alpha are laid on white as they come (GrayOnWhite, BgrOnWhite), but
// for interlaced images, whose rows come in several passes (Bgra).
enum class PngLayout { Mono, Gray, Indexed, Bgr, GrayOnWhite, BgrOnWhite, Bgra };

bool ReadPngHeader(PngDecoder& d, PngLayout& layout, int& passes)
{
    png_structp png = d.png;
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, &d.source, PngRead);
    png_set_sig_bytes(png, 8);
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX); // the page limits decide, after the header
    png_set_chunk_malloc_max(png, 8 << 20);
    png_set_chunk_cache_max(png, 1000);
    // Text, time and unknown chunks are nothing to a page: skipped unread.
    static const png_byte kIgnored[] = "tEXt\0zTXt\0iTXt\0tIME\0sPLT\0hIST\0sCAL\0pCAL\0";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnored, 8);
    png_read_info(png, d.info);

    const int type = png_get_color_type(png, d.info);
    const int depth = png_get_bit_depth(png, d.info);
    const bool transparent = png_get_valid(png, d.info, PNG_INFO_tRNS) != 0;
    if (depth == 16)
        png_set_scale_16(png); // v * 255 / 65535, rounded
    if (type == PNG_COLOR_TYPE_PALETTE) {
        if (depth < 8)
            png_set_packing(png); // one index a byte; the table carries any transparency
        layout = PngLayout::Indexed;
    } else if (type == PNG_COLOR_TYPE_GRAY && !transparent) {
        if (depth == 1) {
            layout = PngLayout::Mono; // 0 black, 1 white, the first pixel in the high bit, as the page has it
        } else {
            if (depth < 8)
                png_set_expand_gray_1_2_4_to_8(png);
            layout = PngLayout::Gray;
        }
    } else if (type == PNG_COLOR_TYPE_RGB && !transparent) {
        png_set_bgr(png);
        layout = PngLayout::Bgr;
    } else { // gray or colour with alpha, or with one colour transparent
        if (transparent)
            png_set_tRNS_to_alpha(png);
        if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) {
            if (depth < 8)
                png_set_expand_gray_1_2_4_to_8(png);
            png_set_gray_to_rgb(png);
        }
        png_set_bgr(png);
        const bool gray = type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA;
        layout = png_get_interlace_type(png, d.info) != PNG_INTERLACE_NONE ? PngLayout::Bgra
                 : gray                                                   ? PngLayout::GrayOnWhite
                                                                          : PngLayout::BgrOnWhite;
    }
    passes = png_set_interlace_handling(png);
    png_read_update_info(png, d.info);
    return true;
}

bool ReadPngRows(PngDecoder& d, PagePixels& image, int passes, std::atomic<std::uint64_t>* progress)
{
    if (setjmp(png_jmpbuf(d.png)))
        return false;
    // Each pass of an interlaced image fills in the rows the last one left.
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < image.Height(); ++y) {
            png_read_row(d.png, image.Row(y), nullptr);
            Advance(progress);
        }
    png_read_end(d.png, nullptr);
    return true;
}

// Rows with alpha, laid on white as they come: the page is kept at 3 bytes
// a pixel for colour, 1 for gray, never at 4. `row` holds one row of BGRA.
bool ReadPngRowsOnWhite(PngDecoder& d, PagePixels& image, unsigned char* row, std::atomic<std::uint64_t>* progress)
{
    if (setjmp(png_jmpbuf(d.png)))
        return false;
    const bool gray = image.Layout() == PixelLayout::Gray8;
    for (int y = 0; y < image.Height(); ++y) {
        png_read_row(d.png, row, nullptr);
        std::uint8_t* out = image.Row(y);
        const unsigned char* p = row;
        for (int x = 0; x < image.Width(); ++x, p += 4) {
            if (gray) {
                out[x] = std::uint8_t(OnWhite(p[0], p[3]));
            } else {
                out[3 * x] = std::uint8_t(OnWhite(p[0], p[3]));
                out[3 * x + 1] = std::uint8_t(OnWhite(p[1], p[3]));
                out[3 * x + 2] = std::uint8_t(OnWhite(p[2], p[3]));
            }
        }
        Advance(progress);
    }
    png_read_end(d.png, nullptr);
    return true;
}

} // namespace

DecodedPage DecodePng(std::string_view bytes, std::atomic<std::uint64_t>* progress)
{
    if (std::optional<PagePixels> plain = ReadPlainPng(bytes, progress)) {
        const ChunkFacts facts = ReadChunkFacts(bytes);
        return {Oriented(std::move(*plain), facts.orientation), facts.frames, Oriented(facts.resolution, facts.orientation),
                facts.orientation};
    }
    return DecodePngWithLibpng(bytes, progress);
}

DecodedPage DecodePngWithLibpng(std::string_view bytes, std::atomic<std::uint64_t>* progress)
{
    // libpng allocates a chunk as its header says, before it reads the data.
    const ChunkFacts facts = ReadChunkFacts(bytes);
    if (facts.overruns)
        Damaged("PNG");
    PngDecoder d(bytes);
    PngLayout layout{};
    int passes = 1;
    if (!ReadPngHeader(d, layout, passes))
        Damaged("PNG");
    const std::int64_t width = png_get_image_width(d.png, d.info), height = png_get_image_height(d.png, d.info);
    static constexpr PixelLayout kLayouts[] = {PixelLayout::Mono,  PixelLayout::Gray8, PixelLayout::Indexed8, PixelLayout::Bgr24,
                                               PixelLayout::Gray8, PixelLayout::Bgr24, PixelLayout::Bgra32};
    const PixelLayout format = kLayouts[int(layout)];
    const bool onWhite = layout == PngLayout::GrayOnWhite || layout == PngLayout::BgrOnWhite;
    std::vector<unsigned char> row(onWhite ? std::size_t(width) * 4 : 0); // one row of BGRA
    PagePixels image = PagePixels::New(width, height, format);
    if (layout == PngLayout::Mono) {
        image.SetColorTable({kBlack, kWhite});
    } else if (layout == PngLayout::Indexed) {
        png_colorp palette = nullptr;
        int colours = 0;
        png_get_PLTE(d.png, d.info, &palette, &colours);
        png_bytep alpha = nullptr;
        int alphas = 0;
        png_get_tRNS(d.png, d.info, &alpha, &alphas, nullptr);
        std::vector<Argb> table;
        for (int i = 0; i < colours; ++i)
            table.push_back(Rgba(palette[i].red, palette[i].green, palette[i].blue, i < alphas ? alpha[i] : 255));
        image.SetColorTable(std::move(table));
    }
    if (onWhite ? !ReadPngRowsOnWhite(d, image, row.data(), progress) : !ReadPngRows(d, image, passes, progress))
        Damaged("PNG");
    return {Oriented(std::move(image), facts.orientation), facts.frames, Oriented(facts.resolution, facts.orientation),
            facts.orientation};
}

std::optional<CodedImage> CodedPng(std::string_view bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    if (size < 8 + 25 || std::memcmp(b + 12, "IHDR", 4) != 0 || Be32(b + 8) != 13)
        return std::nullopt;
    const unsigned char* header = b + 16;
    const int bits = header[8], colourType = header[9];
    // What a PDF's PNG predictors take as they are: no interlace, no
    // transparency, gray or palette of 1 to 8 bits, or 8-bit colour.
    if (header[12] != 0 || (bits != 1 && bits != 2 && bits != 4 && bits != 8) ||
        !(colourType == 0 || colourType == 3 || (colourType == 2 && bits == 8)))
        return std::nullopt;
    CodedImage image;
    image.coding = CodedImage::Coding::Png;
    image.width = std::int32_t(std::min<std::uint32_t>(Be32(header), 0x7FFFFFFF));
    image.height = std::int32_t(std::min<std::uint32_t>(Be32(header + 4), 0x7FFFFFFF));
    image.components = colourType == 2 ? 3 : 1;
    image.bitsPerComponent = bits;
    bool profileRead = false;
    for (std::size_t at = 8; at + 12 <= size;) {
        const std::uint32_t length = Be32(b + at);
        if (length > size - at - 12)
            return std::nullopt;
        const unsigned char* type = b + at + 4;
        const unsigned char* data = b + at + 8;
        if (std::memcmp(type, "IDAT", 4) == 0) {
            image.bytes.insert(image.bytes.end(), data, data + length);
        } else if (std::memcmp(type, "tRNS", 4) == 0) {
            return std::nullopt;
        } else if (std::memcmp(type, "PLTE", 4) == 0 && colourType == 3) {
            for (std::uint32_t i = 0; i + 3 <= length && i < 3 * 256; i += 3)
                image.palette.push_back(Rgb(data[i], data[i + 1], data[i + 2]));
        } else if (std::memcmp(type, "iCCP", 4) == 0 && !profileRead) {
            profileRead = true;
            // The profile's name, a method byte, then the profile deflated.
            const std::string_view chunk(reinterpret_cast<const char*>(data), length);
            const std::size_t name = chunk.find('\0');
            if (name != std::string_view::npos && name + 2 < chunk.size() && chunk[name + 1] == 0) {
                const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(
                    libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
                std::vector<std::uint8_t> profile(std::size_t(4) << 20); // far more than any real profile
                std::size_t got = 0;
                if (inflater && libdeflate_zlib_decompress(inflater.get(), chunk.data() + name + 2, chunk.size() - name - 2,
                                                           profile.data(), profile.size(), &got) == LIBDEFLATE_SUCCESS) {
                    profile.resize(got);
                    image.iccProfile = std::move(profile);
                }
            }
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        }
        at += 12 + length;
    }
    if (image.bytes.empty() || (colourType == 3 && image.palette.empty()))
        return std::nullopt;
    return image;
}

} // namespace pdgconv::detail
