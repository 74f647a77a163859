// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch.h"

#include "conversion/file_identity.h"
#include "conversion/output_folder.h"
#include "conversion/output_path.h"
#include "conversion/page_saver.h"
#include "image/save_file.h"
#include "base/error.h"

#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace pdgconv {
namespace {

constexpr std::array kLockOrder = {
    LockableControl::OutputFormatChoice,    LockableControl::BitFormatChoice, LockableControl::ConvertAll,
    LockableControl::AddFiles,             LockableControl::RemoveSelected,    LockableControl::RemoveAll,
    LockableControl::ConvertSelected, LockableControl::PickDestination,
    LockableControl::QualityScale,         LockableControl::Destination,  LockableControl::QualityNumber,
    LockableControl::Threshold,
};

constexpr std::array kUnlockOrder = {
    LockableControl::OutputFormatChoice,    LockableControl::BitFormatChoice, LockableControl::ConvertAll,
    LockableControl::RemoveAll,       LockableControl::AddFiles,       LockableControl::RemoveSelected,
    LockableControl::ConvertSelected, LockableControl::PickDestination,
    LockableControl::QualityScale,         LockableControl::QualityNumber,      LockableControl::Threshold,
    LockableControl::Destination,
};

} // namespace

Batch::Batch(FileList& list, BatchWindow& window, FileConverter convert)
    : list_(list), window_(window), convert_(std::move(convert))
{
}

void Batch::FormCreate() { bmpDepth_ = PixelDepth::DepthMonochrome; }

void Batch::ConvertAll()
{
    for (int i = list_.Count() - 1; i >= 0; --i)
        list_.SetSelected(i, true);
    ConvertSelected();
}

void Batch::ExitOrStop()
{
    if (running_)
        stopRequested_ = true;
    else
        window_.Close();
}

bool Batch::MayClose()
{
    if (!running_)
        return true;
    stopRequested_ = true;
    closeWhenDone_ = true;
    return false;
}

void Batch::ConvertSelected()
{
    if (running_)
        return; // the locked buttons cannot start a second one; nor may anything else
    bool anySelected = false;
    for (int i = 0; i < list_.Count() && !anySelected; ++i)
        anySelected = list_.IsSelected(i);
    if (!anySelected)
        return;

    const std::string destination = TrimBlanks(window_.DestinationText());
    if (!destination.empty()) {
        try {
            MakeDestinationFolder(destination);
        } catch (const Error& e) {
            window_.ShowPlainMessage(e.what());
            return;
        }
    }

    // Nothing is written when two pages would end in one file, or a page
    // in its own: the user learns of it before the first page, not after
    // the last.
    const OutputFormat format = window_.ChosenFormat();
    CheckForClashes(destination, format);

    // Running from the first control disabled to the last enabled again, so
    // that the window's enabling rule leaves them alone meanwhile.
    running_ = true;
    for (LockableControl control : kLockOrder)
        window_.SetControlEnabled(control, false);
    window_.SetBusyCursor(true);
    stopRequested_ = false;
    window_.OfferStop(true);
    if (InfoOf(format).offersDepth)
        if (const std::optional<PixelDepth> depth = window_.ChosenBmpDepth())
            bmpDepth_ = *depth;

    struct Unlock {
        Batch& batch;
        ~Unlock()
        {
            batch.window_.OfferStop(false);
            batch.window_.SetBusyCursor(false);
            batch.window_.ClearProgress();
            for (LockableControl control : kUnlockOrder)
                batch.window_.SetControlEnabled(control, true);
            batch.running_ = false;
        }
    };
    {
        const Unlock unlock{*this};
        Walk(destination, format);
    }
    if (closeWhenDone_) {
        closeWhenDone_ = false;
        window_.Close();
    }
}

void Batch::CheckForClashes(const std::string& destination, OutputFormat format) const
{
    std::vector<PlannedOutput> run;
    for (int i = 0; i < list_.Count(); ++i)
        if (list_.IsSelected(i))
            run.push_back({list_.Path(i), OutputPathFor(list_.Path(i), destination, format)});
    const std::optional<Clash> clash = FirstClash(run);
    if (!clash)
        return;
    const PlannedOutput& first = run[clash->first];
    const PlannedOutput& second = run[clash->second];
    if (clash->overwritesSource)
        throw Error(OverwritesSourceMessage(second.output, first.source));
    throw Error(first.source + " and " + second.source + " would both be written to " + second.output);
}

