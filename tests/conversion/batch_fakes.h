// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/batch.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pdgconv::test {

// The BMP depth of the window's bit format buttons, by their index:
// monochrome, 256 colours, 24 bits; none for any other index.
inline std::optional<PixelDepth> DepthOfBitFormatChoice(int index)
{
    // The order must match the window's buttons, as the index is used straight as a subscript: 0
    // gives monochrome, 2 gives 24 bits.
    static constexpr PixelDepth kDepths[] = {PixelDepth::DepthMonochrome, PixelDepth::Depth256Color, PixelDepth::Depth24Bit};
    // The upper bound 2 is the table's last subscript, so it has to grow with the table. An index
    // such as -1 or 7 gives no depth, which lets a test act out a choice that names none.
    if (index < 0 || index > 2)
        return std::nullopt;
    return kDepths[index];
}

// These strings become part of FakeWindow's log, which tests compare word for word, so changing
// one breaks the expected orders. With no default case, a compiler can warn when a new control has
// no name here.
inline const char* Name(LockableControl c)
{
    switch (c) {
    case LockableControl::OutputFormatChoice: return "outputFormatGroup";
    case LockableControl::BitFormatChoice: return "bitFormatGroup";
    case LockableControl::ConvertAll: return "convertAllButton";
    case LockableControl::AddFiles: return "addButton";
    case LockableControl::RemoveSelected: return "removeButton";
    case LockableControl::RemoveAll: return "removeAllButton";
    case LockableControl::ConvertSelected: return "convertSelectedButton";
    case LockableControl::PickDestination: return "pickDestinationButton";
    case LockableControl::QualityScale: return "qualitySlider";
    case LockableControl::Destination: return "destinationEdit";
    case LockableControl::QualityNumber: return "qualityEdit";
    case LockableControl::Threshold: return "thresholdBox";
    }
    return "?";
}

// Keeps the items in a public vector, so a test can append to it while a batch runs. Access
// through the interface uses at(), so an index out of range throws instead of reading past the
// end.
class FakeList final : public FileList {
public:
    explicit FakeList(int count)
    {
        for (int i = 0; i < count; ++i)
            items.push_back({"/pages/" + std::to_string(i) + ".pdg", false});
    }
    explicit FakeList(const std::vector<std::string>& paths)
    {
        for (const auto& p : paths)
            items.push_back({p, false});
    }
    int Count() const override { return int(items.size()); }
    std::string Path(int index) const override { return items.at(std::size_t(index)).path; }
    bool IsSelected(int index) const override { return items.at(std::size_t(index)).selected; }
    void SetSelected(int index, bool selected) override { items.at(std::size_t(index)).selected = selected; }
    // Returns a set so that a comparison depends on which items are selected and not on the order
    // in which they were.
    std::set<int> Selected() const
    {
        std::set<int> s;
        for (int i = 0; i < Count(); ++i)
            if (items[std::size_t(i)].selected)
                s.insert(i);
        return s;
    }

    struct Item {
        std::string path;
        bool selected;
    };
    std::vector<Item> items;
};

// Answers the batch's questions from plain fields and records its calls as text. Progress and
// messages have vectors of their own, so the log holds just locking, cursor, Stop button, event
// and close entries, and its order can be compared exactly.
class FakeWindow final : public BatchWindow {
public:
    // As the window's radio buttons give them: an index of the formats
    // table, and monochrome, 256 colours, 24 bits.
    OutputFormat ChosenFormat() const override { return OutputFormats()[std::size_t(outputFormat)].format; }
    std::optional<PixelDepth> ChosenBmpDepth() const override { return DepthOfBitFormatChoice(bitFormat); }
    std::string DestinationText() const override { return destination; }
    void SetControlEnabled(LockableControl control, bool enabled) override
    {
        log.push_back(std::string(enabled ? "enable " : "disable ") + Name(control));
        // Set before the hook runs, so onControl already sees the new state.
        disabled[control] = !enabled;
        if (onControl)
            onControl();
    }
    void OfferStop(bool batchRuns) override
    {
        offersStop = batchRuns;
        log.push_back(batchRuns ? "offer Stop" : "offer Exit");
    }
    void SetBusyCursor(bool busy) override { log.push_back(busy ? "busy" : "idle"); }
    void ShowPlainMessage(const std::string& text) override { messages.push_back(text); }
    // ShowProgress(1, 2) records "1 of 2". Clearing adds an entry too, so a test can tell that it
    // came last.
    void ShowProgress(int file, int files) override { progress.push_back(std::to_string(file) + " of " + std::to_string(files)); }
    void ClearProgress() override { progress.push_back("cleared"); }
    void ProcessPendingEvents() override
    {
        log.push_back("events");
        if (onEvents)
            onEvents();
    }
    void Close() override { log.push_back("close"); ++closes; }

    bool AnyDisabled() const
    {
        // An enabled control keeps its entry with the value false, so the values are checked and
        // not whether the map is empty.
        for (const auto& [control, off] : disabled)
            if (off)
                return true;
        return false;
    }

    int outputFormat = 0, bitFormat = 0;
    std::string destination;
    bool offersStop = false;
    std::vector<std::string> log, messages, progress;
    std::map<LockableControl, bool> disabled;
    // Both hooks may stay empty; they are tested before the call because calling an empty
    // std::function throws.
    std::function<void()> onEvents;
    std::function<void()> onControl;
    int closes = 0;
};

} // namespace pdgconv::test
