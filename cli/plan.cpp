#include "plan.h"

#include "conversion/file_identity.h"
#include "conversion/output_folder.h"
#include "conversion/output_path.h"
#include "image/error.h"
#include "ui/folder_scan.h"

#include <map>
#include <sys/stat.h>

namespace pdgconv::cli {
namespace {

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Files by identity: the first entry seen for each.
class FileIndex {
public:
    // The entry already held for the same file, or nullptr after adding this one.
    const Job* Add(const FileIdentity& file, const Job* job)
    {
        if (file.exists) {
            const auto [it, fresh] = byInode_.emplace(std::pair(file.device, file.inode), job);
            if (!fresh)
                return it->second;
        }
        const auto [it, fresh] = byPath_.emplace(file.resolved, job);
        return fresh ? nullptr : it->second;
    }
    const Job* Find(const FileIdentity& file) const
    {
        if (file.exists)
            if (const auto it = byInode_.find({file.device, file.inode}); it != byInode_.end())
                return it->second;
        const auto it = byPath_.find(file.resolved);
        return it == byPath_.end() ? nullptr : it->second;
    }

private:
    std::map<std::pair<dev_t, ino_t>, const Job*> byInode_;
    std::map<std::string, const Job*> byPath_;
};

} // namespace

std::vector<Job> PlanJobs(const Options& options)
{
    const std::string destination = options.destination ? TrimBlanks(*options.destination) : std::string();
    std::vector<Job> found;
    std::vector<std::string> subfolders; // with --keep-tree, each job's folder below the destination
    for (const std::string& path : options.paths) {
        if (!IsFolder(path)) {
            found.push_back({path, destination, "", ""});
            subfolders.emplace_back();
            continue;
        }
        const std::string prefix = FolderPrefix(path);
        const FolderScan scan = FindPageFiles(path);
        for (const std::string& file : scan.files) {
            std::string sub;
            if (options.keepTree && !destination.empty()) {
                const std::string below = file.substr(prefix.size());
                if (const auto slash = below.rfind('/'); slash != std::string::npos)
                    sub = below.substr(0, slash);
            }
            found.push_back({file, sub.empty() ? destination : FolderPrefix(destination) + sub, "", ""});
            subfolders.push_back(sub);
        }
        for (const UnreadableFolder& folder : scan.unreadable) {
            found.push_back({folder.path, "", "", folder.Message()});
            subfolders.emplace_back();
        }
    }

    // Each source once, however it is spelt.
    std::vector<Job> jobs;
    std::vector<std::string> jobSubfolders;
    std::vector<FileIdentity> sourceIds;
    {
        FileIndex sources;
        for (std::size_t i = 0; i < found.size(); ++i) {
            if (!found[i].failure.empty()) {
                jobs.push_back(found[i]);
                jobSubfolders.push_back(subfolders[i]);
                continue;
            }
            FileIdentity id = IdentityOf(found[i].source);
            if (sources.Add(id, &found[i]))
                continue;
            jobs.push_back(found[i]);
            jobSubfolders.push_back(subfolders[i]);
            sourceIds.push_back(std::move(id));
        }
    }

    FileIndex sources, outputs;
    for (std::size_t i = 0, s = 0; i < jobs.size(); ++i)
        if (jobs[i].failure.empty())
            sources.Add(sourceIds[s++], &jobs[i]);
    for (Job& job : jobs) {
        if (!job.failure.empty())
            continue;
        job.output = OutputPathFor(job.source, job.destination, options.asJpeg);
        const FileIdentity output = IdentityOf(job.output);
        if (const Job* source = sources.Find(output))
            throw Error(OverwritesSourceMessage(job.output, source->source));
        if (const Job* other = outputs.Add(output, &job))
            throw Error("Both " + other->source + " and " + job.source + " would be written to " + job.output);
    }

    if (!destination.empty()) {
        MakeDestinationFolder(destination);
        CheckFolderWritable(destination);
    }
    // A folder below the destination that cannot be made fails the files
    // that were to go into it, and only those.
    std::map<std::string, std::string> made;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const std::string& sub = jobSubfolders[i];
        if (sub.empty() || !jobs[i].failure.empty())
            continue;
        auto it = made.find(sub);
        if (it == made.end()) {
            std::string failure;
            try {
                MakeFoldersBelow(destination, sub);
            } catch (const Error& e) {
                failure = e.what();
            }
            it = made.emplace(sub, failure).first;
        }
        jobs[i].failure = it->second;
    }
    return jobs;
}

} // namespace pdgconv::cli
