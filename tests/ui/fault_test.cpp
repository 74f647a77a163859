// SPDX-License-Identifier: GPL-3.0-or-later
// Batches of the main window, with the real page control and writers, in
// which one page or the destination is bad: the batch stops at that item
// with the error, the unconverted items stay selected as its record, and
// nothing already written is harmed.

#include "platform/display_name.h"
#include "ui/main_window.h"
#include "ui/page_converter.h"

#include "fixtures/books.h"
#include "fixtures/page_files.h"
#include "ui/fake_dialogs.h"

#include "support/bmp_reader.h"
#include "support/child_process.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <sys/stat.h>

namespace pdgconv {
namespace {

using test::FaultyBook;
using test::PageFault;
using test::TempDir;

class WindowBatch {
public:
    WindowBatch() : form_(dialogs_, PageConverterFactory(), "Pdgconv")
    {
        form_.show();
        Settle();
    }

    void AddFolder(const std::string& folder)
    {
        dialogs_.folderAnswers.push_back(QFile::decodeName(QByteArray::fromStdString(folder)));
        Click(form_.ControlsForTests().addFolderButton);
    }
    void AddFiles(const std::vector<std::string>& files)
    {
        QStringList names;
        for (const std::string& f : files)
            names.push_back(QFile::decodeName(QByteArray::fromStdString(f)));
        dialogs_.openAnswers.push_back(names);
        Click(form_.ControlsForTests().addButton);
    }
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        for (int i = 0; i < form_.ControlsForTests().fileList->count(); ++i)
            lines.push_back(form_.ControlsForTests().fileList->item(i)->text().toStdString());
        return lines;
    }
    // Convert All into `destination`, as BMP at the bit format given.
    void ConvertAll(const std::string& destination, int bitFormat = 0)
    {
        form_.ControlsForTests().destinationEdit->setText(QFile::decodeName(QByteArray::fromStdString(destination)));
        form_.SetChoice(form_.ControlsForTests().bitFormatGroup, bitFormat);
        Click(form_.ControlsForTests().convertAllButton);
    }
    std::vector<int> Selected() const
    {
        std::vector<int> rows;
        for (int i = 0; i < form_.ControlsForTests().fileList->count(); ++i)
            if (form_.ControlsForTests().fileList->item(i)->isSelected())
                rows.push_back(i);
        return rows;
    }
    // The one error box the batch showed.
    std::string Error() const
    {
        EXPECT_EQ(dialogs_.errors.size(), 1u);
        return dialogs_.errors.empty() ? "" : dialogs_.errors[0].second;
    }
    const test::FakeDialogs& Dialogs() const { return dialogs_; }
    bool Unlocked() const { return form_.ControlsForTests().convertAllButton->isEnabled() && form_.ControlsForTests().exitStopButton->text() == "E&xit"; }

private:
    void Click(QPushButton* button)
    {
        QTest::mouseClick(button, Qt::LeftButton);
        Settle();
    }
    void Settle()
    {
        QCoreApplication::postEvent(&form_, new QEvent(QEvent::User));
        QCoreApplication::processEvents();
    }

