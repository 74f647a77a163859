#pragma once

#include "platform/page_capture.h"
#include "image/pixel_depth.h"
#include "conversion/conversion_request.h"
#include "conversion/output_format.h"

#include <string>

namespace pdgconv {

// The settings one conversion reads from the main window, when it needs them.
class ConversionSettings {
public:
    virtual ~ConversionSettings() = default;
    virtual std::string DestinationText() const = 0; // destinationEdit, as bytes
    virtual std::string QualityText() const = 0;     // qualityEdit
    virtual int BitFormatIndex() const = 0;          // bitFormatGroup: 0 monochrome, 1 256 colours, 2 24 bits
    virtual WhiteThreshold Threshold() const = 0;    // thresholdBox, for a monochrome BMP
};

// Converts one page file into a BMP file at `bmpDepth` or a grayscale JPEG
// file. Either the file is written or the project error goes on; the capture
// is released in both cases.
void ConvertFile(const std::string& source, OutputFormat format, const ConversionSettings& settings, PixelDepth bmpDepth,
                 const CaptureEnvironment& environment);

} // namespace pdgconv
