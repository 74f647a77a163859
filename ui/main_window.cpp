// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window.h"

#include "base/error.h"
#include "platform/display_name.h"
#include "platform/events.h"
#include "ui/about_window.h"
#include "ui/dialogs.h"
#include "ui/error_box.h"
#include "ui/messages.h"
#include "ui/threshold_box.h"
#include "conversion/folder_scan.h"
#include "conversion/output_folder.h"
#include "ui/window_style.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDropEvent>
#include <QFile>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSlider>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace pdgconv {
namespace {

// Lays out the fixed-size main window, turns clicks, drops and opening paths into list edits or
// batch runs, and serves the batch as its file list, its settings and its window. The paths live
// in the list widget's items, which the batch reads by index. The constructor must build the
// widgets first, then the batch, then the connections, as each step uses the one before. Button
// handlers run under Guarded, so a failure ends in an error box. Outside a batch, FollowTheList
// sets the list buttons from the list's state at every event.
constexpr int kPathRole = Qt::UserRole;
constexpr char kWindowTitle[] = "PDG---->BMP&JPG";
// The Exit button, which offers Stop while a batch runs.
constexpr char kExitCaption[] = QT_TRANSLATE_NOOP("pdgconv::MainWindow", "E&xit");
constexpr char kStopCaption[] = QT_TRANSLATE_NOOP("pdgconv::MainWindow", "S&top");

} // namespace

// Calls the window's enabling rule for every event the application handles.
class ApplicationEvents final : public QObject {
public:
    // The window is the filter's parent, so Qt deletes the filter with it.
    ApplicationEvents(MainWindow& form) : QObject(&form), form_(form) {}

protected:
    bool eventFilter(QObject*, QEvent*) override
    {
        // This runs before the event is delivered, so a click meets a button whose state already
        // fits the list.
        form_.FollowTheList();
        return false; // every event goes on as it would
    }

private:
    MainWindow& form_;
};

namespace {

// The formats of the table the window offers, in its order.
std::vector<std::reference_wrapper<const OutputFormatInfo>> WindowFormats()
{
    // A format's place in this list is its radio button's id. Build, OutputFormatChosen and
    // ChosenFormat all count on that, so they must read the same list in the same order.
    std::vector<std::reference_wrapper<const OutputFormatInfo>> formats;
    for (const OutputFormatInfo& info : OutputFormats())
        if (info.inWindow)
            formats.emplace_back(info);
    return formats;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, QRect place)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(place);
    button->setAutoDefault(false);
    return button;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect place)
{
    auto* label = new QLabel(text, parent);
    // Plain text turns off Qt's guess at rich text, which matters for a caption with angle
    // brackets in it, such as the quality scale's.
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(name);
    label->setGeometry(place);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// A radio group: its items laid out evenly in the box; the group's index is
// the checked item's.
QGroupBox* MakeRadioGroup(QWidget* parent, const char* name, const QString& title, QRect place,
                          const std::vector<QString>& items, QButtonGroup*& group)
{
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(name);
    box->setGeometry(place);
    group = new QButtonGroup(box);
    const int top = 14;
    // There must be at least one item, for this division and for button 0 below. With a height of
    // 73 and three items, the step is (73 - 14 - 4) / 3 = 18, and the buttons start at 14, 32 and
    // 50. With two items the step is 27, but a button is still at most 18 high.
    const int step = (place.height() - top - 4) / int(items.size());
    int id = 0;
    for (const QString& item : items) {
        auto* radio = new QRadioButton(item, box);
        radio->setGeometry(8, top + id * step, place.width() - 12, std::min(step, 18));
        // Ids count from 0 in the items' order, so an id can serve as an index into the list the
        // items came from.
        group->addButton(radio, id++);
    }
    // Checked before Wire connects the group, so no handler runs for this first choice. The group
    // is exclusive, so from here on one button is checked.
    group->button(0)->setChecked(true);
    return box;
}

} // namespace

