#pragma once

#include "page_control.h"

#include <QImage>
#include <QWidget>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace pdgconv {

class Clipboard;

// Our page-rendering control. LoadPage hands the file to a worker thread
// that decodes it; until it is done OrgPageWidth reads 0, and a file that
// cannot be decoded makes every property read fail with the reason.
class PdgControl final : public QWidget, public PageControl, private PageRendering {
public:
    PdgControl(QWidget* parent, Clipboard& clipboard);
    ~PdgControl() override;

    // PageControl
    PageRendering* QueryInterface() override { return this; }
    ControlStatus GetProperty(DispId id, std::int32_t& value) override;
    void LoadPersistedState(std::span<const std::uint8_t> state) override;
    QWidget* Widget() override { return this; }
    std::uint64_t Progress() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // PageRendering
    ControlStatus LoadPage(const std::string& path, std::int32_t, std::int32_t, float) override;
    ControlStatus PostLoad() override { return {}; }
    ControlStatus CopyRectToClipboard(std::int32_t left, std::int32_t top, std::int32_t right,
                                      std::int32_t bottom) override;

    // What the worker hands over, under the lock.
    struct Loaded {
        std::mutex lock;
        bool done = false;
        QImage page;
        QImage preview; // scaled to fit the control
        std::string error;
        std::atomic<std::uint64_t> progress{0}; // grows as the worker decodes
    };

    Clipboard& clipboard_;
    std::shared_ptr<Loaded> loaded_;
    std::thread worker_; // joined before the control goes
};

// The part of a decoded page that CopyRectToClipboard hands over for a
// rectangle (right and bottom exclusive): what of it lies on the page, or a
// null image when nothing does.
QImage PageStrip(const QImage& page, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);

// Makes PdgControl controls that copy to `clipboard`.
ControlFactory PdgControlFactory(Clipboard& clipboard);

} // namespace pdgconv
