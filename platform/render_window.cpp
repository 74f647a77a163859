// SPDX-License-Identifier: GPL-3.0-or-later
#include "render_window.h"

#include "base/error.h"
#include "platform/display_name.h"

#include <QWidget>

#include <array>

namespace pdgconv {
namespace {

// Version 0x300, then an extent of 5080 x 5080 hundredths of a millimetre:
// 192 pixels square at 96 dots per inch.
constexpr std::array<std::uint8_t, 12> kControlState = {0x00, 0x03, 0x00, 0x00, 0xD8, 0x13,
                                                        0x00, 0x00, 0xD8, 0x13, 0x00, 0x00};

class PageRenderWindow final : public QWidget, public RenderWindow {
public:
    PageRenderWindow(const ControlFactory& makeControl, QWidget* owner) : QWidget(owner, owner ? Qt::Tool | Qt::WindowDoesNotAcceptFocus : Qt::Window)
    {
        // It shows the page under way and nothing more: the keyboard stays
        // where the user is typing, in our window or another program's, and
        // the window never rises above them.
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
        setObjectName("Form2");
        setWindowTitle("Form2");
        // 225 x 228 outside; the client area of that frame.
        move(192, 107);
        resize(217, 194);
        setAutoFillBackground(true);
        QPalette face = palette();
        face.setColor(QPalette::Window, face.color(QPalette::Button));
        setPalette(face);

        control_ = makeControl(this);
        if (!control_)
            throw Error("The page-rendering control cannot be created");
        control_->LoadPersistedState(kControlState);
        QWidget* area = control_->Widget();
        area->setObjectName("mypdg");
        area->setGeometry(16, 0, 192, 192);
        area->hide();
    }

    ~PageRenderWindow() override
    {
        // The control goes before the window that holds its widget.
        control_.reset();
    }

    void Show() override { show(); }
    void SetCaption(const std::string& path) override
    {
        setWindowTitle(DisplayName(path));
    }
    void ShowControl() override { control_->Widget()->show(); }
    PageControl& Control() override { return *control_; }

private:
    std::unique_ptr<PageControl> control_;
};

} // namespace

std::unique_ptr<RenderWindow> CreateRenderWindow(const ControlFactory& makeControl, QWidget* owner)
{
    return std::make_unique<PageRenderWindow>(makeControl, owner);
}

} // namespace pdgconv
