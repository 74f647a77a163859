// SPDX-License-Identifier: GPL-3.0-or-later
#include "plan.h"

#include "base/error.h"
#include "cli/path_list.h"
#include "conversion/file_identity.h"
#include "conversion/folder_scan.h"
#include "conversion/name_text.h"
#include "conversion/natural_order.h"
#include "conversion/reading_order.h"
#include "conversion/output_folder.h"
#include "conversion/output_path.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <cstdlib>
#include <unistd.h>

namespace pdgconv::cli {
namespace {

// A folder PATH that holds no page file: a failure of the run, not a run
// that converts nothing.
std::string NothingIn(const std::string& path) { return "pdgconv-cli: no page files in " + path; }

// Where the files of one PATH lie relative to: a folder PATH's own folder,
// or --base for every file; relative paths give the kept tree and the
// shard keys.
class Tree {
public:
    explicit Tree(const std::optional<std::string>& base)
    {
        if (base)
            base_ = std::filesystem::path(AbsoluteSpelling(*base));
    }

    // The file's path below the tree's top; `top` is the folder PATH it was
    // found in, blank for a file named on its own.
    std::string Below(const std::string& file, const std::string& top) const
    {
        if (base_) {
            const std::filesystem::path spelt(AbsoluteSpelling(file));
            auto step = spelt.begin();
            for (const std::filesystem::path& b : *base_) {
                if (step == spelt.end() || *step != b)
                    throw Error(file + " is not below the --base folder " + base_->string());
                ++step;
            }
            std::filesystem::path below;
            for (; step != spelt.end(); ++step)
                below /= *step;
            return below.string();
        }
        return top.empty() ? file : file.substr(FolderPrefix(top).size());
    }

    // The kept tree's folder of a file below the top.
    static std::string FolderOf(const std::string& below)
    {
        const auto slash = below.rfind('/');
        return slash == std::string::npos ? "" : below.substr(0, slash);
    }

    bool HasBase() const { return base_.has_value(); }

private:
    std::optional<std::filesystem::path> base_;
};

// The paths given, then those of the list (--files-from).
std::vector<std::string> PathsOf(const Options& options)
{
    std::vector<std::string> paths = options.paths;
    if (options.filesFrom) {
        std::vector<std::string> listed = ReadPathList(*options.filesFrom, options.nullSeparated);
        paths.insert(paths.end(), std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end()));
    }
    return paths;
}

// The files the run reads or writes besides its pages, by identity: the
// report is none of the files the run reads or writes, and no output is the
// list, so that neither is lost before it is used.
void CheckRunFiles(const Options& options, std::size_t entries, const EntryPath& sourceOf, const EntryPath& outputOf,
                   IdentityResolver& identities)
{
    const bool listFile = options.filesFrom && *options.filesFrom != "-";
    if (!options.report && !listFile)
        return;
    const std::optional<FileIdentity> report =
        options.report ? std::optional(identities.Of(*options.report)) : std::nullopt;
    const std::optional<FileIdentity> list = listFile ? std::optional(identities.Of(*options.filesFrom)) : std::nullopt;
    const auto reportIs = [&](const std::string& what) {
        return Error("Cannot write the report " + *options.report + ": it is " + what);
    };
    if (report && list && SameFile(*report, *list))
        throw reportIs("the list " + *options.filesFrom);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::string source = sourceOf(i);
        if (report && SameFile(*report, identities.Of(source)))
            throw reportIs("the page file " + source);
        const std::string output = outputOf(i);
        const FileIdentity written = identities.Of(output);
        if (report && SameFile(*report, written))
            throw reportIs("the output " + output + " of " + source);
        if (list && SameFile(*list, written))
            throw Error("Cannot write " + output + ": it is the list " + *options.filesFrom);
    }
}

