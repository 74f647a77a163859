#include "conversion_request.h"

#include "base/error.h"
#include "conversion/file_identity.h"
#include "conversion/output_path.h"
#include "decoding/described_image.h"
#include "image/raster_image.h"

#include <algorithm>

namespace pdgconv {
namespace {

// The page is drawn in bands, so that only one band at a time is copied on
// the way: the same pixels as strips would give.
constexpr std::int32_t kBandRows = 256;

} // namespace

PixelDepth WorkingDepth(const ConversionRequest& request)
{
    return InfoOf(request.format).hasBitFormat && request.bmpDepth == PixelDepth::DepthMonochrome
               ? PixelDepth::DepthMonochrome
               : PixelDepth::Depth24Bit;
}

std::string OutputFor(const std::string& source, const ConversionRequest& request)
{
    std::string output = OutputPathFor(source, request.destination, request.format);
    // A page written over its own file would be lost with the first byte.
    if (SameFile(IdentityOf(output), IdentityOf(source)))
        throw Error(OverwritesSourceMessage(output, source));
    return output;
}

void WritePage(RasterImage& page, const std::string& output, const ConversionRequest& request)
{
    InfoOf(request.format).write(page, output, request);
}

int Convert(const std::string& source, const ConversionRequest& request)
{
    const std::string output = OutputFor(source, request);
    RasterImage page;
    int pages = 1;
    {
        DecodedPage file = DecodePageFile(source);
        pages = file.pagesInFile;
        const DescribedImage decoded(std::move(file.image));
        const ClipboardBitmap& whole = decoded.Bitmap();
        page.SetDepth(WorkingDepth(request));
        page.Resize(whole.width, whole.height);
        RasterImage band;
        for (std::int32_t top = 0; top < whole.height; top += kBandRows) {
            ClipboardBitmap rows = whole;
            rows.height = std::min(kBandRows, whole.height - top);
            const std::size_t first = std::size_t(top) * std::size_t(whole.stride);
            rows.bits = whole.bits.subspan(first, std::min(whole.bits.size() - first,
                                                           std::size_t(rows.height) * std::size_t(whole.stride)));
            band.LoadClipboardBitmap(&rows);
            page.DrawImage(0, top, band);
        }
    } // the decoded page goes before the file is written
    WritePage(page, output, request);
    return pages;
}

} // namespace pdgconv
