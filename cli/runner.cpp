#include "runner.h"

#include "cli/display.h"
#include "conversion/page_saver.h"
#include "cli/report.h"
#include "conversion/output_folder.h"
#include "conversion/output_path.h"
#include "conversion/conversion_request.h"
#include "base/error.h"
#include "image/save_file.h"
#include "base/unique_fd.h"
#include "image/page_memory.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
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

// Files up to this size are written by the worker's own thread.
constexpr std::size_t kWrittenHereBytes = 16 << 10;

// A worker process: takes jobs, each three lines (its number, its source
// and its destination as records), converts, and answers "N ok PAGES MS" or
// "N fail MS MESSAGE". A converted page is written while the next one is
// decoded: "N saving" says that job N is being written and the worker is
// free for another. Each worker is a process of its own, not a thread: a
// decoder that crashes on a hostile page takes only that page with it, and
// the run goes on.
[[noreturn]] void WorkerMain(const Options& options, pid_t parent, int tasks, int results)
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
    KeepPageMemoryForReuse(true); // the page saver's thread
    ConversionRequest request{options.format, options.bmpDepth, options.quality, "", options.threshold};
    std::mutex answering; // the saver's thread answers too
    const auto answer = [&](const std::string& line) {
        const std::lock_guard lock(answering);
        if (!WriteAll(results, line))
            std::_Exit(1);
    };
    {
        PageSaver saver; // ended before the worker is, so that its last page is written
        LineReader reader(tasks);
        for (std::string index, source, destination; reader.Next(index) && reader.Next(source) && reader.Next(destination);) {
            request.destination = FromRecord(destination);
            const auto started = std::chrono::steady_clock::now();
            const auto ms = [started] {
                return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - started)
                                          .count());
            };
            try {
                auto page = std::make_shared<ConvertedPage>(ConvertPage(FromRecord(source), request));
                // Said only once the page before is done, so that the parent
                // knows which job each answer may still come for.
                saver.WaitUntilIdle();
                answer(index + " saving\n");
                // A small file is written here: handing it to the saver's
                // thread and back costs more than the next page's decode
                // that it would overlap, and the next task comes meanwhile.
                const bool small = !page->file.body && page->file.bytes.size() <= kWrittenHereBytes;
                auto save = [page, index, ms, &answer]() mutable {
                    std::string line = index;
                    try {
                        SaveWhole(page->output, std::move(page->file));
                        line += " ok " + std::to_string(page->pagesInFile) + " " + ms() + "\n";
                    } catch (const std::exception& e) {
                        line += " fail " + ms() + " " + ToRecord(e.what()) + "\n";
                    }
                    page.reset(); // the page's memory goes before the next one is taken
                    answer(line);
                };
                if (small)
                    save();
                else
                    saver.Start(std::move(save));
            } catch (const std::exception& e) {
                saver.WaitUntilIdle(); // a worker's answers keep the order of its jobs
                answer(index + " fail " + ms() + " " + ToRecord(e.what()) + "\n");
            }
        }
    }
    std::_Exit(0);
}

struct Worker {
    pid_t pid = -1;
    UniqueFd tasks;   // we write jobs here
    UniqueFd results; // and read answers here
    LineReader reader{-1};
    long current = -1; // the job being converted
    long saving = -1;  // the job being written, while the next is converted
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
    for (const long job : {w.current, w.saving})
        if (job >= 0)
            RemoveTemporariesOf(w.pid, FolderOf(jobs[std::size_t(job)].output));
}

// Whether `output` exists and is not older than `source`: outputs are only
// ever put in place whole, so such a one is complete.
bool UpToDate(const std::string& source, const std::string& output)
{
    struct stat in {}, out {};
    if (::stat(output.c_str(), &out) != 0 || !S_ISREG(out.st_mode) || ::stat(source.c_str(), &in) != 0)
        return false;
    return std::pair(out.st_mtim.tv_sec, out.st_mtim.tv_nsec) >= std::pair(in.st_mtim.tv_sec, in.st_mtim.tv_nsec);
}

std::int64_t SizeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? std::int64_t(st.st_size) : -1;
}

} // namespace

struct WorkerPool::State {
    State(const Options& o) : options(o), self(::getpid()) {}