// The longest file name each folder takes, from the nearest folder of its
// path that exists (a folder still to be made lies on its parent's disk).
class NameLimits {
public:
    std::size_t Of(const std::string& folder)
    {
        auto [held, fresh] = limits_.try_emplace(folder, std::size_t(NAME_MAX));
        if (fresh) {
            std::filesystem::path at(folder.empty() ? "." : folder);
            for (int steps = 0; steps < 64; ++steps, at = at.parent_path()) {
                errno = 0;
                const long limit = ::pathconf(at.empty() ? "." : at.c_str(), _PC_NAME_MAX);
                if (limit > 0) {
                    held->second = std::size_t(limit);
                    break;
                }
                if (errno != ENOENT || at.empty() || at == at.parent_path())
                    break;
            }
        }
        return held->second;
    }

private:
    std::map<std::string, std::size_t> limits_;
};

} // namespace

int ShardOf(std::string_view key, int shards)
{
    // FNV-1a, 64 bits: fixed by its definition, unlike std::hash.
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : key) {
        hash ^= std::uint8_t(c);
        hash *= 1099511628211ull;
    }
    return int(hash % std::uint64_t(shards)) + 1;
}

std::string GivenAgainNote(const std::string& first, const std::string& again)
{
    return "pdgconv-cli: " + again + " is " + first + " again: it is taken once, where it came first";
}

namespace {

// Each note once, in the order first given: a file given again in the
// same spelling is said once however often.
std::vector<std::string> Once(std::vector<std::string> notes)
{
    std::set<std::string> said;
    std::erase_if(notes, [&](const std::string& note) { return !said.insert(note).second; });
    return notes;
}

} // namespace

