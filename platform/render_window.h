// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "page_control.h"

#include <memory>
#include <string>

namespace pdgconv {

// The small window that hosts the page-rendering control for one file.
class RenderWindow {
public:
    virtual ~RenderWindow() = default;
    virtual void Show() = 0;
    // The caption shows the path decoded; the bytes stay the caller's.
    virtual void SetCaption(const std::string& path) = 0;
    // Makes the control visible in its area.
    virtual void ShowControl() = 0;
    virtual PageControl& Control() = 0;
};

// The render window, PageRenderWindow, with a control made by `makeControl`; fails
// with the factory's error when the control cannot be created. With an
// owner, it is a tool window of the owner's.
std::unique_ptr<RenderWindow> CreateRenderWindow(const ControlFactory& makeControl, QWidget* owner = nullptr);

} // namespace pdgconv
