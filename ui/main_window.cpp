#include "main_window.h"

#include "base/error.h"
#include "platform/clipboard.h"
#include "platform/events.h"
#include "ui/about_window.h"
#include "ui/dialogs.h"
#include "ui/error_box.h"
#include "conversion/folder_scan.h"
#include "ui/window_style.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFile>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSlider>

namespace pdgconv {
namespace {

constexpr int kPathRole = Qt::UserRole;

// Calls the window's enabling rule for every event the application handles.
class ApplicationEvents final : public QObject {
public:
    ApplicationEvents(Tform1& form) : QObject(&form), form_(form) {}

protected:
    bool eventFilter(QObject*, QEvent*) override
    {
        form_.ApplicationEvents1Message();
        return false; // every event goes on as it would
    }

private:
    Tform1& form_;
};

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, QRect place)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(place);
    button->setAutoDefault(false);
    return button;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, QRect place)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(place);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// A radio group: its items laid out evenly in the box; the group's index is
// the checked item's.
QGroupBox* MakeRadioGroup(QWidget* parent, const char* name, const char* title, QRect place,
                          std::initializer_list<const char*> items, QButtonGroup*& group)
{
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(name);
    box->setGeometry(place);
    group = new QButtonGroup(box);
    const int top = 14;
    const int step = (place.height() - top - 4) / int(items.size());
    int id = 0;
    for (const char* item : items) {
        auto* radio = new QRadioButton(item, box);
        radio->setGeometry(8, top + id * step, place.width() - 12, std::min(step, 18));
        group->addButton(radio, id++);
    }
    group->button(0)->setChecked(true);
    return box;
}

} // namespace

ConverterFactory PageConverterFactory()
{
    // One clipboard and one event pump for the program's life.
    auto clipboard = std::make_shared<ProcessClipboard>();
    auto events = std::make_shared<QtEventPump>();
    return [clipboard, events](const ConversionSettings& settings, std::function<bool()> stopRequested, QWidget* owner) {
        return [clipboard, events, &settings, stopRequested, owner](const std::string& path, OutputFormat format, PixelDepth depth) {
            CaptureEnvironment environment = PageControlEnvironment(*clipboard, *events);
            environment.stopRequested = stopRequested;
            environment.renderOwner = owner;
            ConvertFile(path, format, settings, depth, environment);
        };
    };
}

Tform1::Tform1(Dialogs& dialogs, ConverterFactory makeConverter, const std::string& applicationTitle)
    : dialogs_(dialogs), title_(applicationTitle)
{
    Build();
    FileList& list = *this;
    BatchWindow& window = *this;
    const ConversionSettings& settings = *this;
    batch_ = std::make_unique<Batch>(list, window, makeConverter(settings, [this] { return batch_->StopRequested(); }, this));
    Wire();
    FormCreate();
    ApplicationEvents1 = new ApplicationEvents(*this);
    qApp->installEventFilter(ApplicationEvents1);
}

Tform1::~Tform1()
{
    qApp->removeEventFilter(ApplicationEvents1);
    if (busyCursor_)
        QApplication::restoreOverrideCursor();
}

void Tform1::Build()
{
    setObjectName("form1");
    setWindowTitle("PDG---->BMP&JPG");
    // A fixed dialog frame: system menu and close box only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(489, 284);
    move(178, 138);
    ApplyFormStyle(*this);

    RadioGroup2 = MakeRadioGroup(this, "RadioGroup2", "", {8, 8, 73, 73}, {"BMP", "JPG"}, outputFormat_);
    RadioGroup1 = MakeRadioGroup(this, "RadioGroup1", "bit format", {80, 8, 97, 73},
                                 {"monochrome", "256 color", "24 bit"}, bitFormat_);
    Label4 = MakeLabel(this, "Label4", "compressionquality: (1-100)", {16, 104, 95, 26});
    Label4->setWordWrap(true);
    Edit2 = new QLineEdit("50", this);
    Edit2->setObjectName("Edit2");
    Edit2->setGeometry(112, 104, 73, 21);
    TrackBar1 = new QSlider(Qt::Horizontal, this);
    TrackBar1->setObjectName("TrackBar1");
    TrackBar1->setGeometry(8, 128, 201, 33);
    TrackBar1->setRange(1, 100);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    TrackBar1->setTickInterval(1);
    TrackBar1->setValue(50);
    Label5 = MakeLabel(this, "Label5", "maximum compression<------->best quality", {16, 160, 191, 13});
    Label1 = MakeLabel(this, "Label1", "Destination", {16, 200, 53, 13});
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    Edit1->setGeometry(16, 216, 249, 21);
    Button9 = MakeButton(this, "Button9", "...", {272, 216, 25, 25});
    Button1 = MakeButton(this, "Button1", "&Convert All", {24, 248, 75, 25});
    Button6 = MakeButton(this, "Button6", "Convert &Selected", {120, 248, 89, 25});
    Button2 = MakeButton(this, "Button2", kExitCaption, {224, 248, 75, 25});
    Button7 = MakeButton(this, "Button7", "About", {408, 248, 75, 25});
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName("ListBox1");
    ListBox1->setGeometry(216, 0, 265, 177);
    ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // long lines are cut at the edge
    ListBox1->setTextElideMode(Qt::ElideNone);
    ListBox1->setUniformItemSizes(true);
    Button4 = MakeButton(this, "Button4", "&Add", {216, 184, 57, 25});
    Button8 = MakeButton(this, "Button8", "Add folder", {280, 184, 65, 25});
    Button5 = MakeButton(this, "Button5", "&Remove", {352, 184, 59, 25});
    Button3 = MakeButton(this, "Button3", "Re&move all", {416, 184, 67, 25});

    // Shown with JPG only.
    for (QWidget* w : std::initializer_list<QWidget*>{Label4, Edit2, TrackBar1, Label5})
        w->hide();

    // Tab order 0 to 14; labels take no focus; a radio group's place is its
    // buttons' place.
    std::vector<QWidget*> order;
    for (QWidget* w : std::initializer_list<QWidget*>{Button1, RadioGroup1, Button2, RadioGroup2, TrackBar1, Edit2,
                                                      ListBox1, Button4, Button5, Button6, Button7, Button3, Button8,
                                                      Edit1, Button9}) {
        if (auto* group = qobject_cast<QGroupBox*>(w)) {
            for (QRadioButton* radio : group->findChildren<QRadioButton*>())
                order.push_back(radio);
        } else {
            order.push_back(w);
        }
    }
    for (std::size_t i = 0; i + 1 < order.size(); ++i)
        setTabOrder(order[i], order[i + 1]);
}