Plan PlanJobs(const Options& options)
{
    // A path on the command line is taken byte for byte: "out " is not "out".
    const std::string destination = options.destination.value_or("");
    const bool keepTree = options.keepTree && !destination.empty();
    const Tree tree(options.base);
    std::vector<std::string> paths = PathsOf(options);

    // Each entry with its shard.
    struct Planned {
        Job job;
        int shard = 1;
    };
    const int shards = options.shard ? options.shard->n : 1;
    std::vector<Planned> found;
    const auto add = [&](const std::string& file, const std::string& top) {
        const std::string below = tree.Below(file, top);
        const std::string sub = keepTree && (tree.HasBase() || !top.empty()) ? Tree::FolderOf(below) : "";
        found.push_back({{file, sub.empty() ? destination : FolderPrefix(destination) + sub, sub, "", ""},
                         ShardOf(below, shards)});
    };
    for (std::string& path : paths) {
        if (!IsFolder(path)) {
            add(path, "");
            continue;
        }
        const FolderScan scan = FindPageFiles(path);
        for (const std::string& file : scan.files)
            add(file, path);
        for (const UnreadableFolder& folder : scan.unreadable)
            found.push_back({{folder.path, "", "", "", folder.Message(), -1, true}, ShardOf(folder.path, shards)});
        if (scan.files.empty() && scan.unreadable.empty())
            found.push_back({{path, "", "", "", NothingIn(path), -1, true}, ShardOf(path, shards)});
        std::string().swap(path); // scanned: its spelling is no longer needed
    }
    std::vector<std::string>().swap(paths);

    // Each conversion once, however it is spelt: one file reached by two
    // paths that would write one output is converted once, but two names of
    // one file (hard links) are two pages, each with its output.
    IdentityResolver identities;
    std::vector<Planned> planned;
    std::vector<std::string> notes;
    {
        const auto outputOf = [&](const Job& job) {
            return identities.Of(OutputPathFor(job.source, job.destination, options.format));
        };
        FileIndex sources;
        // For a source listed more than once: the outputs of its conversions.
        std::map<std::size_t, std::vector<FileIdentity>> outputsOf;
        for (std::size_t i = 0; i < found.size(); ++i) {
            Job& job = found[i].job;
            const std::optional<std::size_t> first =
                job.failure.empty() ? sources.Add(identities.Of(job.source), planned.size()) : std::nullopt;
            if (first) {
                std::vector<FileIdentity>& outputs = outputsOf[*first];
                if (outputs.empty())
                    outputs.push_back(outputOf(planned[*first].job));
                const FileIdentity output = outputOf(job);
                if (std::any_of(outputs.begin(), outputs.end(), [&](const FileIdentity& o) { return SameFile(o, output); })) {
                    notes.push_back(GivenAgainNote(planned[*first].job.source, job.source));
                    continue;
                }
                outputs.push_back(output);
            }
            planned.push_back(std::move(found[i]));
        }
        std::vector<Planned>().swap(found);
    }

    // The clash check sees the whole run, every shard's files; the outputs
    // are worked out as it goes, and kept for this shard's files alone.
    {
        std::vector<const Job*> run;
        for (const Planned& p : planned)
            if (p.job.failure.empty())
                run.push_back(&p.job);
        const auto outputOf = [&](std::size_t i) {
            return OutputPathFor(run[i]->source, run[i]->destination, options.format);
        };
        if (const std::optional<Clash> clash = FirstClash(
                run.size(), [&](std::size_t i) { return run[i]->source; }, outputOf, identities)) {
            const Job& first = *run[clash->first];
            const Job& second = *run[clash->second];
            if (clash->overwritesSource)
                throw Error(OverwritesSourceMessage(outputOf(clash->second), first.source));
            throw Error("Both " + first.source + " and " + second.source + " would be written to " +
                        outputOf(clash->second));
        }
        CheckRunFiles(options, run.size(), [&](std::size_t i) { return run[i]->source; }, outputOf, identities);
    }

    if (!destination.empty()) {
        MakeDestinationFolder(destination);
        CheckFolderWritable(destination);
    }
    const int mine = options.shard ? options.shard->k : 1;
    NameLimits limits;
    std::vector<Job> jobs;
    for (Planned& p : planned)
        if (p.shard == mine) {
            if (p.job.failure.empty()) {
                p.job.output = OutputPathFor(p.job.source, p.job.destination, options.format);
                // Known now, not once the page has been decoded and encoded.
                const auto slash = p.job.output.rfind('/');
                const std::size_t nameLength = p.job.output.size() - (slash == std::string::npos ? 0 : slash + 1);
                if (nameLength > limits.Of(slash == std::string::npos ? "." : p.job.output.substr(0, slash + 1)))
                    p.job.failure = "Cannot create file " + p.job.output + ": " + std::strerror(ENAMETOOLONG);
            }
            jobs.push_back(std::move(p.job));
        }
    std::stable_partition(jobs.begin(), jobs.end(), [](const Job& job) { return !job.unreadableFolder; });
    return {std::move(jobs), {}, Once(std::move(notes))};
}

namespace {

// A book folder's name, and the folder it lies in as its spelling has it
// ("" for the current one, else ending in "/"); "." and ".." are named by
// the folders they are.
struct BookFolder {
    std::string parent, name;
};

BookFolder BookFolderOf(std::string folder)
{
    const auto split = [](std::string f) {
        while (f.size() > 1 && f.back() == '/')
            f.pop_back();
        const auto slash = f.rfind('/');
        return slash == std::string::npos ? BookFolder{"", f} : BookFolder{f.substr(0, slash + 1), f.substr(slash + 1)};
    };
    BookFolder book = split(folder);
    if (book.name.empty() || book.name == "." || book.name == "..") {
        std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr), &std::free);
        if (real)
            book = split(real.get());
    }
    if (book.name.empty() || book.name == "." || book.name == ".." || book.name == "/")
        throw Error("The folder " + folder + " has no name to give its book; name it with --book=NAME");
    return book;
}

} // namespace

