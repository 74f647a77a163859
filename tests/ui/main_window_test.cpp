// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main_window.h"

#include "base/error.h"
#include "conversion/file_identity.h"
#include "ui/about_window.h"
#include "ui/fake_dialogs.h"
#include "ui/threshold_box.h"

#include "fixtures/books.h"
#include "fixtures/page_files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTextDocument>
#include <QUrl>

#include <filesystem>

namespace pdgconv {
namespace {

using test::FakeDialogs;

// Drives a real main window with simulated clicks, keys and drops, and checks both what it shows
// and what it hands to the conversion. Fake dialogs answer and record the boxes, and a recording
// converter stands in for the one that writes pages, so made-up paths such as /p/0.pdg will do. A
// test queues dialog answers and sets the hook onConvert_ before the click that needs them, since
// a batch runs inside that click. The hook runs in the middle of the batch, which is how tests
// stop, close, drop or select while pages convert. The last test builds its own windows because it
// needs two starts.
class MainWindowTest : public testing::Test {
protected:
    // Builds and shows the window with a factory that captures this. The factory and the converter
    // it returns write into the fixture's fields, so what the window passed on can be read after
    // the batch.
    MainWindowTest()
        : form_(dialogs_,
                [this](const ConversionSettings& settings, std::function<bool()>, QWidget*) {
                    // Only the address is kept, so a test reads the settings after the click has
                    // returned. The settings object must therefore outlive the batch.
                    settings_ = &settings;
                    // The window calls this once for a page, with the format and depth it chose
                    // for it.
                    return [this](const std::string& path, OutputFormat format, PixelDepth depth) {
                        // Logged before the hook runs, so a page whose hook throws still counts as
                        // handed over. Two failing batches and a good one over one line give three
                        // entries.
                        converted_.push_back(path);
                        lastAsJpeg_ = format == OutputFormat::Jpeg;
                        lastDepth_ = depth;
                        // Calling an empty std::function throws std::bad_function_call, and many
                        // tests set no hook.
                        if (onConvert_)
                            onConvert_(path);
                        // A default result: nothing is written to disk, so a test sees only the
                        // files it made itself.
                        return FileWrite{};
                    };
                },
                "Pdgconv")
    {
        // Widgets in a window that is not shown report isVisible() as false, so the visibility
        // checks need this.
        form_.show();
        NextEvent();
    }

    // Lets the application take one event, as after any user action.
    void NextEvent()
    {
        // The event queue takes ownership of the posted event and deletes it. Posting one makes
        // sure there is something to process even when the queue was empty.
        QCoreApplication::postEvent(&form_, new QEvent(QEvent::User));
        // Handles what is pending and returns, without waiting for more.
        QCoreApplication::processEvents();
    }

    // Adds lines the way a user does, through the Add button, with the given names as the file
    // dialog's answer.
    void AddFiles(const QStringList& files)
    {
        // Queued first, because the click asks the dialog for its answer before mouseClick
        // returns.
        dialogs_.openAnswers.push_back(files);
        QTest::mouseClick(form_.ControlsForTests().addButton, Qt::LeftButton);
        NextEvent();
    }

    // The list's texts from top to bottom, as plain strings so that a failed comparison prints
    // readable paths.
    std::vector<std::string> Lines() const
    {
        // Copied out afresh at each call, so the result stays as it was when the list changes
        // later.
        std::vector<std::string> lines;
        for (int i = 0; i < form_.ControlsForTests().fileList->count(); ++i)
            lines.push_back(form_.ControlsForTests().fileList->item(i)->text().toStdString());
        return lines;
    }

    // Adds the rows to the selection and leaves the rows selected before as they are. The rows
    // must exist: item() gives null for a row outside the list.
    void Select(std::initializer_list<int> rows)
    {
        for (int r : rows)
            form_.ControlsForTests().fileList->item(r)->setSelected(true);
        // One event passes before the caller looks at the buttons that depend on the selection.
        NextEvent();
    }

    // Drags `data` over the list and drops it there, as a file manager does;
    // false when the list refuses it as it comes in.
    bool DropOnList(const std::function<void(QMimeData&)>& fill)
    {
        // Both events below hold a pointer to this data, so it has to live until the drop has been
        // handled.
        QMimeData data;
        fill(data);
        // In a scroll area such as QListWidget the viewport receives the drag and drop events, not
        // the outer widget.
        QWidget* list = form_.ControlsForTests().fileList->viewport();
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list, &enter);
        // A drag refused on entry is never followed by a drop, so none is sent.
        if (!enter.isAccepted())
            return false;
        // Sent only after an accepted entry, with the same data, position and action.
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list, &drop);
        NextEvent();
        return drop.isAccepted();
    }
    // Makes the filler for DropOnList that offers local files and folders as URLs, in the order
    // given.
    static std::function<void(QMimeData&)> Paths(const std::vector<std::string>& paths)
    {
        // The paths are captured by value, since the returned function outlives the argument,
        // which is often a temporary.
        return [paths](QMimeData& data) {
            QList<QUrl> urls;
            for (const std::string& p : paths)
                urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p)));
            data.setUrls(urls);
        };
    }

    // Convert All, Remove all, Remove, Convert Selected.
    std::vector<bool> ListButtons() const
    {
        // The two buttons that need a line come first, then the two that need a selected line. A
        // list with nothing selected reads {true, true, false, false}.
        return {form_.ControlsForTests().convertAllButton->isEnabled(), form_.ControlsForTests().removeAllButton->isEnabled(), form_.ControlsForTests().removeButton->isEnabled(),
                form_.ControlsForTests().convertSelectedButton->isEnabled()};
    }

    // Declared before the window, which uses it from its constructor on.
    FakeDialogs dialogs_;
    // Null until the window calls the factory.
    const ConversionSettings* settings_ = nullptr;
    // Paths in the order the converter received them, kept across the batches of a test unless the
    // test clears it.
    std::vector<std::string> converted_;
    // Format of the last page handed over. It starts as false, so true shows that JPG was really
    // passed on.
    bool lastAsJpeg_ = false;
    // Starts at 24 bit, which lets a test that expects 256 color tell a passed value from the
    // initial one.
    PixelDepth lastDepth_ = PixelDepth::Depth24Bit;
    // Called with the path while a page is being converted. It may throw, to act as a conversion
    // that fails.
    std::function<void(const std::string&)> onConvert_;
    // Declared last, so it is built after the fields its factory writes to and destroyed before
    // the dialogs it refers to.
    MainWindow form_;
};

