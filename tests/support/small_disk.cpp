// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/small_disk.h"

#include "support/temp_dir.h"

#include <cerrno>
#include <filesystem>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>

namespace pdgconv::test {

// Gives tests a real file system of fixed size, so that writes can run out of space. The
// constructor stops at the first step that fails and leaves the reason in why_; an empty why_ is
// what marks the disk as mounted. The filling destination builds on this and writes its old files
// only once the disk is there.
SmallDisk::SmallDisk(const std::string& path, std::uint64_t bytes) : path_(path)
{
    if (::unshare(CLONE_NEWNS) != 0) {
        why_ = std::string("no mount namespace: ") + std::strerror(errno);
        return;
    }
    // Without this the mount could reach the machine's own namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why_ = std::string("cannot make the mounts private: ") + std::strerror(errno);
        return;
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("pdgconv-test", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        why_ = std::string("cannot mount a small disk: ") + std::strerror(errno);
}

SmallDisk::~SmallDisk()
{
    // The detach works even while a file on the disk is still open.
    if (Available())
        ::umount2(path_.c_str(), MNT_DETACH);
}

namespace {
constexpr std::uint64_t kBlock = 4096; // what the smallest file takes on the disk
} // namespace

// Made runs first because the mount needs an existing folder. Room is rounded up to whole blocks:
// 2 old files and 5000 bytes give (2 + 2) * 4096 = 16384.
FillingDestination::FillingDestination(const std::string& folder, const std::vector<std::string>& oldFiles,
                                       std::uint64_t room)
    : disk_(Made(folder), (oldFiles.size() + (room + kBlock - 1) / kBlock) * kBlock)
{
    if (Available())
        for (const std::string& name : oldFiles)
            WriteBytes(folder + "/" + name, OldBytes(name));
}

std::vector<std::uint8_t> FillingDestination::OldBytes(const std::string& name)
{
    const std::string text = "old " + name;
    return {text.begin(), text.end()};
}

std::string FillingDestination::Made(const std::string& folder)
{
    std::filesystem::create_directories(folder);
    return folder;
}

} // namespace pdgconv::test
