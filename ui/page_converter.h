// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/main_window.h"

namespace pdgconv {

// The converter of the window program, wired once for its whole run: our
// page control, the clipboard private to the process, the event pump, the
// one-file conversion and the writers.
ConverterFactory PageConverterFactory();

} // namespace pdgconv
