// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/folder_scan.h"

#include "ui/dialogs.h"
#include "ui/fake_dialogs.h"
#include "ui/main_window.h"
#include "ui/page_converter.h"

#include "fixtures/books.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <climits>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace pdgconv {
namespace {

using test::TempDir;

// Builds small folder trees on disk and checks which page files the scan finds, in what order, and
// which folders it reports as unreadable. ScanTree lays out the same tree for each of its tests,
// which then add links, locked folders or odd names before they scan. FolderButtons puts a main
// window over that tree, with canned answers for the folder picker and a converter that just
// records the paths it gets. The last test uses the real converter factory in its place, to see a
// file written.
void Touch(const std::string& path) { test::WriteBytes(path, {0}); }
// A failed ASSERT leaves this helper, not the test that called it: the failure is recorded and the
// caller goes on.
void Folder(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path; }

// F holds a.pdg and b.pdg; S1 holds c.pdg; S2 holds only T, which holds d.pdg.
class ScanTree : public testing::Test {
protected:
    void SetUp() override
    {
        // The entries are made out of order, b before a and S2 before S1, so the order the tests
        // expect has to come from the scan and not from the order of creation.
        f_ = dir_ / "F";
        Folder(f_);
        Touch(f_ + "/b.pdg");
        Touch(f_ + "/a.pdg");
        Folder(f_ + "/S2");
        Folder(f_ + "/S2/T");
        Touch(f_ + "/S2/T/d.pdg");
        Folder(f_ + "/S1");
        Touch(f_ + "/S1/c.pdg");
        Touch(f_ + "/notes.txt");
    }
    TempDir dir_;
    std::string f_;
};

TEST_F(ScanTree, DepthFirstEachFolderBeforeItsSubfolders)
{
    const FolderScan scan = FindPageFiles(f_);
    // The folder's own pages come first, then S1, then S2. S2 holds no page itself, yet the scan
    // still goes through it to T.
    EXPECT_EQ(scan.files, (FoundFiles{f_ + "/a.pdg", f_ + "/b.pdg", f_ + "/S1/c.pdg", f_ + "/S2/T/d.pdg"}));
    EXPECT_TRUE(scan.unreadable.empty());
}

TEST_F(ScanTree, TheTwoScansApart)
{
    FolderScan own, below;
    // One scan stays on the folder's own level and the other leaves that level out. Here the first
    // list followed by the second is what FindPageFiles returns for the whole tree.
    ScanFolderFiles(f_, own);
    ScanSubfolders(f_, below);
    EXPECT_EQ(own.files, (FoundFiles{f_ + "/a.pdg", f_ + "/b.pdg"}));
    EXPECT_EQ(below.files, (FoundFiles{f_ + "/S1/c.pdg", f_ + "/S2/T/d.pdg"}));
}

TEST_F(ScanTree, NamesInOrderWithoutRegardToCase)
{
    Touch(f_ + "/S1/000002.PDG");
    Touch(f_ + "/S1/000001.pdg");
    Touch(f_ + "/S1/B.Pdg");
    Touch(f_ + "/S1/a.pdgx"); // not a PDG file
    FolderScan found;
    ScanFolderFiles(f_ + "/S1", found);
    // The extension counts in upper, lower or mixed case, but it must match in full, so a.pdgx is
    // left out.
    EXPECT_EQ(found.files, (FoundFiles{f_ + "/S1/000001.pdg", f_ + "/S1/000002.PDG", f_ + "/S1/B.Pdg", f_ + "/S1/c.pdg"}));
}

// Only regular files, and links to them, are pages: a folder named like a
// page is entered like any folder, and a FIFO or device is passed over.
TEST_F(ScanTree, OnlyFilesAreListedAndAFolderNamedLikeAPageIsEntered)
{
    Folder(f_ + "/x.pdg");
    Touch(f_ + "/x.pdg/e.pdg");
    ASSERT_EQ(mkfifo((f_ + "/S1/fifo.pdg").c_str(), 0644), 0);
    // A link is judged by what it leads to. zero.pdg leads to a device and dangling.pdg to
    // nothing, so neither is listed; link.pdg leads to the regular file c.pdg beside it and is
    // listed under its own name.
    ASSERT_EQ(symlink("/dev/zero", (f_ + "/S1/zero.pdg").c_str()), 0);
    ASSERT_EQ(symlink("c.pdg", (f_ + "/S1/link.pdg").c_str()), 0);
    ASSERT_EQ(symlink("gone.pdg", (f_ + "/S1/dangling.pdg").c_str()), 0);
    const FolderScan scan = FindPageFiles(f_);
    EXPECT_EQ(scan.files, (FoundFiles{f_ + "/a.pdg", f_ + "/b.pdg", f_ + "/S1/c.pdg", f_ + "/S1/link.pdg",
                                      f_ + "/S2/T/d.pdg", f_ + "/x.pdg/e.pdg"}));
    EXPECT_TRUE(scan.unreadable.empty());
}

// A folder the scan cannot read is recorded with the system's reason, and
// the scan goes on past it; the chosen folder too.
TEST_F(ScanTree, UnreadableFoldersAreRecordedWithTheirReason)
{
    Folder(f_ + "/S1/locked");
    Touch(f_ + "/S1/locked/hidden.pdg");
    // Mode 0 shuts out even the owner, but a process with root's file capabilities gets past it.
    // That is why the scan below runs while asAnyUser is in scope.
    ASSERT_EQ(chmod((f_ + "/S1/locked").c_str(), 0), 0);
    const std::string deepTop = f_ + "/S2/deep";
    const std::string tooDeep = test::WriteTooDeep(deepTop, "x.pdg", "page");

    FolderScan scan;
    {
        test::FileCapabilitiesOff asAnyUser;
        scan = FindPageFiles(f_);
    }
    EXPECT_EQ(scan.files, (FoundFiles{f_ + "/a.pdg", f_ + "/b.pdg", f_ + "/S1/c.pdg", f_ + "/S2/T/d.pdg"}));
    // The deep tree goes before the next ASSERT, which on failure would leave the test with the
    // tree still on disk.
    test::RemoveTree(deepTop);
    ASSERT_EQ(scan.unreadable.size(), 2u);
    EXPECT_EQ(scan.unreadable[0], (UnreadableFolder{f_ + "/S1/locked", "Permission denied"}));
    EXPECT_EQ(scan.unreadable[0].Message(), "Cannot read the folder " + f_ + "/S1/locked: Permission denied");
    EXPECT_EQ(scan.unreadable[1].reason, "File name too long");
    // Searching backwards from position 0 can match only at the start, so this tests that the path
    // begins with the deep folder.
    EXPECT_EQ(scan.unreadable[1].path.rfind(deepTop + "/", 0), 0u);
    // PATH_MAX counts the closing null, so a path of PATH_MAX characters is already one too long
    // for a system call.
    EXPECT_GE(scan.unreadable[1].path.size(), std::size_t(PATH_MAX));

    // A chosen folder that does not exist is reported like an unreadable one: the call returns
    // normally, with no files and one entry.
    const FolderScan gone = FindPageFiles(dir_ / "gone");
    EXPECT_TRUE(gone.files.empty());
    EXPECT_EQ(gone.unreadable, (std::vector<UnreadableFolder>{{dir_ / "gone", "No such file or directory"}}));
    // The folder still holds hidden.pdg, and deleting that file needs write and search permission
    // on the folder. Without this an ordinary user could not remove the tree.
    chmod((f_ + "/S1/locked").c_str(), 0755);
}

TEST_F(ScanTree, HiddenFoldersAreNotEnteredHiddenPagesAreListed)
{
    Folder(f_ + "/.hidden");
    Touch(f_ + "/.hidden/secret.pdg");
    Touch(f_ + "/.cover.pdg");
    const FoundFiles found = FindPageFiles(f_).files;
    // The full stop sorts before the letters, so .cover.pdg leads the list.
    EXPECT_EQ(found, (FoundFiles{f_ + "/.cover.pdg", f_ + "/a.pdg", f_ + "/b.pdg", f_ + "/S1/c.pdg", f_ + "/S2/T/d.pdg"}));
}

TEST_F(ScanTree, LinksToFoldersAreNotFollowedSoALoopEnds)
{
    // Followed, this link would lead from S1 back to F and so to S1 again, without end. The second
    // link is also named like a page: since it leads to a folder it is not listed, and since it is
    // a link it is not entered.
    ASSERT_EQ(symlink("..", (f_ + "/S1/up").c_str()), 0);
    ASSERT_EQ(symlink(f_.c_str(), (f_ + "/S2/T/loop.pdg").c_str()), 0);
    const FoundFiles found = FindPageFiles(f_).files;
    EXPECT_EQ(found, (FoundFiles{f_ + "/a.pdg", f_ + "/b.pdg", f_ + "/S1/c.pdg", f_ + "/S2/T/d.pdg"}));
}

TEST_F(ScanTree, TreeWithoutPagesAddsNothingAndSaysNothing)
{
    Folder(dir_ / "empty");
    Folder(dir_ / "empty/sub");
    Touch(dir_ / "empty/sub/readme.txt");
    const FolderScan scan = FindPageFiles(dir_ / "empty");
    EXPECT_TRUE(scan.files.empty());
    EXPECT_TRUE(scan.unreadable.empty());
}

TEST_F(ScanTree, RootGetsASingleSlash)
{
    // The prefix gets a slash only where one is missing, so a name joined to the root gives /a.pdg
    // and not //a.pdg. The reverse call leaves the root alone, as taking its slash would leave an
    // empty path.
    EXPECT_EQ(FolderPrefix("/"), "/");
    EXPECT_EQ(FolderPrefix("/pages"), "/pages/");
    EXPECT_EQ(FolderPrefix("/pages/"), "/pages/");
    EXPECT_EQ(WithoutTrailingSlash("/pages/"), "/pages");
    EXPECT_EQ(WithoutTrailingSlash("/"), "/");
}

// The main window's two folder buttons, with the picker answered.
class FolderButtons : public ScanTree {
protected:
    // The window gets a factory that ignores its arguments and returns a converter. That converter
    // notes the path and hands back a default FileWrite, so the tests see which files were asked
    // for, and in what order, with no page rendered.
    FolderButtons()
        : form_(dialogs_,
                [this](const ConversionSettings&, std::function<bool()>, QWidget*) {
                    return [this](const std::string& path, OutputFormat, PixelDepth) {
                        converted_.push_back(path);
                        return FileWrite{};
                    };
                },
                "Pdgconv")
    {
    }
    // The paths come from the bytes stored with each line, not from the text it shows, so a name
    // that is not valid UTF-8 can be compared exactly.
    std::vector<std::string> LinePaths()
    {
        std::vector<std::string> paths;
        for (int i = 0; i < form_.ControlsForTests().fileList->count(); ++i)
            paths.push_back(form_.ControlsForTests().fileList->item(i)->data(Qt::UserRole).toByteArray().toStdString());
        return paths;
    }
    test::FakeDialogs dialogs_;
    std::vector<std::string> converted_;
    // Declared last, so the window is built after the dialogs and the record its callbacks use,
    // and is destroyed before them.
    MainWindow form_;
};

TEST_F(FolderButtons, AddFolderTwiceListsItsPagesTwice)
{
    dialogs_.folderAnswers = {QString::fromStdString(f_), QString::fromStdString(f_)};
    QTest::mouseClick(form_.ControlsForTests().addFolderButton, Qt::LeftButton);
    QTest::mouseClick(form_.ControlsForTests().addFolderButton, Qt::LeftButton);
    // Four pages added twice make eight lines. The second run is appended after the first, so
    // index 4 holds a.pdg again.
    EXPECT_EQ(LinePaths().size(), 8u);
    EXPECT_EQ(LinePaths()[4], f_ + "/a.pdg");
    EXPECT_EQ(dialogs_.pickTitles, (std::vector<QString>{"Browse folder", "Browse folder"}));
    EXPECT_TRUE(form_.ControlsForTests().fileList->updatesEnabled()) << "drawing resumed";
    dialogs_.folderAnswers = {std::nullopt};
    QTest::mouseClick(form_.ControlsForTests().addFolderButton, Qt::LeftButton); // cancelled
    EXPECT_EQ(LinePaths().size(), 8u);
}

TEST_F(FolderButtons, DestinationButtonPutsTheFolderInTheBox)
{
    form_.ControlsForTests().destinationEdit->setText("/before");
    dialogs_.folderAnswers = {std::nullopt};
    QTest::mouseClick(form_.ControlsForTests().pickDestinationButton, Qt::LeftButton);
    EXPECT_EQ(form_.ControlsForTests().destinationEdit->text(), "/before") << "cancel changes nothing";
    // The root has to keep its slash: an empty box would mean the page's own folder as the
    // destination.
    dialogs_.folderAnswers = {QString("/")};
    QTest::mouseClick(form_.ControlsForTests().pickDestinationButton, Qt::LeftButton);
    EXPECT_EQ(form_.ControlsForTests().destinationEdit->text(), "/");
}

TEST_F(FolderButtons, NameThatIsNotValidUtf8IsListedAndConvertedByItsBytes)
{
    // The bytes FF and FE occur in no valid UTF-8 text, so a path decoded and encoded again as
    // UTF-8 would come back changed and name no file.
    const std::string odd = f_ + "/S1/\xff\xfe page.pdg";
    Touch(odd);
    dialogs_.folderAnswers = {QString::fromStdString(f_ + "/S1")};
    QTest::mouseClick(form_.ControlsForTests().addFolderButton, Qt::LeftButton);
    ASSERT_EQ(LinePaths(), (std::vector<std::string>{odd, f_ + "/S1/c.pdg"}));
    QTest::mouseClick(form_.ControlsForTests().convertAllButton, Qt::LeftButton);
    // The files are converted from the last line to the first, so the record is the list reversed.
    EXPECT_EQ(converted_, (std::vector<std::string>{f_ + "/S1/c.pdg", odd}));
}

// The same with the real converter: the page and its output keep the bytes.
TEST(FolderScanConversion, NameThatIsNotValidUtf8ConvertsForReal)
{
    TempDir dir;
    const std::string odd = dir / "\xff\xfe page.pdg";
    // The real converter needs a page it can decode, so a sample is copied under the odd name
    // instead of the one-byte files used above.
    std::filesystem::copy_file(std::string(PDGCONV_SAMPLES_DIR) + "/000004.pdg", odd);
    test::FakeDialogs dialogs;
    MainWindow form(dialogs, PageConverterFactory(), "Pdgconv");
    // decodeName turns the bytes into the form that Qt's file functions turn back into the same
    // bytes.
    dialogs.folderAnswers = {QFile::decodeName(QByteArray::fromStdString(dir.Path()))};
    QTest::mouseClick(form.ControlsForTests().addFolderButton, Qt::LeftButton);
    ASSERT_EQ(form.ControlsForTests().fileList->count(), 1);
    QTest::mouseClick(form.ControlsForTests().convertAllButton, Qt::LeftButton);
    EXPECT_TRUE(dialogs.errors.empty()) << (dialogs.errors.empty() ? "" : dialogs.errors[0].second);
    // With no destination entered, the output lands beside the page, its name the same bytes with
    // the new extension.
    EXPECT_TRUE(test::Exists(dir / "\xff\xfe page.bmp"));
}

} // namespace
} // namespace pdgconv
