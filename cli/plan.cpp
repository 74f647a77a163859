#include "plan.h"

#include "base/error.h"
#include "cli/path_list.h"
#include "conversion/file_identity.h"
#include "conversion/folder_scan.h"
#include "conversion/output_folder.h"
#include "conversion/output_path.h"

#include <filesystem>

namespace pdgconv::cli {
namespace {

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

std::vector<Job> PlanJobs(const Options& options)
{
    const std::string destination = options.destination ? TrimBlanks(*options.destination) : std::string();
    const bool keepTree = options.keepTree && !destination.empty();
    const Tree tree(options.base);
    std::vector<std::string> paths = options.paths;
    if (options.filesFrom) {
        std::vector<std::string> listed = ReadPathList(*options.filesFrom, options.nullSeparated);
        paths.insert(paths.end(), std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end()));
    }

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
            found.push_back({{folder.path, "", "", "", folder.Message()}, ShardOf(folder.path, shards)});
        std::string().swap(path); // scanned: its spelling is no longer needed
    }
    std::vector<std::string>().swap(paths);

    // Each source once, however it is spelt.
    IdentityResolver identities;
    std::vector<Planned> planned;
    {
        FileIndex sources;
        for (std::size_t i = 0; i < found.size(); ++i)
            if (!found[i].job.failure.empty() || !sources.Add(identities.Of(found[i].job.source), i))
                planned.push_back(std::move(found[i]));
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
    }

    if (!destination.empty()) {
        MakeDestinationFolder(destination);
        CheckFolderWritable(destination);
    }
    const int mine = options.shard ? options.shard->k : 1;
    std::vector<Job> jobs;
    for (Planned& p : planned)
        if (p.shard == mine) {
            if (p.job.failure.empty())
                p.job.output = OutputPathFor(p.job.source, p.job.destination, options.format);
            jobs.push_back(std::move(p.job));
        }
    return jobs;
}

} // namespace pdgconv::cli
