// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace pdgconv {

// Status codes as COM gives them: negative is a failure.
constexpr std::int32_t kStatusOk = 0;
constexpr std::int32_t kStatusFail = std::int32_t(0x80004005u);             // E_FAIL
constexpr std::int32_t kStatusInvalidArgument = std::int32_t(0x80070057u);  // E_INVALIDARG
constexpr std::int32_t kStatusOutOfMemory = std::int32_t(0x8007000Eu);      // E_OUTOFMEMORY
constexpr std::int32_t kStatusMemberNotFound = std::int32_t(0x80020003u);   // DISP_E_MEMBERNOTFOUND

// The outcome of one call on the page-rendering control: a status code and,
// on failure, the control's own description of it (possibly empty).
struct ControlStatus {
    std::int32_t code = kStatusOk;
    std::string description;

    bool Failed() const { return code < 0; }
};

// The system's message text for a status code, as the platform words it;
// empty for a code it has no text for.
std::string SystemMessageText(std::int32_t code);

} // namespace pdgconv
