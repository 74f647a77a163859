// Reads a page file whole: only regular files, never blocking on a FIFO or a
// device, within the size limit.

#include "decoding/decoding_steps.h"

#include "base/error.h"
#include "base/unique_fd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pdgconv::detail {

std::string ReadPageFile(const std::string& path)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        throw Error(std::strerror(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throw Error(std::strerror(errno));
    if (S_ISDIR(st.st_mode))
        throw Error("it is a folder");
    if (!S_ISREG(st.st_mode))
        throw Error("it is not a regular file");
    if (st.st_size > kMaxPageFileBytes)
        throw Error("the file is larger than " + std::to_string(kMaxPageFileBytes >> 20) + " MiB");

    std::string bytes;
    bytes.resize(std::size_t(st.st_size) + 1); // one more shows a file that grew
    std::size_t have = 0;
    while (have < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + have, bytes.size() - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Error(std::strerror(errno));
        if (n == 0)
            break;
        have += std::size_t(n);
    }
    if (have > std::size_t(st.st_size))
        throw Error("the file changed while it was read");
    bytes.resize(have);
    return bytes;
}

} // namespace pdgconv::detail
