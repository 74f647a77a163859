// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "control_status.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

class QWidget;

namespace pdgconv {

// Dispatch identifiers of the control's properties.
enum class DispId : std::int32_t {
    IsPageValid = 4,
    OrgPageWidth = 35,
    OrgPageHeight = 36,
};

// The control's dual interface: the three methods the program calls.
class PageRendering {
public:
    virtual ~PageRendering() = default;
    // Begins loading and rendering the page file; returns before it is ready.
    virtual ControlStatus LoadPage(const std::string& path, std::int32_t reserved1, std::int32_t reserved2,
                                   float zoom) = 0;
    virtual ControlStatus PostLoad() = 0;
    // Puts that rectangle of the page, at full size, on the clipboard.
    virtual ControlStatus CopyRectToClipboard(std::int32_t left, std::int32_t top, std::int32_t right,
                                              std::int32_t bottom) = 0;
};

// The page-rendering control as its host window sees it.
class PageControl {
public:
    virtual ~PageControl() = default;
    // The dual interface, or nullptr when the control does not offer it.
    virtual PageRendering* QueryInterface() = 0;
    // Property get by dispatch identifier.
    virtual ControlStatus GetProperty(DispId id, std::int32_t& value) = 0;
    // Initialises the control from its persisted state.
    virtual void LoadPersistedState(std::span<const std::uint8_t> state) = 0;
    // The widget the host places in its window.
    virtual QWidget* Widget() = 0;
    // How far the control has come with the page it loads, in steps of its
    // own (rows or bytes decoded): a host's wait sees that it still works.
    // A control that does not say stays at 0.
    virtual std::uint64_t Progress() const { return 0; }
};

// Makes the control inside `parent`; fails with the project error when the
// control cannot be created.
using ControlFactory = std::function<std::unique_ptr<PageControl>(QWidget* parent)>;

} // namespace pdgconv