    test::FakeDialogs dialogs_;
    MainWindow form_;
};

// A path or message as the window shows it, from its bytes.
std::string Shown(const std::string& bytes) { return DisplayName(bytes).toStdString(); }

std::vector<std::string> Shown(const std::vector<std::string>& paths)
{
    std::vector<std::string> shown;
    for (const std::string& p : paths)
        shown.push_back(DisplayName(p).toStdString());
    return shown;
}

std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A whole BMP file of a 300 x 400 page at `bits` per pixel.
void ExpectWholePage(const std::string& path, int bits)
{
    const test::BmpFile bmp = test::ExpectWholeBmpFile(path, bits);
    EXPECT_EQ(bmp.width, 300) << path;
    EXPECT_EQ(bmp.height, 400) << path;
}

class WindowPageFault : public testing::TestWithParam<PageFault> {};

// The batch walks the list from its last item to its first: the pages after
// the bad one are converted before it, the ones before it are never reached.
TEST_P(WindowPageFault, StopsAtTheBadPageAndHarmsNothing)
{
    const PageFault& fault = GetParam();
    TempDir dir;
    const FaultyBook book(dir / "book", fault);
    WindowBatch window;
    std::vector<std::string> listed = book.Pages();
    if (fault.ListedByPath()) {
        window.AddFiles(book.Pages());
    } else if (fault.effect == test::FaultEffect::FolderUnreadable) {
        {
            test::FileCapabilitiesOff asAnyUser;
            window.AddFolder(book.Folder());
        }
        EXPECT_EQ(window.Error(), Shown("Cannot read the folder " + book.BadPage() + ": " + fault.reason + "."));
        listed.erase(listed.begin() + 2);
    } else {
        window.AddFolder(book.Folder());
        if (fault.effect == test::FaultEffect::NoFault) { // entered after the book's own pages
            listed.erase(listed.begin() + 2);
            listed.push_back(book.BadPage() + "/000003.pdg");
        }
    }
    ASSERT_EQ(window.Lines(), Shown(listed));
    if (fault.deletedAfterListing) {
        ASSERT_EQ(std::remove(book.BadPage().c_str()), 0);
    }

    window.ConvertAll(dir / "out");

    EXPECT_TRUE(window.Unlocked());
    if (fault.effect != test::FaultEffect::PageFails) {
        EXPECT_LE(window.Dialogs().errors.size(), 1u) << "no error from the batch";
        EXPECT_TRUE(window.Selected().empty()) << "every listed page converted";
        EXPECT_EQ(Entries(dir / "out"), book.GoodOutputs(".bmp"));
        for (const std::string& name : book.GoodOutputs(".bmp"))
            ExpectWholePage(dir / ("out/" + name), 1);
        return;
    }
    const std::string prefix = Shown("Cannot read the page " + book.BadPage() + ": ");
    const std::string error = window.Error();
    EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
    EXPECT_GT(error.size(), prefix.size() + 1) << "a reason is given: " << error;
    EXPECT_NE(error.find(Shown(fault.reason), prefix.size()), std::string::npos) << error;
    EXPECT_EQ(window.Selected(), (std::vector<int>{0, 1, 2})) << "the bad page and those not reached";
    EXPECT_EQ(Entries(dir / "out"), (std::vector<std::string>{"000004.bmp", "000005.bmp"}));
    for (const char* name : {"000004.bmp", "000005.bmp"})
        ExpectWholePage(dir / ("out/" + std::string(name)), 1);
    EXPECT_EQ(test::ReadBytes(dir / "out/000004.bmp"), test::ReadBytes(dir / "out/000005.bmp")) << "the same page";
}

// A book unpacked from an archive made on Chinese Windows: its folder's and
// pages' names are GBK bytes. Add folder (whose dialog reads names as UTF-8,
// and hands back U+FFFD for what it cannot read) lists the pages by their
// GBK names shown in Chinese, and the outputs keep the sources' bytes.
TEST(WindowNames, AGbkNamedBookIsListedLegiblyAndConvertedByItsBytes)
{
    TempDir dir;
    const std::string book = "\xB5\xDA\xD2\xBB\xBE\xED";  // 第一卷
    const std::string page = "\xB7\xE2\xC3\xE6.pdg";       // 封面.pdg
    test::MakeBook(dir / book, 2);
    std::filesystem::rename(dir / (book + "/000001.pdg"), dir / (book + "/" + page));
    WindowBatch window;
    window.AddFolder(dir / book);
    EXPECT_TRUE(window.Dialogs().errors.empty());
    std::vector<std::string> lines = window.Lines();
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{dir / "第一卷/000002.pdg", dir / "第一卷/封面.pdg"}));

    window.ConvertAll(dir / "out");
    EXPECT_TRUE(window.Dialogs().errors.empty());
    EXPECT_TRUE(window.Selected().empty());
    EXPECT_EQ(Entries(dir / "out"), (std::vector<std::string>{"000002.bmp", "\xB7\xE2\xC3\xE6.bmp"}));
    ExpectWholePage(dir / "out/\xB7\xE2\xC3\xE6.bmp", 1);
}

INSTANTIATE_TEST_SUITE_P(EveryFault, WindowPageFault, testing::ValuesIn(test::PageFaults()),
                         [](const testing::TestParamInfo<PageFault>& info) { return info.param.name; });

// A book of five good pages for the destination faults.
class WindowDestinationFault : public testing::Test {
protected:
    WindowDestinationFault()
    {
        test::MakeBook(dir_ / "book", 5);
        window_.AddFolder(dir_ / "book");
        EXPECT_EQ(window_.Lines().size(), 5u);
    }
    std::string Out(const std::string& name) const { return dir_ / ("out/" + name); }

    TempDir dir_;
    WindowBatch window_;
};