MainWindow::MainWindow(Dialogs& dialogs, ConverterFactory makeConverter, const std::string& applicationTitle)
    : dialogs_(dialogs), title_(applicationTitle)
{
    Build();
    // The batch sees this one object through separate interfaces: the list it reads, the window it
    // drives and the settings the converter asks for.
    FileList& list = *this;
    BatchWindow& window = *this;
    const ConversionSettings& settings = *this;
    // The lambda looks batch_ up when it is called, not when it is made. While makeConverter runs,
    // batch_ is still null, so the stop question may be asked only after this line.
    batch_ = std::make_unique<Batch>(list, window, makeConverter(settings, [this] { return batch_->StopRequested(); }, this));
    Wire();
    FormCreate();
    applicationEvents_ = new ApplicationEvents(*this);
    // Installed last, since from here on any event in the application reaches FollowTheList.
    qApp->installEventFilter(applicationEvents_);
}

MainWindow::~MainWindow()
{
    // Taken out first: events sent while the members and child widgets go would otherwise call
    // into a window half destroyed.
    qApp->removeEventFilter(applicationEvents_);
    // The override cursor belongs to the application, not to this window, so one still set here
    // would outlive it.
    if (busyCursor_)
        QApplication::restoreOverrideCursor();
}

void MainWindow::Build()
{
    setObjectName("form1");
    setWindowTitle(kWindowTitle);
    // A fixed dialog frame: system menu and close box only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(489, 284);
    move(178, 138);
    ApplyFormStyle(*this);

    std::vector<QString> formats; // one choice a format the window offers, in the table's order
    // The caption's length is passed along, so its bytes need no closing null.
    for (const OutputFormatInfo& info : WindowFormats())
        formats.push_back(QString::fromUtf8(info.caption.data(), qsizetype(info.caption.size())));
    c_.outputFormatGroup = MakeRadioGroup(this, "outputFormatGroup", "", {8, 8, 73, 73}, formats, outputFormat_);
    c_.bitFormatGroup = MakeRadioGroup(this, "bitFormatGroup", tr("bit format"), {80, 8, 97, 73},
                                 {tr("monochrome"), tr("256 color"), tr("24 bit")}, bitFormat_);
    c_.qualityLabel = MakeLabel(this, "qualityLabel", tr("compressionquality: (1-100)"), {16, 104, 95, 26});
    c_.qualityLabel->setWordWrap(true);
    c_.qualityEdit = new QLineEdit("50", this);
    c_.qualityEdit->setObjectName("qualityEdit");
    c_.qualityEdit->setGeometry(112, 104, 73, 21);
    c_.qualitySlider = new QSlider(Qt::Horizontal, this);
    c_.qualitySlider->setObjectName("qualitySlider");
    c_.qualitySlider->setGeometry(8, 128, 201, 33);
    c_.qualitySlider->setRange(1, 100);
    c_.qualitySlider->setTickPosition(QSlider::TicksBelow);
    c_.qualitySlider->setTickInterval(1);
    // The slider's 50 and the edit's "50" are set separately and must agree, because the handler
    // that copies one to the other is connected only later, in Wire.
    c_.qualitySlider->setValue(50);
    c_.qualityScaleLabel = MakeLabel(this, "qualityScaleLabel", tr("maximum compression<------->best quality"), {16, 160, 191, 13});
    c_.thresholdLabel = MakeLabel(this, "thresholdLabel", tr("white threshold:"), {16, 108, 87, 13});
    c_.thresholdBox = new ThresholdBox(this);
    c_.thresholdBox->setObjectName("thresholdBox");
    c_.thresholdBox->setGeometry(104, 104, 97, 21);
    c_.thresholdBox->setToolTip(tr("Monochrome pages keep white only pure white, the pixels from this gray level "
                                   "up (1 to 254), or from a level found for each page (auto)"));
    c_.thresholdLabel->setBuddy(c_.thresholdBox);
    c_.destinationLabel = MakeLabel(this, "destinationLabel", tr("Destination"), {16, 200, 53, 13});
    c_.destinationEdit = new QLineEdit(this);
    c_.destinationEdit->setObjectName("destinationEdit");
    c_.destinationEdit->setGeometry(16, 216, 249, 21);
    c_.pickDestinationButton = MakeButton(this, "pickDestinationButton", "...", {272, 216, 25, 25});
    c_.convertAllButton = MakeButton(this, "convertAllButton", tr("&Convert All"), {24, 248, 75, 25});
    c_.convertSelectedButton = MakeButton(this, "convertSelectedButton", tr("Convert &Selected"), {120, 248, 89, 25});
    c_.exitStopButton = MakeButton(this, "exitStopButton", tr(kExitCaption), {224, 248, 75, 25});
    c_.aboutButton = MakeButton(this, "aboutButton", tr("About"), {408, 248, 75, 25});
    c_.fileList = new QListWidget(this);
    c_.fileList->setObjectName("fileList");
    c_.fileList->setGeometry(216, 0, 265, 177);
    c_.fileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    c_.fileList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    c_.fileList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // long lines are cut at the edge
    c_.fileList->setTextElideMode(Qt::ElideNone);
    c_.fileList->setUniformItemSizes(true);
    // In a scroll area the viewport receives the drag events, not the list itself, so drops are
    // allowed here and Wire puts the filter on the same widget.
    c_.fileList->viewport()->setAcceptDrops(true); // files and folders, taken by eventFilter
    c_.addButton = MakeButton(this, "addButton", tr("&Add"), {216, 184, 57, 25});
    c_.addFolderButton = MakeButton(this, "addFolderButton", tr("Add folder"), {280, 184, 65, 25});
    c_.removeButton = MakeButton(this, "removeButton", tr("&Remove"), {352, 184, 59, 25});
    c_.removeAllButton = MakeButton(this, "removeAllButton", tr("Re&move all"), {416, 184, 67, 25});

    // Shown with JPG only.
    for (QWidget* w : std::initializer_list<QWidget*>{c_.qualityLabel, c_.qualityEdit, c_.qualitySlider, c_.qualityScaleLabel})
        w->hide();

    // Tab order 0 to 14; labels take no focus; a radio group's place is its
    // buttons' place.
    std::vector<QWidget*> order;
    for (QWidget* w : std::initializer_list<QWidget*>{c_.convertAllButton, c_.bitFormatGroup, c_.exitStopButton, c_.outputFormatGroup, c_.qualitySlider, c_.qualityEdit, c_.thresholdBox,
                                                      c_.fileList, c_.addButton, c_.removeButton, c_.convertSelectedButton, c_.aboutButton, c_.removeAllButton, c_.addFolderButton,
                                                      c_.destinationEdit, c_.pickDestinationButton}) {
        // A group box stands for its radio buttons, which findChildren gives in the order they
        // were made, the order of their ids.
        if (auto* group = qobject_cast<QGroupBox*>(w)) {
            for (QRadioButton* radio : group->findChildren<QRadioButton*>())
                order.push_back(radio);
        } else {
            order.push_back(w);
        }
    }
    // Each call places the second widget right after the first, so the pairs must be linked from
    // front to back to form one chain.
    for (std::size_t i = 0; i + 1 < order.size(); ++i)
        setTabOrder(order[i], order[i + 1]);
}

