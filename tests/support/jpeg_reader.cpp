// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/jpeg_reader.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace pdgconv::test {
namespace {

// Reads JPEG bytes in two independent ways: a walk over the raw markers that uses no libjpeg call,
// and a full decode through libjpeg. The decode keeps its error state in this struct, owned by the
// outermost function, so the message written by the error callback outlives the longjmp. The
// manager must stay the first member, because the callback casts libjpeg's pointer to it back to
// the whole struct.
struct DecodeErrors {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
};

extern "C" {
static void DecodeErrorExit(j_common_ptr cinfo)
{
    auto* errors = reinterpret_cast<DecodeErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}
static void DecodeQuiet(j_common_ptr, int) {}
}

// No locals with destructors: the error handler leaves through longjmp.
bool Decode(const std::vector<std::uint8_t>& bytes, DecodedJpeg& out, DecodeErrors& errors)
{
    jpeg_decompress_struct cinfo{};
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = DecodeErrorExit;
    errors.manager.emit_message = DecodeQuiet;
    // Armed before jpeg_create_decompress, which can already report an error. The zeroed cinfo
    // lets the destroy call run even then.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    out.grayscale = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    out.progressive = cinfo.progressive_mode;
    jpeg_start_decompress(&cinfo);
    // The output sizes are set by jpeg_start_decompress, so they are read only after it.
    out.width = int(cinfo.output_width);
    out.height = int(cinfo.output_height);
    out.components = cinfo.output_components;
    out.samples.resize(std::size_t(out.width) * std::size_t(out.height) * std::size_t(out.components));
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.samples.data() + std::size_t(cinfo.output_scanline) * std::size_t(out.width) *
                                                std::size_t(out.components);
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

} // namespace

std::vector<JpegSegment> ReadJpegSegments(const std::vector<std::uint8_t>& b)
{
    std::vector<JpegSegment> segments;
    std::size_t i = 0;
    while (i + 1 < b.size()) {
        if (b[i] != 0xFF) { // entropy-coded data: find the next real marker
            ++i;
            continue;
        }
        const std::uint8_t marker = b[i + 1];
        if (marker == 0x00 || marker == 0xFF || (marker >= 0xD0 && marker <= 0xD7 && !segments.empty() &&
                                                 segments.back().marker == 0xDA)) {
            // stuffed byte, fill byte, or a restart marker inside the data
            if (marker >= 0xD0 && marker <= 0xD7)
                segments.push_back({marker, 0, {}});
            // A fill byte moves on by one, since the second 0xFF may itself open a marker: FF FF
            // D9 still yields D9. A stuffed FF 00 is passed whole.
            i += marker == 0xFF ? 1 : 2;
            continue;
        }
        JpegSegment s;
        s.marker = marker;
        i += 2;
        if (marker != 0xD8 && marker != 0xD9 && !(marker >= 0xD0 && marker <= 0xD7) && i + 1 < b.size()) {
            s.length = std::uint16_t(b[i] << 8 | b[i + 1]);
            // The length counts its own two bytes: 00 10 gives 16 and a payload of 14. A segment
            // cut short by the end of the file keeps what is there.
            const std::size_t end = std::min(b.size(), i + s.length);
            s.payload.assign(b.begin() + std::ptrdiff_t(i + 2), b.begin() + std::ptrdiff_t(end));
            i = end;
        }
        segments.push_back(std::move(s));
        if (marker == 0xD9)
            break;
    }
    return segments;
}

DecodedJpeg DecodeJpeg(const std::vector<std::uint8_t>& bytes)
{
    DecodedJpeg out;
    DecodeErrors errors;
    if (!Decode(bytes, out, errors))
        out.error = errors.message;
    return out;
}

} // namespace pdgconv::test
