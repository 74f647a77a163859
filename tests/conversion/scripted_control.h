// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/page_capture.h"
#include "platform/clipboard.h"
#include "platform/events.h"
#include "platform/page_control.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pdgconv::test {

// A clipboard in memory that can be held by "another program" and can be
// handed foreign bitmaps.
class FakeClipboard final : public Clipboard {
public:
    explicit FakeClipboard(std::vector<std::string>& log) : log_(log) {}

    void Empty() override;
    bool HasBitmap(const std::string& stamp) override;
    std::optional<PagePixels> TakeBitmap() override;
    void PutBitmap(const QImage& image, const std::string& stamp) override;

    // Another program copies a bitmap.
    void PutForeign(const QImage& image) { image_ = image, stamp_.clear(); }
    const std::optional<QImage>& Image() const { return image_; }

    bool held = false;     // another program holds the clipboard open
    bool vanishes = false; // the bitmap goes between the test and the taking

private:
    std::vector<std::string>& log_;
    std::optional<QImage> image_;
    std::string stamp_;
};

// What the scripted control does.
struct Script {
    int width = 1000;
    int height = 20;
    int pollsUntilReady = 2; // width reads that give 0 first
    bool neverReady = false;
    bool bilevel = false;                 // strips come as 1-bit bitmaps
    std::map<int, int> narrowerBy;        // strip number (from 1) -> pixels missing at its right
    std::map<int, int> deliverAfterTicks; // strip number -> event passes before it arrives
    std::optional<int> neverDeliver;      // strip number that never arrives
    std::map<std::string, ControlStatus> failures; // "LoadPage", "PostLoad", "Copy", "get 35", ...
    bool noInterface = false;
    bool reportsProgress = false; // Progress grows with each width read
};

// The colour the scripted page has at (x, y).
QRgb ScriptedPixel(int x, int y);

// A page-rendering control that follows a Script and logs every call.
class ScriptedControl final : public PageControl, private PageRendering {
public:
    ScriptedControl(QWidget* parent, Script script, Clipboard& clipboard, std::vector<std::string>& log,
                    bool& destroyed);
    ~ScriptedControl() override;

    PageRendering* QueryInterface() override { return script_.noInterface ? nullptr : this; }
    ControlStatus GetProperty(DispId id, std::int32_t& value) override;
    void LoadPersistedState(std::span<const std::uint8_t> state) override;
    QWidget* Widget() override { return widget_; }
    std::uint64_t Progress() const override { return script_.reportsProgress ? std::uint64_t(widthReads_) : 0; }

    // One pass of event processing: late strips move closer.
    void Tick();

private:
    ControlStatus LoadPage(const std::string& path, std::int32_t a, std::int32_t b, float zoom) override;
    ControlStatus PostLoad() override;
    ControlStatus CopyRectToClipboard(std::int32_t left, std::int32_t top, std::int32_t right,
                                      std::int32_t bottom) override;
    ControlStatus Failure(const std::string& call) const;
    void Deliver(int strip, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);

    struct Pending {
        int strip;
        int ticks;
        std::int32_t left, top, right, bottom;
    };

    QWidget* widget_; // owned by the parent window
    Script script_;
    Clipboard& clipboard_;
    std::vector<std::string>& log_;
    bool& destroyed_;
    int widthReads_ = 0;
    int copies_ = 0;
    std::vector<Pending> pending_;
};

// Event processing that logs and runs a hook each pass.
class ScriptedPump final : public EventPump {
public:
    explicit ScriptedPump(std::vector<std::string>& log) : log_(log) {}
    void ProcessPending() override;
    void Await() override;
    std::function<void()> onPass;

private:
    std::vector<std::string>& log_;
};

// A capture environment of scripted parts, with the log they share.
class ScriptedEnvironment {
public:
    ScriptedEnvironment();
    // The environment for captures whose control follows `script`.
    CaptureEnvironment Make(Script script);

    std::vector<std::string> log;
    FakeClipboard clipboard{log};
    ScriptedPump pump{log};
    ScriptedControl* control = nullptr; // the last one made
    bool destroyed = true;              // whether it is gone
    bool stop = false;                  // the stop request the capture sees
    std::function<void()> onPass;       // runs in every event pass

private:
    Script script_;
};

} // namespace pdgconv::test
