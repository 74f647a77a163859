// SPDX-License-Identifier: GPL-3.0-or-later
#include "runner.h"

#include "cli/book_finisher.h"
#include "cli/display.h"
#include "conversion/page_saver.h"
#include "cli/report.h"
#include "cli/worker_protocol.h"
#include "conversion/output_folder.h"
#include "conversion/output_path.h"
#include "conversion/folder_scan.h"
#include "conversion/book.h"
#include "conversion/conversion_request.h"
#include "base/error.h"
#include "image/save_file.h"
#include "base/unique_fd.h"
#include "image/page_memory.h"
#include "image/pdf_writer.h"
#include "decoding/page_decoder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <chrono>
#include <csignal>
#include <functional>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <system_error>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <sys/resource.h>
#include <dirent.h>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pdgconv::cli {
namespace {

// What pure white alone did to a gray or colour page, and what keeps such
// pages readable: a threshold, or the page as it is where the format keeps it.
constexpr std::string_view kGraysLost = "gray or colour, made black and white by pure white alone: ";
// A page's stated resolution, too low for any scan, taken as none.
std::string ResolutionDisregarded()
{
    return "stated under " + std::to_string(int(kLeastLikelyDpi)) + " dots an inch, which no scan is: taken as unstated (" +
           std::to_string(int(kAssumedDotsPerInch)) + " in a PDF)";
}

std::string GraysLostAdvice(const OutputFormatInfo& format, bool one)
{
    return std::string("--threshold auto or --bits ") + (format.offersPageBits ? "page" : "gray") + " keeps " +
           (one ? "it" : "them") + " readable";
}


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

// Files up to this size are written by the worker's own thread.
constexpr std::size_t kWrittenHereBytes = 16 << 10;

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The file name of a path.
std::string NameOf(const std::string& path) { return std::string(FileNameOf(path)); }

// A worker process: takes tasks, converts each, and answers. A converted
// page is written while the next one is decoded: "saving" says that a job
// is being written and the worker is free for another. Each worker is a
// process of its own, not a thread: a decoder that crashes on a hostile
// page takes only that page with it, and the run goes on.
[[noreturn]] void WorkerMain(const Options& options, pid_t parent, Channel& channel)
{
    // Stopping is the parent's to decide, for Ctrl-C at the terminal and a
    // signal to the whole group alike: the file under way finishes.
    for (const int s : kStopSignals)
        std::signal(s, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // A worker never outlives its parent; it may have died before this.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
        std::_Exit(1);
    KeepPageMemoryForReuse(true); // the page saver's thread
    ConversionRequest request{FormatOptionsOf(options), ""};
    const OutputFormatInfo& format = InfoOf(options.format);
    std::mutex answering; // the saver's thread answers too
    const auto answer = [&](const Answer& a, int file = -1) {
        const std::lock_guard lock(answering);
        if (!channel.Send(Encode(a), file))
            std::_Exit(1);
    };
    {
        // Where no thread can be had (a process limit), the pages are written
        // here, one after another.
        std::optional<PageSaver> saver;
        try {
            saver.emplace();
        } catch (const std::system_error&) {
        }
        const auto idle = [&] {
            if (saver)
                saver->WaitUntilIdle();
        };
        Channel::Packet packet;
        while (channel.Receive(packet, true) == Channel::Status::Received) {
            const std::optional<Task> task = DecodeTask(packet.bytes);
            if (!task || !packet.file.valid())
                std::_Exit(1); // the parent sends no such thing
            auto folder = std::make_shared<UniqueFd>(std::move(packet.file));
            const std::size_t job = task->job;
            const auto started = std::chrono::steady_clock::now();
            const auto ms = [started] {
                return std::int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - started)
                                        .count());
            };
            if (task->bookPage) {
                // Encoded into a scratch file beside the book, handed back;
                // the parent writes the book in order.
                try {
                    ScratchFile scratch(folder->get());
                    const BookPage page = BookPageOf(task->source, format, request.options);
                    WriteBookPage(scratch, page);
                    idle();
                    answer({Answer::Kind::Converted, job, 1, ms(), "", page.graysLostToPureWhite, page.resolutionDisregarded},
                           scratch.fd());
                } catch (const std::exception& e) {
                    idle();
                    answer({Answer::Kind::Failed, job, 1, ms(), e.what()});
                }
                continue;
            }
            try {
                auto page = std::make_shared<ConvertedPage>(ConvertPage(task->source, task->output, request));
                // Said only once the page before is done, so that the parent
                // knows which job each answer may still come for.
                idle();
                answer({Answer::Kind::Saving, job, 1, 0, ""});
                // A small file is written here: handing it to the saver's
                // thread and back costs more than the next page's decode
                // that it would overlap, and the next task comes meanwhile.
                const bool small = !page->file.body && page->file.bytes.size() <= kWrittenHereBytes;
                auto save = [page, folder, job, ms, &answer]() mutable {
                    Answer done{Answer::Kind::Converted, job, page->pagesInFile, 0, "", page->graysLostToPureWhite,
                                page->resolutionDisregarded};
                    try {
                        SaveWhole(OutputPlace{folder->get(), NameOf(page->output), page->output}, std::move(page->file));
                    } catch (const std::exception& e) {
                        done.kind = Answer::Kind::Failed;
                        done.message = e.what();
                    }
                    done.ms = ms();
                    page.reset(); // the page's memory goes before the next one is taken
                    folder.reset();
                    answer(done);
                };
                if (small || !saver)
                    save();
                else
                    saver->Start(std::move(save));
            } catch (const std::exception& e) {
                idle(); // a worker's answers keep the order of its jobs
                answer({Answer::Kind::Failed, job, 1, ms(), e.what()});
            }
        }
    }
    std::_Exit(0);
}

