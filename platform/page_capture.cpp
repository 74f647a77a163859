// SPDX-License-Identifier: GPL-3.0-or-later
#include "page_capture.h"

#include "base/error.h"
#include "platform/clipboard.h"
#include "platform/events.h"
#include "platform/pdg_control.h"
#include "platform/render_window.h"

#include <cstdio>

namespace pdgconv {
namespace {

using Clock = std::chrono::steady_clock;

// Fetches a page from the control as bitmaps passed over the clipboard and joins them into one
// image. CapturePage loads the page in a render window, polls its width until it is known, then
// requests the rectangles of PlanStrips one after another, waiting for the stamp of each before
// taking its bitmap. Both waits alternate WaitGuard with the event pump, so events are still
// handled and a stall or a stop request can end them. The strips gather in CapturedPage, to be
// drawn at once or later by Drawn.
constexpr int kStripCount = 5;

void Check(const ControlStatus& status)
{
    if (status.Failed())
        throw Error(ControlErrorMessage(status));
}

std::int32_t ReadProperty(PageControl& control, DispId id)
{
    std::int32_t value = 0;
    Check(control.GetProperty(id, value));
    return value;
}

std::string Seconds(std::chrono::milliseconds d)
{
    char text[32];
    // %g drops needless zeros: 30000 ms gives "30" and 2500 ms gives "2.5".
    std::snprintf(text, sizeof text, "%g", double(d.count()) / 1000.0);
    return text;
}

// Ends a wait that makes no progress: after the stall limit as a failure,
// and after a shorter while as a stop when the user asked for one. Time
// counts only while the process runs, and a stall only while `progress`
// (when given) stands still.
class WaitGuard {
public:
    WaitGuard(const CaptureEnvironment& environment, std::string whatFor, std::function<std::uint64_t()> progress = {})
        : environment_(environment), whatFor_(std::move(whatFor)), progress_(std::move(progress)), last_(Clock::now()),
          seen_(progress_ ? progress_() : 0)
    {
    }

