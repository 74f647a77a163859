#include "runner.h"

#include "conversion/convert_file.h"
#include "image/error.h"
#include "platform/clipboard.h"
#include "platform/events.h"
#include "platform/memory.h"

#include <QApplication>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace pdgconv::cli {
namespace {

// Set by Ctrl-C; read by the loop that hands out files.
volatile std::sig_atomic_t gInterrupted = 0;

extern "C" void OnInterrupt(int) { gInterrupted = 1; }

// Qt's own notes (a missing runtime folder and the like) mean nothing to
// the user of a command; failures reach them through the answers.
void QuietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg || type == QtCriticalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

bool WriteAll(int fd, const std::string& text)
{
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= std::size_t(n);
    }
    return true;
}

// Lines from a pipe.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}
    // The next line, waiting for it; false at the pipe's end.
    bool Next(std::string& line)
    {
        while (!TakeLine(line))
            if (!Fill())
                return false;
        return true;
    }
    // The whole lines one read brings; false at the pipe's end.
    bool ReadSome(std::vector<std::string>& lines)
    {
        if (!Fill())
            return false;
        for (std::string line; TakeLine(line);)
            lines.push_back(std::move(line));
        return true;
    }

private:
    bool TakeLine(std::string& line)
    {
        const auto end = buffer_.find('\n');
        if (end == std::string::npos)
            return false;
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return true;
    }
    bool Fill()
    {
        char chunk[4096];
        ssize_t n;
        do
            n = ::read(fd_, chunk, sizeof chunk);
        while (n < 0 && errno == EINTR);
        if (n <= 0)
            return false;
        buffer_.append(chunk, std::size_t(n));
        return true;
    }

    int fd_;
    std::string buffer_;
};

struct WorkerSettings final : ConversionSettings {
    const Options& options;
    std::string destination;
    explicit WorkerSettings(const Options& o) : options(o) {}
    std::string DestinationText() const override { return destination; }
    std::string QualityText() const override { return options.quality; }
    int BitFormatIndex() const override { return options.bitFormat; }
};

PixelDepth BmpDepthOf(int bitFormat)
{
    return bitFormat == 1 ? PixelDepth::Depth256Color
           : bitFormat == 2 ? PixelDepth::Depth24Bit
                            : PixelDepth::DepthMonochrome;
}

// A worker process: takes job numbers, converts, answers "N ok" or
// "N fail MESSAGE". Its own offscreen application: no window shows, and the
// clipboard is its own.
[[noreturn]] void WorkerMain(const Options& options, const std::vector<Job>& jobs, int tasks, int results)
{
    std::signal(SIGINT, SIG_IGN); // Ctrl-C is the parent's to handle: the file under way finishes
    std::signal(SIGPIPE, SIG_IGN);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qInstallMessageHandler(QuietQtMessages);
    KeepPageMemoryForReuse();
    int argc = 1;
    char name[] = "pdgconv-cli";
    char* argv[] = {name, nullptr};
    int status = 0;
    {
        QApplication app(argc, argv);
        QtClipboard clipboard;
        QtEventPump events;
        const CaptureEnvironment environment = PageControlEnvironment(clipboard, events);
        WorkerSettings settings(options);
        LineReader reader(tasks);
        std::string line;
        while (reader.Next(line)) {
            const std::size_t index = std::stoul(line);
            std::string answer = line;
            try {
                settings.destination = jobs.at(index).destination;
                ConvertFile(jobs[index].source, options.asJpeg, settings, BmpDepthOf(options.bitFormat), environment);
                answer += " ok\n";
            } catch (const std::exception& e) {
                std::string message = e.what();
                for (char& c : message)
                    if (c == '\n' || c == '\r')
                        c = ' ';
                answer += " fail " + message + "\n";
            }
            if (!WriteAll(results, answer)) {
                status = 1;
                break;
            }
        }
    }
    std::_Exit(status);
}

struct Worker {
    pid_t pid = -1;
    int tasks = -1;   // we write job numbers here
    int results = -1; // and read answers here
    LineReader reader{-1};
    long current = -1; // the job under way
};

class Progress {
public:
    Progress(const Options& options, std::size_t total)
        : quiet_(options.quiet), terminal_(isatty(STDERR_FILENO)), total_(total), start_(Clock::now())
    {
    }

    void Converted(const Job& job)
    {
        ++done_;
        if (quiet_)
            return;
        if (terminal_)
            Redraw();
        else
            std::fprintf(stderr, "[%zu/%zu] %s -> %s\n", done_, total_, job.source.c_str(), job.output.c_str());
    }

    void Failed(const Job& job, const std::string& message)
    {
        ++done_;
        if (terminal_ && !quiet_)
            std::fputs("\r\033[K", stderr);
        std::fprintf(stderr, "%s: %s\n", job.source.c_str(), message.c_str());
        if (terminal_ && !quiet_)
            Redraw();
    }

    void Note(const std::string& text)
    {
        if (terminal_ && !quiet_)
            std::fputs("\r\033[K", stderr);
        std::fprintf(stderr, "%s\n", text.c_str());
        if (terminal_ && !quiet_)
            Redraw();
    }