// A job given to a worker, with the folder its output goes into.
struct Given {
    long job = -1;
    std::shared_ptr<const UniqueFd> folder;
};

struct Worker {
    pid_t pid = -1;
    Channel channel;
    bool sending = true; // not yet told that no more jobs come
    Given current;       // the job being converted
    Given saving;        // the job being written, while the next is converted
};

// A worker that ended while it wrote may leave a named temporary file
// where the file system has no unnamed ones.
void CleanUpAfter(const Worker& w)
{
    for (const Given* given : {&w.current, &w.saving})
        if (given->job >= 0 && given->folder)
            RemoveTemporariesOf(w.pid, given->folder->get());
}

// What a worker's end says of the page that ended it.
std::string EndMessage(int status)
{
    if (WIFSIGNALED(status)) {
        switch (WTERMSIG(status)) {
        case SIGKILL: return "the conversion process was killed (perhaps it ran out of memory)";
        case SIGXFSZ: return "the conversion process exceeded the file size limit";
        default: return std::string("the conversion process ended unexpectedly: ") + strsignal(WTERMSIG(status));
        }
    }
    if (WIFEXITED(status))
        return "the conversion process ended unexpectedly (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    return "the conversion process ended unexpectedly";
}

// Whether `output` is not older than its page and is a whole file of the
// kind the run asks for (its depth, its quality), by its header: another
// run's settings, a file cut short or another program's file is no output
// of this run, however new.
bool UpToDate(const Job& page, const std::string& output, const ConversionRequest& request)
{
    struct stat out {}, in {};
    if (::stat(output.c_str(), &out) != 0 || !S_ISREG(out.st_mode) || ::stat(page.source.c_str(), &in) != 0 ||
        std::pair(out.st_mtim.tv_sec, out.st_mtim.tv_nsec) < std::pair(in.st_mtim.tv_sec, in.st_mtim.tv_nsec))
        return false;
    return InfoOf(request.Format()).isWholeFile(output, request.options, 1);
}

// Whether the book `output` is whole and made of these very pages: the
// settings, and each page's name and bytes in order, as the book keeps
// them. Times are not trusted: a page copied over with its old time, or
// swapped for another, makes another book.
bool BookUpToDate(std::span<const Job> pages, const std::string& output, const ConversionRequest& request)
{
    struct stat out {};
    if (::stat(output.c_str(), &out) != 0 || !S_ISREG(out.st_mode))
        return false;
    const std::string settings = SettingsText(request.Format(), request.options);
    std::vector<std::string> madeOf;
    try {
        for (const Job& page : pages)
            madeOf.push_back(MadeOfLine(settings, FingerprintOfPageFile(page.source), NameOf(page.source)));
    } catch (const Error&) {
        return false; // made again, and the page fails as it would
    }
    return InfoOf(request.Format()).isWholeBook(output, request.options, madeOf);
}

// The descriptors a run may hold for books' pages beyond what it holds
// now: its limit, less what is open, a few for each worker (a page handed
// back, a book being opened) and a margin for folders and books.
std::size_t DescriptorBudget(std::size_t workers)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    std::size_t open = 0;
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(fds))
            open += entry->d_name[0] != '.';
        ::closedir(fds);
    } else {
        open = 16 + workers; // a guess on a system without /proc
    }
    const std::size_t reserve = 24 + 2 * workers;
    const rlim_t most = std::min<rlim_t>(limit.rlim_cur, 1 << 20);
    return most > open + reserve ? std::size_t(most) - open - reserve : 0;
}

// Copies the whole of `page` into `into` at `at`; gives how many bytes.
std::uint64_t CopyInto(const ScratchFile& page, ScratchFile& into, std::uint64_t at)
{
    std::vector<std::uint8_t> buffer(1 << 20);
    std::uint64_t done = 0;
    for (std::size_t n; (n = page.ReadAt(done, buffer)) > 0; done += n)
        into.WriteAt(at + done, std::span(buffer.data(), n));
    return done;
}

// The book's file of `-o -`.
constexpr std::string_view kStandardOutput = "-";

// Copies the file to standard output; empty, or why it could not be.
std::string HandToStandardOutput(const std::string& path)
{
    const UniqueFd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid())
        return std::strerror(errno);
    std::vector<char> buffer(std::size_t(1) << 20);
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::strerror(errno);
        if (n == 0)
            return "";
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(STDOUT_FILENO, buffer.data() + done, std::size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                return std::strerror(errno);
            done += w;
        }
    }
}

std::int64_t SizeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? std::int64_t(st.st_size) : -1;
}

} // namespace

struct WorkerPool::State {
    State(const Options& o) : options(o), self(::getpid()) {}