    void Check()
    {
        const auto now = Clock::now();
        // If the process is suspended for a minute between two checks, the default cap counts one
        // second, so the stall limit is not reached on waking.
        const auto step = std::min<Clock::duration>(now - last_, environment_.longestWaitStep);
        last_ = now;
        waited_ += step;
        stalled_ += step;
        if (progress_) {
            // Progress restarts the stall time but not waited_, so a stop request can still end a
            // long load that keeps moving.
            if (const std::uint64_t done = progress_(); done != seen_) {
                seen_ = done;
                stalled_ = Clock::duration::zero();
            }
        }
        if (stalled_ >= environment_.stallLimit)
            throw Error("Gave up waiting for " + whatFor_ + " after " + Seconds(environment_.stallLimit) +
                        " seconds");
        if (waited_ >= environment_.stopEndsWaitAfter && environment_.stopRequested())
            throw Error("Stopped while waiting for " + whatFor_, Error::Kind::Stopped);
    }

private:
    const CaptureEnvironment& environment_;
    std::string whatFor_;
    std::function<std::uint64_t()> progress_;
    Clock::time_point last_;
    std::uint64_t seen_;
    Clock::duration waited_{}, stalled_{};
};

} // namespace

CaptureEnvironment PageControlEnvironment(Clipboard& clipboard, EventPump& events)
{
    CaptureEnvironment environment;
    // The control must copy to the same clipboard that CapturePage watches, or the strips would
    // not be found.
    environment.makeControl = PdgControlFactory(clipboard);
    environment.clipboard = &clipboard;
    environment.events = &events;
    return environment;
}

std::string ControlErrorMessage(const ControlStatus& status)
{
    std::string message = status.description;
    // The cast keeps bytes above 0x7F, as in UTF-8 text, from counting as negative and being
    // trimmed as blanks.
    while (!message.empty() && (static_cast<unsigned char>(message.back()) <= ' ' || message.back() == '.'))
        message.pop_back();
    if (message.empty())
        message = SystemMessageText(status.code);
    if (message.empty()) {
        char text[32];
        std::snprintf(text, sizeof text, "OLE error %.8X", unsigned(status.code));
        message = text;
    }
    return message;
}

std::vector<StripRect> PlanStrips(std::int32_t width, std::int32_t height)
{
    const std::int32_t fifth = width / kStripCount;
    // A width of 1000 gives a fifth of 200 and strips of 192, which reach 960 and leave a
    // remainder of 40. A width of 800 divides evenly into 160 and leaves none. Multiples of 32
    // also start on a whole byte at 1 bit per pixel.
    const std::int32_t strip = fifth - fifth % 32;
    std::vector<StripRect> plan;
    if (strip > 0)
        for (int k = 1; k <= kStripCount; ++k)
            plan.push_back({(k - 1) * strip, 0, k * strip, height});
    if (width > kStripCount * strip)
        plan.push_back({kStripCount * strip, 0, width, height, true});
    return plan;
}

// Defined here because destroying the unique_ptr needs the complete RenderWindow, which the header
// only declares.
PageCapture::PageCapture() = default;
PageCapture::PageCapture(PageCapture&&) noexcept = default;
PageCapture& PageCapture::operator=(PageCapture&&) noexcept = default;
PageCapture::~PageCapture() { ReleaseCapture(*this); }

void CapturedPage::DrawKept()
{
    for (const Strip& s : strips_)
        page_.DrawPixels(s.left, 0, &s.bitmap, strip_);
    strips_.clear();
}

RasterImage& CapturedPage::Drawn()
{
    DrawKept();
    // Drawing is over, so the strip image need not be held while the page is written.
    strip_ = RasterImage();
    return page_;
}

void ReleaseCapture(PageCapture& capture)
{
    capture.page_ = CapturedPage();
    capture.window_.reset();
}

PageCapture CapturePage(const std::string& path, PixelDepth depth, const CaptureEnvironment& environment,
                        StripDrawing drawing)
{
    Clipboard& clipboard = *environment.clipboard;
    EventPump& events = *environment.events;

    PageCapture capture; // its destructor releases all on every failure
    capture.window_ = CreateRenderWindow(environment.makeControl, environment.renderOwner);
    capture.window_->Show();
    capture.window_->SetCaption(path);
    capture.window_->ShowControl();

    PageControl& control = capture.window_->Control();
    PageRendering* pdg = control.QueryInterface();
    if (!pdg)
        throw Error("Interface not supported");
    Check(pdg->LoadPage(path, 0, 0, 0.1f));
    Check(pdg->PostLoad());

    std::int32_t width = 0;
    {
        WaitGuard guard(environment, "the page of " + path, [&control] { return control.Progress(); });
        for (;;) {
            // The width stays 0 while the control is still decoding. A page that cannot be decoded
            // also shows up here, as a failed status that throws, since LoadPage returns before
            // the work is done.
            width = ReadProperty(control, DispId::OrgPageWidth);
            ReadProperty(control, DispId::IsPageValid); // read as the control expects; decides nothing
            if (width != 0)
                break;
            guard.Check();
            events.Await();
        }
    }
    const std::int32_t height = ReadProperty(control, DispId::OrgPageHeight);
    if (width < 0 || height <= 0)
        throw Error("The page of " + path + " has no usable size (" + std::to_string(width) + " x " +
                    std::to_string(height) + ")");

    RasterImage& page = capture.Page();
    page.SetDepth(depth);
    page.Resize(width, height);
    // A stamp is made from the four edges alone, so a remainder strip left by an earlier page of
    // the same size could pass for this page's.
    clipboard.Empty();

    const std::vector<StripRect> plan = PlanStrips(width, height);
    for (std::size_t k = 0; k < plan.size(); ++k) {
        const StripRect& r = plan[k];
        if (!r.remainder)
            events.ProcessPending();
        Check(pdg->CopyRectToClipboard(r.left, r.top, r.right, r.bottom));
        // Must use the same four edges as the request, since the control stamps its bitmap with
        // them.
        const std::string stamp = StripStamp(r.left, r.top, r.right, r.bottom);
        {
            // With no progress function given, the stall limit bounds the whole wait for this
            // strip.
            WaitGuard guard(environment, "strip " + std::to_string(k + 1) + " of " + path);
            while (!clipboard.HasBitmap(stamp)) {
                guard.Check();
                events.Await();
            }
        }
        std::optional<PagePixels> bitmap = clipboard.TakeBitmap();
        // A missing bitmap goes in as a null pointer; the dereference below relies on this call
        // not returning then.
        CheckLoadable(bitmap ? &*bitmap : nullptr);
        capture.page_.strips_.push_back({r.left, std::move(*bitmap)});
        if (drawing == StripDrawing::AsTheyCome)
            capture.page_.DrawKept();
        if (!r.remainder)
            clipboard.Empty();
    }
    return capture;
}

} // namespace pdgconv
