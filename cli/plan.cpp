#include "plan.h"

#include "conversion/output_path.h"
#include "image/error.h"
#include "ui/folder_scan.h"

#include <filesystem>
#include <map>
#include <set>
#include <sys/stat.h>

namespace pdgconv::cli {
namespace {

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes the folder with its parents, as the batch does.
void MakeFolder(const std::string& folder)
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(folder), ignored);
    if (!IsFolder(folder))
        throw Error("Cannot create the folder " + folder);
}

} // namespace

std::vector<Job> PlanJobs(const Options& options)
{
    const std::string destination = options.destination ? TrimBlanks(*options.destination) : std::string();
    std::vector<Job> jobs;
    for (const std::string& path : options.paths) {
        if (!IsFolder(path)) {
            jobs.push_back({path, destination, ""});
            continue;
        }
        const std::string prefix = FolderPrefix(path);
        for (const std::string& file : FindPageFiles(path)) {
            std::string target = destination;
            if (options.keepTree && !destination.empty()) {
                // The file's subfolders below the folder it was found in.
                const std::string below = file.substr(prefix.size());
                const auto slash = below.rfind('/');
                if (slash != std::string::npos)
                    target = FolderPrefix(destination) + below.substr(0, slash);
            }
            jobs.push_back({file, target, ""});
        }
    }

    std::map<std::string, const Job*> writers;
    for (Job& job : jobs) {
        job.output = OutputPathFor(job.source, job.destination, options.asJpeg);
        const auto [it, fresh] = writers.emplace(job.output, &job);
        if (!fresh)
            throw Error("Both " + it->second->source + " and " + job.source + " would be written to " + job.output);
    }

    if (!destination.empty())
        MakeFolder(destination);
    std::set<std::string> made{destination};
    for (const Job& job : jobs)
        if (!job.destination.empty() && made.insert(job.destination).second)
            MakeFolder(job.destination);
    return jobs;
}

} // namespace pdgconv::cli
