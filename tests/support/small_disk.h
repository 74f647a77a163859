#pragma once

#include <cstdint>
#include <string>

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
    // Bytes still free on it.
    std::uint64_t Free() const;

private:
    std::string path_;
    std::string why_;
};

} // namespace pdgconv::test