void MainWindow::Wire()
{
    // Makes a slot from a member function: it takes no arguments, so the checked flag of clicked
    // is dropped, and it calls the handler through Guarded. A handler connected without it must
    // not let an exception out.
    const auto guard = [this](void (MainWindow::*handler)()) { return [this, handler] { Guarded([&] { (this->*handler)(); }); }; };
    connect(c_.convertAllButton, &QPushButton::clicked, this, guard(&MainWindow::ConvertAll));
    connect(c_.exitStopButton, &QPushButton::clicked, this, guard(&MainWindow::ExitOrStop));
    // The press comes before the click and may find a batch that has ended by the time of the
    // release. ExitOrStop reads this flag to tell such a click from a wish to quit.
    connect(c_.exitStopButton, &QPushButton::pressed, this, [this] { stopPressedDuringBatch_ = batch_->IsRunning(); });
    // Delete removes the selected lines, as Remove does when it may.
    auto* remove = new QShortcut(QKeySequence::Delete, c_.fileList, nullptr, nullptr, Qt::WidgetShortcut);
    // The shortcut works only while the list has the focus, so Delete still edits text in the edit
    // fields. Asking the button means that whatever disables Remove disables the key too.
    connect(remove, &QShortcut::activated, this, [this] {
        if (c_.removeButton->isEnabled())
            Guarded([this] { RemoveSelected(); });
    });
    connect(c_.removeAllButton, &QPushButton::clicked, this, guard(&MainWindow::RemoveAll));
    connect(c_.addButton, &QPushButton::clicked, this, guard(&MainWindow::AddFiles));
    connect(c_.removeButton, &QPushButton::clicked, this, guard(&MainWindow::RemoveSelected));
    connect(c_.convertSelectedButton, &QPushButton::clicked, this, guard(&MainWindow::ConvertSelected));
    connect(c_.aboutButton, &QPushButton::clicked, this, guard(&MainWindow::ShowAbout));
    connect(c_.addFolderButton, &QPushButton::clicked, this, guard(&MainWindow::AddFolder));
    connect(c_.pickDestinationButton, &QPushButton::clicked, this, guard(&MainWindow::PickDestination));
    c_.fileList->viewport()->installEventFilter(this);
    connect(c_.qualitySlider, &QSlider::valueChanged, this, guard(&MainWindow::QualitySliderMoved));
    // A change of choice toggles two buttons, the one left and the one taken. Acting on the
    // checked one alone runs the handler once a change.
    connect(outputFormat_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            Guarded([this] { OutputFormatChosen(); });
    });
    connect(bitFormat_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            ShowTheThresholdWhenItApplies();
    });
}