    // Starts one more worker; false when the system will not, with its
    // reason kept.
    bool Spawn()
    {
        auto ends = Channel::Make();
        if (!ends) {
            spawnError = errno;
            return false;
        }
        std::fflush(stderr);
        const pid_t pid = ::fork();
        if (pid < 0) {
            spawnError = errno;
            return false;
        }
        if (pid == 0) {
            // Only this worker's own end: a sibling's must see its link end.
            for (Worker& w : workers)
                w.channel.Close();
            ends->first.Close();
            WorkerMain(options, self, ends->second);
        }
        Worker w;
        w.pid = pid;
        w.channel = std::move(ends->first);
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
    int spawnError = 0; // why the last worker that could not be started was not
};

WorkerPool::WorkerPool(const Options& options) : state_(std::make_unique<State>(options))
{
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

    // The run's last line, in the progress line's place: what came of every
    // file, and how long it took. Quiet, only when something did not.
    void Finish(const RunCounts& outcome, double elapsed)
    {
        if (quiet_ && outcome.failed == 0 && outcome.untried == 0 && outcome.BooksNotWritten() == 0)
            return;
        if (outcome.books > 0) {
            if (terminal_ && !quiet_)
                std::fputs("\r\033[K", stderr);
            std::fprintf(stderr, "%zu %s: %zu written, %zu not written, %zu skipped\n", outcome.books,
                         outcome.books == 1 ? "book" : "books", outcome.booksWritten, outcome.BooksNotWritten(),
                         outcome.booksSkipped);
        }
        const auto count = [](std::size_t n, const char* what) { return std::to_string(n) + " " + what; };
        std::string line = count(total_, total_ == 1 ? "page" : "pages") + ": " + count(outcome.converted, "converted") +
                           ", " + count(outcome.failed, "failed") + ", " + count(outcome.skipped, "skipped");
        if (outcome.inUnwrittenBooks > 0)
            line += ", " + count(outcome.inUnwrittenBooks, "in books not written");
        if (outcome.untried > 0)
            line += ", " + count(outcome.untried, "not tried");
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, " in %.1f s", elapsed);
        line += seconds;
        if (terminal_ && !quiet_)
            std::fputs("\r\033[K", stderr);
        std::fprintf(stderr, "%s\n", line.c_str());
    }

private:
    using Clock = std::chrono::steady_clock;

    static std::string Shown(const std::string& text) { return ForTerminal(text); }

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
            sigaction(kStopSignals[i], nullptr, &previous_[i]);
            // A signal ignored when the program started (nohup, a shell's
            // `&`) stays ignored, as the user arranged.
            if (previous_[i].sa_handler == SIG_IGN)
                continue;
            sigaction(kStopSignals[i], &action, nullptr);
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
    Run(const Options& options, const Plan& plan, WorkerPool::State& pool, Report& report)
        : options_(options), jobs_(plan.jobs), books_(plan.books), bookRuns_(plan.books.size()), pool_(pool),
          workers_(pool.workers), progress_(options, plan.jobs.size()), report_(report),
          request_{FormatOptionsOf(options), ""}, top_{options.destination.value_or(""), nullptr}
    {
        for (std::size_t i = 0; i < jobs_.size(); ++i)
            if (jobs_[i].failure.empty())
                lastJobIn_[FolderOf(jobs_[i].output)] = i;
        if (!books_.empty()) {
            try {
                finisher_.emplace();
            } catch (const std::system_error&) {
            }
        }
    }
    ~Run() { EndWorkersNow(); }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    int Go()
    {
        int status = Convert();
        WaitForBooks();
        for (std::size_t b = 0; b < books_.size(); ++b) {
            if (bookRuns_[b].state == BookRun::State::Open)
                BookNotWritten(b, "stopped before it was whole");
            else if (bookRuns_[b].state == BookRun::State::Waiting)
                Unwritten(b, "stopped before any of its pages was tried"); // counted below, not said each
        }
        if (status == 0 && booksWritten_ + booksSkipped_ < books_.size())
            status = 1;
        // A signal that came while the books were finished ends the run as one.
        if (gStopSignal != 0)
            status = 128 + gStopSignal;
        // A page converted into a book that was not written is no output.
        std::size_t unwritten = 0;
        for (const BookRun& r : bookRuns_)
            unwritten += r.written ? 0 : r.converted;
        const RunCounts counts{converted_ - unwritten, unwritten, failed_, skipped_, Untried(),
                            books_.size(), booksWritten_, booksSkipped_};
        report_.Finish(counts, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count(), status);
        TellReportFailure();
        progress_.Finish(counts, std::chrono::duration<double>(Clock::now() - start_).count());
        // A report that is not whole is a failure of the run, as a page is.
        if (report_.Failed() && status == 0)
            status = 1;
        return status;
    }

private:
    using Clock = std::chrono::steady_clock;

    // A folder outputs go into: open from when it was made or first
    // entered until its last job is given, or why it could not be.
    struct OutputFolder {
        std::shared_ptr<const UniqueFd> fd;
        std::string failure;
    };

