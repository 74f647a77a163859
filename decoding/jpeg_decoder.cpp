// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG pages through libjpeg, with the one error manager of the program.

#include "decoding/decoding_steps.h"

#include "base/error.h"
#include "image/jpeg_errors.h"

#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

namespace pdgconv::detail {

// Decodes JPEG bytes into an upright page through libjpeg and, separately, describes the same
// bytes so that the stream can be kept as it is coded. Decoding takes two steps on one
// JpegDecoder, the header first, because the size and colour space it gives decide the buffer the
// pixel step writes into. Either step returns false when an error jumps out of libjpeg, and Failed
// then turns the state left in the decoder into an exception. CodedJpeg does without libjpeg: it
// walks the marker segments up to the first scan.
struct JpegProgress {
    // Must stay the first member: the monitor gets a pointer to this and casts it back to the
    // whole JpegProgress.
    jpeg_progress_mgr manager{};
    JpegErrors* errors = nullptr;
    bool tooManyScans = false;
};

extern "C" {

static void JpegProgressMonitor(j_common_ptr cinfo)
{
    if (!cinfo->is_decompressor)
        return;
    auto* progress = reinterpret_cast<JpegProgress*>(cinfo->progress);
    // A small progressive file can hold a great many scans, each costing a pass over the whole
    // image. Exactly kMaxJpegScans is still accepted.
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJpegScans) {
        progress->tooManyScans = true;
        std::snprintf(progress->errors->message, sizeof progress->errors->message, "the JPEG stream has more than %d scans",
                      kMaxJpegScans);
        std::longjmp(progress->errors->jump, 1);
    }
}

} // extern "C"

// Owns the decompression object for the caller; the two steps below hold
// every libjpeg call and no local with a destructor, so longjmp is safe.
struct JpegDecoder {
    jpeg_decompress_struct cinfo{};
    JpegErrors errors;
    JpegProgress progress;
    // Set only once jpeg_create_decompress has returned, so the destructor leaves alone an object
    // whose creation failed.
    bool created = false;

    ~JpegDecoder()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
};

bool ReadJpegHeader(JpegDecoder& d, std::string_view bytes)
{
    // The error manager goes in before the create call, which may itself report an error.
    d.cinfo.err = InstallJpegErrors(d.errors, true);
    if (setjmp(d.errors.jump))
        return false;
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    // This limit and the progress monitor are set after the create call, which clears the
    // structure except for its error manager.
    d.cinfo.mem->max_memory_to_use = long(kMaxPageBytes);
    d.progress.manager.progress_monitor = JpegProgressMonitor;
    d.progress.errors = &d.errors;
    d.cinfo.progress = &d.progress.manager;
    // libjpeg reads straight from `bytes` without a copy, so they must outlive both steps.
    jpeg_mem_src(&d.cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), (unsigned long)bytes.size());
    // Has to precede jpeg_read_header, which otherwise skips these segments as it passes them.
    jpeg_save_markers(&d.cinfo, JPEG_APP0 + 1, 0xFFFF); // EXIF, for the orientation
    jpeg_read_header(&d.cinfo, TRUE);
    // libjpeg turns YCCK into CMYK but neither into RGB, so four-channel files come out as CMYK
    // and DecodeJpeg finishes the conversion.
    switch (d.cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE: d.cinfo.out_color_space = JCS_GRAYSCALE; break;
    case JCS_CMYK:
    case JCS_YCCK: d.cinfo.out_color_space = JCS_CMYK; break;
    default: d.cinfo.out_color_space = JCS_EXT_BGR; break; // Bgr24, the strips' own layout
    }
    return true;
}

bool ReadJpegPixels(JpegDecoder& d, std::uint8_t* bits, std::size_t stride, std::atomic<std::uint64_t>* progress)
{
    // Armed anew, since the jump point set in ReadJpegHeader died when that function returned.
    if (setjmp(d.errors.jump))
        return false;
    // A file of several scans is read whole in this call, so the scan limit takes effect here and
    // the row count starts only afterwards.
    jpeg_start_decompress(&d.cinfo);
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        JSAMPROW row = bits + std::size_t(d.cinfo.output_scanline) * stride;
        jpeg_read_scanlines(&d.cinfo, &row, 1);
        if (progress)
            progress->fetch_add(1, std::memory_order_relaxed);
    }
    jpeg_finish_decompress(&d.cinfo);
    return true;
}