void Tform1::Wire()
{
    const auto guard = [this](void (Tform1::*handler)()) { return [this, handler] { Guarded([&] { (this->*handler)(); }); }; };
    connect(Button1, &QPushButton::clicked, this, guard(&Tform1::Button1Click));
    connect(Button2, &QPushButton::clicked, this, guard(&Tform1::Button2Click));
    connect(Button2, &QPushButton::pressed, this, [this] { stopPressedDuringBatch_ = batch_->IsRunning(); });
    // Delete removes the selected lines, as Remove does when it may.
    auto* remove = new QShortcut(QKeySequence::Delete, ListBox1, nullptr, nullptr, Qt::WidgetShortcut);
    connect(remove, &QShortcut::activated, this, [this] {
        if (Button5->isEnabled())
            Guarded([this] { Button5Click(); });
    });
    connect(Button3, &QPushButton::clicked, this, guard(&Tform1::Button3Click));
    connect(Button4, &QPushButton::clicked, this, guard(&Tform1::Button4Click));
    connect(Button5, &QPushButton::clicked, this, guard(&Tform1::Button5Click));
    connect(Button6, &QPushButton::clicked, this, guard(&Tform1::Button6Click));
    connect(Button7, &QPushButton::clicked, this, guard(&Tform1::Button7Click));
    connect(Button8, &QPushButton::clicked, this, guard(&Tform1::Button8Click));
    connect(Button9, &QPushButton::clicked, this, guard(&Tform1::Button9Click));
    connect(TrackBar1, &QSlider::valueChanged, this, guard(&Tform1::TrackBar1Change));
    connect(outputFormat_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            Guarded([this] { RadioGroup2Click(); });
    });
}

void Tform1::Guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) { // the project error, and whatever the libraries throw
        dialogs_.ShowError(this, QString::fromStdString(title_), QString::fromLocal8Bit(WithFullStop(e.what())));
    }
}

int Tform1::RadioGroup1Index() const { return bitFormat_->checkedId(); }
int Tform1::RadioGroup2Index() const { return outputFormat_->checkedId(); }

void Tform1::SetRadioGroupIndex(QGroupBox* group, int index)
{
    QButtonGroup* buttons = group == RadioGroup1 ? bitFormat_ : outputFormat_;
    if (QAbstractButton* b = buttons->button(index))
        b->setChecked(true);
}

void Tform1::FormCreate() { batch_->FormCreate(); }
void Tform1::Button1Click() { batch_->Button1Click(); }
void Tform1::Button2Click()
{
    // The second click of a double click on Stop, or a click begun while the
    // batch ran, meant Stop: it must not quit the program and lose the list.
    const bool meantStop = stopPressedDuringBatch_ ||
                           (sinceBatchEnded_.isValid() && sinceBatchEnded_.elapsed() < QApplication::doubleClickInterval());
    stopPressedDuringBatch_ = false;
    if (!batch_->IsRunning() && meantStop)
        return;
    batch_->Button2Click();
}
void Tform1::Button6Click() { batch_->Button6Click(); }

void Tform1::RadioGroup2Click()
{
    const int i = RadioGroup2Index();
    RadioGroup1->setVisible(i == 0);
    for (QWidget* w : std::initializer_list<QWidget*>{Edit2, Label4, Label5, TrackBar1})
        w->setVisible(i == 1);
}