// Compares the fresh window with a table of places, captions and visibility, then checks the
// choices and ranges it starts with.
TEST_F(MainWindowTest, LayoutAsDesigned)
{
    EXPECT_EQ(form_.windowTitle(), "PDG---->BMP&JPG");
    EXPECT_EQ(form_.size(), QSize(489, 284));
    // Equal minimum and maximum sizes leave the user no way to resize the window.
    EXPECT_EQ(form_.minimumSize(), form_.maximumSize()) << "a fixed frame";
    EXPECT_FALSE(form_.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(form_.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(form_.font().pixelSize(), 11);

    // What one control must look like at start-up. The text includes the & of its access key.
    struct Place {
        QWidget* widget;
        QRect rect;
        QString text;
        bool visible;
    };
    // The quality controls and the threshold controls share one area, as the rectangles at y 104
    // and 108 show. At the start the threshold is visible there and the quality is not.
    const Place places[] = {
        {form_.ControlsForTests().outputFormatGroup, {8, 8, 73, 73}, "", true},
        {form_.ControlsForTests().bitFormatGroup, {80, 8, 97, 73}, "bit format", true},
        {form_.ControlsForTests().qualityLabel, {16, 104, 95, 26}, "compressionquality: (1-100)", false},
        {form_.ControlsForTests().qualityEdit, {112, 104, 73, 21}, "50", false},
        {form_.ControlsForTests().qualitySlider, {8, 128, 201, 33}, "", false},
        {form_.ControlsForTests().qualityScaleLabel, {16, 160, 191, 13}, "maximum compression<------->best quality", false},
        {form_.ControlsForTests().thresholdLabel, {16, 108, 87, 13}, "white threshold:", true},
        {form_.ControlsForTests().thresholdBox, {104, 104, 97, 21}, "pure white", true},
        {form_.ControlsForTests().destinationLabel, {16, 200, 53, 13}, "Destination", true},
        {form_.ControlsForTests().destinationEdit, {16, 216, 249, 21}, "", true},
        {form_.ControlsForTests().pickDestinationButton, {272, 216, 25, 25}, "...", true},
        {form_.ControlsForTests().convertAllButton, {24, 248, 75, 25}, "&Convert All", true},
        {form_.ControlsForTests().convertSelectedButton, {120, 248, 89, 25}, "Convert &Selected", true},
        {form_.ControlsForTests().exitStopButton, {224, 248, 75, 25}, "E&xit", true},
        {form_.ControlsForTests().aboutButton, {408, 248, 75, 25}, "About", true},
        {form_.ControlsForTests().fileList, {216, 0, 265, 177}, "", true},
        {form_.ControlsForTests().addButton, {216, 184, 57, 25}, "&Add", true},
        {form_.ControlsForTests().addFolderButton, {280, 184, 65, 25}, "Add folder", true},
        {form_.ControlsForTests().removeButton, {352, 184, 59, 25}, "&Remove", true},
        {form_.ControlsForTests().removeAllButton, {416, 184, 67, 25}, "Re&move all", true},
    };
    for (const Place& p : places) {
        EXPECT_EQ(p.widget->geometry(), p.rect) << p.widget->objectName().toStdString();
        EXPECT_EQ(p.widget->isVisible(), p.visible) << p.widget->objectName().toStdString();
        // These widget types share no common text getter, so the type is found by casting. A
        // slider or a list matches no branch and keeps the empty text its row expects.
        QString text;
        if (auto* b = qobject_cast<QPushButton*>(p.widget))
            text = b->text();
        else if (auto* l = qobject_cast<QLabel*>(p.widget))
            text = l->text();
        else if (auto* e = qobject_cast<QLineEdit*>(p.widget))
            text = e->text();
        else if (auto* spin = qobject_cast<QSpinBox*>(p.widget))
            text = spin->text();
        else if (auto* g = qobject_cast<QGroupBox*>(p.widget))
            text = g->title();
        EXPECT_EQ(text, p.text) << p.widget->objectName().toStdString();
        // Every caption fits inside its control in the window's font.
        if (!text.isEmpty() && !qobject_cast<QLineEdit*>(p.widget) && !qobject_cast<QGroupBox*>(p.widget)) {
            // The & of an access key takes no room on screen, so "Re&move all" is measured as
            // "Remove all".
            QString shown = text;
            shown.remove('&');
            // Part of the width is not available to the text: 8 pixels in a button, 24 in a spin
            // box. The 75 pixel Convert All button leaves 67, the 97 pixel threshold box leaves
            // 73.
            const int room = p.widget->width() - (qobject_cast<QPushButton*>(p.widget) ? 8 : 0) -
                             (qobject_cast<QSpinBox*>(p.widget) ? 24 : 0); // its arrows
            // A label that wraps may be narrower than its text on one line, so its width proves
            // nothing.
            if (!(qobject_cast<QLabel*>(p.widget) && qobject_cast<QLabel*>(p.widget)->wordWrap())) {
                EXPECT_LE(p.widget->fontMetrics().horizontalAdvance(shown), room) << shown.toStdString();
            }
        }
    }
    const QStringList items2 = {"BMP", "JPG"}, items1 = {"monochrome", "256 color", "24 bit"};
    // findChildren gives the buttons in the order of the group's children, which is why tests can
    // click [0] for BMP and [1] for JPG.
    const auto radios2 = form_.ControlsForTests().outputFormatGroup->findChildren<QRadioButton*>();
    const auto radios1 = form_.ControlsForTests().bitFormatGroup->findChildren<QRadioButton*>();
    // The counts are asserted before the loops, which would otherwise index past the end of a
    // short list.
    ASSERT_EQ(radios2.size(), 2);
    ASSERT_EQ(radios1.size(), 3);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(radios2[i]->text(), items2[i]);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(radios1[i]->text(), items1[i]);
    // Choices are positions in the lists above: 0 is BMP here and monochrome below.
    EXPECT_EQ(form_.OutputFormatChoice(), 0);
    EXPECT_EQ(form_.BitFormatChoice(), 0);
    EXPECT_EQ(form_.ControlsForTests().qualitySlider->value(), 50);
    EXPECT_EQ(form_.ControlsForTests().qualitySlider->minimum(), 1);
    EXPECT_EQ(form_.ControlsForTests().qualitySlider->maximum(), 100);
    EXPECT_EQ(form_.ControlsForTests().qualitySlider->tickPosition(), QSlider::TicksBelow);
    EXPECT_EQ(form_.ControlsForTests().qualitySlider->tickInterval(), 1);
    // Extended selection lets Ctrl+click add single lines, which the test of an item selected
    // during a batch relies on.
    EXPECT_EQ(form_.ControlsForTests().fileList->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(form_.ControlsForTests().fileList->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

// Walks the focus chain from Convert All and compares the order in which the designed controls
// turn up.
TEST_F(MainWindowTest, TabOrderAsDesigned)
{
    const std::vector<QWidget*> order = {form_.ControlsForTests().convertAllButton, form_.ControlsForTests().bitFormatGroup, form_.ControlsForTests().exitStopButton, form_.ControlsForTests().outputFormatGroup,
                                         form_.ControlsForTests().qualitySlider, form_.ControlsForTests().qualityEdit, form_.ControlsForTests().thresholdBox, form_.ControlsForTests().fileList, form_.ControlsForTests().addButton,
                                         form_.ControlsForTests().removeButton, form_.ControlsForTests().convertSelectedButton, form_.ControlsForTests().aboutButton, form_.ControlsForTests().removeAllButton,
                                         form_.ControlsForTests().addFolderButton, form_.ControlsForTests().destinationEdit, form_.ControlsForTests().pickDestinationButton};
    // The controls in the order the focus chain meets them; a radio button
    // stands for its group.
    std::vector<QWidget*> met;
    QWidget* w = form_.ControlsForTests().convertAllButton;
    // The focus chain is a ring, so the walk has no natural end. It stops once all controls are
    // met, or after 200 steps if one is missing, and the shorter list then fails the comparison.
    for (int steps = 0; steps < 200 && met.size() < order.size(); ++steps, w = w->nextInFocusChain()) {
        QWidget* control = qobject_cast<QRadioButton*>(w) ? w->parentWidget() : w;
        // Widgets outside the design are passed over, and a control counts at its first meeting
        // only. The second and third radio buttons of a group add nothing.
        if (std::find(order.begin(), order.end(), control) != order.end() &&
            std::find(met.begin(), met.end(), control) == met.end())
            met.push_back(control);
    }
    // Names are compared instead of pointers, so a failure shows which control is out of place.
    std::vector<std::string> names, expected;
    for (QWidget* c : met)
        names.push_back(c->objectName().toStdString());
    for (QWidget* c : order)
        expected.push_back(c->objectName().toStdString());
    EXPECT_EQ(names, expected);
}

// Follows the four list buttons through an empty list, a line, a selected line and an empty list
// again.
TEST_F(MainWindowTest, ListButtonsFollowTheList)
{
    EXPECT_EQ(ListButtons(), (std::vector<bool>{false, false, false, false})) << "right after start-up";
    // The casts give the braced list one element type, without which the loop could not deduce it.
    for (QWidget* w : {static_cast<QWidget*>(form_.ControlsForTests().addButton), static_cast<QWidget*>(form_.ControlsForTests().addFolderButton),
                       static_cast<QWidget*>(form_.ControlsForTests().pickDestinationButton), static_cast<QWidget*>(form_.ControlsForTests().aboutButton),
                       static_cast<QWidget*>(form_.ControlsForTests().exitStopButton)})
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    AddFiles({"/pages/000001.pdg"});
    // A new line is not selected, so only the buttons that work on the whole list come alive.
    EXPECT_EQ(ListButtons(), (std::vector<bool>{true, true, false, false}));
    Select({0});
    EXPECT_EQ(ListButtons(), (std::vector<bool>{true, true, true, true}));
    // The selected line goes with the others, so all four buttons must fall back to disabled.
    QTest::mouseClick(form_.ControlsForTests().removeAllButton, Qt::LeftButton);
    NextEvent();
    EXPECT_EQ(form_.ControlsForTests().fileList->count(), 0);
    EXPECT_EQ(ListButtons(), (std::vector<bool>{false, false, false, false}));
}

// Adds twice and then cancels, watching the selection and the name each dialog starts with.
TEST_F(MainWindowTest, AddAppendsUnselectedKeepsDuplicatesAndRemembersTheName)
{
    AddFiles({"/pages/a.pdg", "/pages/b.pdg"});
    Select({0});
    // The same path again must give a third line and must not be merged with the first.
    AddFiles({"/pages/a.pdg"});
    EXPECT_EQ(Lines(), (std::vector<std::string>{"/pages/a.pdg", "/pages/b.pdg", "/pages/a.pdg"}));
    EXPECT_TRUE(form_.ControlsForTests().fileList->item(0)->isSelected()) << "the others keep their selection";
    EXPECT_FALSE(form_.ControlsForTests().fileList->item(2)->isSelected()) << "new lines are not selected";
    // The first dialog starts empty. The second starts with a.pdg, the first name picked before,
    // not b.pdg, the last.
    EXPECT_EQ(dialogs_.openStartNames, (std::vector<QString>{"", "/pages/a.pdg"}));
    dialogs_.openAnswers.push_back(std::nullopt); // cancelled
    QTest::mouseClick(form_.ControlsForTests().addButton, Qt::LeftButton);
    // A cancelled dialog changes neither the lines nor the selection.
    EXPECT_EQ(form_.ControlsForTests().fileList->count(), 3);
    EXPECT_TRUE(form_.ControlsForTests().fileList->item(0)->isSelected());
}

// Removes two lines that are not neighbours, so that shifting row numbers would show.
TEST_F(MainWindowTest, RemoveDeletesTheSelectedKeepingTheOrder)
{
    AddFiles({"/p/0.pdg", "/p/1.pdg", "/p/2.pdg", "/p/3.pdg", "/p/4.pdg"});
    Select({1, 3});
    QTest::mouseClick(form_.ControlsForTests().removeButton, Qt::LeftButton);
    // Once row 1 is gone the old row 3 sits at row 2. Removing by the old numbers from the top
    // would take /p/4.pdg and leave /p/3.pdg.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"/p/0.pdg", "/p/2.pdg", "/p/4.pdg"}));
    EXPECT_TRUE(form_.ControlsForTests().fileList->selectedItems().isEmpty());
}

// Switches to JPG and back, with values set beforehand that differ from the defaults.
TEST_F(MainWindowTest, OutputFormatSwitchesWhatShowsAndKeepsValues)
{
    // 2 is the 24 bit button. The default 0 could not tell a kept choice from a reset one.
    form_.SetChoice(form_.ControlsForTests().bitFormatGroup, 2);
    form_.ControlsForTests().qualityEdit->setText("77");
    form_.ControlsForTests().outputFormatGroup->findChildren<QRadioButton*>()[1]->click(); // JPG
    EXPECT_FALSE(form_.ControlsForTests().bitFormatGroup->isVisible());
    for (QWidget* w : {static_cast<QWidget*>(form_.ControlsForTests().qualityEdit), static_cast<QWidget*>(form_.ControlsForTests().qualityLabel),
                       static_cast<QWidget*>(form_.ControlsForTests().qualityScaleLabel), static_cast<QWidget*>(form_.ControlsForTests().qualitySlider)})
        EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();
    form_.ControlsForTests().outputFormatGroup->findChildren<QRadioButton*>()[0]->click(); // BMP
    EXPECT_TRUE(form_.ControlsForTests().bitFormatGroup->isVisible());
    EXPECT_FALSE(form_.ControlsForTests().qualityEdit->isVisible());
    // Hiding a group must not reset it: the depth chosen and the quality typed are still there
    // after the round trip.
    EXPECT_EQ(form_.BitFormatChoice(), 2);
    EXPECT_EQ(form_.ControlsForTests().qualityEdit->text(), "77");
}

// The threshold shows in the quality controls' place while BMP and
// monochrome are chosen, and only then.
TEST_F(MainWindowTest, TheThresholdShowsOnlyForMonochromeBmp)
{
    const MainWindow::Controls& c = form_.ControlsForTests();
    // Checks on each call that label and box appear together, then answers for both.
    const auto shown = [&] {
        EXPECT_EQ(c.thresholdLabel->isVisible(), c.thresholdBox->isVisible());
        return c.thresholdBox->isVisible();
    };
    EXPECT_TRUE(shown()) << "BMP and monochrome from the start";
    // Pairs of format and bit depth with the visibility expected after both clicks. {1, 0} is JPG
    // with monochrome, where the depth alone would allow the threshold but the format does not.
    const std::pair<std::pair<int, int>, bool> steps[] = {
        {{0, 1}, false}, {{0, 2}, false}, {{0, 0}, true}, {{1, 0}, false}, {{1, 2}, false}, {{0, 2}, false}, {{0, 0}, true},
    };
    for (const auto& [choice, expected] : steps) {
        c.outputFormatGroup->findChildren<QRadioButton*>()[choice.first]->click();
        // With JPG chosen the depth group is hidden, yet click() still changes the choice, so the
        // hidden state can be set up too.
        c.bitFormatGroup->findChildren<QRadioButton*>()[choice.second]->click();
        EXPECT_EQ(shown(), expected) << "format " << choice.first << ", bits " << choice.second;
        EXPECT_FALSE(c.thresholdBox->isVisible() && c.qualityEdit->isVisible()) << "never both in one place";
    }
}

// What the box offers, typed or stepped, is what the conversion reads.
TEST_F(MainWindowTest, TheThresholdReachesTheConversion)
{
    // One line is enough: it stays in the list, so Convert All can be clicked again after each
    // change.
    AddFiles({"/p/0.pdg"});
    ThresholdBox* box = form_.ControlsForTests().thresholdBox;
    // Selecting the whole text first makes the keys replace the old value. Return then ends the
    // entry.
    const auto type = [&](const QString& text) {
        box->selectAll();
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    };
    // Runs a batch and reads the threshold through the settings the factory was given. It must run
    // before settings_ is used anywhere else here, as that is null until then.
    const auto converted = [&] {
        QTest::mouseClick(form_.ControlsForTests().convertAllButton, Qt::LeftButton);
        NextEvent();
        return settings_->Threshold();
    };
    using Kind = WhiteThreshold::Kind;
    EXPECT_EQ(converted(), (WhiteThreshold{Kind::PureWhite}));
    type("200");
    EXPECT_EQ(converted(), (WhiteThreshold{Kind::Level, 200}));
    // One step up from the typed 200 gives 201.
    QTest::keyClick(box, Qt::Key_Up);
    EXPECT_EQ(converted(), (WhiteThreshold{Kind::Level, 201}));
    type("auto");
    EXPECT_EQ(box->text(), "auto");
    EXPECT_EQ(converted(), (WhiteThreshold{Kind::Automatic}));
    // A step down from auto has nowhere to go and leaves the value alone.
    QTest::keyClick(box, Qt::Key_Down);
    EXPECT_EQ(converted(), (WhiteThreshold{Kind::Automatic})) << "auto is the bottom";
    type("254");
    // 254 is the highest level, so one more step up leaves the levels and reaches pure white.
    QTest::keyClick(box, Qt::Key_Up);
    EXPECT_EQ(box->text(), "pure white");
    EXPECT_EQ(converted(), (WhiteThreshold{Kind::PureWhite}));
    type("255"); // not a level: refused as it is typed
    // The third key is refused but the first two stay, so Return takes 25.
    EXPECT_EQ(converted(), (WhiteThreshold{Kind::Level, 25}));
}

// The link runs one way, from the slider to the text.
TEST_F(MainWindowTest, SliderWritesTheQualityTextAndNotTheReverse)
{
    form_.ControlsForTests().qualitySlider->setValue(75);
    EXPECT_EQ(form_.ControlsForTests().qualityEdit->text(), "75");
    form_.ControlsForTests().qualityEdit->setText("80");
    // The typed 80 leaves the slider at 75, so the two may differ until the slider moves again.
    EXPECT_EQ(form_.ControlsForTests().qualitySlider->value(), 75);
    // The value has to be a new one: a slider set to the value it already has signals no change,
    // and the text would stay at 80.
    form_.ControlsForTests().qualitySlider->setValue(76);
    EXPECT_EQ(form_.ControlsForTests().qualityEdit->text(), "76") << "the next move overwrites what was typed";
}

// Looks at the window from inside the batch, then again after it.
TEST_F(MainWindowTest, BatchLocksTheWindowAndLeavesItAsBefore)
{
    AddFiles({"/p/0.pdg", "/p/1.pdg"});
    Select({0, 1});
    std::vector<std::string> states;
    // Runs for both pages, so the lock is checked at each of them.
    onConvert_ = [&](const std::string&) {
        NextEvent(); // events run during a batch
        for (QWidget* w : std::initializer_list<QWidget*>{form_.ControlsForTests().outputFormatGroup, form_.ControlsForTests().bitFormatGroup, form_.ControlsForTests().convertAllButton,
                                                          form_.ControlsForTests().removeAllButton, form_.ControlsForTests().addButton, form_.ControlsForTests().removeButton, form_.ControlsForTests().convertSelectedButton,
                                                          form_.ControlsForTests().pickDestinationButton, form_.ControlsForTests().qualitySlider, form_.ControlsForTests().destinationEdit, form_.ControlsForTests().qualityEdit,
                                                          form_.ControlsForTests().thresholdBox})
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        // The list, About and Add folder stay enabled, and the exit button must too, since it is
        // the way to stop the batch.
        for (QWidget* w : std::initializer_list<QWidget*>{form_.ControlsForTests().fileList, form_.ControlsForTests().exitStopButton, form_.ControlsForTests().aboutButton, form_.ControlsForTests().addFolderButton})
            EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
        EXPECT_EQ(form_.ControlsForTests().exitStopButton->text(), "S&top");
        // overrideCursor() is null when no cursor is set. The arrow then makes the check fail
        // without reading through a null pointer.
        EXPECT_EQ(QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor, Qt::WaitCursor);
    };
    QTest::mouseClick(form_.ControlsForTests().convertSelectedButton, Qt::LeftButton);
    // A batch runs from the last row to the first, so row 1 comes before row 0.
    EXPECT_EQ(converted_, (std::vector<std::string>{"/p/1.pdg", "/p/0.pdg"}));
    NextEvent();
    EXPECT_EQ(form_.ControlsForTests().exitStopButton->text(), "E&xit");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // With the selection gone, Remove and Convert Selected are disabled although the lines are
    // still there.
    EXPECT_EQ(ListButtons(), (std::vector<bool>{true, true, false, false})) << "converted items are deselected";
    EXPECT_TRUE(form_.ControlsForTests().destinationEdit->isEnabled());
}

// How far a batch has come shows in the title, which is itself again after.
TEST_F(MainWindowTest, TheTitleShowsTheBatchsProgress)
{
    AddFiles({"/p/0.pdg", "/p/1.pdg", "/p/2.pdg"});
    EXPECT_EQ(form_.windowTitle(), "PDG---->BMP&JPG");
    std::vector<QString> titles;
    // Reads the title while a page is in hand, so it must already count that page: the first
    // reading is 1 of 3, not 0.
    onConvert_ = [&](const std::string&) { titles.push_back(form_.windowTitle()); };
    QTest::mouseClick(form_.ControlsForTests().convertAllButton, Qt::LeftButton);
    EXPECT_EQ(titles, (std::vector<QString>{"PDG---->BMP&JPG - 1 of 3", "PDG---->BMP&JPG - 2 of 3", "PDG---->BMP&JPG - 3 of 3"}));
    // Read without letting another event pass, so the title must be back by the time the click
    // returns.
    EXPECT_EQ(form_.windowTitle(), "PDG---->BMP&JPG");
}

// Dropped files are listed as Add lists them, a dropped folder's pages as
// Add folder finds them, in the order dropped.
TEST_F(MainWindowTest, FilesAndFoldersDroppedOnTheListAreAdded)
{
    test::TempDir dir;
    // The folder holds pages of its own and a subfolder with one more, so the drop must go down
    // into it.
    test::MakeBook(dir / "book", 2);
    test::MakeBook(dir / "book/sub", 1);
    test::MakeBook(dir / "loose", 2);
    // The loose pages are dropped as 2, then the folder, then 1, an order that sorting would
    // change.
    ASSERT_TRUE(DropOnList(Paths({dir / "loose/000002.pdg", dir / "book", dir / "loose/000001.pdg"})));
    // The folder is replaced in place by its pages, its own first and then those of sub. The loose
    // pages keep their places before and after it.
    EXPECT_EQ(Lines(), (std::vector<std::string>{dir / "loose/000002.pdg", dir / "book/000001.pdg", dir / "book/000002.pdg",
                                                 dir / "book/sub/000001.pdg", dir / "loose/000001.pdg"}));
    EXPECT_TRUE(dialogs_.errors.empty());
    EXPECT_EQ(ListButtons(), (std::vector<bool>{true, true, false, false})) << "the list buttons follow";
}

// "Open with" from a file manager: the program's arguments are listed as
// Add and Add folder list them, in their order, after what is there. A path
// that is not there is not listed: one box names every such path.
TEST_F(MainWindowTest, PathsGivenToTheProgramAreAdded)
{
    test::TempDir dir;
    test::MakeBook(dir / "book", 2);
    test::MakeBook(dir / "loose", 1);
    AddFiles({"/p/0.pdg"});
    // The two bad paths fail in different ways: one does not exist, the other goes through a plain
    // file as if it were a folder. They stand between and after good ones, which must still be
    // added.
    form_.AddPaths({dir / "book", dir / "missing.pdg", dir / "loose/000001.pdg", dir / "loose/000001.pdg/x.pdg"});
    EXPECT_EQ(Lines(), (std::vector<std::string>{"/p/0.pdg", dir / "book/000001.pdg", dir / "book/000002.pdg",
                                                 dir / "loose/000001.pdg"}));
    // One box for both paths, not one for each.
    ASSERT_EQ(dialogs_.errors.size(), 1u);
    // The two sentences are joined by a line break, and the full stop comes once, at the very end.
    EXPECT_EQ(dialogs_.errors[0].second, "Cannot find " + (dir / "missing.pdg") + ": No such file or directory\n" +
                                             "Cannot find " + (dir / "loose/000001.pdg/x.pdg") + ": Not a directory.");
}

// Anything else, and anything while a batch runs, the cursor refuses: no
// line, no box.
TEST_F(MainWindowTest, WhatCannotBeAddedIsRefusedByTheCursor)
{
    test::TempDir dir;
    test::MakeBook(dir / "book", 1);
    // Text alone offers no URL, so the drag is refused on entry.
    EXPECT_FALSE(DropOnList([](QMimeData& data) { data.setText("some words"); }));
    // A URL, but not one of a local file.
    EXPECT_FALSE(DropOnList([](QMimeData& data) { data.setUrls({QUrl("https://example.org/page.pdg")}); }));
    EXPECT_TRUE(Lines().empty());
    AddFiles({"/p/0.pdg"});
    bool refused = false;
    // The folder exists and holds a page, so the running batch is the only reason left to refuse
    // it.
    onConvert_ = [&](const std::string&) { refused = !DropOnList(Paths({dir / "book"})); };
    QTest::mouseClick(form_.ControlsForTests().convertAllButton, Qt::LeftButton);
    EXPECT_TRUE(refused) << "a drop during a batch";
    EXPECT_EQ(Lines(), std::vector<std::string>{"/p/0.pdg"});
    EXPECT_TRUE(dialogs_.errors.empty());
}

// An item selected while a batch runs is converted when the walk reaches it,
// but first checked as the start checks the selection, and against what the
// batch writes: a clash ends the batch there with the error box.
TEST_F(MainWindowTest, AnItemSelectedDuringABatchIsCheckedBeforeItIsWritten)
{
    test::TempDir dir;
    QStringList files; // rows 0 to 11: A/x01 to A/x12
    // The number is padded to two digits: row 0 is x01, row 11 is x12.
    for (int n = 1; n <= 12; ++n)
        files << QString::fromStdString(dir / "A/x") + QString::number(n).rightJustified(2, '0') + ".pdg";
    // The names are chosen to clash in the folder out: B/x01 with row 0, C/x03 with row 2, and
    // out/x05.bmp with the output of row 4. D/x20 clashes with nothing.
    for (const char* name : {"B/x01.pdg", "C/x03.pdg", "D/x20.pdg", "out/x05.bmp"}) // rows 12 to 15
        files << QString::fromStdString(dir / name);
    for (const char* folder : {"A", "B", "C", "D", "out"})
        std::filesystem::create_directory(dir / folder);
    for (const QString& f : files)
        test::WriteFile(f.toStdString(), "page");
    AddFiles(files);
    QListWidget* list = form_.ControlsForTests().fileList;
    // The destination is the very folder that holds row 15, so an output can fall on a listed
    // page.
    form_.ControlsForTests().destinationEdit->setText(QString::fromStdString(dir / "out"));
    const auto path = [&](int row) { return files[row].toStdString(); };
    // One batch: the rows it starts with, the row added while it runs, and the outcome.
    struct Case {
        const char* name;
        std::vector<int> selected; // when Convert Selected is clicked
        int clicked;               // Ctrl+clicked while the first page converts
        std::string error;         // empty: no clash, the item is converted
    };
    // The walk goes from high rows to low, so each added row lies below the first one converted
    // and is still to come. In the first case row 12 writes x01.bmp, then row 0 is reached and
    // would write it again. In the second, row 13 is reached while row 2, which also gives
    // x03.bmp, is still waiting.
    const Case cases[] = {
        {"its output written already", {12, 6, 7}, 0,
         path(12) + " and " + path(0) + " would both be written to " + dir / "out/x01.bmp"},
        {"its output still to be written", {14, 2}, 13,
         path(2) + " and " + path(13) + " would both be written to " + dir / "out/x03.bmp"},
        {"its output a page of the list", {12, 6}, 4, OverwritesSourceMessage(dir / "out/x05.bmp", path(15))},
        {"no clash", {12, 6}, 5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one window, and a case that ends in a clash leaves lines selected.
        list->clearSelection();
        for (const int row : c.selected)
            list->item(row)->setSelected(true);
        NextEvent();
        // The log and the errors are emptied too, so that the checks below see this case only.
        converted_.clear();
        dialogs_.errors.clear();
        bool clicked = false;
        onConvert_ = [&](const std::string&) {
            // Only the first page triggers the click. A second Ctrl+click on the same line would
            // deselect it again.
            if (std::exchange(clicked, true))
                return;
            // The click goes to a point in the viewport, so the line has to be scrolled into view
            // before its rectangle is taken.
            list->scrollToItem(list->item(c.clicked));
            // Ctrl adds the line and keeps the others selected; a plain click would replace the
            // selection.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                              list->visualItemRect(list->item(c.clicked)).center());
        };
        QTest::mouseClick(form_.ControlsForTests().convertSelectedButton, Qt::LeftButton);
        NextEvent();
        const bool convertedIt = std::find(converted_.begin(), converted_.end(), path(c.clicked)) != converted_.end();
        if (c.error.empty()) {
            EXPECT_TRUE(dialogs_.errors.empty());
            EXPECT_TRUE(convertedIt);
            // The added line is deselected like those chosen before the start.
            EXPECT_TRUE(list->selectedItems().isEmpty()) << "every item deselected once written";
        } else {
            ASSERT_EQ(dialogs_.errors.size(), 1u);
            // The case gives the sentence without its full stop, which the window adds when it
            // shows it.
            EXPECT_EQ(dialogs_.errors[0].second, c.error + ".");
            EXPECT_FALSE(convertedIt) << "nothing written over";
            EXPECT_TRUE(list->item(c.clicked)->isSelected()) << "left to do";
        }
    }
}

// Stops at the first page the batch takes, which is the last row.
TEST_F(MainWindowTest, StopDuringABatch)
{
    AddFiles({"/p/0.pdg", "/p/1.pdg", "/p/2.pdg"});
    Select({0, 1, 2});
    onConvert_ = [&](const std::string& path) {
        // The name is tested so that a batch starting from the other end would not pass.
        if (path == "/p/2.pdg")
            QTest::mouseClick(form_.ControlsForTests().exitStopButton, Qt::LeftButton);
    };
    QTest::mouseClick(form_.ControlsForTests().convertSelectedButton, Qt::LeftButton);
    EXPECT_EQ(converted_, std::vector<std::string>{"/p/2.pdg"});
    // All three stay selected, /p/2.pdg included, although the converter has already been given
    // it.
    EXPECT_EQ(form_.ControlsForTests().fileList->selectedItems().size(), 3);
    EXPECT_TRUE(form_.isVisible()) << "Stop does not close the window";
}

// Runs three batches over the same line: two that fail with different endings of the message, then
// one that works.
TEST_F(MainWindowTest, FailingHandlerShowsOneBoxAndTheWindowStaysUsable)
{
    AddFiles({"/p/0.pdg"});
    form_.ControlsForTests().outputFormatGroup->findChildren<QRadioButton*>()[1]->click();
    onConvert_ = [](const std::string&) { throw Error("'abc' is not a valid integer value"); };
    QTest::mouseClick(form_.ControlsForTests().convertAllButton, Qt::LeftButton);
    // Asserted first, since the lines below index into the list of errors.
    ASSERT_EQ(dialogs_.errors.size(), 1u);
    EXPECT_EQ(dialogs_.errors[0].first, "Pdgconv");
    EXPECT_EQ(dialogs_.errors[0].second, "'abc' is not a valid integer value.") << "the full stop added";
    EXPECT_TRUE(lastAsJpeg_);
    onConvert_ = [](const std::string&) { throw Error("Cannot read the page /p/0.pdg: it is a folder (see above)"); };
    QTest::mouseClick(form_.ControlsForTests().convertAllButton, Qt::LeftButton);
    ASSERT_EQ(dialogs_.errors.size(), 2u);
    EXPECT_EQ(dialogs_.errors[1].second, "Cannot read the page /p/0.pdg: it is a folder (see above)") << "')' comes before '.'";
    NextEvent();
    // An error must lift the lock of the batch as a normal end does.
    EXPECT_TRUE(form_.ControlsForTests().addButton->isEnabled());
    EXPECT_EQ(form_.ControlsForTests().exitStopButton->text(), "E&xit");
    // Clears the hook, so the converter returns normally again.
    onConvert_ = nullptr;
    QTest::mouseClick(form_.ControlsForTests().convertAllButton, Qt::LeftButton);
    // Three entries: the two failed tries were logged before they threw.
    EXPECT_EQ(converted_.size(), 3u) << "the window still converts";
}

TEST_F(MainWindowTest, DestinationThatCannotBeCreatedShowsThePlainMessage)
{
    test::TempDir dir;
    // A plain file stands where the path needs a folder, so creating x below it must fail.
    test::WriteBytes(dir / "file", {1});
    AddFiles({"/p/0.pdg"});
    // The blanks around the path are there to be trimmed: the message below names it without them.
    form_.ControlsForTests().destinationEdit->setText(QString::fromStdString(" " + (dir / "file") + "/x "));
    QTest::mouseClick(form_.ControlsForTests().convertAllButton, Qt::LeftButton);
    // This arrives as a plain message, without the added full stop, and not through the error box.
    EXPECT_EQ(dialogs_.messages, std::vector<std::string>{"Cannot create the folder " + (dir / "file") + "/x: Not a directory"});
    // The failure comes before the first page, so the converter is never called.
    EXPECT_TRUE(converted_.empty());
    EXPECT_TRUE(dialogs_.errors.empty());
}

// Checks the choices on both routes: in the settings object and in the arguments of the converter.
TEST_F(MainWindowTest, SettingsReachTheConversion)
{
    AddFiles({"/p/0.pdg"});
    form_.ControlsForTests().destinationEdit->setText("/out");
    form_.SetChoice(form_.ControlsForTests().bitFormatGroup, 1);
    QTest::mouseClick(form_.ControlsForTests().convertAllButton, Qt::LeftButton);
    // Stops the test here if the factory never ran, before the pointer is used.
    ASSERT_NE(settings_, nullptr);
    EXPECT_EQ(settings_->DestinationText(), "/out");
    EXPECT_EQ(settings_->ChosenBmpDepth(), PixelDepth::Depth256Color);
    EXPECT_EQ(settings_->QualityText(), "50");
    // The depth of the settings is also the one passed with the page.
    EXPECT_EQ(lastDepth_, PixelDepth::Depth256Color);
}

// Closes the window from inside its own batch.
TEST_F(MainWindowTest, ClosingDuringABatchStopsItThenCloses)
{
    AddFiles({"/p/0.pdg", "/p/1.pdg"});
    onConvert_ = [&](const std::string&) { form_.close(); };
    QTest::mouseClick(form_.ControlsForTests().convertAllButton, Qt::LeftButton);
    // The second page is not started once the window has been asked to close.
    EXPECT_EQ(converted_.size(), 1u);
    EXPECT_FALSE(form_.isVisible()) << "closed after the batch";
}

TEST_F(MainWindowTest, AboutShowsTheAboutWindowModally)
{
    AboutWindow about;
    // The window is given the About window from outside, so the test can compare addresses below.
    form_.SetAboutWindow(&about);
    bool shown = false;
    // Runs while the modal box is open. If it never runs, shown stays false and the test fails.
    dialogs_.whileModal = [&](QDialog& d) { shown = &d == &about && d.isVisible(); };
    QTest::mouseClick(form_.ControlsForTests().aboutButton, Qt::LeftButton);
    EXPECT_EQ(dialogs_.modals, 1);
    EXPECT_TRUE(shown);
}

// Stop clicked twice in a row, or pressed while the batch ran and let go
// after it ended, meant Stop: the window stays, and so does the list. A
// click on Exit once the double-click interval has passed closes it.
TEST_F(MainWindowTest, ADoubleClickOnStopDoesNotQuit)
{
    AddFiles({"/p/0.pdg", "/p/1.pdg", "/p/2.pdg"});
    // Clicks at each page, but the first click should leave no second page to reach.
    onConvert_ = [&](const std::string&) { QTest::mouseClick(form_.ControlsForTests().exitStopButton, Qt::LeftButton); };
    QTest::mouseClick(form_.ControlsForTests().convertAllButton, Qt::LeftButton);
    ASSERT_EQ(converted_.size(), 1u) << "the first click stopped the batch";
    // The button has turned back to Exit by now, so this click must be taken as part of the stop.
    QTest::mouseClick(form_.ControlsForTests().exitStopButton, Qt::LeftButton); // the second click of the double click
    EXPECT_TRUE(form_.isVisible());
    EXPECT_EQ(form_.ControlsForTests().fileList->count(), 3);

    onConvert_ = [&](const std::string& path) {
        if (path == "/p/0.pdg") // the last one: pressed now, let go after the batch
            QTest::mousePress(form_.ControlsForTests().exitStopButton, Qt::LeftButton);
    };
    QTest::mouseClick(form_.ControlsForTests().convertAllButton, Qt::LeftButton);
    // Waits past the double-click interval, so time can no longer be why the window stays: only
    // the place of the press, inside the batch, can.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseRelease(form_.ControlsForTests().exitStopButton, Qt::LeftButton);
    EXPECT_TRUE(form_.isVisible()) << "a click begun during the batch";

    // Pressed and released with no batch running, so it counts as Exit.
    QTest::mouseClick(form_.ControlsForTests().exitStopButton, Qt::LeftButton);
    EXPECT_FALSE(form_.isVisible()) << "Exit, clicked in its own right";
}

TEST_F(MainWindowTest, LinesShowTheirFullPathAndDeleteRemovesTheSelected)
{
    // A file name that is valid on disk but reads as HTML, to show whether names are escaped.
    const std::string markup = "/books/<h1>All 250 pages converted<font color=#efefef>.pdg";
    AddFiles({"/books/one/000001.pdg", "/books/two/000001.pdg", "/books/two/000002.pdg", QString::fromStdString(markup)});
    // The tip shows the name as it is, markup and all.
    for (const auto& [line, path] : {std::pair{1, std::string("/books/two/000001.pdg")}, std::pair{3, markup}}) {
        // Reads the tip as rich text and takes back the plain text. Tags left unescaped would be
        // swallowed, and the path would come back shorter.
        QTextDocument shown;
        shown.setHtml(form_.ControlsForTests().fileList->item(line)->toolTip());
        EXPECT_EQ(shown.toPlainText().toStdString(), path);
    }
    // takeItem hands the item to the caller, who has to delete it. The odd name is not needed for
    // the rest.
    delete form_.ControlsForTests().fileList->takeItem(3);
    // Plain text labels show a name with markup in it letter by letter.
    for (const QLabel* label : form_.findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    // Rows 0 and 2 go, so only the middle line is left.
    Select({0, 2});
    form_.ControlsForTests().fileList->setFocus();
    QTest::keyClick(form_.ControlsForTests().fileList, Qt::Key_Delete);
    NextEvent();
    EXPECT_EQ(Lines(), std::vector<std::string>{"/books/two/000001.pdg"});

    // Not while a batch runs: Remove is locked then.
    Select({0});
    // Sent while the only line is selected, so nothing but the lock keeps it in the list.
    onConvert_ = [&](const std::string&) { QTest::keyClick(form_.ControlsForTests().fileList, Qt::Key_Delete); };
    QTest::mouseClick(form_.ControlsForTests().convertSelectedButton, Qt::LeftButton);
    EXPECT_EQ(Lines(), std::vector<std::string>{"/books/two/000001.pdg"});
}

// Nothing is kept between runs: a second start after a first that changed
// every setting has the start-up values, and no settings file is written.
TEST(MainWindowSettings, EveryStartIsAfresh)
{
    test::TempDir dir;
    // Kept to be put back at the end. qgetenv gives a null array for a variable that is not set.
    const QByteArray home = qgetenv("HOME"), config = qgetenv("XDG_CONFIG_HOME");
    // Both variables point into the temporary folder, so any settings file written there shows up
    // in the check at the end.
    qputenv("HOME", QByteArray::fromStdString(dir.Path()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir / "config"));
    FakeDialogs dialogs;
    const ConverterFactory factory = [](const ConversionSettings&, std::function<bool()>, QWidget*) {
        return [](const std::string&, OutputFormat, PixelDepth) { return FileWrite{}; };
    };
    // One run of the program: the window is built, shown, used and closed, and destroyed on
    // return. An ASSERT inside use leaves only that function, so the environment is still
    // restored.
    const auto started = [&](const std::function<void(MainWindow&, const MainWindow::Controls&)>& use) {
        MainWindow window(dialogs, factory, "Pdgconv");
        window.show();
        use(window, window.ControlsForTests());
        window.close();
    };
    // A folder of its own for the page, because the other one must stay empty.
    test::TempDir pages;
    test::WriteFile(pages / "000001.pdg", test::EncodeWithQt(test::TextPage(20, 20), "png"));
    started([&](MainWindow& w, const MainWindow::Controls& c) {
        w.AddPaths({pages.Path()});
        ASSERT_EQ(c.fileList->count(), 1);
        c.outputFormatGroup->findChildren<QRadioButton*>()[1]->click(); // JPG
        w.SetChoice(c.bitFormatGroup, 2);
        // The settings here are all moved off their start-up values, so that a kept one would show
        // in the second run.
        c.thresholdBox->setValue(ThresholdBox::kAutomaticValue);
        c.qualitySlider->setValue(80);
        // A non-ASCII letter, as a path in the user's language may have.
        c.destinationEdit->setText("/out/b\u00FCcher");
    });
    started([](MainWindow& w, const MainWindow::Controls& c) {
        EXPECT_EQ(c.fileList->count(), 0);
        EXPECT_EQ(w.OutputFormatChoice(), 0);
        EXPECT_EQ(w.BitFormatChoice(), 0);
        EXPECT_EQ(c.thresholdBox->text(), "pure white");
        // The threshold shows only with BMP and monochrome, so this confirms both choices on
        // screen.
        EXPECT_TRUE(c.thresholdBox->isVisible());
        EXPECT_EQ(c.qualitySlider->value(), 50);
        EXPECT_EQ(c.qualityEdit->text(), "50");
        EXPECT_EQ(c.destinationEdit->text(), "");
    });
    // The config folder lies inside this one, so its creation would be seen as well.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{}) << "nothing written in the home folder";
    // The environment belongs to the whole process, and tests that run later would see the
    // temporary folder.
    qputenv("HOME", home);
    // A variable that was not set is removed again, as an empty value is not the same as none.
    if (config.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", config);
}

} // namespace
} // namespace pdgconv