    int Convert()
    {
        if (jobs_.empty()) {
            if (!options_.quiet)
                progress_.Note("pdgconv-cli: no page files found");
            return 0;
        }
        if (workers_.empty()) {
            progress_.Note("pdgconv-cli: cannot start a conversion process: " + WhyNoWorker());
            return 2;
        }
        if (int(workers_.size()) < options_.jobs)
            progress_.Note("pdgconv-cli: " + std::to_string(workers_.size()) + " of " + std::to_string(options_.jobs) +
                           " conversion processes started: " + WhyNoWorker());
        for (Worker& w : workers_)
            Give(w);
        Loop();
        // Entries that need no worker still count, even after the last one.
        if (retries_.empty())
            for (; MayStart() && next_ < jobs_.size() && !NeedsWorker(next_); Passed(next_++)) {
            }
        for (const std::size_t i : unreadFolders_)
            Fail(jobs_[i], jobs_[i].failure);
        if (resolutionsDisregarded_ > 0 && !options_.quiet)
            progress_.Note("pdgconv-cli: " + std::to_string(resolutionsDisregarded_) +
                           (resolutionsDisregarded_ == 1 ? " page's file" : " pages' files") + " " +
                           ResolutionDisregarded());
        if (graysLost_ > 0 && !options_.quiet)
            progress_.Note("pdgconv-cli: " + std::to_string(graysLost_) + (graysLost_ == 1 ? " page was" : " pages were") +
                           " " + std::string(kGraysLost) + "scans come out black; " +
                           GraysLostAdvice(InfoOf(options_.format), graysLost_ == 1));
        const std::size_t untried = Untried();
        if (untried > 0 && workers_.empty() && MayStart())
            progress_.Note("pdgconv-cli: no conversion process is left: " + WhyNoWorker());
        if (untried > 0)
            progress_.Note("pdgconv-cli: stopped; " + std::to_string(untried) + (untried == 1 ? " file" : " files") +
                           " not tried" +
                           (gStopSignal == 0 && stopping_ ? " (--keep-going goes on past failures)" : ""));
        if (gStopSignal != 0)
            return 128 + gStopSignal;
        return failed_ > 0 || untried > 0 ? 1 : 0;
    }

    std::string WhyNoWorker() const { return pool_.spawnError ? std::strerror(pool_.spawnError) : "unknown reason"; }

    std::size_t Untried() const { return jobs_.size() - next_ + retries_.size(); }

    bool MayStart() const { return !stopping_ && gStopSignal == 0; }

    void Fail(const Job& job, const std::string& message, std::int64_t ms = 0, bool told = true)
    {
        if (told)
            progress_.Failed(job, message);
        report_.Failed(job.source, job.output, message, ms);
        TellReportFailure();
        ++failed_;
        stopping_ = stopping_ || (!options_.keepGoing && !job.unreadableFolder);
        if (job.book >= 0)
            PageSettled(std::size_t(&job - jobs_.data()), std::nullopt);
    }

    // A book's state in the run: waiting for its first page to be given;
    // open, its file being written as its pages come in order; skipped (up
    // to date); finishing, its pages all in; or done, written or not.
    struct BookRun {
        enum class State { Waiting, Open, Skipped, Finishing, Done };
        State state = State::Waiting;
        std::unique_ptr<SaveFile> file;
        std::unique_ptr<BookWriter> writer;
        std::size_t next = 0; // the page to add next, by its number in the book
        // A page settled out of order: its scratch file, or its place in the
        // book's spool, or neither: it failed.
        struct Waiting {
            std::optional<ScratchFile> file;
            std::optional<std::pair<std::uint64_t, std::uint64_t>> spooled; // where, how long
        };
        std::map<std::size_t, Waiting> waiting;
        // Where pages wait once the run may hold no more descriptors, one
        // after another, beside the book on its disk.
        std::optional<ScratchFile> spool;
        std::uint64_t spoolEnd = 0;
        std::size_t added = 0;
        std::size_t converted = 0; // of its pages, converted by a worker
        bool written = false;
        std::vector<std::string> failedPages;
    };

    // Books open or finishing hold descriptors of their own (the file, its
    // folder, a spool); they are counted as they change state.
    void Become(BookRun& r, BookRun::State state)
    {
        const auto active = [](BookRun::State s) { return s == BookRun::State::Open || s == BookRun::State::Finishing; };
        activeBooks_ += active(state);
        activeBooks_ -= active(r.state);
        r.state = state;
    }
    static constexpr std::size_t kBookDescriptors = 3;

    // Whether the descriptors the run may hold have room for one more of
    // the pages held out of order.
    bool RoomForAPage() const { return heldPages_ + kBookDescriptors * activeBooks_ < descriptorBudget_; }

    // Whether job `i` opens a book for which there is no room yet: it is
    // held back until a book under way is done (and given at once with no
    // book under way, so that the run always goes on).
    bool HeldBack(std::size_t i) const
    {
        const Job& job = jobs_[i];
        return job.book >= 0 && job.failure.empty() && bookRuns_[std::size_t(job.book)].state == BookRun::State::Waiting &&
               activeBooks_ > 0 && heldPages_ + kBookDescriptors * (activeBooks_ + 1) > descriptorBudget_;
    }

