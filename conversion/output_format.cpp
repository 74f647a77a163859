#include "output_format.h"

#include "conversion/conversion_request.h"
#include "decoding/described_image.h"
#include "image/jpeg_writer.h"
#include "image/page_composition.h"
#include "image/raster_image.h"
#include "image/save_file.h"

#include <algorithm>
#include <array>
#include <memory>

namespace pdgconv {
namespace {

// A BMP file's pixel array composed from the decoded page a band at a time
// as it is written, bottom band first as the file holds them: no page at the
// file's depth is ever made, only the decoded page is held.
class ComposedRows final : public FileBody {
public:
    ComposedRows(DescribedImage decoded, PixelDepth depth) : decoded_(std::move(decoded)), depth_(depth) {}

    void WriteTo(SaveFile& file) const override
    {
        const ClipboardBitmap& page = decoded_.Bitmap();
        for (std::int32_t end = page.height; end > 0; end -= kBandRows) {
            const std::int32_t top = std::max(0, end - kBandRows);
            file.Write(ComposeRows(page, top, end - top, depth_).Pixels());
        }
    }

private:
    DescribedImage decoded_;
    PixelDepth depth_;
};

std::optional<EncodedFile> EncodeDecodedBmp(DescribedImage& decoded, const ConversionRequest& request)
{
    // The rows are made as they are written, where the decoded page is the
    // smaller of the two to hold meanwhile. A colour page going to 256
    // colours is mapped first instead; a black-and-white one may need its
    // levels judged as a whole.
    const ClipboardBitmap& bitmap = decoded.Bitmap();
    const PixelDepth depth = std::get<BmpOptions>(request.options).depth;
    if (depth == PixelDepth::DepthMonochrome || bitmap.bits.size() > BmpFileSize(bitmap.width, bitmap.height, depth))
        return std::nullopt;
    EncodedFile file;
    if (bitmap.width > 0 && bitmap.height > 0) {
        file.bytes = BmpHeaders(bitmap.width, bitmap.height, depth);
        file.body = std::make_unique<ComposedRows>(std::move(decoded), depth);
    }
    return file;
}

// A colour page's rows are what the JPEG writer takes: no 24-bit page is made.
std::optional<EncodedFile> EncodeDecodedJpeg(DescribedImage& decoded, const ConversionRequest& request)
{
    const ClipboardBitmap& bitmap = decoded.Bitmap();
    if (bitmap.bitsPerPixel != 24 && bitmap.bitsPerPixel != 32)
        return std::nullopt;
    return EncodeJpeg(bitmap, std::get<JpegOptions>(request.options).quality);
}

EncodedFile EncodeBmp(RasterImage& page, const ConversionRequest& request)
{
    const BmpOptions& bmp = std::get<BmpOptions>(request.options);
    if (page.Depth() != bmp.depth) {
        const WhiteRule rule = RuleFor(bmp.threshold, [&] { return HistogramOf(page); });
        page.SetDepth(bmp.depth, rule);
    }
    return std::move(page).EncodeBmp();
}

EncodedFile EncodeColourJpeg(RasterImage& page, const ConversionRequest& request)
{
    return EncodeJpeg(page, std::get<JpegOptions>(request.options).quality);
}

EncodedFile EncodeGrayJpeg(const GrayPage& page, const ConversionRequest& request)
{
    return EncodeJpeg(page, std::get<JpegOptions>(request.options).quality);
}

bool IsWholeBmp(const std::string& path, const ConversionRequest& request)
{
    return IsWholeBmpFile(path, std::get<BmpOptions>(request.options).depth);
}

bool IsWholeJpeg(const std::string& path, const ConversionRequest& request)
{
    return IsWholeJpegFile(path, std::get<JpegOptions>(request.options).quality);
}

constexpr std::array kFormats = {
    OutputFormatInfo{OutputFormat::Bmp, "bmp", "BMP", ".bmp", true, false, EncodeBmp, nullptr, EncodeDecodedBmp,
                     IsWholeBmp},
    OutputFormatInfo{OutputFormat::Jpeg, "jpg", "JPG", ".jpg", false, true, EncodeColourJpeg, EncodeGrayJpeg,
                     EncodeDecodedJpeg, IsWholeJpeg},
};

} // namespace

std::span<const OutputFormatInfo> OutputFormats() { return kFormats; }

const OutputFormatInfo& InfoOf(OutputFormat format)
{
    for (const OutputFormatInfo& info : kFormats)
        if (info.format == format)
            return info;
    return kFormats[0];
}

} // namespace pdgconv