void Batch::CheckSelectedMeanwhile(int item, const std::vector<int>& written, const std::string& destination,
                                   OutputFormat format) const
{
    IdentityResolver identities;
    const std::string source = list_.Path(item);
    const std::string output = OutputPathFor(source, destination, format);
    const FileIdentity sourceIdentity = identities.Of(source);
    const FileIdentity outputIdentity = identities.Of(output);
    for (int i = 0; i < list_.Count(); ++i)
        if (SameFile(identities.Of(list_.Path(i)), outputIdentity))
            throw Error(OverwritesSourceMessage(output, list_.Path(i)));
    // The outputs written so far, and those of the items still to come.
    std::vector<int> others = written;
    for (int i = 0; i < item; ++i)
        if (list_.IsSelected(i))
            others.push_back(i);
    for (const int other : others) {
        const std::string otherSource = list_.Path(other);
        if (SameFile(identities.Of(otherSource), sourceIdentity))
            continue; // one page listed twice writes its output twice
        if (SameFile(identities.Of(OutputPathFor(otherSource, destination, format)), outputIdentity))
            throw Error(otherSource + " and " + source + " would both be written to " + output);
    }
}

void Batch::Walk(const std::string& destination, OutputFormat format)
{
    const int count = list_.Count();
    int selected = 0, tried = 0;
    std::vector<bool> checkedAtStart(std::size_t(count), false);
    for (int i = 0; i < count; ++i) {
        checkedAtStart[std::size_t(i)] = list_.IsSelected(i);
        selected += list_.IsSelected(i) ? 1 : 0;
    }
    std::vector<int> written; // and being written
    std::set<std::string> cleaned; // folders written into, freed of what killed runs left

    // The item whose file is being written while the next page is converted.
    std::optional<int> writing;
    std::exception_ptr writeFailure;
    PageSaver writer; // after what it reports into: its last file is finished first
    // Waits until that file is whole, and gives its item; its failure goes on from here.
    const auto finishWriting = [&]() -> std::optional<int> {
        writer.WaitUntilIdle();
        const std::optional<int> item = std::exchange(writing, std::nullopt);
        if (writeFailure)
            std::rethrow_exception(std::exchange(writeFailure, nullptr));
        return item;
    };
    const auto deselectWritten = [&] {
        if (const std::optional<int> item = finishWriting(); item && *item < list_.Count())
            list_.SetSelected(*item, false);
    };

    for (int i = count - 1; i >= 0; --i) {
        // Read when reached: selection changes made meanwhile count.
        if (i >= list_.Count() || !list_.IsSelected(i))
            continue;
        if (!checkedAtStart[std::size_t(i)]) {
            // Selected while the batch ran: checked as the start checks, and
            // against what this batch has written, before anything is written.
            try {
                CheckSelectedMeanwhile(i, written, destination, format);
            } catch (const Error&) {
                deselectWritten();
                throw;
            }
        }
        ++tried;
        window_.ShowProgress(tried, std::max(selected, tried));
        if (const std::string folder = std::filesystem::path(OutputPathFor(list_.Path(i), destination, format)).parent_path();
            cleaned.insert(folder).second)
            RemoveTemporariesNoRunHolds(folder.empty() ? std::string(".") : folder);
        FileWrite write;
        try {
            write = convert_(list_.Path(i), format, bmpDepth_);
        } catch (const Error& e) {
            deselectWritten(); // the file before is the first to fail, if it does
            if (!e.IsStop())
                throw;
            return; // a stop ended a wait: this file is not written and stays selected
        }
        // A file before that cannot be written ends the batch there; this
        // page is not written, and stays selected.
        deselectWritten();
        writing = i;
        written.push_back(i);
        if (write)
            writer.Start([&writeFailure, write = std::move(write)] {
                try {
                    write();
                } catch (...) {
                    writeFailure = std::current_exception();
                }
            });
        window_.ProcessPendingEvents();
        if (stopRequested_) {
            finishWriting(); // written, and left selected as the file the stop came on
            return;
        }
    }
    deselectWritten();
}

} // namespace pdgconv
