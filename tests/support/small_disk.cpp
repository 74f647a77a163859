#include "support/small_disk.h"

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

namespace pdgconv::test {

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
    if (Available())
        ::umount2(path_.c_str(), MNT_DETACH);
}

std::uint64_t SmallDisk::Free() const
{
    struct statvfs st {};
    if (::statvfs(path_.c_str(), &st) != 0)
        return 0;
    return std::uint64_t(st.f_bavail) * st.f_frsize;
}

} // namespace pdgconv::test
