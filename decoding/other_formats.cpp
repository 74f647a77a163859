// SPDX-License-Identifier: GPL-3.0-or-later
// Image and document formats a page file may turn out to be, named so that
// the user knows what they have.

#include "decoding/decoding_steps.h"

#include <cstring>
#include <string_view>

namespace pdgconv::detail {

namespace {

// Names a file that is not a supported page format by comparing its first bytes with a table of
// known markers. Each entry pairs a marker and its offset with a phrase, and the first entry that
// matches wins. XML gets a second, looser look for SVG, since its marker has no fixed place there.
// Decode in the page decoder puts the phrase into its refusal.
struct Signature {
    std::size_t at;
    std::string_view magic;
    // Carries its own article, because it lands unchanged in "it is a ZIP archive, which pdgconv
    // does not read".
    const char* what;
};

using namespace std::string_view_literals;

// The sv suffix keeps zero bytes in a marker: "\0\0\1\0"sv is four bytes long, where a plain C
// string would end at once and match everything.
constexpr Signature kSignatures[] = {
    {8, "WEBP"sv, "a WebP image"},
    {4, "ftypavif"sv, "an AVIF image"},
    {4, "ftypavis"sv, "an AVIF image"},
    {4, "ftypheic"sv, "a HEIF image"},
    {4, "ftypheix"sv, "a HEIF image"},
    {4, "ftypmif1"sv, "a HEIF image"},
    {4, "ftypmsf1"sv, "a HEIF image"},
    {0, "\0\0\0\x0CjP  \r\n\x87\n"sv, "a JPEG 2000 image"},
    {0, "\xFF\x4F\xFF\x51"sv, "a JPEG 2000 image"},
    {0, "\0\0\0\x0CJXL \r\n\x87\n"sv, "a JPEG XL image"},
    {0, "\xFF\x0A"sv, "a JPEG XL image"},
    {0, "8BPS"sv, "a Photoshop image"},
    {0, "qoif"sv, "a QOI image"},
    {0, "P7\n"sv, "a PAM image"},
    {0, "Pf\n"sv, "a PFM image"},
    {0, "PF\n"sv, "a PFM image"},
    {0, "farbfeld"sv, "a farbfeld image"},
    {0, "gimp xcf"sv, "a GIMP image"},
    {0, "\x76\x2F\x31\x01"sv, "an OpenEXR image"},
    {0, "#?RADIANCE"sv, "a Radiance HDR image"},
    {0, "DDS "sv, "a DirectDraw Surface image"},
    {0, "\x97JB2\r\n\x1A\n"sv, "a JBIG2 image"},
    {0, "AT&TFORM"sv, "a DjVu document"},
    {0, "%PDF-"sv, "a PDF document"},
    {0, "%!PS"sv, "a PostScript document"},
    {0, "<svg"sv, "an SVG image"},
    {0, "\0\0\1\0"sv, "an ICO icon"},
    {0, "PK\3\4"sv, "a ZIP archive"},
    {0, "Rar!"sv, "a RAR archive"},
    {0, "7z\xBC\xAF\x27\x1C"sv, "a 7-Zip archive"},
    {0, "\x1F\x8B"sv, "a gzip archive"},
};

} // namespace

std::string OtherFormatOf(std::string_view b)
{
    // The length test must come first, as substr throws when the offset lies past the end. "WEBP"
    // at 8 needs 12 bytes, so a 3-byte file is passed over.
    for (const Signature& s : kSignatures)
        if (b.size() >= s.at + s.magic.size() && b.substr(s.at, s.magic.size()) == s.magic)
            return s.what;
    // An SVG often opens with its XML declaration.
    if (b.substr(0, 5) == "<?xml" && b.substr(0, 1024).find("<svg") != std::string_view::npos)
        return "an SVG image";
    // Empty means no name was found, and the caller then gives its general message.
    return "";
}

} // namespace pdgconv::detail
