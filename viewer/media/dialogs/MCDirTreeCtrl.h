#pragma once
// The folder tree of the open-by-header dialog: "/" and every mounted volume backed by a device at
// the top, shown by mount path, with their folders and files below. A folder is read from disk each
// time it is expanded and its subtree dropped when it is collapsed, so what was added in between
// shows on the next expansion; a folder not yet read holds one placeholder child with empty text,
// which gives it its expand button. Folders come before files, each sorted without regard to case.
// The full path of an item is rebuilt from the texts of the item and its ancestors.

#include <QFileIconProvider>
#include <QStringList>
#include <QTreeWidget>

#include <optional>

namespace tavren::media {

// Names sorted in place without regard to case, equal names keeping their order.
class CSortStringArray : public QStringList {
public:
    using QStringList::QStringList;
    void Sort();
};

class MCDirTreeCtrl : public QTreeWidget {
    Q_OBJECT
public:
    explicit MCDirTreeCtrl(QWidget* parent = nullptr);

    // Shows the volumes afresh; false (with LastError) when they could not be listed.
    bool Reset();
    // Opens the tree down to a folder, matching each component exactly first and then without
    // regard to case, and selects it; false, with the tree unchanged, for a folder that cannot be
    // reached (missing, a file, on no volume of the tree).
    bool SelectPath(const QString& path);
    // The full path of an item, without a trailing "/" (except "/" itself).
    QString GetItemPath(const QTreeWidgetItem* item) const;
    QString LastError() const { return m_strError; }
    // The text of a placeholder child: a folder that is not read yet.
    static bool IsPlaceholder(const QTreeWidgetItem* item);

public slots:
    void OnItemExpanded(QTreeWidgetItem* item);
    void OnItemCollapsed(QTreeWidgetItem* item);

private:
    bool AddDrives();
    void FillFolder(QTreeWidgetItem* item, const QString& path);
    QTreeWidgetItem* InsertPathItem(QTreeWidgetItem* parent, const QString& path);
    bool HasChildren(const QString& path) const;
    QTreeWidgetItem* FindChildByText(QTreeWidgetItem* parent, const QString& text) const;
    void RefillItem(QTreeWidgetItem* item);
    static QString LastPathComponent(const QString& path);
    // The path as it is on disk, each component matched exactly first and then without regard to
    // case; nothing when a component is missing.
    static std::optional<QString> ResolvePath(const QString& path);

    bool m_bShowFiles = false;
    QString m_strError;
    QFileIconProvider m_Icons;
};

}  // namespace tavren::media