    // The first page of book `b` is to be given: the book is skipped (up to
    // date), or its file is opened, or it cannot be.
    void StartBook(std::size_t b, const Job& first)
    {
        const Book& book = books_[b];
        BookRun& r = bookRuns_[b];
        if (options_.skipExisting &&
            BookUpToDate(std::span(jobs_).subspan(book.firstJob, book.pages), book.output, request_)) {
            Become(r, BookRun::State::Skipped);
            ++booksSkipped_;
            report_.Book(book.output, "skipped", book.pages, {}, "", -1);
            return;
        }
        if (!book.failure.empty())
            return BookFailed(b, book.failure);
        // The book of -o - is made whole beside the other temporary files, and
        // the workers' pages wait there too; then it goes to standard output.
        const bool toStandardOutput = book.output == kStandardOutput;
        const OutputFolder& folder = toStandardOutput ? StandardOutputFolder() : FolderFor(first);
        if (!folder.fd)
            return BookFailed(b, folder.failure);
        const std::string name = toStandardOutput ? NameOf(standardOutputBook_) : NameOf(book.output);
        try {
            r.file = std::make_unique<SaveFile>(
                OutputPlace{folder.fd->get(), name, toStandardOutput ? standardOutputBook_ : book.output});
            r.writer = InfoOf(options_.format).openBook(request_.options, book.title);
            Become(r, BookRun::State::Open);
        } catch (const Error& e) {
            BookFailed(b, e.what());
        }
    }

