/*
 * Tests the favourite folders kept in the settings, the menu built from them, and the dialog
 * commands that add, remove and open them. Favourites are stored under four-digit keys from "0001"
 * upwards with their count under "Number", and a menu entry carries kFavoriteBase plus the
 * favourite's number. Most tests show a folder in a dialog, run a command by its id, then read the
 * stored keys back.
 */
#include "viewer/media/dialogs/FavoriteFolders.h"
#include "viewer/media/dialogs/MCFileDialogSimple.h"

#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/PromptService.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/ui/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <memory>

namespace tavren::media {
namespace {

std::string Key(const char* key) { return GetSetting(viewer::kProfileApp, kFavoritesSection, key, "<none>"); }

// Favourites and CurrentFolder both end in a slash, which a path's own string lacks here, so
// expected values are built with one.
std::string Folder(const std::filesystem::path& path) { return path.string() + "/"; }

class Favorites : public ::testing::Test {
protected:
    void SetUp() override {
        ui::test::app();
        // A new service for each test starts with an empty transcript, which lets a test count its
        // prompts exactly.
        ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
    }
    tavren::test::TempSuiteFolders folders_;
};

TEST(ShortenMenuPath, KeepsShortPathsAndShortensLongOnes) {
    EXPECT_EQ(ShortenMenuPath("/data/images/"), "/data/images/");
    // 80 characters is the longest text left as it is.
    const std::string exact(80, 'a');
    EXPECT_EQ(ShortenMenuPath(exact), exact);
    // This path has 113 characters (13 + 60 + 14 + 20 + 6). The label keeps the start and the last
    // folder, drops the closing slash and must come to between 76 and 84 characters.
    const std::string longPath = "/srv/archive/" + std::string(60, 'x') + "/2022/studies/" + std::string(20, 'y') + "/LAST/";
    const std::string label = ShortenMenuPath(longPath);
    EXPECT_EQ(label.rfind("/srv/archive/", 0), 0u) << label;
    EXPECT_NE(label.find(".../"), std::string::npos) << label;
    EXPECT_EQ(label.substr(label.size() - 8), ".../LAST") << label;
    EXPECT_NEAR(double(label.size()), 80.0, 4.0) << label;
    // A last folder longer than the limit still keeps the path's first character and itself.
    const std::string huge = "/" + std::string(100, 'z') + "/";
    // Here the limit gives way: the label has 105 characters, 5 for "/.../" and 100 for the
    // folder.
    EXPECT_EQ(ShortenMenuPath(huge), "/.../" + std::string(100, 'z'));
}

TEST_F(Favorites, EmptyListGivesAddAndAGreyedRemoveOnly) {
    // The menu is built without a parent, so the unique_ptr has to delete it.
    std::unique_ptr<QMenu> menu(BuildFavoritesMenu(nullptr, "/tmp/"));
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("&Add Favorite"));
    EXPECT_EQ(actions[0]->data().toInt(), kAddFavoriteId);
    EXPECT_TRUE(actions[0]->isEnabled());
    EXPECT_EQ(actions[1]->text(), QStringLiteral("&Remove Favorite"));
    EXPECT_FALSE(actions[1]->isEnabled());
}

TEST_F(Favorites, AddRemoveAndTheMenu) {
    tavren::test::TempDir dir;
    for (const char* name : {"one", "two", "three", "Three"}) std::filesystem::create_directory(dir / name);
    MCFileDialogSimple dlg(true, {}, {}, kOfnHideReadOnly, "All Files (*.*)|*.*||");
    ASSERT_NE(dlg.FavoritesButton(), nullptr);
    EXPECT_EQ(dlg.FavoritesButton()->objectName(), QStringLiteral("31112"));
    EXPECT_EQ(dlg.FavoritesButton()->toolTip(), QStringLiteral("Favorites"));
    // Add takes the folder the dialog shows, so the directory is set before the command runs.
    for (const char* name : {"one", "two", "three"}) {
        dlg.setDirectory(QString::fromStdString((dir / name).string()));
        dlg.OnCommand(kAddFavoriteId);
    }
    // The shown folder added again, and a folder differing only in case.
    dlg.OnAddFavorite();
    dlg.setDirectory(QString::fromStdString((dir / "Three").string()));
    dlg.OnAddFavorite();
    // Five adds leave four entries: the second "three" is refused, while "Three" counts as a
    // folder of its own because the comparison minds case.
    EXPECT_EQ(GetFavoriteCount(), 4);
    EXPECT_EQ(Key("0003"), Folder(dir / "three"));
    EXPECT_EQ(Key("0004"), Folder(dir / "Three"));

    std::unique_ptr<QMenu> menu(BuildFavoritesMenu(nullptr, dlg.CurrentFolder()));
    auto actions = menu->actions();
    // Add, Remove and a separator come before the four favourites, which makes seven.
    ASSERT_EQ(actions.size(), 7);
    EXPECT_TRUE(actions[1]->isEnabled());  // the shown folder is a favourite
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[3]->data().toInt(), kFavoriteBase + 1);
    EXPECT_EQ(actions[3]->text().toStdString(), Folder(dir / "one"));

