// SPDX-License-Identifier: GPL-3.0-or-later
#include "name_text.h"

#include "base/utf8.h"

#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <optional>

namespace pdgconv {
namespace {

bool IsUtf8(std::string_view s)
{
    for (std::size_t at = 0; at < s.size();) {
        const std::size_t n = Utf8SequenceAt(s, at).length;
        if (n == 0)
            return false;
        at += n;
    }
    return true;
}

// The bytes decoded from `encoding` to UTF-8 when every byte is part of a
// whole character of it; none otherwise.
std::optional<std::string> Decoded(std::string_view bytes, const char* encoding)
{
    iconv_t cd = iconv_open("UTF-8", encoding);
    if (cd == iconv_t(-1))
        return std::nullopt;
    std::string out(bytes.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* to = out.data();
    std::size_t outLeft = out.size();
    const std::size_t result = iconv(cd, &in, &inLeft, &to, &outLeft);
    iconv_close(cd);
    if (result == std::size_t(-1) || inLeft != 0)
        return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

// UTF-8 where the bytes are, \xHH for each byte that is not.
std::string Escaped(std::string_view s)
{
    std::string shown;
    for (std::size_t at = 0; at < s.size();) {
        const std::size_t n = Utf8SequenceAt(s, at).length;
        if (n == 0) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(s[at]));
            shown += hex;
            ++at;
            continue;
        }
        shown.append(s.substr(at, n));
        at += n;
    }
    return shown;
}

} // namespace

std::string NameText(std::string_view bytes) { return NameText(bytes, nl_langinfo(CODESET)); }

std::string NameText(std::string_view bytes, const char* codeset)
{
    if (IsUtf8(bytes))
        return std::string(bytes);
    const bool utf8Locale = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    if (codeset && *codeset && !utf8Locale && std::strcmp(codeset, "ANSI_X3.4-1968") != 0)
        if (const std::optional<std::string> decoded = Decoded(bytes, codeset))
            return *decoded;
    if (const std::optional<std::string> decoded = Decoded(bytes, "GB18030"))
        return *decoded;
    return Escaped(bytes);
}

} // namespace pdgconv
