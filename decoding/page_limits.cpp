// What one page may cost, and the words for a page that fails.

#include "decoding/decoding_steps.h"

#include "base/error.h"

namespace pdgconv::detail {

void CheckPageSize(std::int64_t width, std::int64_t height, int bytesPerPixel)
{
    if (width <= 0 || height <= 0)
        throw Error("the page has no size");
    if (width > kMaxPagePixels || height > kMaxPagePixels || width * height > kMaxPagePixels)
        throw Error("the page of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels is larger than " + std::to_string(kMaxPagePixels / 1'000'000) + " million pixels");
    if (width * height * bytesPerPixel > kMaxPageBytes)
        throw Error("the page of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels would need more than " + std::to_string(kMaxPageBytes >> 20) + " MiB");
}

void Damaged(const char* format) { throw Error(std::string("the ") + format + " data is damaged or cut short"); }

void Unsupported(const char* format, const std::string& what) { throw Error(std::string("unsupported ") + format + ": " + what); }

} // namespace pdgconv::detail
