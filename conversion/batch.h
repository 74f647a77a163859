// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/output_format.h"
#include "image/pixel_depth.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pdgconv {

// The file list as the batch reads it: items by index, each with its path
// (bytes) and its selection.
class FileList {
public:
    virtual ~FileList() = default;
    virtual int Count() const = 0;
    virtual std::string Path(int index) const = 0;
    virtual bool IsSelected(int index) const = 0;
    virtual void SetSelected(int index, bool selected) = 0;
};

// What a batch locks while it runs: each thing the user could change or
// start, in the window's own controls (ui/ knows which control each is).
enum class LockableControl {
    OutputFormatChoice,
    BitFormatChoice,
    ConvertAll,
    AddFiles,
    RemoveSelected,
    RemoveAll,
    ConvertSelected,
    PickDestination,
    QualityScale,
    Destination,
    QualityNumber,
    Threshold,
};

// What the batch does to the main window and reads from it.
class BatchWindow {
public:
    virtual ~BatchWindow() = default;
    virtual OutputFormat ChosenFormat() const = 0;
    // The BMP depth chosen; none when no bit format is chosen.
    virtual std::optional<PixelDepth> ChosenBmpDepth() const = 0;
    virtual std::string DestinationText() const = 0;
    virtual void SetControlEnabled(LockableControl control, bool enabled) = 0;
    // The Exit button offers Stop while a batch runs, and Exit again after.
    virtual void OfferStop(bool batchRuns) = 0;
    virtual void SetBusyCursor(bool busy) = 0;
    virtual void ShowPlainMessage(const std::string& text) = 0;
    // How far a batch has come: the file under way, of those selected when
    // it began; and back to the plain window once it has ended.
    virtual void ShowProgress(int file, int files) = 0;
    virtual void ClearProgress() = 0;
    virtual void ProcessPendingEvents() = 0;
    virtual void Close() = 0;
};

// The writing of one file whose page is in hand; fails with the project
// error. Empty when the file is already written.
using FileWrite = std::function<void()>;

// Converts one file up to its writing, which it returns; fails with the
// project error.
using FileConverter = std::function<FileWrite(const std::string& path, OutputFormat format, PixelDepth bmpDepth)>;

// The batch of the main window: converts the selected files from the last
// to the first, deselecting each once written, with a stop between files.
// A file is written on a thread of its own while the next page is
// converted; a file that cannot be written stops the batch at that file,
// and the page converted meanwhile is not written.
// It owns the two values the conversion shares with the window: the stop
// request and the depth of BMP files.
class Batch {
public:
    Batch(FileList& list, BatchWindow& window, FileConverter convert);

    void FormCreate(); // BmpDepth starts monochrome
    void ConvertSelected();
    void ConvertAll();
    void ExitOrStop(); // Exit, or Stop while a batch runs

    // Closing the window while a batch runs asks it to stop; the window
    // closes once the batch has ended. Returns whether it may close now.
    bool MayClose();

    bool IsRunning() const { return running_; }
    bool StopRequested() const { return stopRequested_; }
    PixelDepth BmpDepth() const { return bmpDepth_; }

private:
    // Fails with the project error when two selected pages would write one
    // output, or a page its own file.
    void CheckForClashes(const std::string& destination, OutputFormat format) const;
    // The same for an item selected while the batch runs, against the list's
    // pages, the outputs `written` so far and those of the items still to come.
    void CheckSelectedMeanwhile(int item, const std::vector<int>& written, const std::string& destination,
                                OutputFormat format) const;
    void Walk(const std::string& destination, OutputFormat format);

    FileList& list_;
    BatchWindow& window_;
    FileConverter convert_;
    bool stopRequested_ = false;
    PixelDepth bmpDepth_ = PixelDepth::DepthMonochrome;
    bool running_ = false;
    bool closeWhenDone_ = false;
};

} // namespace pdgconv
