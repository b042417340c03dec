// The folder tree over a temporary folder: what the top shows, reading on expansion and dropping on
// collapse, the order of names, the expand button, and opening the tree down a typed path.
#include "viewer/media/dialogs/MCDirTreeCtrl.h"

#include "platform/testing/TestSupport.h"
#include "viewer/ui/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tavren::media {
namespace {

QStringList Children(const QTreeWidgetItem* item) {
    QStringList out;
    for (int i = 0; i < item->childCount(); ++i) out << item->child(i)->text(0);
    return out;
}

// Every item's path, depth first: what the tree shows.
QStringList Snapshot(const MCDirTreeCtrl& tree) {
    QStringList out;
    std::function<void(const QTreeWidgetItem*)> walk = [&](const QTreeWidgetItem* item) {
        out << tree.GetItemPath(item) + (item->isExpanded() ? "+" : "");
        for (int i = 0; i < item->childCount(); ++i) walk(item->child(i));
    };
    for (int i = 0; i < tree.topLevelItemCount(); ++i) walk(tree.topLevelItem(i));
    out << (tree.currentItem() ? tree.GetItemPath(tree.currentItem()) : QString());
    return out;
}

class DirTree : public ::testing::Test {
protected:
    void SetUp() override {
        ui::test::app();
        namespace fs = std::filesystem;
        for (const char* d : {"Beta", "alpha", "alpha/inner", "empty", "hid", "Zeta"}) fs::create_directories(dir_ / d);
        for (const char* f : {"b.txt", "A.txt", "hid/.secret", "alpha/inner/x"}) std::ofstream(dir_ / f) << "x";
        root_ = QString::fromStdString(dir_.path().string());
        tree_ = std::make_unique<MCDirTreeCtrl>();
        ASSERT_TRUE(tree_->Reset());
    }
    QTreeWidgetItem* Current() const { return tree_->currentItem(); }

    tavren::test::TempDir dir_;
    QString root_;
    std::unique_ptr<MCDirTreeCtrl> tree_;

};

TEST(SortStringArray, CaseBlindAndStable) {
    CSortStringArray names{"beta", "Alpha", "alpha", "B", "a"};
    names.Sort();
    EXPECT_EQ(names, QStringList({"a", "Alpha", "alpha", "B", "beta"}));
}

TEST_F(DirTree, ReadsOnExpansionAndDropsOnCollapse) {
    ASSERT_GE(tree_->topLevelItemCount(), 1);
    EXPECT_EQ(tree_->topLevelItem(0)->text(0), "/");
    EXPECT_EQ(tree_->GetItemPath(tree_->topLevelItem(0)), "/");

    ASSERT_TRUE(tree_->SelectPath(root_));
    QTreeWidgetItem* folder = Current();
    EXPECT_EQ(tree_->GetItemPath(folder), root_);
    EXPECT_TRUE(folder->isExpanded());
    EXPECT_EQ(Children(folder), QStringList({"alpha", "Beta", "empty", "hid", "Zeta", "A.txt", "b.txt"}));
    // Expand buttons: a folder with a subfolder has one; an empty one and one with only hidden
    // files have none, though the hidden file is listed once that folder is read.
    EXPECT_EQ(folder->child(0)->childCount(), 1);
    EXPECT_TRUE(MCDirTreeCtrl::IsPlaceholder(folder->child(0)->child(0)));
    EXPECT_EQ(folder->child(2)->childCount(), 0);
    QTreeWidgetItem* hidden = folder->child(3);
    EXPECT_EQ(hidden->childCount(), 0);
    tree_->expandItem(hidden);
    EXPECT_EQ(Children(hidden), QStringList({".secret"}));

    // Collapsed, the subtree goes; a file added meanwhile shows on the next expansion.
    tree_->collapseItem(folder);
    EXPECT_EQ(Children(folder), QStringList({""}));
    std::ofstream(dir_ / "c.txt") << "x";
    tree_->expandItem(folder);
    EXPECT_EQ(Children(folder), QStringList({"alpha", "Beta", "empty", "hid", "Zeta", "A.txt", "b.txt", "c.txt"}));
}

TEST_F(DirTree, SelectPath) {
    // Typed in other letters, and reaching a folder that was opened before: read anew.
    ASSERT_TRUE(tree_->SelectPath(root_ + "/alpha"));
    std::ofstream(dir_ / "alpha" / "new.dcm") << "x";
    ASSERT_TRUE(tree_->SelectPath(root_.toUpper() + "/ALPHA/"));
    EXPECT_EQ(tree_->GetItemPath(Current()), root_ + "/alpha");
    EXPECT_EQ(Children(Current()), QStringList({"inner", "new.dcm"}));

    ASSERT_TRUE(tree_->SelectPath(root_ + "/Beta"));
    const QStringList before = Snapshot(*tree_);
    for (const QString& bad : {root_ + "/missing", root_ + "/A.txt", root_ + "/alpha/inner/x", QString("relative/path"),
                               QString()})
        EXPECT_FALSE(tree_->SelectPath(bad)) << bad.toStdString();
    EXPECT_EQ(Snapshot(*tree_), before);
    tree_->resize(300, 400);
    tree_->show();
    ui::test::SaveScreenshot(*tree_, "MCDirTreeCtrl");
}

}  // namespace
}  // namespace tavren::media
