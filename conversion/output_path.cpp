// SPDX-License-Identifier: GPL-3.0-or-later
#include "output_path.h"

#include <filesystem>

namespace pdgconv {

// The result views the caller's characters, so they must outlive it. A path ending in "/" gives an
// empty name.
std::string_view FileNameOf(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string TrimBlanks(const std::string& text)
{
    // Without the cast, bytes from 128 up, as in UTF-8 names, would be negative where char is
    // signed and be trimmed as blanks.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    std::size_t begin = 0, end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

std::string OutputPathFor(const std::string& source, const std::string& destination, OutputFormat format)
{
    const std::string& folder = destination;
    std::string path = source;
    if (!folder.empty()) {
        const auto slash = source.rfind('/');
        const std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
        // Both "out" and "out/" lead to "out/page.bmp" for a source "scans/page.pdg".
        path = folder + (folder.back() == '/' ? "" : "/") + name;
    }
    // The extension is what follows the last full stop of the file's own
    // name; a full stop in a folder's name is none.
    const auto cut = path.find_last_of("./");
    // The search stops at whichever of "." and "/" comes last: in "scans.v2/page" that is the
    // slash, so nothing is cut.
    if (cut != std::string::npos && path[cut] == '.')
        path.erase(cut);
    return path + std::string(InfoOf(format).extension);
}

std::string AbsoluteSpelling(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        return path;
    std::filesystem::path spelt;
    // A closing "/" shows up as an empty last step, so "/a/./b/" is rebuilt as "/a/b".
    for (const std::filesystem::path& step : absolute)
        if (step != "." && !step.empty())
            spelt /= step;
    return spelt.string();
}

} // namespace pdgconv
