#include "runner.h"

#include "cli/display.h"
#include "conversion/conversion_request.h"
#include "base/error.h"
#include "image/save_file.h"
#include "base/unique_fd.h"
#include "decoding/page_memory.h"

#include <QtGlobal>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pdgconv::cli {
namespace {

// The first of SIGINT, SIGTERM and SIGHUP that came, and how many did:
// the first lets the files under way finish, the second ends the run.
volatile std::sig_atomic_t gStopSignal = 0;
volatile std::sig_atomic_t gStopSignals = 0;

extern "C" void OnStopSignal(int signal)
{
    if (gStopSignal == 0)
        gStopSignal = signal;
    gStopSignals = gStopSignals + 1;
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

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

// A worker process: takes job numbers, converts, answers "N ok" or
// "N fail MESSAGE". Each worker is a process of its own, not a thread: a
// decoder that crashes on a hostile page takes only that page with it, and
// the run goes on.
[[noreturn]] void WorkerMain(const Options& options, const std::vector<Job>& jobs, pid_t parent, int tasks,
                             int results)
{
    // Stopping is the parent's to decide, for Ctrl-C at the terminal and a
    // signal to the whole group alike: the file under way finishes.
    for (const int s : kStopSignals)
        std::signal(s, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // A worker never outlives its parent; it may have died before this.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
        std::_Exit(1);
    qInstallMessageHandler(QuietQtMessages);
    KeepPageMemoryForReuse();
    ConversionRequest request{options.format, options.bmpDepth, options.quality, "", options.threshold};
    LineReader reader(tasks);
    for (std::string line; reader.Next(line);) {
        const std::size_t index = std::stoul(line);
        std::string answer = line;
        try {
            request.destination = jobs.at(index).destination;
            answer += " ok " + std::to_string(Convert(jobs[index].source, request)) + "\n";
        } catch (const std::exception& e) {
            answer += " fail " + ToRecord(e.what()) + "\n";
        }
        if (!WriteAll(results, answer))
            std::_Exit(1);
    }
    std::_Exit(0);
}

struct Worker {
    pid_t pid = -1;
    UniqueFd tasks;   // we write job numbers here
    UniqueFd results; // and read answers here
    LineReader reader{-1};
    long current = -1; // the job under way
};

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A worker that ended while it wrote may leave a named temporary file
// where the file system has no unnamed ones.
void CleanUpAfter(const Worker& w, const std::vector<Job>& jobs)
{
    if (w.current >= 0)
        RemoveTemporariesOf(w.pid, FolderOf(jobs[std::size_t(w.current)].output));
}

class Progress {
public:
    Progress(const Options& options, std::size_t total)
        : quiet_(options.quiet), terminal_(isatty(STDERR_FILENO)), total_(total), start_(Clock::now())
    {
    }

    // `pages`: of the source file, whose first was converted.
    void Converted(const Job& job, int pages)
    {
        ++done_;
        if (quiet_)
            return;
        const std::string only = pages > 1 ? "page 1 of " + std::to_string(pages) + " converted" : "";
        if (terminal_ && !only.empty())
            Note(job.source + ": " + only);
        else if (terminal_)
            Redraw();
        else
            std::fprintf(stderr, "[%zu/%zu] %s%s\n", done_, total_, Shown(job.source + " -> " + job.output).c_str(),
                         only.empty() ? "" : (": " + only).c_str());
    }

    // The failure names the source once: most messages name it already.
    void Failed(const Job& job, const std::string& message)
    {
        ++done_;
        Note(message.find(job.source) != std::string::npos ? message : job.source + ": " + message);
    }

    void Note(const std::string& text)
    {
        if (terminal_ && !quiet_)
            std::fputs("\r\033[K", stderr);
        std::fprintf(stderr, "%s\n", Shown(text).c_str());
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

    std::string Shown(const std::string& text) const { return terminal_ ? ForTerminal(text) : OnOneLine(text); }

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

// The stop signals reach the parent only inside its wait, so that none is
// lost between a check and the wait; restored however the run ends.
class StopSignals {
public:
    StopSignals()
    {
        struct sigaction action {};
        action.sa_handler = OnStopSignal; // no SA_RESTART: the wait wakes up
        sigemptyset(&action.sa_mask);
        sigset_t blocked;
        sigemptyset(&blocked);
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
            sigaction(kStopSignals[i], &action, &previous_[i]);
            sigaddset(&blocked, kStopSignals[i]);
        }
        sigprocmask(SIG_BLOCK, &blocked, &waitMask_);
    }
    ~StopSignals()
    {
        sigprocmask(SIG_SETMASK, &waitMask_, nullptr);
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
            sigaction(kStopSignals[i], &previous_[i], nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Waits for the workers' pipes, or a signal.
    int Wait(std::vector<pollfd>& fds) const { return ::ppoll(fds.data(), nfds_t(fds.size()), nullptr, &waitMask_); }

private:
    struct sigaction previous_[std::size(kStopSignals)];
    sigset_t waitMask_;
};

// One run: the workers, the files handed out, the failures counted.
class Run {
public:
    Run(const Options& options, const std::vector<Job>& jobs)
        : options_(options), jobs_(jobs), progress_(options, jobs.size()), self_(::getpid())
    {
    }
    ~Run() { EndWorkersNow(); }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    int Go()
    {
        if (jobs_.empty()) {
            if (!options_.quiet)
                progress_.Note("pdgconv-cli: no page files found");
            return 0;
        }
        std::size_t convertible = 0;
        for (const Job& job : jobs_)
            convertible += job.failure.empty() ? 1 : 0;
        const std::size_t count = std::min<std::size_t>(std::size_t(options_.jobs), std::max<std::size_t>(1, convertible));
        for (std::size_t i = 0; i < count && Spawn(); ++i) {
        }
        if (workers_.empty()) {
            progress_.Note("pdgconv-cli: cannot start a conversion process");
            return 1;
        }
        for (Worker& w : workers_)
            Give(w);
        Loop();
        // Entries that failed while planning still count, even after the last worker.
        for (; MayStart() && !jobs_[next_].failure.empty(); ++next_)
            Fail(jobs_[next_], jobs_[next_].failure);
        const std::size_t untried = jobs_.size() - next_;
        if (untried > 0 && (stopping_ || gStopSignal != 0))
            progress_.Note("pdgconv-cli: stopped; " + std::to_string(untried) + (untried == 1 ? " file" : " files") +
                           " not tried" + (gStopSignal == 0 ? " (--keep-going goes on past failures)" : ""));
        progress_.Finish();
        if (gStopSignal != 0)
            return 128 + gStopSignal;
        return failed_ > 0 ? 1 : 0;
    }

private:
    bool MayStart() const { return !stopping_ && gStopSignal == 0 && next_ < jobs_.size(); }

    void Fail(const Job& job, const std::string& message)
    {
        progress_.Failed(job, message);
        ++failed_;
        stopping_ = stopping_ || !options_.keepGoing;
    }

    bool Spawn()
    {
        int tasks[2], results[2];
        if (::pipe(tasks) != 0)
            return false;
        UniqueFd taskRead(tasks[0]), taskWrite(tasks[1]);
        if (::pipe(results) != 0)
            return false;
        UniqueFd resultRead(results[0]), resultWrite(results[1]);
        std::fflush(stderr);
        const pid_t pid = ::fork();
        if (pid < 0)
            return false;
        if (pid == 0) {
            // Only this worker's own ends: a sibling's must see its pipe end.
            for (const Worker& w : workers_) {
                ::close(w.tasks.get());
                ::close(w.results.get());
            }
            ::close(taskWrite.get());
            ::close(resultRead.get());
            WorkerMain(options_, jobs_, self_, taskRead.get(), resultWrite.get());
        }
        Worker w;
        w.pid = pid;
        w.tasks = std::move(taskWrite);
        w.results = std::move(resultRead);
        w.reader = LineReader(w.results.get());
        workers_.push_back(std::move(w));
        return true;
    }

    // The next file for `w`, past the entries that failed while planning;
    // none left: its task pipe closes and it ends.
    void Give(Worker& w)
    {
        for (; MayStart() && !jobs_[next_].failure.empty(); ++next_)
            Fail(jobs_[next_], jobs_[next_].failure);
        if (MayStart() && WriteAll(w.tasks.get(), std::to_string(next_) + "\n"))
            w.current = long(next_++);
        else
            w.tasks.Reset();
    }

    void Loop()
    {
        bool toldStopping = false;
        while (!workers_.empty()) {
            if (gStopSignals >= 2) {
                EndWorkersNow(); // asked twice: the files under way are given up
                return;
            }
            if (gStopSignal != 0 && !toldStopping) {
                toldStopping = true;
                progress_.Note("Interrupted: finishing the files under way");
                for (Worker& w : workers_)
                    if (w.current < 0)
                        Give(w); // closes its task pipe
            }
            std::vector<pollfd> fds;
            for (const Worker& w : workers_)
                fds.push_back({w.results.get(), POLLIN, 0});
            if (stopSignals_.Wait(fds) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            for (std::size_t k = workers_.size(); k-- > 0;)
                if (fds[k].revents & (POLLIN | POLLHUP | POLLERR))
                    TakeAnswers(k);
        }
    }

    // What worker `k` has answered; a worker that has ended is reaped.
    void TakeAnswers(std::size_t k)
    {
        Worker& w = workers_[k];
        std::vector<std::string> lines;
        const bool open = w.reader.ReadSome(lines);
        for (const std::string& line : lines) {
            const std::size_t space = line.find(' ');
            const std::size_t index = std::stoul(line.substr(0, space));
            const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
            if (rest.rfind("ok ", 0) == 0)
                progress_.Converted(jobs_[index], std::atoi(rest.c_str() + 3));
            else
                Fail(jobs_[index], FromRecord(rest.rfind("fail ", 0) == 0 ? rest.substr(5) : rest));
            w.current = -1;
            Give(w);
        }
        if (open)
            return;
        // Ended: normally once its task pipe closed, or by a crash.
        int status = 0;
        ::waitpid(w.pid, &status, 0);
        if (w.current >= 0) {
            CleanUpAfter(w, jobs_);
            Fail(jobs_[std::size_t(w.current)], "the conversion process ended unexpectedly");
        }
        workers_.erase(workers_.begin() + std::ptrdiff_t(k));
        if (MayStart() && Spawn())
            Give(workers_.back());
    }

    // Kills and reaps every worker left, removing what they were writing.
    void EndWorkersNow()
    {
        for (Worker& w : workers_)
            ::kill(w.pid, SIGKILL);
        for (Worker& w : workers_) {
            int status = 0;
            ::waitpid(w.pid, &status, 0);
            CleanUpAfter(w, jobs_);
        }
        workers_.clear();
    }

    const Options& options_;
    const std::vector<Job>& jobs_;
    const StopSignals stopSignals_;
    Progress progress_;
    const pid_t self_;
    std::vector<Worker> workers_;
    std::size_t next_ = 0;
    std::size_t failed_ = 0;
    bool stopping_ = false; // a failure without --keep-going
};

} // namespace

int RunJobs(const Options& options, const std::vector<Job>& jobs)
{
    std::signal(SIGPIPE, SIG_IGN);
    Run run(options, jobs);
    return run.Go();
}

} // namespace pdgconv::cli
