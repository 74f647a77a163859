#include "convert_file.h"

#include "conversion/conversion_request.h"
#include "conversion/quality.h"

namespace pdgconv {

void ConvertFile(const std::string& source, OutputFormat format, const ConversionSettings& settings,
                 PixelDepth bmpDepth, const CaptureEnvironment& environment)
{
    // The request the window's controls make, each read when the design reads it.
    ConversionRequest request{format, bmpDepth, 0, settings.DestinationText()};
    const std::string output = OutputFor(source, request);
    // Only a monochrome BMP is composed in black and white.
    const PixelDepth working = InfoOf(format).hasBitFormat && settings.BitFormatIndex() == 0
                                   ? PixelDepth::DepthMonochrome
                                   : PixelDepth::Depth24Bit;
    PageCapture capture = CapturePage(source, working, environment); // released however this ends
    if (InfoOf(format).hasQuality)
        request.quality = QualityByte(ReadWholeNumber(settings.QualityText()));
    WritePage(capture.Page(), output, request);
    ReleaseCapture(capture);
}

} // namespace pdgconv
