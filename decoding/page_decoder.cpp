// SPDX-License-Identifier: GPL-3.0-or-later
#include "page_decoder.h"

#include "base/error.h"
#include "decoding/decoding_steps.h"

#include <cstring>
#include <xxhash.h>

namespace pdgconv {

using namespace detail;

// Turns a page file into upright pixels of a common layout, along with its resolution, orientation
// and fingerprint. The leading bytes select a decoder, whose result is then normalised and has its
// stated resolution checked. Both DecodePageFile overloads go through ReadAndDecode, which reads
// the file, runs those steps on its bytes and puts the path in front of errors. Fingerprints come
// from the file's bytes, not the pixels, so they can also be taken without decoding.
PageFormat DetectPageFormat(std::string_view b)
{
    // The length is passed in because "II*\0" holds a zero byte. substr clamps, so a file shorter
    // than the marker simply compares unequal.
    const auto starts = [&](const char* magic, std::size_t n) { return b.substr(0, n) == std::string_view(magic, n); };
    if (starts("\xFF\xD8\xFF", 3))
        return PageFormat::Jpeg;
    if (starts("\x89PNG\r\n\x1A\n", 8))
        return PageFormat::Png;
    if (starts("II*\0", 4) || starts("MM\0*", 4) || starts("II+\0", 4) || starts("MM\0+", 4)) // classic and big TIFF
        return PageFormat::Tiff;
    if (starts("BM", 2))
        return PageFormat::Bmp;
    if (starts("GIF87a", 6) || starts("GIF89a", 6))
        return PageFormat::Gif;
    // strchr also finds the terminating zero of its list, so a zero third byte has to be ruled out
    // separately. "P7" falls through to Unknown, and OtherFormatOf can then name it as PAM.
    if (b.size() >= 3 && b[0] == 'P' && std::strchr(" \t\r\n", b[2]) && b[2] != '\0') {
        switch (b[1]) {
        case '1': case '4': return PageFormat::Pbm;
        case '2': case '5': return PageFormat::Pgm;
        case '3': case '6': return PageFormat::Ppm;
        default: break;
        }
    }
    return PageFormat::Unknown;
}

namespace {

DecodedPage Decode(std::string_view bytes, PageFormat format, std::atomic<std::uint64_t>* progress)
{
    switch (format) {
    case PageFormat::Jpeg: return DecodeJpeg(bytes, progress);
    case PageFormat::Png: return DecodePng(bytes, progress);
    case PageFormat::Tiff: return DecodeTiff(bytes, progress);
    case PageFormat::Gif: return DecodeGif(bytes, progress);
    case PageFormat::Bmp: return DecodeBmp(bytes, progress);
    case PageFormat::Pbm:
    case PageFormat::Pgm:
    case PageFormat::Ppm: return {DecodePnm(bytes, progress), 1, std::nullopt}; // PNM states no resolution
    case PageFormat::Unknown: break;
    }
    // Only Unknown gets here; a recognised format whose data is damaged fails inside its own
    // decoder.
    const std::string other = OtherFormatOf(bytes);
    if (!other.empty())
        throw Error("it is " + other + ", which pdgconv does not read");
    throw Error("it is not a page image of a known format");
}

} // namespace

DecodedPage DecodePageBytes(std::string_view bytes, std::atomic<std::uint64_t>* progress)
{
    if (bytes.empty())
        throw Error("the file is empty");
    DecodedPage page = Decode(bytes, DetectPageFormat(bytes), progress);
    page.pixels = Normalised(std::move(page.pixels));
    // One rule for every format's stated resolution.
    if (page.resolution && (page.resolution->x < kLeastLikelyDpi || page.resolution->y < kLeastLikelyDpi)) {
        // One low axis discards both: 300 by 40 becomes no resolution with the flag set, while 72
        // by 72 is kept.
        page.resolution.reset();
        page.resolutionDisregarded = true;
    }
    return page;
}

namespace {

// The page file read and decoded; `coded`, when given, is set to its image
// as the file codes it, where that is a coding a document holds as it is.
DecodedPage ReadAndDecode(const std::string& path, std::atomic<std::uint64_t>* progress, std::optional<CodedImage>* coded)
{
    try {
        const PageFileBytes bytes = ReadPageFile(path);
        const auto changed = [&] { return Error("the file changed while it was read"); };
        DecodedPage page;
        try {
            page = DecodePageBytes(bytes.View(), progress);
            if (coded) {
                // Done only after the decode has succeeded, from the same bytes, so the coded
                // image and the pixels describe one state of the file.
                switch (DetectPageFormat(bytes.View())) {
                case PageFormat::Jpeg: *coded = CodedJpeg(bytes.View()); break;
                case PageFormat::Png: *coded = CodedPng(bytes.View()); break;
                case PageFormat::Tiff: *coded = CodedTiff(bytes.View()); break;
                // Clears whatever the caller's variable held before.
                default: coded->reset(); break;
                }
                // The coded data is still in its stored direction while the pixels are upright, so
                // the turn has to travel with it.
                if (*coded)
                    (*coded)->orientation = page.orientation;
            }
        } catch (const Error&) {
            // Pages lost from a mapped file read as zeros, which a decoder may report as damage.
            // The change is the real cause, so it replaces that message.
            if (bytes.CutShortWhileRead())
                throw changed();
            throw;
        }
        // Zeros can also decode without an error, so success needs the same check.
        if (bytes.CutShortWhileRead())
            throw changed();
        page.fingerprint = FingerprintOf(bytes.View());
        return page;
    } catch (const Error& e) {
        // The one place the path is added; messages from further in leave it out so that it
        // appears once.
        throw Error("Cannot read the page " + path + ": " + e.what());
    } catch (const std::bad_alloc&) {
        throw Error("Cannot read the page " + path + ": not enough memory");
    }
}

} // namespace

PageFingerprint FingerprintOf(std::string_view bytes)
{
    const XXH128_hash_t hash = XXH3_128bits(bytes.data(), bytes.size());
    PageFingerprint fingerprint{};
    for (int i = 0; i < 8; ++i) {
        // Highest byte first, the high half in bytes 0 to 7 and the low half in 8 to 15, whatever
        // the machine's byte order. With i = 0 the shift is 56 and takes the top byte; with i = 7
        // it is 0 and takes the lowest.
        fingerprint[std::size_t(i)] = std::uint8_t(hash.high64 >> (56 - 8 * i));
        fingerprint[std::size_t(8 + i)] = std::uint8_t(hash.low64 >> (56 - 8 * i));
    }
    return fingerprint;
}

PageFingerprint FingerprintOfPageFile(const std::string& path)
{
    try {
        // The temporary that owns the bytes lives until the whole expression ends, so the view
        // stays valid while it is hashed.
        return FingerprintOf(ReadPageFile(path).View());
    } catch (const Error& e) {
        throw Error("Cannot read the page " + path + ": " + e.what());
    }
}

DecodedPage DecodePageFile(const std::string& path, std::atomic<std::uint64_t>* progress)
{
    return ReadAndDecode(path, progress, nullptr);
}

// Use `coded` only after a normal return: a failure may leave its old value, or a new one set
// before the file was found changed.
DecodedPage DecodePageFile(const std::string& path, std::optional<CodedImage>& coded)
{
    return ReadAndDecode(path, nullptr, &coded);
}

} // namespace pdgconv
