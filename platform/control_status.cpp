// SPDX-License-Identifier: GPL-3.0-or-later
#include "control_status.h"

namespace pdgconv {

// Words COM failure codes in fixed English from one switch, without asking the system;
// ControlErrorMessage turns to it when a control gave no description.
std::string SystemMessageText(std::int32_t code)
{
    // The labels are unsigned, so the negative kStatusFail has to become 0x80004005 to match.
    switch (std::uint32_t(code)) {
    case 0x80004001u: return "Not implemented";
    case 0x80004002u: return "No such interface supported";
    case 0x80004003u: return "Invalid pointer";
    case 0x80004004u: return "Operation aborted";
    case 0x80004005u: return "Unspecified error";
    case 0x8000FFFFu: return "Catastrophic failure";
    case 0x80070005u: return "Access is denied";
    case 0x80070006u: return "The handle is invalid";
    case 0x8007000Eu: return "Not enough memory resources are available to complete this operation";
    case 0x80070057u: return "The parameter is incorrect";
    case 0x80020003u: return "Member not found";
    case 0x80040154u: return "Class not registered";
    // Empty makes ControlErrorMessage print the code itself.
    default: return {};
    }
}

} // namespace pdgconv
