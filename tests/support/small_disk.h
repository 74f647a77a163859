// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pdgconv::test {

// A disk of `bytes` mounted on the folder `path` while the object lives, in
// a mount namespace of this process's own, so that nothing outside sees it.
// Needs the right to mount (root, as CI runs): Available() says whether it
// could be made, and why not.
class SmallDisk {
public:
    SmallDisk(const std::string& path, std::uint64_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Available() const { return why_.empty(); }
    const std::string& WhyNot() const { return why_; }

private:
    std::string path_;
    std::string why_;
};

// A destination that fills up: `folder`, made if need be, on a small disk
// that holds the old files named, a few bytes each, and room for `room`
// bytes more.
class FillingDestination {
public:
    FillingDestination(const std::string& folder, const std::vector<std::string>& oldFiles, std::uint64_t room);

    bool Available() const { return disk_.Available(); }
    const std::string& WhyNot() const { return disk_.WhyNot(); }
    // What the old file of that name holds.
    static std::vector<std::uint8_t> OldBytes(const std::string& name);

private:
    static std::string Made(const std::string& folder);

    SmallDisk disk_;
};

} // namespace pdgconv::test