    // Starts one more worker; false when the system will not.
    bool Spawn()
    {
        int tasks[2], results[2];
        if (::pipe2(tasks, O_CLOEXEC) != 0)
            return false;
        UniqueFd taskRead(tasks[0]), taskWrite(tasks[1]);
        if (::pipe2(results, O_CLOEXEC) != 0)
            return false;
        UniqueFd resultRead(results[0]), resultWrite(results[1]);
        std::fflush(stderr);
        const pid_t pid = ::fork();
        if (pid < 0)
            return false;
        if (pid == 0) {
            // Only this worker's own ends: a sibling's must see its pipe end.
            for (const Worker& w : workers) {
                ::close(w.tasks.get());
                ::close(w.results.get());
            }
            ::close(taskWrite.get());
            ::close(resultRead.get());
            WorkerMain(options, self, taskRead.get(), resultWrite.get());
        }
        Worker w;
        w.pid = pid;
        w.tasks = std::move(taskWrite);
        w.results = std::move(resultRead);
        w.reader = LineReader(w.results.get());
        workers.push_back(std::move(w));
        return true;
    }

    // Kills and reaps every worker left, then lets `reaped` see each.
    void EndAll(const std::function<void(const Worker&)>& reaped = {})
    {
        for (Worker& w : workers)
            ::kill(w.pid, SIGKILL);
        for (Worker& w : workers) {
            int status = 0;
            ::waitpid(w.pid, &status, 0);
            if (reaped)
                reaped(w);
        }
        workers.clear();
    }

    const Options& options;
    const pid_t self;
    std::vector<Worker> workers;
};

WorkerPool::WorkerPool(const Options& options) : state_(std::make_unique<State>(options))
{
    std::signal(SIGPIPE, SIG_IGN);
    for (int i = 0; i < options.jobs && state_->Spawn(); ++i) {
    }
}

WorkerPool::~WorkerPool() { state_->EndAll(); }

namespace {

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

