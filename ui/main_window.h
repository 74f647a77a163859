// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/batch.h"
#include "platform/convert_file.h"

#include <QElapsedTimer>
#include <QCoreApplication>
#include <QWidget>

#include <functional>
#include <memory>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;

namespace pdgconv {

class Dialogs;
class AboutWindow;
class ThresholdBox;

// Makes the converter the batch calls, given the window's settings, a way
// to read the stop request, and the window that owns the render windows.
using ConverterFactory = std::function<FileConverter(const ConversionSettings& settings,
                                                     std::function<bool()> stopRequested, QWidget* owner)>;

// The file-open dialog's memory: the name it opens on next time. Its
// filter, "PDG files" for *.pdg, lives with the dialog.
struct OpenDialogSettings {
    QString fileName;
};

// The main window: the file list, the output settings and the buttons.
// Handlers are thin: they gather input and call the batch or the scan.
// Nothing is kept between runs: every start has an empty list and the
// controls' start-up values.
class MainWindow final : public QWidget, private FileList, private BatchWindow, private ConversionSettings {
    Q_DECLARE_TR_FUNCTIONS(pdgconv::MainWindow)

public:
    MainWindow(Dialogs& dialogs, ConverterFactory makeConverter, const std::string& applicationTitle);
    ~MainWindow() override;

    void SetAboutWindow(AboutWindow* about) { about_ = about; }

    // Lists files as Add does and folders' page files as Add folder does, in
    // the order given, as the program's arguments ask; what cannot be read
    // is named in one error box.
    void AddPaths(const std::vector<std::string>& paths);

    // The window's controls, for tests to click and read.
    struct Controls {
        QPushButton* convertAllButton = nullptr;
        QGroupBox* bitFormatGroup = nullptr;
        QPushButton* exitStopButton = nullptr; // Exit, or Stop while a batch runs
        QGroupBox* outputFormatGroup = nullptr;
        QSlider* qualitySlider = nullptr;
        QLabel* qualityLabel = nullptr;
        QLineEdit* qualityEdit = nullptr;
        QLabel* qualityScaleLabel = nullptr;
        QLabel* thresholdLabel = nullptr;
        ThresholdBox* thresholdBox = nullptr; // with BMP and monochrome only
        QListWidget* fileList = nullptr;
        QPushButton* addButton = nullptr;
        QPushButton* removeButton = nullptr;
        QPushButton* convertSelectedButton = nullptr;
        QPushButton* aboutButton = nullptr;
        QPushButton* removeAllButton = nullptr;
        QPushButton* addFolderButton = nullptr;
        QLabel* destinationLabel = nullptr;
        QLineEdit* destinationEdit = nullptr;
        QPushButton* pickDestinationButton = nullptr;
    };
    const Controls& ControlsForTests() const { return c_; }

    // The index chosen in a group of radio buttons, and choosing one.
    int BitFormatChoice() const;
    int OutputFormatChoice() const;
    void SetChoice(QGroupBox* group, int index);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class ApplicationEvents; // runs FollowTheList for every event

    // Handlers, each run under the application's error handler.
    void ConvertAll();
    void OutputFormatChosen();
    void ExitOrStop();
    void FormCreate();
    void QualitySliderMoved();
    void ShowTheThresholdWhenItApplies();
    void AddFiles();
    void RemoveSelected();
    void ShowAbout();
    void ConvertSelected();
    void RemoveAll();
    void PickDestination();
    void AddFolder();
    void FollowTheList();

    // Lists files as Add does and folders' page files as Add folder does,
    // in the order given; fails naming the folders it could not read.
    void AddFilesAndFolders(const std::vector<std::string>& paths);
    // Appends lines to the file list, each keeping its path's bytes.
    void AppendPaths(const std::vector<std::string>& paths);

    // Runs a handler under the application's error handler.
    void Guarded(const std::function<void()>& handler);
    void Build();
    void Wire();

    // FileList
    int Count() const override;
    std::string Path(int index) const override;
    bool IsSelected(int index) const override;
    void SetSelected(int index, bool selected) override;
    // BatchWindow
    OutputFormat ChosenFormat() const override;
    std::optional<PixelDepth> ChosenBmpDepth() const override; // and ConversionSettings
    std::string DestinationText() const override;
    void SetControlEnabled(LockableControl control, bool enabled) override;
    void OfferStop(bool batchRuns) override;
    void SetBusyCursor(bool busy) override;
    void ShowPlainMessage(const std::string& text) override;
    void ShowProgress(int file, int files) override;
    void ClearProgress() override;
    void ProcessPendingEvents() override;
    void Close() override { close(); }
    // ConversionSettings
    std::string QualityText() const override;
    WhiteThreshold Threshold() const override;

    Dialogs& dialogs_;
    std::string title_;
    std::unique_ptr<Batch> batch_;
    QButtonGroup* outputFormat_ = nullptr;
    QButtonGroup* bitFormat_ = nullptr;
    AboutWindow* about_ = nullptr;
    QObject* applicationEvents_ = nullptr;
    Controls c_;
    OpenDialogSettings openDialog_;
    bool busyCursor_ = false;
    QElapsedTimer sinceBatchEnded_;      // since the last batch ended, once one has
    bool stopPressedDuringBatch_ = false; // the press of the click under way came during a batch
};

} // namespace pdgconv
