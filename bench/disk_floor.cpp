// SPDX-License-Identifier: GPL-3.0-or-later
// The disk's own cost of a run's outputs: the files of a folder written again
// into another folder the plainest safe way (create a temporary name, write,
// fdatasync, rename over the name) by PROCESSES processes, each taking every
// PROCESSES-th file. Each file is read into one reused buffer first, outside
// the time: a run's outputs held in memory all at once would take the memory
// the page cache reuses, and on some machines fresh memory is slow to touch.
// Prints the seconds of the slowest process.
//
//   disk_floor FROM-FOLDER TO-FOLDER [PROCESSES]

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Written a piece at a time, as pdgconv writes a page a band at a time.
constexpr std::size_t kChunk = std::size_t(2) << 20;

using Clock = std::chrono::steady_clock;

bool ReadOne(const std::filesystem::path& path, std::vector<char>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    bytes.resize(std::filesystem::file_size(path));
    return bool(in.read(bytes.data(), std::streamsize(bytes.size())));
}

bool WriteOne(const std::string& folder, const std::string& name, const std::vector<char>& bytes)
{
    const std::string temporary = folder + "/." + name + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, std::min<std::size_t>(left, kChunk));
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        p += n;
        left -= std::size_t(n);
    }
    const bool flushed = ::fdatasync(fd) == 0;
    return ::close(fd) == 0 && flushed && ::rename(temporary.c_str(), (folder + "/" + name).c_str()) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s FROM-FOLDER TO-FOLDER [PROCESSES]\n", argv[0]);
        return 2;
    }
    const int processes = argc == 4 ? std::max(1, std::stoi(argv[3])) : 1;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(argv[1]))
        if (e.is_regular_file())
            files.push_back(e.path());
    std::filesystem::create_directories(argv[2]);
    const std::string to = argv[2];
    int times[2];
    if (::pipe(times) != 0)
        return 1;
    std::vector<pid_t> children;
    for (int k = 0; k < processes; ++k) {
        const pid_t pid = ::fork();
        if (pid < 0)
            return 1;
        if (pid == 0) {
            std::vector<char> bytes;
            Clock::duration spent{};
            for (std::size_t i = std::size_t(k); i < files.size(); i += std::size_t(processes)) {
                if (!ReadOne(files[i], bytes))
                    std::_Exit(1);
                const auto start = Clock::now();
                if (!WriteOne(to, files[i].filename(), bytes))
                    std::_Exit(1);
                spent += Clock::now() - start;
            }
            const double seconds = std::chrono::duration<double>(spent).count();
            std::_Exit(::write(times[1], &seconds, sizeof seconds) == ssize_t(sizeof seconds) ? 0 : 1);
        }
        children.push_back(pid);
    }
    ::close(times[1]);
    bool ok = true;
    double slowest = 0;
    for (const pid_t pid : children) {
        int status = 0;
        ok = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
    }
    for (double seconds = 0; ::read(times[0], &seconds, sizeof seconds) == ssize_t(sizeof seconds);)
        slowest = std::max(slowest, seconds);
    ::close(times[0]);
    if (!ok) {
        std::fprintf(stderr, "disk_floor: a file could not be written\n");
        return 1;
    }
    std::printf("%.4f\n", slowest);
    return 0;
}