void Tform1::TrackBar1Change() { Edit2->setText(QString::number(TrackBar1->value())); }

void Tform1::Button4Click()
{
    const std::optional<QStringList> files = dialogs_.OpenFiles(this, OpenDialog1.fileName);
    if (!files)
        return;
    OpenDialog1.fileName = files->constFirst();
    std::vector<std::string> paths;
    for (const QString& file : *files)
        paths.push_back(QFile::encodeName(file).toStdString());
    AppendPaths(paths);
}

void Tform1::Button5Click()
{
    for (int i = ListBox1->count() - 1; i >= 0; --i)
        if (ListBox1->item(i)->isSelected())
            delete ListBox1->takeItem(i);
}

void Tform1::Button3Click() { ListBox1->clear(); }

void Tform1::Button7Click()
{
    if (about_)
        dialogs_.ShowModal(*about_);
}

void Tform1::Button9Click()
{
    if (const std::optional<QString> folder = dialogs_.PickFolder(this, "Browse folder"))
        Edit1->setText(*folder);
}

void Tform1::Button8Click()
{
    const std::optional<QString> folder = dialogs_.PickFolder(this, "Browse folder");
    if (!folder)
        return;
    const FolderScan scan = FindPageFiles(QFile::encodeName(*folder).toStdString());
    AppendPaths(scan.files);
    // What was found stays listed; the folders passed over are named once.
    if (!scan.unreadable.empty()) {
        std::string text;
        for (const UnreadableFolder& unreadable : scan.unreadable)
            text += (text.empty() ? "" : "\n") + unreadable.Message();
        throw Error(text);
    }
}

void Tform1::AppendPaths(const std::vector<std::string>& paths)
{
    // Drawn once, after the last line, however the append ends.
    ListBox1->setUpdatesEnabled(false);
    struct Resume {
        QListWidget* list;
        ~Resume() { list->setUpdatesEnabled(true); }
    } resume{ListBox1};
    for (const std::string& path : paths) {
        const QByteArray bytes = QByteArray::fromStdString(path);
        auto* item = new QListWidgetItem(QFile::decodeName(bytes));
        item->setData(kPathRole, bytes); // the bytes, which the shown text may not keep
        item->setToolTip(item->text()); // the whole path, which a narrow list cuts
        ListBox1->addItem(item);
    }
}

void Tform1::ApplicationEvents1Message()
{
    if (!batch_ || batch_->IsRunning())
        return;
    const bool any = ListBox1->count() > 0;
    const bool selected = ListBox1->selectionModel() && ListBox1->selectionModel()->hasSelection();
    Button1->setEnabled(any);
    Button3->setEnabled(any);
    Button5->setEnabled(selected);
    Button6->setEnabled(selected);
}

void Tform1::closeEvent(QCloseEvent* event)
{
    if (batch_->MayClose())
        event->accept();
    else
        event->ignore(); // the batch stops after the file under way, then closes the window
}

int Tform1::Count() const { return ListBox1->count(); }
std::string Tform1::Path(int index) const { return ListBox1->item(index)->data(kPathRole).toByteArray().toStdString(); }
bool Tform1::IsSelected(int index) const { return ListBox1->item(index)->isSelected(); }
void Tform1::SetSelected(int index, bool selected) { ListBox1->item(index)->setSelected(selected); }

std::string Tform1::DestinationText() const { return QFile::encodeName(Edit1->text()).toStdString(); }
std::string Tform1::QualityText() const { return Edit2->text().toStdString(); }

void Tform1::SetControlEnabled(LockableControl control, bool enabled)
{
    QWidget* widget = nullptr;
    switch (control) {
    case LockableControl::RadioGroup2: widget = RadioGroup2; break;
    case LockableControl::RadioGroup1: widget = RadioGroup1; break;
    case LockableControl::Button1: widget = Button1; break;
    case LockableControl::Button4: widget = Button4; break;
    case LockableControl::Button5: widget = Button5; break;
    case LockableControl::Button3: widget = Button3; break;
    case LockableControl::Button6: widget = Button6; break;
    case LockableControl::Button9: widget = Button9; break;
    case LockableControl::TrackBar1: widget = TrackBar1; break;
    case LockableControl::Edit1: widget = Edit1; break;
    case LockableControl::Edit2: widget = Edit2; break;
    }
    widget->setEnabled(enabled);
}

std::string Tform1::StopButtonCaption() const { return Button2->text().toStdString(); }
void Tform1::SetStopButtonCaption(const std::string& caption)
{
    Button2->setText(QString::fromStdString(caption));
    if (caption == kExitCaption)
        sinceBatchEnded_.start();
}

void Tform1::SetBusyCursor(bool busy)
{
    if (busy == busyCursor_)
        return;
    busyCursor_ = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void Tform1::ShowPlainMessage(const std::string& text) { dialogs_.ShowMessage(this, QString::fromLocal8Bit(text)); }

void Tform1::ProcessPendingEvents() { pdgconv::ProcessPendingEvents(); }

} // namespace pdgconv
