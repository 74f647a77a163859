#pragma once

#include "conversion/batch.h"
#include "platform/convert_file.h"

#include <QElapsedTimer>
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
class TForm3;

// Makes the converter the batch calls, given the window's settings, a way
// to read the stop request, and the window that owns the render windows.
using ConverterFactory = std::function<FileConverter(const ConversionSettings& settings,
                                                     std::function<bool()> stopRequested, QWidget* owner)>;

// The converter of the program: the real page control, the application's
// clipboard, the writers.
ConverterFactory PageConverterFactory();

// The file-open dialog's memory: the name it opens on next time. Its
// filter, "PDG files" for *.pdg, lives with the dialog.
struct OpenDialogSettings {
    QString fileName;
};

// The main window: the file list, the output settings and the buttons.
// Handlers are thin: they gather input and call the batch or the scan.
class Tform1 final : public QWidget, private FileList, private BatchWindow, private ConversionSettings {
public:
    Tform1(Dialogs& dialogs, ConverterFactory makeConverter, const std::string& applicationTitle);
    ~Tform1() override;

    void SetAboutWindow(TForm3* about) { about_ = about; }

    // Controls, by their designer names.
    QPushButton* Button1 = nullptr; // Convert All
    OpenDialogSettings OpenDialog1;
    QGroupBox* RadioGroup1 = nullptr; // bit format
    QPushButton* Button2 = nullptr;   // Exit / Stop
    QGroupBox* RadioGroup2 = nullptr; // output format
    QSlider* TrackBar1 = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* Edit2 = nullptr; // JPEG quality
    QLabel* Label5 = nullptr;
    QListWidget* ListBox1 = nullptr;
    QPushButton* Button4 = nullptr; // Add
    QPushButton* Button5 = nullptr; // Remove
    QPushButton* Button6 = nullptr; // Convert Selected
    QPushButton* Button7 = nullptr; // About
    QPushButton* Button3 = nullptr; // Remove all
    QPushButton* Button8 = nullptr; // Add folder
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;     // destination
    QPushButton* Button9 = nullptr; // pick the destination

    int RadioGroup1Index() const;
    int RadioGroup2Index() const;
    void SetRadioGroupIndex(QGroupBox* group, int index);

    // Handlers.
    void Button1Click();
    void RadioGroup2Click();
    void Button2Click();
    void FormCreate();
    void TrackBar1Change();
    void Button4Click();
    void Button5Click();
    void Button7Click();
    void Button6Click();
    void Button3Click();
    void Button9Click();
    void Button8Click();
    void ApplicationEvents1Message();

    // Appends lines to the file list, each keeping its path's bytes.
    void AppendPaths(const std::vector<std::string>& paths);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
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
    int OutputFormatIndex() const override { return RadioGroup2Index(); }
    int BitFormatIndex() const override { return RadioGroup1Index(); }
    std::string DestinationText() const override;
    void SetControlEnabled(LockableControl control, bool enabled) override;
    std::string StopButtonCaption() const override;
    void SetStopButtonCaption(const std::string& caption) override;
    void SetBusyCursor(bool busy) override;
    void ShowPlainMessage(const std::string& text) override;
    void ProcessPendingEvents() override;
    void Close() override { close(); }
    // ConversionSettings
    std::string QualityText() const override;

    Dialogs& dialogs_;
    std::string title_;
    std::unique_ptr<Batch> batch_;
    QButtonGroup* outputFormat_ = nullptr;
    QButtonGroup* bitFormat_ = nullptr;
    TForm3* about_ = nullptr;
    QObject* ApplicationEvents1 = nullptr;
    bool busyCursor_ = false;
    QElapsedTimer sinceBatchEnded_;      // since the last batch ended, once one has
    bool stopPressedDuringBatch_ = false; // the press of the click under way came during a batch
};

} // namespace pdgconv
