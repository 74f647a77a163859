// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert_file.h"

#include "conversion/conversion_request.h"
#include "conversion/output_path.h"
#include "conversion/quality.h"

#include <memory>

namespace pdgconv {

FileWrite CaptureFile(const std::string& source, OutputFormat format, const ConversionSettings& settings,
                      PixelDepth bmpDepth, const CaptureEnvironment& environment)
{
    // The request the window's controls make, each read when the window's
    // road reads it (docs/architecture.md).
    ConversionRequest request{OptionsFor(format, BitsOf(bmpDepth), 0, {}), TrimBlanks(settings.DestinationText())};
    const std::string output = OutputFor(source, request);
    auto* bmp = std::get_if<BmpOptions>(&request.options); // the formats with a bit format
    const bool monochrome = bmp && settings.ChosenBmpDepth() == PixelDepth::DepthMonochrome;
    // The threshold decides how the page is composed, so it is read with the
    // bit format. Only the designed rule composes in black and white as the
    // strips come; by another the page is captured in colour and made black
    // and white as it is saved, when the whole page is there to be measured.
    if (bmp)
        bmp->threshold = settings.Threshold();
    PixelDepth working = PixelDepth::Depth24Bit;
    if (monochrome && bmp->threshold.kind == WhiteThreshold::Kind::PureWhite)
        working = PixelDepth::DepthMonochrome;
    else if (bmp && bmp->bits == PageBits::Palette256)
        working = PixelDepth::Depth256Color; // mapped as the strips come: each pixel as the whole page would be
    // Released however this ends. The strips are drawn where the page is
    // written, while the next page is fetched.
    PageCapture capture = CapturePage(source, working, environment, StripDrawing::WhenWritten);
    if (auto* jpeg = std::get_if<JpegOptions>(&request.options))
        jpeg->quality = QualityByte(ReadWholeNumber(settings.QualityText()));
    // The page goes with its writing, shared so that the writing is cheap
    // to pass on; the rest of the capture goes now.
    auto page = std::make_shared<CapturedPage>(capture.TakePage());
    ReleaseCapture(capture);
    return [page, output, request] { WritePage(page->Drawn(), output, request); };
}

void ConvertFile(const std::string& source, OutputFormat format, const ConversionSettings& settings,
                 PixelDepth bmpDepth, const CaptureEnvironment& environment)
{
    CaptureFile(source, format, settings, bmpDepth, environment)();
}

} // namespace pdgconv