    void Skipped(const Job& job)
    {
        ++done_;
        if (quiet_)
            return;
        if (terminal_)
            Redraw();
        else
            std::fprintf(stderr, "[%zu/%zu] %s: skipped, up to date\n", done_, total_,
                         Shown(job.source + " -> " + job.output).c_str());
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

// One run: the workers, the files handed out, the outcomes counted.
class Run {
public:
    Run(const Options& options, const std::vector<Job>& jobs, WorkerPool::State& pool, Report& report)
        : options_(options), jobs_(jobs), pool_(pool), workers_(pool.workers), progress_(options, jobs.size()),
          report_(report), top_(options.destination.value_or(""))
    {
    }
    ~Run() { EndWorkersNow(); }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    int Go()
    {
        int status = Convert();
        report_.Finish({jobs_.size(), converted_, skipped_, failed_, jobs_.size() - next_,
                        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count(), status});
        TellReportFailure();
        progress_.Finish();
        // A report that is not whole is a failure of the run, as a page is.
        if (report_.Failed() && status == 0)
            status = 1;
        return status;
    }

private:
    using Clock = std::chrono::steady_clock;

    int Convert()
    {
        if (jobs_.empty()) {
            if (!options_.quiet)
                progress_.Note("pdgconv-cli: no page files found");
            return 0;
        }
        if (workers_.empty()) {
            progress_.Note("pdgconv-cli: cannot start a conversion process");
            return 1;
        }
        for (Worker& w : workers_)
            Give(w);
        Loop();
        // Entries that need no worker still count, even after the last one.
        for (; MayStart() && !NeedsWorker(next_); ++next_) {
        }
        const std::size_t untried = jobs_.size() - next_;
        if (untried > 0 && (stopping_ || gStopSignal != 0))
            progress_.Note("pdgconv-cli: stopped; " + std::to_string(untried) + (untried == 1 ? " file" : " files") +
                           " not tried" + (gStopSignal == 0 ? " (--keep-going goes on past failures)" : ""));
        if (gStopSignal != 0)
            return 128 + gStopSignal;
        return failed_ > 0 ? 1 : 0;
    }

    bool MayStart() const { return !stopping_ && gStopSignal == 0 && next_ < jobs_.size(); }

    void Fail(const Job& job, const std::string& message, std::int64_t ms = 0)
    {
        progress_.Failed(job, message);
        report_.Failed(job.source, job.output, message, ms);
        TellReportFailure();
        ++failed_;
        stopping_ = stopping_ || !options_.keepGoing;
    }

    // Said once, when the report first cannot be written; the run goes on.
    void TellReportFailure()
    {
        if (const std::optional<std::string> failure = report_.NewFailure())
            progress_.Note("pdgconv-cli: " + *failure);
    }

    // Settles job `i` here when no worker is needed for it: it failed while
    // planning, its output is up to date (--skip-existing), or the folder it
    // goes into cannot be made. Folders are made as their first file is sent,
    // so a run that fails early leaves none empty.
    bool NeedsWorker(std::size_t i)
    {
        const Job& job = jobs_[i];
        if (!job.failure.empty()) {
            Fail(job, job.failure);
            return false;
        }
        if (options_.skipExisting && UpToDate(job.source, job.output)) {
            progress_.Skipped(job);
            report_.Skipped(job.source, job.output);
            TellReportFailure();
            ++skipped_;
            return false;
        }
        if (job.subfolder.empty())
            return true;
        auto made = subfolders_.find(job.subfolder);
        if (made == subfolders_.end()) {
            std::string failure;
            try {
                MakeFoldersBelow(top_, job.subfolder);
            } catch (const Error& e) {
                failure = e.what();
            }
            made = subfolders_.emplace(job.subfolder, failure).first;
        }
        if (made->second.empty())
            return true;
        Fail(job, made->second);
        return false;
    }

    // The next file for `w`, past those settled here; none left: its task
    // pipe closes and it ends.
    void Give(Worker& w)
    {
        for (; MayStart() && !NeedsWorker(next_); ++next_) {
        }
        const Job* job = MayStart() ? &jobs_[next_] : nullptr;
        if (job && WriteAll(w.tasks.get(), std::to_string(next_) + "\n" + ToRecord(job->source) + "\n" +
                                                  ToRecord(job->destination) + "\n"))
            w.current = long(next_++);
        else
            w.tasks.Reset();
    }

    void Loop()
    {
        bool toldStopping = false;
        while (!workers_.empty()) {
            if (gStopSignals >= 2) {
                // Asked twice: the files under way are given up, each
                // recorded as such, so that the run's records add up.
                std::vector<long> underWay;
                for (const Worker& w : workers_)
                    for (const long job : {w.saving, w.current})
                        if (job >= 0)
                            underWay.push_back(job);
                EndWorkersNow();
                for (const long job : underWay)
                    Fail(jobs_[std::size_t(job)], "given up: stopped before it was finished");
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
            // "N saving", "N ok PAGES MS" or "N fail MS MESSAGE"
            char* rest = nullptr;
            const long index = std::strtol(line.c_str(), &rest, 10);
            const Job& job = jobs_[std::size_t(index)];
            if (std::strcmp(rest, " saving") == 0) {
                // Free for the next page while this one is written.
                w.saving = index;
                w.current = -1;
                Give(w);
                continue;
            }
            if (std::strncmp(rest, " ok ", 4) == 0) {
                char* ms = nullptr;
                const int pages = int(std::strtol(rest + 4, &ms, 10));
                progress_.Converted(job, pages);
                report_.Converted(job.source, job.output, std::strtoll(ms, nullptr, 10), SizeOf(job.output));
                TellReportFailure();
                ++converted_;
            } else {
                char* message = nullptr;
                const std::int64_t ms = std::strtoll(rest + 6, &message, 10);
                Fail(job, FromRecord(*message == ' ' ? message + 1 : message), ms);
            }
            if (index == w.saving) {
                w.saving = -1;
            } else {
                w.current = -1;
                Give(w);
            }
        }
        if (open)
            return;
        // Ended: normally once its task pipe closed, or by a crash.
        int status = 0;
        ::waitpid(w.pid, &status, 0);
        CleanUpAfter(w, jobs_);
        for (const long job : {w.saving, w.current})
            if (job >= 0)
                Fail(jobs_[std::size_t(job)], "the conversion process ended unexpectedly");
        workers_.erase(workers_.begin() + std::ptrdiff_t(k));
        if (MayStart() && pool_.Spawn())
            Give(workers_.back());
    }

    // Kills and reaps every worker left, removing what they were writing.
    void EndWorkersNow()
    {
        pool_.EndAll([this](const Worker& w) { CleanUpAfter(w, jobs_); });
    }

    const Options& options_;
    const std::vector<Job>& jobs_;
    WorkerPool::State& pool_;
    std::vector<Worker>& workers_;
    const StopSignals stopSignals_;
    Progress progress_;
    Report& report_;
    const std::string top_; // the destination
    const Clock::time_point start_ = Clock::now();
    std::map<std::string, std::string> subfolders_; // made below the destination -> its failure, if any
    std::size_t next_ = 0;
    std::size_t converted_ = 0, skipped_ = 0, failed_ = 0;
    bool stopping_ = false; // a failure without --keep-going
};

} // namespace

int RunJobs(const Options& options, const std::vector<Job>& jobs, WorkerPool& workers, Report& report)
{
    Run run(options, jobs, *workers.state_, report);
    return run.Go();
}

} // namespace pdgconv::cli