TEST_F(WindowDestinationFault, FullDiskKeepsTheOldFilesAndSaysSo)
{
    const std::vector<std::string> names = {"000001.bmp", "000002.bmp", "000003.bmp", "000004.bmp", "000005.bmp"};
    // Room for two and a half 24-bit pages.
    const test::FillingDestination out(dir_ / "out", names, test::kBookPage24BitBytes * 5 / 2);
    if (!out.Available())
        GTEST_SKIP() << out.WhyNot();

    window_.ConvertAll(dir_ / "out", 2);

    EXPECT_EQ(window_.Error(), "Cannot write " + Out("000003.bmp") + ": Stream write error: the disk is full.");
    EXPECT_EQ(window_.Selected(), (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(window_.Unlocked());
    EXPECT_EQ(Entries(dir_ / "out"), names) << "no temporary file left";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(test::ReadBytes(Out(names[i])), test::FillingDestination::OldBytes(names[i]))
            << names[i] << " kept byte for byte";
    ExpectWholePage(Out("000004.bmp"), 24);
    ExpectWholePage(Out("000005.bmp"), 24);
}

TEST_F(WindowDestinationFault, ReadOnlyDestination)
{
    std::filesystem::create_directories(dir_ / "out");
    ASSERT_EQ(chmod((dir_ / "out").c_str(), 0555), 0);
    {
        const test::FileCapabilitiesOff asAnyUser;
        window_.ConvertAll(dir_ / "out");
    }
    EXPECT_EQ(window_.Error(), "Cannot create file " + Out("000005.bmp") + ": Permission denied.");
    EXPECT_EQ(window_.Selected(), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(Entries(dir_ / "out").empty());
}

TEST_F(WindowDestinationFault, DestinationThatIsAFile)
{
    test::WriteBytes(dir_ / "out", {'x'});
    window_.ConvertAll(dir_ / "out");
    EXPECT_EQ(window_.Dialogs().messages, std::vector<std::string>{"Cannot create the folder " + (dir_ / "out") + ": Not a directory"});
    EXPECT_TRUE(window_.Dialogs().errors.empty());
    EXPECT_EQ(window_.Selected(), (std::vector<int>{0, 1, 2, 3, 4})) << "nothing converted";
    EXPECT_EQ(test::ReadBytes(dir_ / "out"), std::vector<std::uint8_t>{'x'});
}

TEST_F(WindowDestinationFault, OutputNameTakenByAFolder)
{
    std::filesystem::create_directories(dir_ / "out/000003.bmp");
    window_.ConvertAll(dir_ / "out");
    EXPECT_EQ(window_.Error(), "Cannot create file " + Out("000003.bmp") + ": Is a directory.");
    EXPECT_EQ(window_.Selected(), (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(std::filesystem::is_directory(Out("000003.bmp"))) << "the folder is left as it was";
    EXPECT_EQ(Entries(dir_ / "out"), (std::vector<std::string>{"000003.bmp", "000004.bmp", "000005.bmp"}));
    ExpectWholePage(Out("000004.bmp"), 1);
    ExpectWholePage(Out("000005.bmp"), 1);
}

// Two books whose pages share names, converted into one folder: the batch
// sees that before it writes anything, and says which pages clash.
TEST(WindowClash, PagesOfTwoBooksThatWouldShareAnOutputAreRefusedBeforeAnythingIsWritten)
{
    TempDir dir;
    test::MakeBook(dir / "books/a", 3);
    test::MakeBook(dir / "books/b", 3);
    WindowBatch window;
    window.AddFolder(dir / "books");
    ASSERT_EQ(window.Lines().size(), 6u);

    window.ConvertAll(dir / "out");

    EXPECT_EQ(window.Error(), Shown((dir / "books/a/000001.pdg") + " and " + (dir / "books/b/000001.pdg") +
                                    " would both be written to " + (dir / "out/000001.bmp") + "."));
    EXPECT_TRUE(Entries(dir / "out").empty()) << "nothing converted";
    EXPECT_EQ(window.Selected().size(), 6u) << "every line still to do";
    EXPECT_TRUE(window.Unlocked());
}

TEST(WindowClash, ThePageListedTwiceOrBesideItsSourceIsNoClash)
{
    TempDir dir;
    test::MakeBook(dir / "a", 2);
    test::MakeBook(dir / "b", 2);
    WindowBatch window;
    window.AddFolder(dir / "a");
    window.AddFolder(dir / "a");
    window.ConvertAll(dir / "out");
    EXPECT_TRUE(window.Dialogs().errors.empty());
    EXPECT_EQ(Entries(dir / "out"), (std::vector<std::string>{"000001.bmp", "000002.bmp"}));

    window.AddFolder(dir / "b");
    window.ConvertAll(""); // each beside its own page
    EXPECT_TRUE(window.Dialogs().errors.empty());
    EXPECT_TRUE(test::Exists(dir / "a/000001.bmp"));
    EXPECT_TRUE(test::Exists(dir / "b/000001.bmp"));
}

// A page is never converted over its own file: a BMP page listed with BMP
// output beside it.
TEST(WindowClash, APageThatWouldBeWrittenOverItselfIsRefused)
{
    TempDir dir;
    const QByteArray bmp = test::EncodeWithQt(test::TextPage(64, 48), "bmp");
    test::WriteFile(dir / "scan.bmp", bmp);
    WindowBatch window;
    window.AddFiles({dir / "scan.bmp"});
    window.ConvertAll(" ");
    EXPECT_EQ(window.Error(), Shown("Cannot write " + (dir / "scan.bmp") + ": it is the page file " + (dir / "scan.bmp") +
                                    " itself."));
    EXPECT_EQ(test::ReadBytes(dir / "scan.bmp"), std::vector<std::uint8_t>(bmp.begin(), bmp.end()));
    EXPECT_TRUE(window.Unlocked());
}

} // namespace
} // namespace pdgconv