    // Removing favourite 2 moves the later ones up.
    dlg.setDirectory(QString::fromStdString((dir / "two").string()));
    // Remove also works on the shown folder. With two gone, three moves from 0003 to 0002 and
    // Three from 0004 to 0003.
    dlg.OnCommand(kRemoveFavoriteId);
    EXPECT_EQ(GetFavoriteCount(), 3);
    EXPECT_EQ(Key("0002"), Folder(dir / "three"));
    EXPECT_EQ(Key("0003"), Folder(dir / "Three"));
    // A built menu does not follow later changes to the list, so a new one is made. The reset
    // deletes the old menu together with the actions gathered above.
    menu.reset(BuildFavoritesMenu(nullptr, dlg.CurrentFolder()));
    EXPECT_FALSE(menu->actions()[1]->isEnabled());

    // Going to a favourite shows its folder; the process's folder stays.
    const auto before = std::filesystem::current_path();
    dlg.OnCommand(kFavoriteBase + 1);
    EXPECT_EQ(dlg.CurrentFolder(), Folder(dir / "one"));
    EXPECT_EQ(std::filesystem::current_path(), before);
}

TEST_F(Favorites, AGoneFolderIsReportedAndRemoved) {
    tavren::test::TempDir dir;
    std::filesystem::create_directory(dir / "kept");
    std::filesystem::create_directory(dir / "gone");
    // The folder that will vanish goes in first as number 1, so dropping it must move "kept" from
    // 0002 to 0001.
    ASSERT_TRUE(AddFavoriteFolder(Folder(dir / "gone")));
    ASSERT_TRUE(AddFavoriteFolder(Folder(dir / "kept")));
    std::filesystem::remove(dir / "gone");
    MCFileDialogSimple dlg(false, "txt", {}, kOfnHideReadOnly, "Text Files (*.txt)|*.txt||");
    dlg.setDirectory(QString::fromStdString(dir.path().string()));
    dlg.OnGoToFavorite(kFirstFavoriteId);
    const auto& transcript = ui::prompts().transcript();
    ASSERT_EQ(transcript.size(), 1u);
    // The text is compared to the letter, including its four closing spaces.
    EXPECT_EQ(transcript[0].text, "Folder " + Folder(dir / "gone") + " was not found.    ");
    EXPECT_EQ(GetFavoriteCount(), 1);
    EXPECT_EQ(Key("0001"), Folder(dir / "kept"));
    EXPECT_EQ(dlg.CurrentFolder(), Folder(dir.path()));
    // A number beyond the list does nothing.
    dlg.OnGoToFavorite(kFirstFavoriteId + 5);
    // The sixth favourite was asked for in a list of one, and no second prompt appeared.
    EXPECT_EQ(ui::prompts().transcript().size(), 1u);
}

TEST_F(Favorites, Favorite999IsKeptButNotShown) {
    // Just two of the 999 entries have a stored path. The menu takes its length from the count, so
    // the gaps still get entries.
    viewer::WriteProfileInt(kFavoritesSection, "Number", 999);
    SaveSetting(viewer::kProfileApp, kFavoritesSection, "0001", "/first/");
    SaveSetting(viewer::kProfileApp, kFavoritesSection, "0999", "/last/");
    std::unique_ptr<QMenu> menu(BuildFavoritesMenu(nullptr, "/"));
    // Counting by id range leaves out Add, Remove and the separator.
    int favourites = 0, highest = 0;
    for (QAction* a : menu->actions())
        if (a->data().toInt() > kFavoriteBase && a->data().toInt() <= kLastFavoriteId) {
            ++favourites;
            highest = std::max(highest, a->data().toInt());
        }
    EXPECT_EQ(favourites, 998);
    EXPECT_EQ(highest, kFavoriteBase + 998);
    EXPECT_EQ(Key("0999"), "/last/");
}

TEST_F(Favorites, TheButtonPopsTheMenuUpAndRunsTheChoice) {
    tavren::test::TempDir dir;
    MCFileDialogSimple dlg(true, {}, {}, kOfnHideReadOnly | kOfnAllowMultiSelect, "All Files (*.*)|*.*||");
    dlg.setDirectory(QString::fromStdString(dir.path().string()));
    dlg.show();
    bool wasChecked = false;
    // The click below does not return until the menu closes, so the choice is queued first and
    // runs inside the menu's own event loop.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // With no menu up, wasChecked stays false and the check after the click fails.
        if (!menu) return;
        wasChecked = dlg.FavoritesButton()->isChecked();
        for (QAction* a : menu->actions())
            if (a->data().toInt() == kAddFavoriteId) menu->setActiveAction(a);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    dlg.FavoritesButton()->click();
    EXPECT_TRUE(wasChecked);
    // The button is checked just while its menu is open.
    EXPECT_FALSE(dlg.FavoritesButton()->isChecked());
    EXPECT_EQ(Key("0001"), Folder(dir.path()));
}

}  // namespace
}  // namespace tavren::media