void MainWindow::Guarded(const std::function<void()>& handler)
{
    // Qt does not support exceptions passing through its event loop, so they have to be caught
    // before the slot returns.
    try {
        handler();
    } catch (const std::exception& e) { // the project error, and whatever the libraries throw
        dialogs_.ShowError(this, QString::fromStdString(title_), ShownSentence(e.what()));
    }
}

// checkedId gives -1 when nothing is checked. MakeRadioGroup checks button 0 and the groups are
// exclusive, so the id stays at 0 or above, as the indexing into WindowFormats needs.
int MainWindow::BitFormatChoice() const { return bitFormat_->checkedId(); }
int MainWindow::OutputFormatChoice() const { return outputFormat_->checkedId(); }

void MainWindow::SetChoice(QGroupBox* group, int index)
{
    // Any group other than the bit format's is taken as the output format's. An index without a
    // button leaves the choice as it was; a new choice fires idToggled, so the controls shown
    // follow it.
    QButtonGroup* buttons = group == c_.bitFormatGroup ? bitFormat_ : outputFormat_;
    if (QAbstractButton* b = buttons->button(index))
        b->setChecked(true);
}

void MainWindow::FormCreate() { batch_->FormCreate(); }
void MainWindow::ConvertAll() { batch_->ConvertAll(); }
void MainWindow::ExitOrStop()
{
    // The second click of a double click on Stop, or a click begun while the
    // batch ran, meant Stop: it must not quit the program and lose the list.
    const bool meantStop = stopPressedDuringBatch_ ||
                           (sinceBatchEnded_.isValid() && sinceBatchEnded_.elapsed() < QApplication::doubleClickInterval());
    // Cleared once read, so that an old press does not decide a later click.
    stopPressedDuringBatch_ = false;
    // A batch that ended 150 ms ago, with a double click interval of 400 ms, makes this click a
    // late Stop, and it is dropped. While a batch runs, the click always goes on to the batch.
    if (!batch_->IsRunning() && meantStop)
        return;
    batch_->ExitOrStop();
}
void MainWindow::ConvertSelected() { batch_->ConvertSelected(); }