Plan PlanBooks(const Options& options)
{
    const std::string destination = options.destination.value_or("");
    const bool keepTree = options.keepTree && !destination.empty();
    const Tree tree(options.base);
    const std::string extension(InfoOf(options.format).extension);
    std::vector<std::string> paths = PathsOf(options);

    struct Found {
        Book book;
        std::vector<std::string> pages;
        int shard = 1;
    };
    const int shards = options.shard ? options.shard->n : 1;
    std::vector<Found> found;
    std::vector<Job> failures; // folders that could not be read, each with its shard
    std::vector<int> failureShards;
    IdentityResolver identities;
    FileIndex folders; // each book folder once, however it is spelt
    if (options.bookName) {
        const Book named{*options.bookName, NameText(*options.bookName),
                         (destination.empty() ? "" : FolderPrefix(destination)) + *options.bookName + extension,
                         "", 0, 0, ""};
        found.push_back({named, {}, ShardOf(*options.bookName, shards)});
    }
    for (std::string& path : paths) {
        if (!IsFolder(path)) {
            if (!options.bookName)
                throw Error(path + " is not a folder: pages named one by one make a book with --book=NAME");
            found.front().pages.push_back(path);
            continue;
        }
        FolderScan scan = FindPageFiles(path);
        // A folder's own page files come together in the scan: each run of
        // them is its book, put in natural order.
        for (std::size_t from = 0; from < scan.files.size();) {
            const std::string prefix = scan.files[from].substr(0, scan.files[from].rfind('/') + 1);
            std::size_t to = from;
            while (to < scan.files.size() && scan.files[to].size() > prefix.size() &&
                   scan.files[to].compare(0, prefix.size(), prefix) == 0 &&
                   scan.files[to].find('/', prefix.size()) == std::string::npos)
                ++to;
            std::vector<std::string> pages(std::make_move_iterator(scan.files.begin() + std::ptrdiff_t(from)),
                                           std::make_move_iterator(scan.files.begin() + std::ptrdiff_t(to)));
            from = to;
            if (options.naturalOrder) {
                std::stable_sort(pages.begin(), pages.end(), [&](const std::string& a, const std::string& b) {
                    return NaturallyBefore(std::string_view(a).substr(prefix.size()),
                                           std::string_view(b).substr(prefix.size()));
                });
            } else {
                std::vector<std::string_view> names;
                for (const std::string& page : pages)
                    names.push_back(std::string_view(page).substr(prefix.size()));
                const ReadingOrder reading = ReadingOrderOf(names);
                std::vector<std::string> read;
                for (const std::size_t i : reading.order)
                    read.push_back(std::move(pages[i]));
                pages.swap(read);
            }
            if (options.bookName) {
                found.front().pages.insert(found.front().pages.end(), pages.begin(), pages.end());
                continue;
            }
            const std::string folder = prefix.size() > 1 ? prefix.substr(0, prefix.size() - 1) : prefix;
            if (folders.Add(identities.Of(folder), found.size()))
                continue; // the same folder reached again
            const BookFolder named = BookFolderOf(folder);
            // The book's path below its PATH (or --base): the tree it keeps
            // and its shard's key.
            const std::string below = tree.HasBase()                                ? tree.Below(folder, path)
                                      : FolderPrefix(path).size() >= prefix.size() ? std::string()
                                                                                   : tree.Below(folder, path);
            // Its title for readers: a GBK folder name is read as such.
            Book book{folder, NameText(named.name), "", "", 0, 0, ""};
            if (keepTree && !below.empty())
                book.subfolder = Tree::FolderOf(below);
            book.output = destination.empty() ? named.parent + named.name + extension
                          : book.subfolder.empty()
                              ? FolderPrefix(destination) + named.name + extension
                              : FolderPrefix(destination) + book.subfolder + "/" + named.name + extension;
            found.push_back({std::move(book), std::move(pages), ShardOf(below.empty() ? named.name : below, shards)});
        }
        for (const UnreadableFolder& folder : scan.unreadable) {
            failures.push_back({folder.path, "", "", "", folder.Message(), -1, true});
            failureShards.push_back(ShardOf(folder.path, shards));
        }
        if (scan.files.empty() && scan.unreadable.empty()) {
            failures.push_back({path, "", "", "", NothingIn(path), -1, true});
            failureShards.push_back(ShardOf(path, shards));
        }
        std::string().swap(path);
    }
    std::vector<std::string>().swap(paths);

    // One book named by --output, or none: the run says so before anything is written.
    if (options.output) {
        std::size_t books = 0;
        for (const Found& f : found)
            books += f.pages.empty() ? 0 : 1;
        if (books != 1)
            throw Error("--output names one book's file, and the run makes " + std::to_string(books) + " books");
        for (Found& f : found)
            if (!f.pages.empty())
                f.book.output = *options.output, f.book.subfolder.clear();
    }
    if (options.title)
        for (Found& f : found)
            f.book.title = NameText(*options.title);

    // No two books write one file, no book is one of the run's pages, and
    // the report and the list are none of them: every shard's books.
    {
        FileIndex outputs;
        std::vector<std::pair<std::size_t, std::size_t>> pageOf; // (book, page) of each entry
        for (std::size_t b = 0; b < found.size(); ++b) {
            if (const auto first = outputs.Add(identities.Of(found[b].book.output), b))
                throw Error("Both " + found[*first].book.shown + " and " + found[b].book.shown + " would be written to " +
                            found[b].book.output);
            for (std::size_t p = 0; p < found[b].pages.size(); ++p)
                pageOf.emplace_back(b, p);
        }
        for (const auto& [b, p] : pageOf)
            if (const auto book = outputs.Find(identities.Of(found[b].pages[p])))
                throw Error(OverwritesSourceMessage(found[*book].book.output, found[b].pages[p]));
        CheckRunFiles(
            options, pageOf.size(), [&](std::size_t i) { return found[pageOf[i].first].pages[pageOf[i].second]; },
            [&](std::size_t i) { return found[pageOf[i].first].book.output; }, identities);
    }

    if (!destination.empty()) {
        MakeDestinationFolder(destination);
        CheckFolderWritable(destination);
    }
    const int mine = options.shard ? options.shard->k : 1;
    NameLimits limits;
    Plan plan;
    // A book takes a page once, however often or however it is given: where
    // it comes first.
    for (Found& f : found) {
        if (f.shard != mine)
            continue;
        FileIndex inBook;
        std::vector<std::string> once;
        for (std::size_t p = 0; p < f.pages.size(); ++p) {
            if (const auto first = inBook.Add(identities.Of(f.pages[p]), once.size())) {
                plan.notes.push_back(GivenAgainNote(once[*first], f.pages[p]));
                continue;
            }
            once.push_back(std::move(f.pages[p]));
        }
        f.pages.swap(once);
    }
    for (Found& f : found) {
        if (f.shard != mine || f.pages.empty())
            continue;
        Book& book = f.book;
        const auto slash = book.output.rfind('/');
        const std::size_t nameLength = book.output.size() - (slash == std::string::npos ? 0 : slash + 1);
        if (nameLength > limits.Of(slash == std::string::npos ? "." : book.output.substr(0, slash + 1)))
            book.failure = "Cannot create file " + book.output + ": " + std::strerror(ENAMETOOLONG);
        book.firstJob = plan.jobs.size();
        book.pages = f.pages.size();
        // Each page's part, by its name among the book's, in whatever order the pages go.
        const std::vector<BookPart> parts = PartsOf(f.pages);
        for (std::size_t p = 0; p < f.pages.size(); ++p) {
            Job job{std::move(f.pages[p]), destination, book.subfolder, book.output, "", long(plan.books.size())};
            job.part = parts[p];
            plan.jobs.push_back(std::move(job));
        }
        plan.books.push_back(std::move(book));
    }
    for (std::size_t i = 0; i < failures.size(); ++i)
        if (failureShards[i] == mine)
            plan.jobs.push_back(std::move(failures[i]));
    plan.notes = Once(std::move(plan.notes));
    return plan;
}

} // namespace pdgconv::cli