    void Finish()
    {
        if (terminal_ && !quiet_ && done_ > 0)
            std::fputs("\n", stderr);
    }

private:
    using Clock = std::chrono::steady_clock;

    void Redraw()
    {
        const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        const double rate = seconds > 0 ? double(done_) / seconds : 0.0;
        const double left = rate > 0 ? double(total_ - done_) / rate : 0.0;
        std::fprintf(stderr, "\r\033[K%zu of %zu pages, %.1f pages/s, %.0f s left", done_, total_, rate, left);
        std::fflush(stderr);
    }

    bool quiet_, terminal_;
    std::size_t total_, done_ = 0;
    Clock::time_point start_;
};

} // namespace

int RunJobs(const Options& options, const std::vector<Job>& jobs)
{
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction interrupt {};
    interrupt.sa_handler = OnInterrupt; // no SA_RESTART: the wait below wakes up
    sigemptyset(&interrupt.sa_mask);
    sigaction(SIGINT, &interrupt, nullptr);

    Progress progress(options, jobs.size());
    std::vector<Worker> workers;
    std::size_t next = 0;
    bool stopping = false; // a failure without --keep-going
    std::size_t failed = 0;

    const auto spawn = [&]() -> bool {
        int tasks[2], results[2];
        if (::pipe(tasks) != 0)
            return false;
        if (::pipe(results) != 0) {
            ::close(tasks[0]);
            ::close(tasks[1]);
            return false;
        }
        std::fflush(stderr);
        const pid_t pid = ::fork();
        if (pid < 0) {
            for (int fd : {tasks[0], tasks[1], results[0], results[1]})
                ::close(fd);
            return false;
        }
        if (pid == 0) {
            // Only this worker's own ends: a sibling's must see its pipe end.
            for (const Worker& w : workers) {
                ::close(w.tasks);
                ::close(w.results);
            }
            ::close(tasks[1]);
            ::close(results[0]);
            WorkerMain(options, jobs, tasks[0], results[1]);
        }
        ::close(tasks[0]);
        ::close(results[1]);
        Worker w;
        w.pid = pid;
        w.tasks = tasks[1];
        w.results = results[0];
        w.reader = LineReader(w.results);
        workers.push_back(std::move(w));
        return true;
    };
    const auto mayStart = [&] { return !stopping && !gInterrupted && next < jobs.size(); };
    const auto give = [&](Worker& w) {
        if (mayStart() && WriteAll(w.tasks, std::to_string(next) + "\n")) {
            w.current = long(next++);
        } else if (w.tasks >= 0) {
            ::close(w.tasks); // no more work: the worker ends
            w.tasks = -1;
        }
    };

    if (jobs.empty()) {
        if (!options.quiet)
            progress.Note("pdgconv-cli: no page files found");
        return 0;
    }
    const std::size_t count = std::min<std::size_t>(std::size_t(options.jobs), jobs.size());
    for (std::size_t i = 0; i < count; ++i)
        if (!spawn())
            break;
    if (workers.empty()) {
        progress.Note("pdgconv-cli: cannot start a conversion process");
        return 1;
    }
    for (Worker& w : workers)
        give(w);

    bool toldInterrupted = false;
    while (!workers.empty()) {
        if (gInterrupted && !toldInterrupted) {
            toldInterrupted = true;
            progress.Note("Interrupted: finishing the files under way");
            for (Worker& w : workers)
                if (w.current < 0)
                    give(w); // closes its task pipe
        }
        std::vector<pollfd> fds;
        for (const Worker& w : workers)
            fds.push_back({w.results, POLLIN, 0});
        if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (std::size_t k = workers.size(); k-- > 0;) {
            if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            Worker& w = workers[k];
            std::vector<std::string> lines;
            const bool open = w.reader.ReadSome(lines);
            for (const std::string& line : lines) {
                const std::size_t space = line.find(' ');
                const std::size_t index = std::stoul(line.substr(0, space));
                const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
                if (rest == "ok") {
                    progress.Converted(jobs[index]);
                } else {
                    progress.Failed(jobs[index], rest.rfind("fail ", 0) == 0 ? rest.substr(5) : rest);
                    ++failed;
                    stopping = stopping || !options.keepGoing;
                }
                w.current = -1;
                give(w);
            }
            if (open)
                continue;
            // The worker has ended: normally once its task pipe closed, or by a crash.
            if (w.current >= 0) {
                progress.Failed(jobs[std::size_t(w.current)], "the conversion process ended unexpectedly");
                ++failed;
                stopping = stopping || !options.keepGoing;
            }
            if (w.tasks >= 0)
                ::close(w.tasks);
            ::close(w.results);
            int status = 0;
            ::waitpid(w.pid, &status, 0);
            workers.erase(workers.begin() + std::ptrdiff_t(k));
            if (mayStart() && spawn())
                give(workers.back());
        }
    }
    progress.Finish();
    if (gInterrupted)
        return 130;
    return failed > 0 ? 1 : 0;
}

} // namespace pdgconv::cli