void MainWindow::OutputFormatChosen()
{
    // The button's id is the index into WindowFormats, as Build filled the group from that list.
    const OutputFormatInfo& format = WindowFormats()[std::size_t(OutputFormatChoice())].get();
    c_.bitFormatGroup->setVisible(format.offersDepth);
    for (QWidget* w : std::initializer_list<QWidget*>{c_.qualityEdit, c_.qualityLabel, c_.qualityScaleLabel, c_.qualitySlider})
        w->setVisible(format.quality.has_value());
    // Needed here as well as on a change of bit format, because the threshold depends on both
    // choices.
    ShowTheThresholdWhenItApplies();
}

// In the quality controls' place, which a format with a bit format leaves empty.
void MainWindow::ShowTheThresholdWhenItApplies()
{
    // Bit format 0 is monochrome, the first item Build gives the group. The group keeps its choice
    // while hidden, so the format has to be asked too: monochrome left checked under a format
    // without depths must not show the threshold.
    const bool applies = WindowFormats()[std::size_t(OutputFormatChoice())].get().offersDepth && BitFormatChoice() == 0;
    c_.thresholdLabel->setVisible(applies);
    c_.thresholdBox->setVisible(applies);
}

// One way only: a number typed in the edit does not move the slider. QualityText reads the edit,
// so the typed number is the one that counts.
void MainWindow::QualitySliderMoved() { c_.qualityEdit->setText(QString::number(c_.qualitySlider->value())); }

void MainWindow::AddFiles()
{
    // The first file of the last choice is handed back to the dialog. A cancelled dialog gives no
    // value and leaves both the list and that name alone.
    const std::optional<QStringList> files = dialogs_.OpenFiles(this, openDialog_.fileName);
    if (!files)
        return;
    // constFirst needs a list that is not empty, so OpenFiles must give no value rather than an
    // empty list.
    openDialog_.fileName = files->constFirst();
    std::vector<std::string> paths;
    for (const QString& file : *files)
        paths.push_back(PathBytesOf(file));
    AppendPaths(paths);
}

void MainWindow::RemoveSelected()
{
    for (int i = c_.fileList->count() - 1; i >= 0; --i)
        if (c_.fileList->item(i)->isSelected())
            delete c_.fileList->takeItem(i);
}

void MainWindow::RemoveAll() { c_.fileList->clear(); }

void MainWindow::ShowAbout()
{
    // The about window is set after construction; until then the button does nothing.
    if (about_)
        dialogs_.ShowModal(*about_);
}

void MainWindow::PickDestination()
{
    if (const std::optional<QString> folder = dialogs_.PickFolder(this, tr("Browse folder")))
        c_.destinationEdit->setText(*folder);
}

void MainWindow::AddFolder()
{
    const std::optional<QString> folder = dialogs_.PickFolder(this, tr("Browse folder"));
    // A problem with the folder comes out of this call as an exception, which the guard around the
    // handler shows.
    if (folder)
        AddFilesAndFolders({PathBytesOf(*folder)});
}

namespace {

// The local files and folders a drag carries, in its order.
std::vector<std::string> LocalPaths(const QMimeData* data)
{
    std::vector<std::string> paths;
    // Web links and other addresses that are not local files are skipped, so a drag of nothing
    // else gives an empty list, which eventFilter refuses.
    if (data && data->hasUrls())
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                paths.push_back(PathBytesOf(url.toLocalFile()));
    return paths;
}

} // namespace

void MainWindow::AddPaths(const std::vector<std::string>& paths)
{
    // Callers such as the drop handler and the timer at program start are not wrapped by guard, so
    // the error box is provided here.
    Guarded([&] { AddFilesAndFolders(paths); });
}

