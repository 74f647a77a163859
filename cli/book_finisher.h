// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/book_writer.h"
#include "image/save_file.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace pdgconv::cli {

// Finishes books whose pages are all in (the end of the file, its flush to
// disk, its placing) on a thread of its own, in the order given, so that
// the run goes on handing out pages meanwhile and is never kept from its
// stop signals by a slow disk. A descriptor becomes readable each time a
// book is done. The thread holds only what it shares with the finisher, so
// that a run stopped at once may leave it behind, mid-flush.
class BookFinisher {
public:
    struct Book {
        std::size_t book = 0; // the run's number for it
        std::unique_ptr<BookWriter> writer;
        std::unique_ptr<SaveFile> file;
    };
    struct Outcome {
        std::size_t book = 0;
        std::string failure; // empty: written, in its place
    };

    // Fails with std::system_error where no thread or pipe can be had.
    BookFinisher();
    // Waits for the books given, unless given up.
    ~BookFinisher();
    BookFinisher(const BookFinisher&) = delete;
    BookFinisher& operator=(const BookFinisher&) = delete;

    // Never waits.
    void Start(Book book);
    // Readable while a book is done and not yet taken.
    int ReadyFd() const;
    // The books done since the last call.
    std::vector<Outcome> TakeDone();
    // Whether a book given has not been taken back done.
    bool Busy() const;
    // Stops at once: the books done are given back, and every other is
    // never put in its place (the one being flushed is left to its thread,
    // which the process may end). Gives the books given up too.
    struct Ended {
        std::vector<Outcome> done;
        std::vector<std::size_t> givenUp;
    };
    Ended GiveUp();

    // The same work on the caller's thread, where no thread is had.
    static Outcome FinishHere(Book& book) noexcept;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::size_t given_ = 0, taken_ = 0;
    bool givenUp_ = false;
};

} // namespace pdgconv::cli