// Damage, or a kind of JPEG libjpeg does not decode, in the words every
// format uses.
[[noreturn]] void Failed(const JpegDecoder& d)
{
    // Asked first: the monitor jumps without setting msg_code, so the switch below could not
    // recognise this case.
    if (d.progress.tooManyScans)
        throw Error(d.errors.message);
    switch (d.errors.manager.msg_code) {
    case JERR_OUT_OF_MEMORY:
        throw Error("not enough memory for the page");
    case JERR_ARITH_NOTIMPL:
    case JERR_BAD_PRECISION:
    case JERR_NOT_COMPILED:
    case JERR_SOF_UNSUPPORTED:
    case JERR_CONVERSION_NOTIMPL:
    case JERR_COMPONENT_COUNT:
    case JERR_BAD_J_COLORSPACE: {
        std::string what = d.errors.message;
        if (!what.empty())
            what[0] = char(std::tolower(static_cast<unsigned char>(what[0])));
        Unsupported("JPEG", what);
    }
    default:
        Damaged("JPEG");
    }
}

// The orientation the first EXIF block gives, 1 when there is none.
int JpegOrientation(const jpeg_decompress_struct& cinfo)
{
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0)
            return ExifOrientation(m->data + 6, m->data_length - 6);
    return 1;
}

DecodedPage DecodeJpeg(std::string_view bytes, std::atomic<std::uint64_t>* progress)
{
    JpegDecoder d;
    if (!ReadJpegHeader(d, bytes))
        Failed(d);
    const int orientation = JpegOrientation(d.cinfo); // the saved markers go with the decompression
    // JFIF's density: 1 per inch, 2 per centimetre; 0 is an aspect ratio only.
    const std::optional<Resolution> resolution =
        d.cinfo.saw_JFIF_marker && (d.cinfo.density_unit == 1 || d.cinfo.density_unit == 2)
            ? ResolutionOf(d.cinfo.X_density, d.cinfo.Y_density, d.cinfo.density_unit)
            : std::nullopt;
    const bool gray = d.cinfo.out_color_space == JCS_GRAYSCALE;
    const bool cmyk = d.cinfo.out_color_space == JCS_CMYK;
    // Bgrx32 has four bytes a pixel, just what CMYK rows need, so the conversion below can work in
    // place.
    PagePixels image = PagePixels::New(d.cinfo.image_width, d.cinfo.image_height,
                               gray ? PixelLayout::Gray8 : cmyk ? PixelLayout::Bgrx32 : PixelLayout::Bgr24);
    if (!ReadJpegPixels(d, image.Row(0), image.Stride(), progress))
        Failed(d);
    if (cmyk) {
        // Adobe writes CMYK inverted, which is what scanners' files hold.
        const bool inverted = d.cinfo.saw_Adobe_marker;
        for (int y = 0; y < image.Height(); ++y) {
            std::uint8_t* p = image.Row(y);
            for (int x = 0; x < image.Width(); ++x, p += 4) {
                int c = p[0], m = p[1], yl = p[2], k = p[3];
                if (!inverted)
                    c = 255 - c, m = 255 - m, yl = 255 - yl, k = 255 - k;
                // By now 255 means no ink in all four channels, so each colour is scaled by black:
                // c = 200 with k = 100 gives red 200 * 100 / 255 = 78.
                const auto b = std::uint8_t(yl * k / 255), g = std::uint8_t(m * k / 255), r = std::uint8_t(c * k / 255);
                p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
            }
        }
    }
    return {Oriented(std::move(image), orientation), 1, Oriented(resolution, orientation), orientation};
}

