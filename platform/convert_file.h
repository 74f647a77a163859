// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/page_capture.h"
#include "image/pixel_depth.h"
#include "conversion/batch.h"
#include "conversion/conversion_request.h"
#include "conversion/output_format.h"

#include <optional>
#include <string>

namespace pdgconv {

// The settings one conversion reads from the main window, when it needs them.
class ConversionSettings {
public:
    virtual ~ConversionSettings() = default;
    virtual std::string DestinationText() const = 0; // destinationEdit, as bytes
    virtual std::string QualityText() const = 0;     // qualityEdit
    virtual std::optional<PixelDepth> ChosenBmpDepth() const = 0; // bitFormatGroup; none chosen: none
    virtual WhiteThreshold Threshold() const = 0;    // thresholdBox, for a monochrome BMP
};

// Captures the page of a page file for a BMP file at `bmpDepth` or a
// grayscale JPEG file, and gives the writing of that file, which holds the
// page; the capture is released either way. Fails with the project error.
FileWrite CaptureFile(const std::string& source, OutputFormat format, const ConversionSettings& settings,
                      PixelDepth bmpDepth, const CaptureEnvironment& environment);

// Converts one page file at once: either the file is written or the project
// error goes on.
void ConvertFile(const std::string& source, OutputFormat format, const ConversionSettings& settings, PixelDepth bmpDepth,
                 const CaptureEnvironment& environment);

} // namespace pdgconv
