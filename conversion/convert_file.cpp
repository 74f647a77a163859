#include "convert_file.h"

#include "conversion/file_identity.h"
#include "conversion/output_path.h"
#include "image/error.h"
#include "conversion/quality.h"
#include "image/jpeg_writer.h"

namespace pdgconv {

void ConvertFile(const std::string& source, bool asJpeg, const ConversionSettings& settings, PixelDepth bmpDepth,
                 const CaptureEnvironment& environment)
{
    const std::string output = OutputPathFor(source, settings.DestinationText(), asJpeg);
    // A page written over its own file would be lost with the first byte.
    if (SameFile(IdentityOf(output), IdentityOf(source)))
        throw Error(OverwritesSourceMessage(output, source));
    // Only a monochrome BMP is composed in black and white.
    const PixelDepth working =
        !asJpeg && settings.BitFormatIndex() == 0 ? PixelDepth::DepthMonochrome : PixelDepth::Depth24Bit;
    PageCapture capture = CapturePage(source, working, environment); // released however this ends
    if (asJpeg) {
        const std::int32_t quality = ReadWholeNumber(settings.QualityText());
        WriteJpegFile(capture.Page(), output, QualityByte(quality));
    } else {
        capture.Page().SetDepth(bmpDepth);
        capture.Page().SaveBmp(output);
    }
    ReleaseCapture(capture);
}

} // namespace pdgconv
