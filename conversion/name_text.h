// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace pdgconv {

// A file name's bytes as text for people (UTF-8): the window's list and
// messages, a book's title. Names are bytes, and books unpacked from
// archives made on Chinese systems have GBK names: bytes that are UTF-8
// read as UTF-8; others are read in the user's locale's encoding where that
// is not UTF-8, else as GB18030 where they are whole GB18030, else each byte
// that is no UTF-8 is written \xHH. Files are still opened by their bytes.
std::string NameText(std::string_view bytes);
// The same where the locale's encoding is `codeset` (as nl_langinfo names it).
std::string NameText(std::string_view bytes, const char* codeset);

} // namespace pdgconv