void MainWindow::AddFilesAndFolders(const std::vector<std::string>& paths)
{
    // Gathers one line for each path or folder that could not be read, so that one bad path
    // neither stops the rest nor opens a box of its own.
    std::string unreadable;
    for (const std::string& path : paths) {
        struct stat st {};
        // stat follows links, so a link to a folder given here is scanned as a folder.
        const bool known = ::stat(path.c_str(), &st) == 0;
        // Only a path that does not exist is turned away. Other failures, such as EACCES, leave
        // its kind unknown, and it is listed below as a file would be.
        if (!known && (errno == ENOENT || errno == ENOTDIR)) {
            // Not there: listing it would only fail it later.
            unreadable += (unreadable.empty() ? "" : "\n") + ("Cannot find " + path + ": " + std::strerror(errno));
            continue;
        }
        if (!known || !S_ISDIR(st.st_mode)) {
            AppendPaths({path}); // as Add lists a file it is given
            continue;
        }
        const FolderScan scan = FindPageFiles(path);
        // Added before the unreadable folders are looked at, so a partly readable tree still gives
        // the files it has.
        AppendPaths(scan.files);
        for (const UnreadableFolder& folder : scan.unreadable)
            unreadable += (unreadable.empty() ? "" : "\n") + folder.Message();
    }
    // What was found stays listed; the paths passed over are named once.
    if (!unreadable.empty())
        throw Error(unreadable);
}

// Files and folders dropped on the list are added as Add and Add folder add
// them. While a batch runs, and for anything else, the cursor refuses.
bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != c_.fileList->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases. The move
        // must be answered as well as the enter, or the cursor's answer would not follow a batch
        // that starts or ends during the drag.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!batch_->IsRunning() && !LocalPaths(drag->mimeData()).empty())
            drag->acceptProposedAction();
        else
            drag->ignore();
        // True keeps the event from the list widget, whose own drag handling would answer it
        // differently.
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const std::vector<std::string> paths = LocalPaths(drop->mimeData());
        // The same test as for the drag, made again because the batch's state may have changed
        // since the last move.
        if (batch_->IsRunning() || paths.empty()) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        AddPaths(paths);
        return true;
    }
    default: return QWidget::eventFilter(watched, event);
    }
}

void MainWindow::AppendPaths(const std::vector<std::string>& paths)
{
    // Drawn once, after the last line, however the append ends.
    c_.fileList->setUpdatesEnabled(false);
    // Turns drawing back on from its destructor, so that an exception in the loop cannot leave the
    // list frozen.
    struct Resume {
        QListWidget* list;
        ~Resume() { list->setUpdatesEnabled(true); }
    } resume{c_.fileList};
    for (const std::string& path : paths) {
        // The path's bytes are kept in the item beside the shown text, and Path gives them back
        // unchanged. The batch must open files by these, not by the text.
        const QByteArray bytes = QByteArray::fromStdString(path);
        auto* item = new QListWidgetItem(DisplayName(path));
        item->setData(kPathRole, bytes); // the bytes, which the shown text may not keep
        // The whole path, which a narrow list cuts. A tool tip takes what
        // looks like markup as markup: the name is escaped into a paragraph.
        item->setToolTip("<p style='white-space:pre'>" + item->text().toHtmlEscaped() + "</p>");
        // From here the list owns the item.
        c_.fileList->addItem(item);
    }
}

void MainWindow::FollowTheList()
{
    // There is no batch yet while the constructor runs. During a batch the buttons' states are set
    // through SetControlEnabled, and this rule must not undo them.
    if (!batch_ || batch_->IsRunning())
        return;
    const bool any = c_.fileList->count() > 0;
    const bool selected = c_.fileList->selectionModel() && c_.fileList->selectionModel()->hasSelection();
    // A real change of state sends events that lead back here through the application filter. The
    // nested call sets the same value, which sends nothing more, so the calls come to an end.
    c_.convertAllButton->setEnabled(any);
    c_.removeAllButton->setEnabled(any);
    c_.removeButton->setEnabled(selected);
    c_.convertSelectedButton->setEnabled(selected);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (batch_->MayClose())
        event->accept();
    else
        event->ignore(); // the batch stops after the file under way, then closes the window
}

int MainWindow::Count() const { return c_.fileList->count(); }
// The index must lie from 0 to Count() - 1, here and in the two methods below, because item()
// gives null outside that range.
std::string MainWindow::Path(int index) const { return c_.fileList->item(index)->data(kPathRole).toByteArray().toStdString(); }
bool MainWindow::IsSelected(int index) const { return c_.fileList->item(index)->isSelected(); }
void MainWindow::SetSelected(int index, bool selected) { c_.fileList->item(index)->setSelected(selected); }

