// SPDX-License-Identifier: GPL-3.0-or-later
#include "book_finisher.h"

#include "base/unique_fd.h"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace pdgconv::cli {

struct BookFinisher::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Book> queue;     // given, not yet begun
    std::vector<Outcome> done;  // not yet taken
    std::size_t underWay = 0;   // the run's number of the book being finished, while one is
    bool working = false;
    bool ending = false;        // no more books come
    bool givenUp = false;       // none is put in its place any more
    UniqueFd ready[2];          // written once a book is done

    void Loop()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return !queue.empty() || ending || givenUp; });
            if (givenUp || queue.empty())
                return;
            Book book = std::move(queue.front());
            queue.pop_front();
            working = true;
            underWay = book.book;
            lock.unlock();
            Outcome outcome{book.book, ""};
            try {
                book.writer->Finish(*book.file);
                book.file->Flush(); // the slow part, before the run may give the book up
            } catch (const std::exception& e) {
                outcome.failure = e.what();
            }
            lock.lock();
            if (givenUp)
                return; // the book's file is discarded as the thread's objects go
            if (outcome.failure.empty()) {
                try {
                    book.file->PutInPlace();
                } catch (const std::exception& e) {
                    outcome.failure = e.what();
                }
            }
            book.writer.reset(), book.file.reset();
            working = false;
            done.push_back(std::move(outcome));
            (void)!::write(ready[1].get(), "", 1);
            changed.notify_all();
        }
    }
};

BookFinisher::BookFinisher() : shared_(std::make_shared<Shared>())
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category());
    shared_->ready[0] = UniqueFd(ends[0]), shared_->ready[1] = UniqueFd(ends[1]);
    // The thread shares the state, so that it may outlive the finisher.
    std::thread([shared = shared_] { shared->Loop(); }).detach();
}

BookFinisher::~BookFinisher()
{
    std::unique_lock lock(shared_->mutex);
    shared_->ending = true;
    shared_->changed.notify_all();
    if (givenUp_)
        return;
    // Its books are finished before it goes, as a run that ends normally has them.
    shared_->changed.wait(lock, [this] { return shared_->queue.empty() && !shared_->working; });
    // The thread then ends on its own, with nothing left that it touches here.
}

void BookFinisher::Start(Book book)
{
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->queue.push_back(std::move(book));
    }
    ++given_;
    shared_->changed.notify_all();
}

int BookFinisher::ReadyFd() const { return shared_->ready[0].get(); }

std::vector<BookFinisher::Outcome> BookFinisher::TakeDone()
{
    char drained[64];
    while (::read(shared_->ready[0].get(), drained, sizeof drained) > 0) {
    }
    std::vector<Outcome> taken;
    {
        const std::lock_guard lock(shared_->mutex);
        taken.swap(shared_->done);
    }
    taken_ += taken.size();
    return taken;
}

bool BookFinisher::Busy() const { return taken_ < given_; }

BookFinisher::Ended BookFinisher::GiveUp()
{
    Ended ended;
    std::deque<Book> notBegun; // discarded here, once the lock is let go
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->givenUp = true;
        ended.done.swap(shared_->done);
        notBegun.swap(shared_->queue);
        if (shared_->working)
            ended.givenUp.push_back(shared_->underWay);
    }
    shared_->changed.notify_all();
    for (const Book& book : notBegun)
        ended.givenUp.push_back(book.book);
    taken_ = given_;
    givenUp_ = true;
    return ended;
}

BookFinisher::Outcome BookFinisher::FinishHere(Book& book) noexcept
{
    Outcome outcome{book.book, ""};
    try {
        book.writer->Finish(*book.file);
        book.file->Commit();
    } catch (const std::exception& e) {
        outcome.failure = e.what();
    }
    book.writer.reset(), book.file.reset();
    return outcome;
}

} // namespace pdgconv::cli
