// SPDX-License-Identifier: GPL-3.0-or-later
// The words for a page that fails.

#include "decoding/decoding_steps.h"

#include "base/error.h"

namespace pdgconv::detail {

void Damaged(const char* format) { throw Error(std::string("the ") + format + " data is damaged or cut short"); }

void Unsupported(const char* format, const std::string& what) { throw Error(std::string("unsupported ") + format + ": " + what); }

} // namespace pdgconv::detail
