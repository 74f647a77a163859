// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/options.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pdgconv::cli {

// One entry of the run: a file to convert, with the destination text its
// conversion reads (blank: beside the source), the folder below the
// destination that must be made for it (--keep-tree), and the output it
// writes; or something that failed while the run was planned (a folder that
// could not be read), which `failure` says.
struct Job {
    std::string source;
    std::string destination;
    std::string subfolder;
    std::string output;
    std::string failure;
    long book = -1; // a page of this book of the plan: `output` is the book's file
    // A folder that could not be read, or holds no page file (`source`, with
    // `failure`): it fails alone, after every page, and stops nothing.
    bool unreadableFolder = false;
    BookPart part = BookPart::Body; // a book's page: the part of the book it is in
};

// One file a book: its pages are the jobs from `firstJob`, `pages` of them,
// in order; each names the book's file as its output. `failure` says why
// it cannot be written (its name is too long), known before it is tried.
struct Book {
    std::string shown; // the folder it is made of, or the name --book gave
    std::string title; // its name as text for readers (NameText)
    std::string output;
    std::string subfolder; // as a job's: the folder below the destination made for it
    std::size_t firstJob = 0, pages = 0;
    std::string failure;
};

struct Plan {
    std::vector<Job> jobs;
    std::vector<Book> books; // none unless the run makes books
    // What the plan took once that was given more than once, to be said.
    std::vector<std::string> notes;
};

// The note for a page given again, under `again`, after `first`.
std::string GivenAgainNote(const std::string& first, const std::string& again);

// The files of the paths and of the list (--files-from) in order, a folder's
// PDG files as "Add folder" finds them, each source and output once however
// they are spelt; of those, the ones of this shard (--shard). Makes the
// destination folder; the folders below it are the run's to make. Fails with
// the project error before anything is converted when the list cannot be
// read, when the destination cannot be made or written, when a file lies
// outside --base, when two sources of the whole run would write the same
// output, when an output is one of its sources or the list, or when the
// report (--report) is any file the run reads or writes.
Plan PlanJobs(const Options& options);

// The same for a run of books (--book, or a format of books only): each
// folder found that holds page files directly is a book of its page files
// in natural order, named after the folder, its file in the destination
// (below it, with --keep-tree, as the folder lies below its PATH) or beside
// the folder; with --book=NAME, every page given is one book of that name in
// the order given, its file in the destination or the current folder. A
// shard holds whole books, by the book's path below its PATH or its name.
// Fails as PlanJobs does, and when two books would write one file, when a
// book's file is one of the run's pages, or when a page file is named on
// its own without --book=NAME.
Plan PlanBooks(const Options& options);

// The shard, from 1 to `shards`, of a file whose key is `key`: the same on
// every machine and in every run.
int ShardOf(std::string_view key, int shards);

} // namespace pdgconv::cli