std::string MainWindow::DestinationText() const { return PathBytesOf(c_.destinationEdit->text()); }
// The text as typed, not checked for a number or a range; the reader has to do both.
std::string MainWindow::QualityText() const { return c_.qualityEdit->text().toStdString(); }
WhiteThreshold MainWindow::Threshold() const { return c_.thresholdBox->Threshold(); }

void MainWindow::SetControlEnabled(LockableControl control, bool enabled)
{
    // Each LockableControl needs its case below, as the widget stays null without one. Disabling a
    // group box disables the radio buttons in it.
    QWidget* widget = nullptr;
    switch (control) {
    case LockableControl::OutputFormatChoice: widget = c_.outputFormatGroup; break;
    case LockableControl::BitFormatChoice: widget = c_.bitFormatGroup; break;
    case LockableControl::ConvertAll: widget = c_.convertAllButton; break;
    case LockableControl::AddFiles: widget = c_.addButton; break;
    case LockableControl::RemoveSelected: widget = c_.removeButton; break;
    case LockableControl::RemoveAll: widget = c_.removeAllButton; break;
    case LockableControl::ConvertSelected: widget = c_.convertSelectedButton; break;
    case LockableControl::PickDestination: widget = c_.pickDestinationButton; break;
    case LockableControl::QualityScale: widget = c_.qualitySlider; break;
    case LockableControl::Destination: widget = c_.destinationEdit; break;
    case LockableControl::QualityNumber: widget = c_.qualityEdit; break;
    case LockableControl::Threshold: widget = c_.thresholdBox; break;
    }
    widget->setEnabled(enabled);
}

OutputFormat MainWindow::ChosenFormat() const { return WindowFormats()[std::size_t(OutputFormatChoice())].get().format; }

std::optional<PixelDepth> MainWindow::ChosenBmpDepth() const
{
    // The bit format group's buttons, in their order.
    static constexpr PixelDepth kDepths[] = {PixelDepth::DepthMonochrome, PixelDepth::Depth256Color, PixelDepth::Depth24Bit};
    // Buttons 0, 1 and 2 give monochrome, 256 color and 24 bit. The table must keep the order of
    // the captions in Build, and an id outside it, such as -1, gives no depth. The output format
    // chosen plays no part here.
    const int choice = BitFormatChoice();
    if (choice < 0 || choice >= int(std::size(kDepths)))
        return std::nullopt;
    return kDepths[choice];
}

void MainWindow::OfferStop(bool batchRuns)
{
    // Both captions are marked with QT_TRANSLATE_NOOP where they are defined, because the
    // translation tools cannot see a text passed to tr as a variable.
    c_.exitStopButton->setText(tr(batchRuns ? kStopCaption : kExitCaption));
    // Starts the clock by which ExitOrStop knows a click that comes too soon after the batch to
    // mean Exit.
    if (!batchRuns)
        sinceBatchEnded_.start();
}

void MainWindow::SetBusyCursor(bool busy)
{
    // Qt stacks override cursors, and each one set needs its own restore. Passing over repeated
    // calls keeps at most one of them from this window, which the destructor relies on.
    if (busy == busyCursor_)
        return;
    busyCursor_ = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void MainWindow::ShowPlainMessage(const std::string& text) { dialogs_.ShowMessage(this, ShownMessage(text)); }

// In the title, so that the layout stays as it is.
void MainWindow::ShowProgress(int file, int files)
{
    // Each arg fills the lowest marker left, and the title holds no percent sign that could be
    // taken for one. File 3 of 12 gives "PDG---->BMP&JPG - 3 of 12".
    setWindowTitle(tr("%1 - %2 of %3").arg(kWindowTitle).arg(file).arg(files));
}

void MainWindow::ClearProgress() { setWindowTitle(kWindowTitle); }

// The namespace must be named: without it the method would call itself without end.
void MainWindow::ProcessPendingEvents() { pdgconv::ProcessPendingEvents(); }

} // namespace pdgconv
