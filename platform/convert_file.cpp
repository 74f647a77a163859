#include "convert_file.h"

#include "conversion/conversion_request.h"
#include "conversion/quality.h"

#include <memory>

namespace pdgconv {

FileWrite CaptureFile(const std::string& source, OutputFormat format, const ConversionSettings& settings,
                      PixelDepth bmpDepth, const CaptureEnvironment& environment)
{
    // The request the window's controls make, each read when the design reads it.
    ConversionRequest request{format, bmpDepth, 0, settings.DestinationText(), {}};
    const std::string output = OutputFor(source, request);
    const bool monochrome = InfoOf(format).hasBitFormat && settings.BitFormatIndex() == 0;
    // The threshold decides how the page is composed, so it is read with the
    // bit format. Only the designed rule composes in black and white as the
    // strips come; by another the page is captured in colour and made black
    // and white as it is saved, when the whole page is there to be measured.
    if (InfoOf(format).hasBitFormat)
        request.threshold = settings.Threshold();
    // A 256-colour page is mapped as its strips come too: each pixel to the
    // entry it gets when the whole page is mapped, in a third of the memory.
    const PixelDepth working = monochrome && request.threshold.kind == WhiteThreshold::Kind::PureWhite
                                   ? PixelDepth::DepthMonochrome
                               : InfoOf(format).hasBitFormat && bmpDepth == PixelDepth::Depth256Color
                                   ? PixelDepth::Depth256Color
                                   : PixelDepth::Depth24Bit;
    PageCapture capture = CapturePage(source, working, environment); // released however this ends
    if (InfoOf(format).hasQuality)
        request.quality = QualityByte(ReadWholeNumber(settings.QualityText()));
    // The page goes with its writing, shared so that the writing is cheap
    // to pass on; the rest of the capture goes now.
    auto page = std::make_shared<RasterImage>(std::move(capture.Page()));
    ReleaseCapture(capture);
    return [page, output, request] { WritePage(*page, output, request); };
}

void ConvertFile(const std::string& source, OutputFormat format, const ConversionSettings& settings,
                 PixelDepth bmpDepth, const CaptureEnvironment& environment)
{
    CaptureFile(source, format, settings, bmpDepth, environment)();
}

} // namespace pdgconv
