// SPDX-License-Identifier: GPL-3.0-or-later
#include "display_name.h"

#include "base/utf8.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <dirent.h>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <optional>
#include <string>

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
QString Escaped(std::string_view s)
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
    return QString::fromStdString(shown);
}

} // namespace

QString DisplayName(std::string_view bytes) { return DisplayName(bytes, nl_langinfo(CODESET)); }

QString DisplayName(std::string_view bytes, const char* codeset)
{
    if (IsUtf8(bytes))
        return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    const bool utf8Locale = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    if (codeset && *codeset && !utf8Locale && std::strcmp(codeset, "ANSI_X3.4-1968") != 0)
        if (const std::optional<std::string> decoded = Decoded(bytes, codeset))
            return QString::fromStdString(*decoded);
    if (const std::optional<std::string> decoded = Decoded(bytes, "GB18030"))
        return QString::fromStdString(*decoded);
    return Escaped(bytes);
}

std::string PathBytesOf(const QString& path)
{
    const std::string given = QFile::encodeName(path).toStdString();
    if (!path.contains(QChar::ReplacementCharacter))
        return given;
    const QStringList parts = path.split('/');
    std::string resolved;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            resolved += '/';
        const QString& part = parts[i];
        std::string bytes = QFile::encodeName(part).toStdString();
        if (part.contains(QChar::ReplacementCharacter)) {
            const std::string folder = resolved.empty() ? std::string(".") : resolved;
            std::optional<std::string> found;
            int matches = 0;
            if (DIR* dir = ::opendir(folder.c_str())) {
                while (const dirent* entry = ::readdir(dir)) {
                    if (QFile::decodeName(entry->d_name) == part) {
                        found = entry->d_name;
                        ++matches;
                    }
                }
                ::closedir(dir);
            }
            if (matches == 1)
                bytes = *found;
        }
        resolved += bytes;
    }
    return resolved;
}

} // namespace pdgconv
