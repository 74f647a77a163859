// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/scripted_control.h"

#include "base/error.h"
#include "platform/qt_pages.h"

namespace pdgconv::test {

// Plays the control, clipboard and event loop of a capture in memory, as a Script directs, and
// writes their calls to one shared log so that tests can check the order. A copy request paints
// its rectangle from ScriptedPixel and puts it on the fake clipboard under a stamp, at once or
// after some event passes. The pump's passes drive the late strips through Tick. Environments from
// Make point into the ScriptedEnvironment, which must outlive them.
void FakeClipboard::Empty()
{
    // Logged before the check, so refused attempts show in the log too; a refusal leaves the image
    // and its stamp as they were.
    log_.push_back("empty");
    if (held)
        throw Error("Cannot open clipboard");
    image_.reset();
    stamp_.clear();
}

// Ignores held and vanishes, so with vanishes set this can be true and TakeBitmap still give
// nothing.
bool FakeClipboard::HasBitmap(const std::string& stamp) { return image_ && stamp_ == stamp; }

std::optional<PagePixels> FakeClipboard::TakeBitmap()
{
    log_.push_back("take");
    if (held)
        throw Error("Cannot open clipboard");
    if (!image_ || vanishes)
        return std::nullopt;
    // The image is not removed: taking again without Empty gives the same bitmap.
    return FromQImage(*image_);
}

void FakeClipboard::PutBitmap(const QImage& image, const std::string& stamp)
{
    image_ = image;
    stamp_ = stamp;
}

// The colour depends on the place in the page, so a strip put in the wrong place shows. (0, 0)
// falls in a white block; (20, 0) does not and gives red 260 & 0xFF = 4, green 0, blue 20.
QRgb ScriptedPixel(int x, int y)
{
    if ((x / 7 + y / 5) % 3 == 0)
        return qRgb(255, 255, 255);
    return qRgb((x * 13) & 0xFF, (y * 29) & 0xFF, (x + y) & 0xFF);
}

ScriptedControl::ScriptedControl(QWidget* parent, Script script, Clipboard& clipboard, std::vector<std::string>& log,
                                 bool& destroyed)
    : widget_(new QWidget(parent)), script_(std::move(script)), clipboard_(clipboard), log_(log), destroyed_(destroyed)
{
    destroyed_ = false;
}

ScriptedControl::~ScriptedControl() { destroyed_ = true; }

void ScriptedControl::LoadPersistedState(std::span<const std::uint8_t> state)
{
    std::string bytes = "state";
    for (std::uint8_t b : state)
        bytes += " " + std::to_string(b);
    log_.push_back(bytes);
}

// A call the script does not list gets a default status, which the callers take as success.
ControlStatus ScriptedControl::Failure(const std::string& call) const
{
    const auto it = script_.failures.find(call);
    return it == script_.failures.end() ? ControlStatus{} : it->second;
}

ControlStatus ScriptedControl::LoadPage(const std::string& path, std::int32_t a, std::int32_t b, float zoom)
{
    // Three characters of the zoom are kept: 1.0f is logged as "1.0", not "1.000000".
    log_.push_back("LoadPage " + path + " " + std::to_string(a) + " " + std::to_string(b) + " " +
                   std::to_string(zoom).substr(0, 3));
    return Failure("LoadPage");
}

ControlStatus ScriptedControl::PostLoad()
{
    log_.push_back("PostLoad");
    return Failure("PostLoad");
}

ControlStatus ScriptedControl::GetProperty(DispId id, std::int32_t& value)
{
    // The same text is the log entry and the key into the script's failures.
    const std::string call = "get " + std::to_string(int(id));
    log_.push_back(call);
    value = 0;
    if (ControlStatus failure = Failure(call); failure.Failed())
        return failure;
    switch (id) {
    case DispId::OrgPageWidth:
        // With pollsUntilReady at 2, the first two reads give 0 and the third the width. Under
        // neverReady the reads are not counted, so Progress does not grow either.
        value = script_.neverReady || widthReads_++ < script_.pollsUntilReady ? 0 : script_.width;
        break;
    case DispId::OrgPageHeight: value = script_.height; break;
    case DispId::IsPageValid: value = widthReads_ > script_.pollsUntilReady; break;
    }
    return {};
}

ControlStatus ScriptedControl::CopyRectToClipboard(std::int32_t left, std::int32_t top, std::int32_t right,
                                                   std::int32_t bottom)
{
    log_.push_back("copy " + std::to_string(left) + " " + std::to_string(top) + " " + std::to_string(right) + " " +
                   std::to_string(bottom));
    // Counted before the failure check, so a refused copy uses up a strip number too.
    const int strip = ++copies_;
    if (ControlStatus failure = Failure("Copy"); failure.Failed())
        return failure;
    // Reports success though nothing will come, so the caller can learn of it only by waiting.
    if (script_.neverDeliver == strip)
        return {};
    const auto late = script_.deliverAfterTicks.find(strip);
    if (late != script_.deliverAfterTicks.end()) {
        pending_.push_back({strip, late->second, left, top, right, bottom});
        return {};
    }
    Deliver(strip, left, top, right, bottom);
    return {};
}

void ScriptedControl::Deliver(int strip, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    const auto narrower = script_.narrowerBy.find(strip);
    // Asked for 10 to 50 with 3 missing, the strip is 37 wide.
    const int width = right - left - (narrower == script_.narrowerBy.end() ? 0 : narrower->second);
    QImage image(width, bottom - top, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, ScriptedPixel(left + x, top + y));
    if (script_.bilevel)
        image = image.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    // The stamp names the rectangle asked for, even when the image is narrower, so HasBitmap still
    // matches and only the size tells.
    clipboard_.PutBitmap(image, StripStamp(left, top, right, bottom));
}

void ScriptedControl::Tick()
{
    for (auto it = pending_.begin(); it != pending_.end();) {
        // A count of 2 drops to 1 on the first pass and delivers on the second; 0 and 1 both
        // deliver on the next pass.
        if (--it->ticks <= 0) {
            Deliver(it->strip, it->left, it->top, it->right, it->bottom);
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
}

void ScriptedPump::ProcessPending()
{
    log_.push_back("events");
    if (onPass)
        onPass();
}

// Does not block; it counts as a pass just as ProcessPending does.
void ScriptedPump::Await()
{
    log_.push_back("await");
    if (onPass)
        onPass();
}

ScriptedEnvironment::ScriptedEnvironment()
{
    // The hook holds this object's address, so the object must stay where it was built.
    pump.onPass = [this] {
        // control is a plain pointer that dangles once the capture drops the control; destroyed is
        // tested first for that reason. Strips arrive before the test's own hook runs.
        if (!destroyed && control)
            control->Tick();
        if (onPass)
            onPass();
    };
}

CaptureEnvironment ScriptedEnvironment::Make(Script script)
{
    script_ = std::move(script);
    CaptureEnvironment environment;
    // The capture owns the control; only a pointer is kept here. The script is read when the
    // control is made, so a later Make also changes what earlier environments produce.
    environment.makeControl = [this](QWidget* parent) -> std::unique_ptr<PageControl> {
        auto made = std::make_unique<ScriptedControl>(parent, script_, clipboard, log, destroyed);
        control = made.get();
        return made;
    };
    environment.clipboard = &clipboard;
    environment.events = &pump;
    environment.stopRequested = [this] { return stop; };
    return environment;
}

} // namespace pdgconv::test