    // The folder the book of -o - is made in (TMPDIR, else /tmp), opened
    // under the book's own key, so that its pages are given it.
    const OutputFolder& StandardOutputFolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        const std::string folder = tmp && *tmp ? tmp : "/tmp";
        standardOutputBook_ = FolderPrefix(folder) + ".pdgconv-" + std::to_string(::getpid()) + "-book" +
                              std::string(InfoOf(options_.format).extension);
        OutputFolder& held = folders_[FolderOf(std::string(kStandardOutput))];
        UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.valid())
            held.fd = std::make_shared<const UniqueFd>(std::move(fd));
        else
            held.failure = "Cannot create file " + standardOutputBook_ + ": " + std::strerror(errno);
        return held;
    }

    // Page `i` of a book is settled, encoded into `page` or failed: the
    // pages that are next in order go into the book, and a book whose pages
    // are all settled is finished.
    void PageSettled(std::size_t i, std::optional<ScratchFile> page)
    {
        const std::size_t b = std::size_t(jobs_[i].book);
        const Book& book = books_[b];
        BookRun& r = bookRuns_[b];
        if (r.state != BookRun::State::Open)
            return; // its book is done with: the page is dropped
        BookRun::Waiting settled;
        try {
            // A page out of order is held as its descriptor while the run
            // may hold more, and spooled once it may not.
            if (page && i - book.firstJob != r.next && !RoomForAPage()) {
                if (!r.spool)
                    r.spool.emplace(r.file->Place().folder);
                settled.spooled = std::pair(r.spoolEnd, CopyInto(*page, *r.spool, r.spoolEnd));
                r.spoolEnd += settled.spooled->second;
            } else if (page) {
                settled.file = std::move(page);
                ++heldPages_;
            }
        } catch (const Error& e) {
            return BookFailed(b, e.what());
        }
        r.waiting.emplace(i - book.firstJob, std::move(settled));
        for (auto next = r.waiting.find(r.next); next != r.waiting.end(); next = r.waiting.find(r.next)) {
            const BookRun::Waiting encoded = std::move(next->second);
            r.waiting.erase(next);
            heldPages_ -= encoded.file.has_value();
            ++r.next;
            if (!encoded.file && !encoded.spooled) {
                r.failedPages.push_back(jobs_[book.firstJob + r.next - 1].source);
                if (!options_.keepGoing)
                    return BookNotWritten(b, "its page " + r.failedPages.back() + " failed");
                continue;
            }
            try {
                std::optional<BookPage> read =
                    encoded.file ? ReadBookPage(*encoded.file)
                                 : ReadBookPage(*r.spool, encoded.spooled->first, encoded.spooled->second);
                if (!read)
                    throw Error("the conversion process handed back a page that is not whole");
                read->part = jobs_[book.firstJob + r.next - 1].part;
                r.writer->AddPage(std::move(*read), *r.file);
                ++r.added;
            } catch (const Error& e) {
                return BookFailed(b, e.what());
            }
        }
        if (r.next < book.pages)
            return;
        if (r.added == 0)
            return BookFailed(b, "none of its pages could be converted");
        // The document is written on the finisher's thread, so that the
        // workers are given pages meanwhile; here where no thread is had.
        BookFinisher::Book finishing{b, std::move(r.writer), std::move(r.file)};
        Become(r, BookRun::State::Finishing);
        r.spool.reset();
        if (!finisher_)
            return BookFinished(BookFinisher::FinishHere(finishing));
        finisher_->Start(std::move(finishing));
    }

    // The books the finisher has written or failed, told and counted.
    void TakeFinished()
    {
        if (finisher_)
            for (const BookFinisher::Outcome& done : finisher_->TakeDone())
                BookFinished(done);
    }

    // Waits for the books being finished, as the loop waits for pages: a
    // first stop signal lets them finish, a second gives them up.
    void WaitForBooks()
    {
        while (finisher_ && finisher_->Busy()) {
            if (gStopSignals >= 2) {
                const BookFinisher::Ended ended = finisher_->GiveUp();
                for (const BookFinisher::Outcome& done : ended.done)
                    BookFinished(done);
                for (const std::size_t b : ended.givenUp)
                    BookNotWritten(b, "given up: stopped before it was finished");
                return;
            }
            TellStopping();
            std::vector<pollfd> fds{{finisher_->ReadyFd(), POLLIN, 0}};
            if (stopSignals_.Wait(fds) < 0 && errno != EINTR)
                return;
            TakeFinished();
        }
    }

    // The first stop signal is said once, whether pages or books are under way.
    void TellStopping()
    {
        if (gStopSignal == 0 || toldStopping_)
            return;
        toldStopping_ = true;
        progress_.Note("Interrupted: finishing the files under way");
    }

    void BookFinished(const BookFinisher::Outcome& f)
    {
        const std::size_t b = f.book;
        if (!f.failure.empty())
            return BookFailed(b, f.failure);
        const Book& book = books_[b];
        BookRun& r = bookRuns_[b];
        if (book.output == kStandardOutput) {
            const std::string failure = HandToStandardOutput(standardOutputBook_);
            ::unlink(standardOutputBook_.c_str());
            if (!failure.empty())
                return BookFailed(b, "Cannot write the book to standard output (-o -): " + failure);
        }
        Become(r, BookRun::State::Done);
        r.written = true;
        ++booksWritten_;
        const std::size_t without = r.failedPages.size();
        if (!options_.quiet || without > 0)
            progress_.Note(book.output + ": " + std::to_string(r.added) + (r.added == 1 ? " page" : " pages") +
                           (without == 0 ? ""
                                         : ", without the " + std::to_string(without) +
                                               (without == 1 ? " page that failed" : " pages that failed")));
        report_.Book(book.output, "written", r.added, r.failedPages, "", SizeOf(book.output));
        TellReportFailure();
    }

    // The book's file cannot be written: what it held so far goes, and
    // its pages still to come are not converted.
    void BookFailed(std::size_t b, const std::string& message)
    {
        const Book& book = books_[b];
        progress_.Note(message.find(book.output) != std::string::npos ? message
                                                                        : "Cannot write " + book.output + ": " + message);
        Unwritten(b, message);
        stopping_ = stopping_ || !options_.keepGoing;
    }

    // The book is not written, for a reason told already (a failed page).
    void BookNotWritten(std::size_t b, const std::string& why)
    {
        progress_.Note(books_[b].output + " is not written: " + why);
        Unwritten(b, why);
    }

    void Unwritten(std::size_t b, const std::string& why)
    {
        BookRun& r = bookRuns_[b];
        Become(r, BookRun::State::Done);
        for (const auto& [page, waiting] : r.waiting)
            heldPages_ -= waiting.file.has_value();
        r.writer.reset(), r.file.reset(), r.waiting.clear(), r.spool.reset();
        report_.Book(books_[b].output, "failed", r.added, r.failedPages, why, -1);
        TellReportFailure();
    }

    // Said once, when the report first cannot be written; the run goes on.
    void TellReportFailure()
    {
        if (const std::optional<std::string> failure = report_.NewFailure())
            progress_.Note("pdgconv-cli: " + *failure);
    }

    // Settles job `i` here when no worker is needed for it: it failed while
    // planning, its output is up to date (--skip-existing), or the folder it
    // goes into cannot be made or entered. Folders are made as their first
    // file is sent, so a run that fails early leaves none empty.
    bool NeedsWorker(std::size_t i)
    {
        const Job& job = jobs_[i];
        if (job.unreadableFolder) {
            unreadFolders_.push_back(i); // said once every page is done
            return false;
        }
        if (!job.failure.empty()) {
            Fail(job, job.failure);
            return false;
        }
        if (job.book >= 0) {
            BookRun& r = bookRuns_[std::size_t(job.book)];
            if (r.state == BookRun::State::Waiting)
                StartBook(std::size_t(job.book), job);
            if (r.state == BookRun::State::Open)
                return true;
            if (r.state == BookRun::State::Skipped) {
                progress_.Skipped(job);
                report_.Skipped(job.source, job.output);
                TellReportFailure();
                ++skipped_;
            } else {
                // Its book could not be written: said once, for the book.
                Fail(job, "not converted: its book " + job.output + " could not be written", 0, false);
            }
            return false;
        }
        if (options_.skipExisting && UpToDate(job, job.output, request_)) {
            progress_.Skipped(job);
            report_.Skipped(job.source, job.output);
            TellReportFailure();
            ++skipped_;
            return false;
        }
        const OutputFolder& folder = FolderFor(job);
        if (folder.fd)
            return true;
        Fail(job, folder.failure);
        return false;
    }

    // The folder of the job's output, opened (and made, below the
    // destination) the first time a job of it is given.
    const OutputFolder& FolderFor(const Job& job)
    {
        auto [held, fresh] = folders_.try_emplace(FolderOf(job.output));
        if (!fresh)
            return held->second;
        try {
            if (job.subfolder.empty()) {
                // The destination, or the source's own folder: as spelt.
                UniqueFd fd(::open(held->first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                if (!fd.valid())
                    throw Error("Cannot create file " + job.output + ": " + std::strerror(errno));
                held->second.fd = std::make_shared<const UniqueFd>(std::move(fd));
            } else {
                if (!top_.fd) {
                    UniqueFd fd(::open(top_.spelt.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                    if (!fd.valid())
                        throw Error("Cannot create the folder " + top_.spelt + ": " + std::strerror(errno));
                    top_.fd = std::make_shared<const UniqueFd>(std::move(fd));
                }
                held->second.fd =
                    std::make_shared<const UniqueFd>(MakeFoldersBelow(top_.fd->get(), top_.spelt, job.subfolder));
            }
            // What killed runs left here goes before this run writes.
            RemoveTemporariesNoRunHolds(held->second.fd->get());
        } catch (const Error& e) {
            held->second.failure = e.what();
        }
        return held->second;
    }

    // Job `i` is given or settled: after a folder's last, the folder stays
    // open only for the jobs under way.
    void Passed(std::size_t i)
    {
        if (!jobs_[i].failure.empty())
            return;
        const std::string folder = FolderOf(jobs_[i].output);
        if (const auto last = lastJobIn_.find(folder); last != lastJobIn_.end() && last->second == i)
            if (const auto held = folders_.find(folder); held != folders_.end())
                held->second.fd.reset();
    }

    // The next file for `w`: one to try again first, then the next of the
    // run past those settled here. None left: it is told so, and ends.
    void Give(Worker& w)
    {
        Given given;
        if (MayStart() && !retries_.empty()) {
            given = std::move(retries_.front());
            retries_.pop_front();
        } else {
            for (; MayStart() && next_ < jobs_.size() && !HeldBack(next_) && !NeedsWorker(next_); Passed(next_++)) {
            }
            if (MayStart() && next_ < jobs_.size() && HeldBack(next_))
                return; // idle until a book is done
            if (MayStart() && next_ < jobs_.size()) {
                given = {long(next_), folders_.at(FolderOf(jobs_[next_].output)).fd};
                Passed(next_++);
            }
        }
        if (given.job < 0) {
            if (w.sending)
                w.channel.EndSending();
            w.sending = false;
            return;
        }
        const Job& job = jobs_[std::size_t(given.job)];
        // A worker that cannot be sent to has ended: its end is seen by the
        // wait, and the job is tried again then.
        (void)w.channel.Send(Encode(Task{std::size_t(given.job), job.source, job.output, job.book >= 0}),
                             given.folder->get());
        w.current = std::move(given);
    }

    void Loop()
    {
        while (!workers_.empty()) {
            if (gStopSignals >= 2) {
                // Asked twice: the files under way are given up, each
                // recorded as such, so that the run's records add up.
                std::vector<long> underWay;
                for (const Worker& w : workers_)
                    for (const Given* given : {&w.saving, &w.current})
                        if (given->job >= 0)
                            underWay.push_back(given->job);
                EndWorkersNow();
                for (const long job : underWay)
                    Fail(jobs_[std::size_t(job)], "given up: stopped before it was finished");
                return;
            }
            if (gStopSignal != 0 && !toldStopping_) {
                TellStopping();
                for (Worker& w : workers_)
                    if (w.current.job < 0)
                        Give(w); // tells it that no more come
            }
            // Workers held idle for room for a book are given one once there is.
            for (Worker& w : workers_)
                if (w.sending && w.current.job < 0 && !(MayStart() && next_ < jobs_.size() && HeldBack(next_)))
                    Give(w);
            if (workers_.empty())
                return;
            std::vector<pollfd> fds;
            for (const Worker& w : workers_)
                fds.push_back({w.channel.fd(), POLLIN, 0});
            if (finisher_)
                fds.push_back({finisher_->ReadyFd(), POLLIN, 0});
            if (stopSignals_.Wait(fds) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (finisher_ && (fds.back().revents & POLLIN))
                TakeFinished();
            for (std::size_t k = workers_.size(); k-- > 0;)
                if (fds[k].revents & (POLLIN | POLLHUP | POLLERR))
                    TakeAnswers(k);
        }
    }

    // What worker `k` has answered; a worker that has ended, or said what
    // makes no sense, is reaped.
    void TakeAnswers(std::size_t k)
    {
        Channel::Packet packet;
        for (;;) {
            Worker& w = workers_[k];
            const Channel::Status status = w.channel.Receive(packet, false);
            if (status == Channel::Status::Nothing)
                return;
            if (status == Channel::Status::Ended)
                break;
            if (status == Channel::Status::CutShort) {
                // Its page could not be taken (this process may open no more
                // files): the page fails, and the worker, alive and waiting,
                // is ended; the rest it had is tried again.
                const std::optional<Answer> cut = DecodeAnswer(packet.bytes);
                for (Given* given : {&w.current, &w.saving})
                    if (cut && long(cut->job) == given->job) {
                        Fail(jobs_[cut->job], "its page could not be taken from the conversion process: " +
                                                  std::string(std::strerror(EMFILE)));
                        *given = {};
                    }
                EndWorker(k, "", true);
                return;
            }
            const std::optional<Answer> answer = DecodeAnswer(packet.bytes);
            // Only an answer for one of its own jobs is taken: any other is
            // a worker gone wrong, which is not asked again.
            const bool forCurrent = answer && long(answer->job) == w.current.job;
            const bool forSaving = answer && long(answer->job) == w.saving.job && answer->kind != Answer::Kind::Saving;
            // A book's page comes back as a scratch file, and only that.
            const bool bookPage = answer && answer->job < jobs_.size() && jobs_[answer->job].book >= 0;
            const bool fileAsExpected =
                packet.file.valid() == (bookPage && answer->kind == Answer::Kind::Converted);
            if (!fileAsExpected || !(forCurrent || forSaving) ||
                (answer->kind == Answer::Kind::Saving && (w.saving.job >= 0 || bookPage))) {
                ::kill(w.pid, SIGKILL);
                EndWorker(k, "the conversion process sent an answer that makes no sense", false);
                return;
            }
            const Job& job = jobs_[answer->job];
            if (answer->kind == Answer::Kind::Saving) {
                // Free for the next page while this one is written.
                w.saving = std::move(w.current);
                w.current = {};
                Give(w);
                continue;
            }
            if (answer->kind == Answer::Kind::Converted) {
                // A book's page: the bytes it brings to its book.
                struct stat encoded {};
                const std::int64_t bytes = !bookPage                                    ? SizeOf(job.output)
                                           : ::fstat(packet.file.get(), &encoded) == 0 ? std::int64_t(encoded.st_size)
                                                                                       : -1;
                progress_.Converted(job, answer->pages);
                std::string warning;
                if (answer->graysLostToPureWhite)
                    warning = std::string(kGraysLost) + GraysLostAdvice(InfoOf(options_.format), true);
                if (answer->resolutionDisregarded)
                    warning += (warning.empty() ? "" : "; ") + ResolutionDisregarded();
                report_.Converted(job.source, job.output, answer->ms, bytes, warning);
                graysLost_ += answer->graysLostToPureWhite;
                resolutionsDisregarded_ += answer->resolutionDisregarded;
                TellReportFailure();
                ++converted_;
                if (bookPage) {
                    ++bookRuns_[std::size_t(job.book)].converted;
                    PageSettled(answer->job, ScratchFile(std::move(packet.file)));
                }
            } else {
                Fail(job, answer->message, answer->ms);
            }
            if (forSaving) {
                w.saving = {};
            } else {
                w.current = {};
                Give(w);
            }
        }
        EndWorker(k, "", true);
    }

    // Reaps worker `k`, which has ended: normally once told that no more
    // jobs come, or by a crash or a kill. A page it was converting is tried
    // once more on another worker (a page that ends two fails, with why the
    // second ended), unless `retry` is false, when it fails with `message`.
    void EndWorker(std::size_t k, const std::string& message, bool retry)
    {
        Worker& w = workers_[k];
        // Killed first, so that the wait is never for a worker still alive
        // (one whose answer was cut short waits for its next task); one that
        // has ended keeps the status it ended with.
        ::kill(w.pid, SIGKILL);
        int status = 0;
        ::waitpid(w.pid, &status, 0);
        CleanUpAfter(w);
        for (Given* given : {&w.saving, &w.current}) {
            if (given->job < 0)
                continue;
            const Job& job = jobs_[std::size_t(given->job)];
            if (retry && ++ends_[given->job] < 2)
                retries_.push_back(std::move(*given));
            else
                Fail(job, retry ? EndMessage(status) : message);
        }
        workers_.erase(workers_.begin() + std::ptrdiff_t(k));
        if (MayStart() && (!retries_.empty() || next_ < jobs_.size()) && pool_.Spawn())
            Give(workers_.back());
    }

    // Kills and reaps every worker left, removing what they were writing.
    void EndWorkersNow()
    {
        pool_.EndAll([](const Worker& w) { CleanUpAfter(w); });
    }

    const Options& options_;
    const std::vector<Job>& jobs_;
    const std::vector<Book>& books_;
    std::vector<BookRun> bookRuns_; // one a book
    std::size_t booksWritten_ = 0, booksSkipped_ = 0;
    // The books whose pages are all in, finished on a thread of their own.
    std::optional<BookFinisher> finisher_;
    WorkerPool::State& pool_;
    std::vector<Worker>& workers_;
    const StopSignals stopSignals_;
    Progress progress_;
    Report& report_;
    const ConversionRequest request_;
    struct {
        std::string spelt;
        std::shared_ptr<const UniqueFd> fd; // opened when the first folder below it is made
    } top_;                                 // the destination
    const Clock::time_point start_ = Clock::now();
    std::map<std::string, OutputFolder> folders_;  // by path, as the outputs spell it
    std::map<std::string, std::size_t> lastJobIn_; // each folder's last job
    std::deque<Given> retries_;                    // jobs whose worker ended, to try once more
    std::vector<std::size_t> unreadFolders_;       // folders that could not be read, reached
    std::map<long, int> ends_;                     // workers each job has seen end
    std::size_t next_ = 0;
    std::size_t converted_ = 0, skipped_ = 0, failed_ = 0;
    std::size_t graysLost_ = 0; // gray or colour pages made black and white by pure white alone
    std::size_t resolutionsDisregarded_ = 0; // pages whose files stated a resolution no scan has
    // Books' pages held as descriptors, out of order, and how many may be
    // before the next is spooled: what the descriptor limit leaves.
    std::size_t heldPages_ = 0, activeBooks_ = 0;
    const std::size_t descriptorBudget_ = DescriptorBudget(workers_.size());
    std::string standardOutputBook_; // where the book for standard output is made (-o -)
    bool stopping_ = false; // a failure without --keep-going
    bool toldStopping_ = false;
};

} // namespace

int RunJobs(const Options& options, const Plan& plan, WorkerPool& workers, Report& report)
{
    Run run(options, plan, *workers.state_, report);
    return run.Go();
}

} // namespace pdgconv::cli
