// SPDX-License-Identifier: GPL-3.0-or-later
#include "page_converter.h"

#include "platform/clipboard.h"
#include "platform/convert_file.h"
#include "platform/events.h"

#include <memory>

namespace pdgconv {

// Builds converters in two stages: the outer closure shares one clipboard and event pump among its
// converters, and the inner one fills a fresh capture environment for each file before calling
// CaptureFile.
ConverterFactory PageConverterFactory()
{
    // One clipboard and one event pump for the program's life.
    auto clipboard = std::make_shared<ProcessClipboard>();
    auto events = std::make_shared<QtEventPump>();
    return [clipboard, events](const ConversionSettings& settings, std::function<bool()> stopRequested, QWidget* owner) {
        // The settings are held by reference and must outlive the converter; the clipboard and
        // pump are kept alive by shared ownership.
        return [clipboard, events, &settings, stopRequested, owner](const std::string& path, OutputFormat format, PixelDepth depth) {
            CaptureEnvironment environment = PageControlEnvironment(*clipboard, *events);
            environment.stopRequested = stopRequested;
            environment.renderOwner = owner;
            return CaptureFile(path, format, settings, depth, environment);
        };
    };
}

} // namespace pdgconv
