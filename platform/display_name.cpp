// SPDX-License-Identifier: GPL-3.0-or-later
#include "display_name.h"

#include "conversion/name_text.h"

#include <QFile>
#include <QStringList>

#include <dirent.h>
#include <optional>
#include <string>

namespace pdgconv {

// Carries file names between raw bytes and the toolkit's strings. Showing a name goes through
// NameText; PathBytesOf goes the other way and reads folders from disk where a name lost bytes in
// decoding.
QString DisplayName(std::string_view bytes) { return QString::fromStdString(NameText(bytes)); }

QString DisplayName(std::string_view bytes, const char* codeset)
{
    return QString::fromStdString(NameText(bytes, codeset));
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
            // The folder is the path with its earlier parts already resolved, so a second damaged
            // part is looked up under the real name of the first.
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
            // Several names can decode alike, and picking one might open the wrong file. A folder
            // that cannot be opened counts as no match.
            if (matches == 1)
                bytes = *found;
        }
        resolved += bytes;
    }
    return resolved;
}

} // namespace pdgconv
