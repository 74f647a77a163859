// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <string>

namespace pdgconv {

// A message of the conversion (its text is English, with names as bytes)
// as the window shows it: in the user's language where a translation has
// the message's form, its names shown as DisplayName shows them, its
// reasons translated in turn. A message of no known form is shown as it is.
QString ShownMessage(const std::string& message);

// The same, ending with a full stop unless it ends with punctuation.
QString ShownSentence(const std::string& message);

} // namespace pdgconv
