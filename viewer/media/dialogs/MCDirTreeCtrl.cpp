/*
 * Shows the file system as a tree that is read one folder at a time. Reset lists the volumes, and
 * each expansion goes through OnItemExpanded, which throws away the children and reads the folder
 * again. SelectPath relies on the same route: it expands one level, looks for the next component
 * among the children just read, and goes on down. Item texts are the only record of a path, so
 * changing how they are written would break GetItemPath and every read that starts from it.
 */
#include "viewer/media/dialogs/MCDirTreeCtrl.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>
#include <exception>

namespace tavren::media {
namespace {

// Leaving out "." and ".." matters to HasChildren, which would otherwise find a folder inside
// every folder.
constexpr auto kAllEntries = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

// Whether `path` lies on the volume mounted at `root` (itself included).
bool IsUnder(const QString& path, const QString& root) {
    // "/" needs its own case, since adding a separator to it would give "//", with which no clean
    // path starts.
    if (root == QLatin1String("/")) return path.startsWith(QLatin1Char('/'));
    // The separator keeps "/media/usb2" from counting as part of "/media/usb".
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

}  // namespace

void CSortStringArray::Sort() {
    std::stable_sort(begin(), end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
}

MCDirTreeCtrl::MCDirTreeCtrl(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    // Expansion by the user and by expandItem both raise this signal, so both fill the folder.
    connect(this, &QTreeWidget::itemExpanded, this, &MCDirTreeCtrl::OnItemExpanded);
    connect(this, &QTreeWidget::itemCollapsed, this, &MCDirTreeCtrl::OnItemCollapsed);
}

bool MCDirTreeCtrl::IsPlaceholder(const QTreeWidgetItem* item) { return item && item->text(0).isEmpty(); }

bool MCDirTreeCtrl::Reset() {
    try {
        clear();
        // Set before the drives are added, because HasChildren consults it: a volume holding only
        // files must still be expandable.
        m_bShowFiles = true;
        return AddDrives();
    } catch (const std::exception& e) {
        m_strError = QString::fromUtf8(e.what());
        return false;
    }
}

bool MCDirTreeCtrl::AddDrives() {
    clear();
    // "/" is put in by hand, so it comes first and is there even if the volume list lacks it; the
    // contains test below keeps it from appearing twice.
    QStringList roots{QStringLiteral("/")};
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        // Volumes without a device (proc, tmpfs, overlays) are no place for image files.
        if (!volume.isValid() || !volume.isReady() || !volume.device().startsWith("/dev/")) continue;
        if (!roots.contains(volume.rootPath())) roots << volume.rootPath();
    }
    for (const QString& root : roots) {
        QTreeWidgetItem* item = InsertPathItem(nullptr, root);
        if (item && HasChildren(root)) item->addChild(new QTreeWidgetItem);
    }
    return true;
}

QString MCDirTreeCtrl::LastPathComponent(const QString& path) {
    QString p = path;
    // A trailing slash goes first, so "/home/user/" gives "user". "/" alone is returned as it is,
    // which avoids an empty text, the mark of a placeholder.
    if (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    return slash < 0 || p.size() == 1 ? p : p.mid(slash + 1);
}

QTreeWidgetItem* MCDirTreeCtrl::InsertPathItem(QTreeWidgetItem* parent, const QString& path) {
    // Top-level items carry the whole mount path and lower ones just their own name; GetItemPath
    // joins them on that basis.
    auto* item = new QTreeWidgetItem(QStringList{parent ? LastPathComponent(path) : path});
    item->setIcon(0, m_Icons.icon(QFileInfo(path)));
    if (parent)
        parent->addChild(item);
    else
        addTopLevelItem(item);
    return item;
}

bool MCDirTreeCtrl::HasChildren(const QString& path) const {
    // Stops at the first entry that counts, so a large folder is seldom walked to its end. One
    // that cannot be read yields nothing and gets no expand button.
    QDirIterator it(path, kAllEntries);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isDir()) return true;
        // A hidden file is listed once its folder is read, but does not make the folder expandable.
        if (m_bShowFiles && !info.isHidden()) return true;
    }
    return false;
}

void MCDirTreeCtrl::FillFolder(QTreeWidgetItem* item, const QString& path) {
    // Only adds to the item, so old children and the placeholder must be gone before, as
    // RefillItem sees to.
    CSortStringArray folders, files;
    for (const QFileInfo& info : QDir(path).entryInfoList(kAllEntries, QDir::NoSort)) {
        if (info.isDir())
            folders << info.absoluteFilePath();
        else if (m_bShowFiles)
            files << info.absoluteFilePath();
    }
    // All paths here share the same parent folder, so sorting whole paths sorts by name.
    folders.Sort();
    files.Sort();
    setUpdatesEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (const QString& folder : folders) {
        QTreeWidgetItem* child = InsertPathItem(item, folder);
        // Every subfolder is probed on disk for its expand button, which is why the wait cursor is
        // up during the loop.
        if (child && HasChildren(folder)) child->addChild(new QTreeWidgetItem);
    }
    for (const QString& file : files) InsertPathItem(item, file);
    QApplication::restoreOverrideCursor();
    setUpdatesEnabled(true);
}

QString MCDirTreeCtrl::GetItemPath(const QTreeWidgetItem* item) const {
    QStringList texts;
    for (; item; item = item->parent()) texts.prepend(item->text(0));
    QString path;
    for (const QString& text : texts) {
        // A slash is added only where the path lacks one: "/", "home" and "user" become
        // "/home/user", not "//home/user".
        if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
            path += text;
        else
            path += QLatin1Char('/') + text;
    }
    return path;
}

QTreeWidgetItem* MCDirTreeCtrl::FindChildByText(QTreeWidgetItem* parent, const QString& text) const {
    // The whole first pass is exact, so with "Data" and "data" side by side the right one is found
    // whatever their order.
    for (const auto cs : {Qt::CaseSensitive, Qt::CaseInsensitive})
        for (int i = 0; i < parent->childCount(); ++i)
            if (parent->child(i)->text(0).compare(text, cs) == 0) return parent->child(i);
    return nullptr;
}

void MCDirTreeCtrl::RefillItem(QTreeWidgetItem* item) {
    // takeChildren only detaches the items, so they have to be deleted here. Pointers to anything
    // below this item are invalid afterwards.
    qDeleteAll(item->takeChildren());
    FillFolder(item, GetItemPath(item));
}

void MCDirTreeCtrl::OnItemExpanded(QTreeWidgetItem* item) {
    try {
        RefillItem(item);
    } catch (const std::exception& e) {
        m_strError = QString::fromUtf8(e.what());
    }
}

void MCDirTreeCtrl::OnItemCollapsed(QTreeWidgetItem* item) {
    qDeleteAll(item->takeChildren());
    // The placeholder keeps the expand button, without which the folder could not be opened again.
    item->addChild(new QTreeWidgetItem);
}

std::optional<QString> MCDirTreeCtrl::ResolvePath(const QString& path) {
    // Cleaning settles "..", doubled slashes and a trailing slash; a relative or empty path is
    // then refused.
    const QString clean = QDir::cleanPath(path);
    if (!clean.startsWith(QLatin1Char('/'))) return std::nullopt;
    QString resolved = QStringLiteral("/");
    for (const QString& component : clean.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QString base = resolved.endsWith(QLatin1Char('/')) ? resolved : resolved + QLatin1Char('/');
        // An exact match avoids listing the folder. Otherwise "/Home" finds "home" in the listing
        // of "/", and the spelling on disk is carried on.
        if (QFileInfo::exists(base + component)) {
            resolved = base + component;
            continue;
        }
        const QStringList names = QDir(base).entryList(kAllEntries, QDir::Name);
        const auto match = std::find_if(names.begin(), names.end(), [&](const QString& name) {
            return name.compare(component, Qt::CaseInsensitive) == 0;
        });
        if (match == names.end()) return std::nullopt;
        resolved = base + *match;
    }
    return resolved;
}

bool MCDirTreeCtrl::SelectPath(const QString& path) {
    try {
        const auto resolved = ResolvePath(path);
        if (!resolved || !QFileInfo(*resolved).isDir()) return false;
        QTreeWidgetItem* current = nullptr;
        // The first top-level item that holds the path wins, in tree order.
        for (int i = 0; i < topLevelItemCount() && !current; ++i)
            if (IsUnder(*resolved, topLevelItem(i)->text(0))) current = topLevelItem(i);
        if (!current) return false;
        const QString root = current->text(0);
        const QStringList components =
            resolved->mid(root.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        setUpdatesEnabled(false);
        // Runs once more than there are components, so the target folder is expanded too. For
        // "home" and "user" it opens "/", then "home", then "user", and stops.
        for (int i = 0;; ++i) {
            // A folder opened before is read anew rather than shown with its old children.
            if (current->isExpanded()) collapseItem(current);
            expandItem(current);
            if (i == components.size()) break;
            current = FindChildByText(current, components[i]);
            if (!current) {
                setUpdatesEnabled(true);
                return false;
            }
        }
        setUpdatesEnabled(true);
        setCurrentItem(current);
        scrollToItem(current);
        return true;
    } catch (const std::exception& e) {
        setUpdatesEnabled(true);
        m_strError = QString::fromUtf8(e.what());
        return false;
    }
}

}  // namespace tavren::media
