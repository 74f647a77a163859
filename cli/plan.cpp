#include "plan.h"

#include "conversion/file_identity.h"
#include "conversion/output_folder.h"
#include "conversion/output_path.h"
#include "base/error.h"
#include "conversion/folder_scan.h"

#include <map>
#include <sys/stat.h>

namespace pdgconv::cli {
namespace {

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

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
    {
        FileIndex sources;
        for (std::size_t i = 0; i < found.size(); ++i) {
            if (found[i].failure.empty() && sources.Add(IdentityOf(found[i].source), i))
                continue;
            jobs.push_back(found[i]);
            jobSubfolders.push_back(subfolders[i]);
        }
    }

    std::vector<PlannedOutput> run;
    std::vector<const Job*> runJobs;
    for (Job& job : jobs) {
        if (!job.failure.empty())
            continue;
        job.output = OutputPathFor(job.source, job.destination, options.format);
        run.push_back({job.source, job.output});
        runJobs.push_back(&job);
    }
    if (const std::optional<Clash> clash = FirstClash(run)) {
        const Job& first = *runJobs[clash->first];
        const Job& second = *runJobs[clash->second];
        if (clash->overwritesSource)
            throw Error(OverwritesSourceMessage(second.output, first.source));
        throw Error("Both " + first.source + " and " + second.source + " would be written to " + second.output);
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
