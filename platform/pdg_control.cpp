// SPDX-License-Identifier: GPL-3.0-or-later
#include "pdg_control.h"

#include "clipboard.h"
#include "base/error.h"
#include "decoding/page_decoder.h"
#include "platform/qt_pages.h"

#include <QMetaObject>
#include <QWidget>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <QPainter>

namespace pdgconv {
namespace {

// Our page-rendering control; see PdgControlFactory.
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



constexpr std::uint32_t kStateVersion = 0x300;
constexpr int kHimetricPerInch = 2540;
constexpr int kScreenDpi = 96;

std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at)
{
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

} // namespace

// The page scaled into `area`, its shape kept, by taking the nearest pixel:
// a picture of the control's size reads only as many pixels as it has.
QImage Sampled(const QImage& page, QSize area)
{
    const QSize size = page.size().scaled(area, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    QImage sampled(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(sampled.scanLine(y));
        const int from = int(std::int64_t(y) * page.height() / size.height());
        for (int x = 0; x < size.width(); ++x)
            out[x] = page.pixel(int(std::int64_t(x) * page.width() / size.width()), from);
    }
    return sampled;
}

// The strip as a view of the page's own rows, with no copy of the pixels: it
// holds a share of the page, so it stays valid on the clipboard after the
// control has gone. Read-only: a write would detach it.
QImage PageStrip(const QImage& page, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    // Only the part that lies on the page: the rest is not the page's to give.
    const QRect strip = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).intersected(page.rect());
    if (strip.isEmpty())
        return {};
    const int firstBit = strip.left() * page.depth();
    if (firstBit % 8 != 0)
        return page.copy(strip); // a 1-bit strip that does not start on a byte
    const uchar* first = page.constScanLine(strip.top()) + firstBit / 8;
    auto* share = new QImage(page);
    QImage view(first, strip.width(), strip.height(), page.bytesPerLine(), page.format(),
                [](void* info) { delete static_cast<QImage*>(info); }, share);
    view.setColorTable(page.colorTable());
    return view;
}

PdgControl::PdgControl(QWidget* parent, Clipboard& clipboard) : QWidget(parent), clipboard_(clipboard)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

PdgControl::~PdgControl()
{
    if (worker_.joinable())
        worker_.join();
}

void PdgControl::LoadPersistedState(std::span<const std::uint8_t> state)
{
    // Version, then the extent in hundredths of a millimetre.
    if (state.size() != 12 || Le32(state, 0) != kStateVersion)
        return;
    const int width = int(Le32(state, 4) * kScreenDpi / kHimetricPerInch);
    const int height = int(Le32(state, 8) * kScreenDpi / kHimetricPerInch);
    resize(width, height);
}

ControlStatus PdgControl::LoadPage(const std::string& path, std::int32_t, std::int32_t, float)
{
    if (worker_.joinable())
        worker_.join();
    loaded_ = std::make_shared<Loaded>();
    const QSize area = size();
    worker_ = std::thread([this, path, area, loaded = loaded_] {
        QImage page;
        std::string error;
        try {
            page = AsQImage(DecodePageFile(path, &loaded->progress).pixels);
        } catch (const Error& e) {
            error = e.what();
        } catch (const std::exception& e) {
            error = "Cannot read the page " + path + ": " + e.what();
        }
        // The page shown in the control comes with the page: sampled, it
        // costs next to nothing, and the screen shows it while the host
        // takes the page strip by strip.
        QImage preview = page.isNull() ? QImage() : Sampled(page, area);
        {
            const std::lock_guard guard(loaded->lock);
            loaded->page = page; // shared, not copied
            loaded->preview = std::move(preview);
            loaded->error = std::move(error);
            loaded->done = true;
        }
        // Wakes a host waiting for events, and paints the page at once,
        // before the host goes on. The control joins this thread before it
        // goes, so it is still there.
        QMetaObject::invokeMethod(this, [this] { repaint(); }, Qt::QueuedConnection);
    });
    return {};
}

std::uint64_t PdgControl::Progress() const
{
    return loaded_ ? loaded_->progress.load(std::memory_order_relaxed) : 0;
}

ControlStatus PdgControl::GetProperty(DispId id, std::int32_t& value)
{
    value = 0;
    if (id != DispId::OrgPageWidth && id != DispId::OrgPageHeight && id != DispId::IsPageValid)
        return {kStatusMemberNotFound, {}};
    if (!loaded_)
        return {};
    const std::lock_guard guard(loaded_->lock);
    if (!loaded_->error.empty())
        return {kStatusFail, loaded_->error};
    if (!loaded_->done)
        return {};
    switch (id) {
    case DispId::OrgPageWidth: value = loaded_->page.width(); break;
    case DispId::OrgPageHeight: value = loaded_->page.height(); break;
    case DispId::IsPageValid: value = 1; break;
    }
    return {};
}

ControlStatus PdgControl::CopyRectToClipboard(std::int32_t left, std::int32_t top, std::int32_t right,
                                            std::int32_t bottom)
{
    QImage page;
    if (loaded_) {
        const std::lock_guard guard(loaded_->lock);
        if (loaded_->done)
            page = loaded_->page; // shared, not copied
    }
    if (page.isNull())
        return {kStatusFail, "No page is loaded"};
    QImage strip = PageStrip(page, left, top, right, bottom);
    if (strip.isNull())
        return {kStatusInvalidArgument, "The rectangle holds no part of the page"};
    try {
        clipboard_.PutBitmap(std::move(strip), StripStamp(left, top, right, bottom));
    } catch (const Error& e) {
        return {kStatusFail, e.what()};
    }
    return {};
}

void PdgControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    QImage preview;
    if (loaded_) {
        const std::lock_guard guard(loaded_->lock);
        preview = loaded_->preview;
    }
    if (!preview.isNull())
        painter.drawImage((width() - preview.width()) / 2, (height() - preview.height()) / 2, preview);
}

ControlFactory PdgControlFactory(Clipboard& clipboard)
{
    return [&clipboard](QWidget* parent) -> std::unique_ptr<PageControl> {
        return std::make_unique<PdgControl>(parent, clipboard);
    };
}

} // namespace pdgconv
