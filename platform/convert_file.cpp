#include "convert_file.h"

#include "conversion/conversion_request.h"
#include "conversion/quality.h"

namespace pdgconv {

void ConvertFile(const std::string& source, OutputFormat format, const ConversionSettings& settings,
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
    const PixelDepth working = monochrome && request.threshold.kind == WhiteThreshold::Kind::PureWhite
                                   ? PixelDepth::DepthMonochrome
                                   : PixelDepth::Depth24Bit;
    PageCapture capture = CapturePage(source, working, environment); // released however this ends
    if (InfoOf(format).hasQuality)
        request.quality = QualityByte(ReadWholeNumber(settings.QualityText()));
    WritePage(capture.Page(), output, request);
    ReleaseCapture(capture);
}

} // namespace pdgconv
