#include "plan.h"

#include "conversion/file_identity.h"
#include "conversion/output_folder.h"
#include "conversion/output_path.h"
#include "base/error.h"
#include "conversion/folder_scan.h"

#include <map>

namespace pdgconv::cli {

std::vector<Job> PlanJobs(const Options& options)
{
    const std::string destination = options.destination ? TrimBlanks(*options.destination) : std::string();
    // Each entry with its folder below the destination (--keep-tree).
    struct Planned {
        Job job;
        std::string subfolder;
    };
    std::vector<Planned> found;
    for (const std::string& path : options.paths) {
        if (!IsFolder(path)) {
            found.push_back({{path, destination, "", ""}, ""});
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
            found.push_back({{file, sub.empty() ? destination : FolderPrefix(destination) + sub, "", ""}, sub});
        }
        for (const UnreadableFolder& folder : scan.unreadable)
            found.push_back({{folder.path, "", "", folder.Message()}, ""});
    }

    // Each source once, however it is spelt.
    IdentityResolver identities;
    std::vector<Planned> planned;
    {
        FileIndex sources;
        for (std::size_t i = 0; i < found.size(); ++i)
            if (!found[i].job.failure.empty() || !sources.Add(identities.Of(found[i].job.source), i))
                planned.push_back(std::move(found[i]));
    }

    std::vector<PlannedOutput> run;
    std::vector<const Job*> runJobs;
    for (Planned& p : planned) {
        if (!p.job.failure.empty())
            continue;
        p.job.output = OutputPathFor(p.job.source, p.job.destination, options.format);
        run.push_back({p.job.source, p.job.output});
        runJobs.push_back(&p.job);
    }
    if (const std::optional<Clash> clash = FirstClash(run, identities)) {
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
    std::map<std::string, std::string> made; // subfolder -> its failure, if any
    std::vector<Job> jobs;
    for (Planned& p : planned) {
        if (!p.subfolder.empty() && p.job.failure.empty()) {
            auto it = made.find(p.subfolder);
            if (it == made.end()) {
                std::string failure;
                try {
                    MakeFoldersBelow(destination, p.subfolder);
                } catch (const Error& e) {
                    failure = e.what();
                }
                it = made.emplace(p.subfolder, failure).first;
            }
            p.job.failure = it->second;
        }
        jobs.push_back(std::move(p.job));
    }
    return jobs;
}

} // namespace pdgconv::cli
