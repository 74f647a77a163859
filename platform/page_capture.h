// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/page_pixels.h"
#include "image/pixel_depth.h"
#include "image/raster_image.h"
#include "platform/page_control.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pdgconv {

class Clipboard;
class EventPump;
class RenderWindow;
} // namespace pdgconv
class QWidget;
namespace pdgconv {

// A wait on the control that sees no progress for this long fails.
constexpr std::chrono::milliseconds kCaptureStallLimit{30'000};
// A wait is made of short steps; one that took longer than this means the
// process was stopped (Ctrl-Z) or not given a processor, and counts as this.
constexpr std::chrono::milliseconds kLongestWaitStep{1'000};
// A stop request ends a wait that has lasted this long.
constexpr std::chrono::milliseconds kStopEndsWaitAfter{2'000};

// What a capture works with; tests put scripted parts in.
struct CaptureEnvironment {
    ControlFactory makeControl;
    Clipboard* clipboard = nullptr;
    EventPump* events = nullptr;
    std::function<bool()> stopRequested = [] { return false; };
    std::chrono::milliseconds stallLimit = kCaptureStallLimit;
    std::chrono::milliseconds stopEndsWaitAfter = kStopEndsWaitAfter;
    std::chrono::milliseconds longestWaitStep = kLongestWaitStep;
    // The window the render windows belong to; none: they stand alone.
    QWidget* renderOwner = nullptr;
};

// The environment of the programs: our page-rendering control, copying to
// `clipboard`, with `events` for the waits.
CaptureEnvironment PageControlEnvironment(Clipboard& clipboard, EventPump& events);

// One strip the page is fetched in: left and top inclusive, right and
// bottom exclusive.
struct StripRect {
    std::int32_t left, top, right, bottom;
    bool remainder = false; // the last one: no events before it, and it stays on the clipboard
    friend bool operator==(const StripRect&, const StripRect&) = default;
};

// Five strips a multiple of 32 pixels wide and a remainder strip, leaving
// out those that hold no pixel (a page narrower than 160 pixels is all
// remainder).
std::vector<StripRect> PlanStrips(std::int32_t width, std::int32_t height);

// When a capture draws the strips it takes onto its page.
enum class StripDrawing {
    AsTheyCome,
    // Each strip is checked as it comes and kept (a share of its pixels, not
    // a copy); the page's owner draws them all, with CapturedPage::Drawn,
    // where it writes the page: the next page is fetched meanwhile.
    WhenWritten,
};

class PageCapture;

// Captures the page of `path` at `depth`.
// The render window stays shown until ReleaseCapture. On failure all is
// released and the project error goes on; a stop request that ended a
// wait fails with an error that says IsStop().
PageCapture CapturePage(const std::string& path, PixelDepth depth, const CaptureEnvironment& environment,
                        StripDrawing drawing = StripDrawing::AsTheyCome);

// A captured page and the strips still to be drawn onto it.
class CapturedPage {
public:
    // The page with every strip drawn, in the order they came: drawn the
    // first time only.
    RasterImage& Drawn();

private:
    friend class PageCapture;
    friend PageCapture CapturePage(const std::string&, PixelDepth, const CaptureEnvironment&, StripDrawing);
    struct Strip {
        std::int32_t left;
        PagePixels bitmap;
    };
    // Draws the strips kept so far, and lets them go.
    void DrawKept();
    RasterImage page_;
    RasterImage strip_;
    std::vector<Strip> strips_;
};

// One page captured from the control: the render window with its control,
// the page image and the strip image, from CapturePage to ReleaseCapture.
class PageCapture {
public:
    PageCapture(PageCapture&&) noexcept;
    PageCapture& operator=(PageCapture&&) noexcept;
    ~PageCapture();

    // The page; with StripDrawing::WhenWritten, without its strips.
    RasterImage& Page() { return page_.page_; }
    const RasterImage& Page() const { return page_.page_; }
    // The page and its strips, taken out of the capture.
    CapturedPage TakePage() { return std::move(page_); }

private:
    friend PageCapture CapturePage(const std::string&, PixelDepth, const CaptureEnvironment&, StripDrawing);
    friend void ReleaseCapture(PageCapture&);
    PageCapture();

    std::unique_ptr<RenderWindow> window_;
    CapturedPage page_;
};

// Releases the page image with its strips, the strip image and the render
// window, in this order.
void ReleaseCapture(PageCapture& capture);

// The message of a failed call on the control: its description without
// trailing blanks and full stops, else the system's text, else the code.
std::string ControlErrorMessage(const ControlStatus& status);

} // namespace pdgconv