std::optional<CodedImage> CodedJpeg(std::string_view bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    if (size < 4 || b[0] != 0xFF || b[1] != 0xD8)
        return std::nullopt;
    CodedImage image;
    image.coding = CodedImage::Coding::Jpeg;
    bool frame = false, jfif = false, adobe = false, rgbNames = false;
    int adobeTransform = 0;
    std::vector<std::vector<std::uint8_t>> profileChunks;
    // The segments before the first scan: each marker, then its length.
    for (std::size_t at = 2; at + 4 <= size;) {
        if (b[at] != 0xFF)
            return std::nullopt;
        const unsigned marker = b[at + 1];
        // Steps one byte only, so that the last 0xFF of a run is paired with the marker code after
        // it.
        if (marker == 0xFF) { // fill
            ++at;
            continue;
        }
        // These markers stand alone with no length field; reading one would throw the walk off.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        // Big-endian, and it counts its own two bytes: 00 10 is 16, so 14 bytes of data follow and
        // the next marker is at `at` + 18.
        const std::size_t length = std::size_t(b[at + 2]) << 8 | b[at + 3];
        if (length < 2 || at + 2 + length > size)
            return std::nullopt;
        const unsigned char* data = b + at + 4;
        const std::size_t n = length - 2;
        if (marker == 0xDA) // the first scan: all is known
            break;
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            // Huffman-coded baseline, extended or progressive frames of 8-bit
            // samples only: what every PDF reader's DCTDecode takes.
            if ((marker != 0xC0 && marker != 0xC1 && marker != 0xC2) || n < 6 || data[0] != 8 || frame)
                return std::nullopt;
            frame = true;
            image.height = std::int32_t(std::size_t(data[1]) << 8 | data[2]);
            image.width = std::int32_t(std::size_t(data[3]) << 8 | data[4]);
            image.components = data[5];
            // Each component has a three-byte entry starting with its identifier. With three
            // components n is at least 15, which keeps data[12] below in range.
            if (n < 6 + 3 * std::size_t(image.components))
                return std::nullopt;
            rgbNames = image.components == 3 && data[6] == 'R' && data[9] == 'G' && data[12] == 'B';
        } else if (marker == 0xE0 && n >= 5 && std::memcmp(data, "JFIF\0", 5) == 0) {
            jfif = true;
        } else if (marker == 0xEE && n >= 12 && std::memcmp(data, "Adobe", 5) == 0) {
            adobe = true;
            adobeTransform = data[11];
        } else if (marker == 0xE2 && n > 14 && std::memcmp(data, "ICC_PROFILE\0", 12) == 0) {
            // Chunks are numbered from 1 and may come in any order; slots not yet filled stay
            // empty, and a repeated number replaces the earlier chunk.
            const std::size_t sequence = data[12];
            if (sequence >= 1 && sequence <= 255) {
                if (profileChunks.size() < sequence)
                    profileChunks.resize(sequence);
                profileChunks[sequence - 1].assign(data + 14, data + n);
            }
        }
        at += 2 + length;
    }
    // A frame may state height 0 and leave the real one to a later marker; such a file is refused
    // here.
    if (!frame || image.width <= 0 || image.height <= 0 ||
        (image.components != 1 && image.components != 3 && image.components != 4))
        return std::nullopt;
    // The colours as libjpeg reads them: YCbCr unless the file says otherwise.
    if (image.components == 3)
        image.colourTransform = jfif ? 1 : adobe ? (adobeTransform != 0) : rgbNames ? 0 : 1;
    else if (image.components == 4)
        image.colourTransform = adobe && adobeTransform == 2 ? 1 : 0;
    // Adobe writes CMYK inverted, as the decoder reads it.
    image.inverted = image.components == 4 && adobe;
    // A gap drops the whole profile: with chunks 1 and 3 alone, slot 2 is empty and iccProfile
    // gets nothing. With no chunks the test holds and the loop adds nothing.
    if (std::all_of(profileChunks.begin(), profileChunks.end(), [](const auto& chunk) { return !chunk.empty(); }))
        for (const auto& chunk : profileChunks)
            image.iccProfile.insert(image.iccProfile.end(), chunk.begin(), chunk.end());
    image.bytes.assign(b, b + size);
    return image;
}

} // namespace pdgconv::detail
