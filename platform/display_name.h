// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace pdgconv {

// A file name's bytes as the window shows them, by the rule of NameText
// (conversion/name_text.h): UTF-8, the locale's encoding, GB18030, else
// \xHH. Only what is shown changes: files are still opened by their own
// bytes. Texts that hold names (messages, titles) are shown by the same rule.
QString DisplayName(std::string_view bytes);
// The same where the locale's encoding is `codeset` (as nl_langinfo names it).
QString DisplayName(std::string_view bytes, const char* codeset);

// The bytes of the local path the toolkit gave as `path` (a file dialog's
// choice, a dropped file). The toolkit reads names as UTF-8 and puts U+FFFD
// for the bytes it cannot read, so a GBK name comes back changed: each part
// of the path with a U+FFFD is found again among its folder's entries, as
// the one entry the toolkit reads the same way. A part that matches no entry,
// or several, is left as the toolkit gave it (and will not be found).
std::string PathBytesOf(const QString& path);

} // namespace pdgconv
