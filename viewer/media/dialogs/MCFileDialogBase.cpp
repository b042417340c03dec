/*
 * Builds a Qt-drawn file dialog from an opener's filter string, flags and names, and answers
 * questions about what it shows and what was chosen. The constructor parses the filters, hands
 * them to Qt in the same order and renames the name and type boxes, which the accessors then look
 * up by their new names. That shared order lets a position in the type box serve as an index into
 * the parsed filters. Favourites run from the button through a popup menu to a command number,
 * which is dispatched to add, remove or go to a folder.
 */
#include "viewer/media/dialogs/MCFileDialogBase.h"

#include "platform/ui/PromptService.h"
#include "viewer/dicom/MCDicom.h"
#include "viewer/media/dialogs/FavoriteFolders.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <cmath>
#include <memory>

namespace tavren::media {

namespace {

// The added ";" closes the last pattern, so "*.a; *.b" gives "*.a" and "*.b" with no extra step
// after the loop. Spaces are trimmed at both ends of a pattern and blank pieces are dropped.
std::vector<std::string> SplitPatterns(const std::string& text) {
    std::vector<std::string> out;
    std::string current;
    for (char c : text + ";") {
        if (c != ';') {
            current += c;
            continue;
        }
        while (!current.empty() && current.front() == ' ') current.erase(current.begin());
        while (!current.empty() && current.back() == ' ') current.pop_back();
        if (!current.empty()) out.push_back(current == "*.*" ? "*" : current);
        current.clear();
    }
    return out;
}

// A small star: the favourites button's picture.
QIcon FavoritesIcon() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath star;
    const double pi = 3.14159265358979;
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 ? 3.2 : 7.5;
        // Ten points, 36 degrees apart, alternate between the outer and inner radius. Starting at
        // -pi/2 puts the first tip at the top, at (8, 1), because y grows downwards.
        const double a = -pi / 2 + i * pi / 5;
        const QPointF point(8 + r * std::cos(a), 8.5 + r * std::sin(a));
        i ? star.lineTo(point) : star.moveTo(point);
    }
    star.closeSubpath();
    p.setPen(QPen(QColor(150, 110, 0), 1));
    p.setBrush(QColor(255, 200, 40));
    p.drawPath(star);
    return QIcon(pixmap);
}

}  // namespace

// Cuts at each "|" and reads the pieces in pairs. "Text|*.a||" gives "Text", "*.a", "", "": the
// first pair is a filter and the empty text of the second stops the loop. A last piece without a
// partner is ignored, so an empty string yields no filters.
std::vector<FileFilter> ParseFilterText(const std::string& filter) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : filter) {
        if (c == '|') {
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    parts.push_back(current);
    std::vector<FileFilter> out;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty()) break;
        out.push_back({parts[i], SplitPatterns(parts[i + 1])});
    }
    return out;
}

// "Images" with "*.a" and "*.b" becomes "Images (*.a *.b)"; a filter without patterns gets "*".
QString QtNameFilter(const FileFilter& filter) {
    QStringList patterns;
    for (const auto& p : filter.patterns) patterns << QString::fromStdString(p);
    if (patterns.isEmpty()) patterns << QStringLiteral("*");
    return QString::fromStdString(filter.text) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
           QLatin1Char(')');
}

MCFileDialogBase::MCFileDialogBase(bool openFileDialog, const std::string& defaultExtension,
                                   const std::string& fileName, unsigned flags, const std::string& filter,
                                   QWidget* parent)
    : QFileDialog(parent), filters_(ParseFilterText(filter)) {
    // Must come before the lookups below: the child widgets they search for exist only when Qt
    // draws the dialog itself.
    setOption(QFileDialog::DontUseNativeDialog);
    // The combo box shows the texts the openers wrote; the patterns Qt needs are hidden.
    setOption(QFileDialog::HideNameFilterDetails);
    setAcceptMode(openFileDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    if (openFileDialog)
        setFileMode(flags & kOfnAllowMultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    else
        setFileMode(QFileDialog::AnyFile);
    // Qt asks before overwriting unless told not to, so a save dialog without the prompt flag has
    // to switch that off. Flags 0x6 keep the question, 0x4 alone drops it.
    if (!openFileDialog && !(flags & kOfnOverwritePrompt)) setOption(QFileDialog::DontConfirmOverwrite);
    if (!defaultExtension.empty()) setDefaultSuffix(QString::fromStdString(defaultExtension));
    QStringList names;
    for (const auto& f : filters_) names << QtNameFilter(f);
    if (!names.isEmpty()) setNameFilters(names);
    // FileNameBox and FileTypeBox search by these new names, so they find nothing until the
    // renaming is done.
    if (QLineEdit* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        edit->setObjectName(QStringLiteral("1152"));
    if (QComboBox* combo = findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
        combo->setObjectName(QStringLiteral("1136"));
    if (!fileName.empty()) selectFile(QString::fromStdString(fileName));
    AddFavoritesButton();
}

std::optional<std::string> MCFileDialogBase::RunFrom(const std::string& start) {
    const std::string folder = dicom::GetFolderOfPath(start);
    if (!folder.empty()) setDirectory(QString::fromStdString(folder));
    // The cut relies on the folder being the leading part of start, separator included: "/a/b.dcm"
    // with folder "/a/" leaves "b.dcm". A start that is only a folder leaves the name box alone.
    if (start.size() > folder.size()) selectFile(QString::fromStdString(start.substr(folder.size())));
    if (exec() != QDialog::Accepted) return std::nullopt;
    std::string path = GetPathName();
    if (path.empty()) return std::nullopt;
    return path;
}

QLineEdit* MCFileDialogBase::FileNameBox() const { return findChild<QLineEdit*>(QStringLiteral("1152")); }
QComboBox* MCFileDialogBase::FileTypeBox() const { return findChild<QComboBox*>(QStringLiteral("1136")); }
QGridLayout* MCFileDialogBase::Grid() const { return qobject_cast<QGridLayout*>(layout()); }

std::string MCFileDialogBase::CurrentFolder() const {
    std::string folder = QDir::cleanPath(directory().absolutePath()).toStdString();
    // cleanPath drops a trailing separator except at the root, so the test avoids turning "/" into
    // "//".
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

std::string MCFileDialogBase::GetPathName() const {
    const auto paths = GetPathNames();
    return paths.empty() ? std::string() : paths.front();
}

std::vector<std::string> MCFileDialogBase::GetPathNames() const {
    std::vector<std::string> out;
    for (const QString& f : selectedFiles()) out.push_back(f.toStdString());
    return out;
}

std::string MCFileDialogBase::GetFilterText() const {
    const QComboBox* combo = FileTypeBox();
    const int index = combo ? combo->currentIndex() : -1;
    // With no filters given, the box can still hold an entry of Qt's own; the range check then
    // answers an empty text.
    return index >= 0 && index < int(filters_.size()) ? filters_[std::size_t(index)].text : std::string();
}

bool MCFileDialogBase::SelectFilterText(const std::string& text) {
    QComboBox* combo = FileTypeBox();
    if (!combo) return false;
    const QString wanted = QString::fromStdString(text);
    for (std::size_t i = 0; i < filters_.size(); ++i) {
        // Either the written text or the shown one may match, and the first match wins when texts
        // repeat.
        if (filters_[i].text != text && combo->itemText(int(i)) != wanted.trimmed()) continue;
        selectNameFilter(nameFilters().value(int(i)));
        // Qt's own choice does not move the box when the dialog is not shown yet.
        combo->setCurrentIndex(int(i));
        return true;
    }
    return false;
}

bool MCFileDialogBase::SelectFiles(const std::vector<std::string>& names) {
    auto* view = findChild<QAbstractItemView*>(QStringLiteral("listView"));
    if (!view || !view->model() || !view->selectionModel() || names.empty()) return false;
    const QAbstractItemModel* model = view->model();
    QModelIndexList rows;
    // Every name is looked up before the selection is touched, so one unlisted name returns false
    // and leaves the earlier selection as it was. The comparison with the listed text is exact.
    for (const auto& name : names) {
        QModelIndex found;
        for (int i = 0; i < model->rowCount(view->rootIndex()) && !found.isValid(); ++i) {
            const QModelIndex index = model->index(i, 0, view->rootIndex());
            if (index.data().toString() == QString::fromStdString(name)) found = index;
        }
        if (!found.isValid()) return false;
        rows << found;
    }
    view->selectionModel()->clearSelection();
    for (const QModelIndex& index : rows)
        view->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // NoUpdate moves the current item without disturbing the selection just made.
    view->selectionModel()->setCurrentIndex(rows.front(), QItemSelectionModel::NoUpdate);
    // The name box shows the selection as the dialog writes it when it does not have the focus.
    QString text;
    if (names.size() == 1) {
        text = QString::fromStdString(names.front());
    } else {
        QStringList quoted;
        // Several names are quoted and joined by spaces, as in "a.dcm" "b.dcm"; a single name
        // stays bare.
        for (const auto& name : names) quoted << QLatin1Char('"') + QString::fromStdString(name) + QLatin1Char('"');
        text = quoted.join(QLatin1Char(' '));
    }
    if (QLineEdit* edit = FileNameBox(); edit && edit->text() != text) edit->setText(text);
    return true;
}

void MCFileDialogBase::AddFavoritesButton() {
    // The button goes at the end of the row of tool buttons beside "Look in"; a dialog without
    // that row has no favourites button.
    auto* last = findChild<QToolButton*>(QStringLiteral("detailModeButton"));
    if (!last) return;
    QHBoxLayout* row = nullptr;
    for (QHBoxLayout* box : findChildren<QHBoxLayout*>())
        if (box->indexOf(last) >= 0) row = box;
    if (!row) return;
    favorites_ = new QToolButton(this);
    favorites_->setObjectName(QString::number(kFavoritesButtonId));
    favorites_->setToolTip(QStringLiteral("Favorites"));
    favorites_->setIcon(FavoritesIcon());
    favorites_->setAutoRaise(true);
    favorites_->setCheckable(true);
    row->insertWidget(row->indexOf(last) + 1, favorites_);
    connect(favorites_, &QToolButton::clicked, this, &MCFileDialogBase::ShowFavoritesMenu);
}

void MCFileDialogBase::ShowFavoritesMenu() {
    if (!favorites_) return;
    try {
        // Set outright, since this slot can also be called without a click having toggled the
        // button.
        favorites_->setChecked(true);
        std::unique_ptr<QMenu> menu(BuildFavoritesMenu(this, CurrentFolder()));
        QAction* chosen = menu->exec(favorites_->mapToGlobal(favorites_->rect().bottomLeft()));
        // The number is read before the menu is destroyed, as the chosen action may go with it.
        // Zero means the menu was dismissed.
        const int command = chosen ? chosen->data().toInt() : 0;
        menu.reset();
        // The button stays pressed only while its menu is open.
        favorites_->setChecked(false);
        if (command) OnCommand(command);
    } catch (const std::exception&) {
        favorites_->setChecked(false);
    }
}

void MCFileDialogBase::OnCommand(int command) {
    if (command == kAddFavoriteId) OnAddFavorite();
    else if (command == kRemoveFavoriteId) OnRemoveFavorite();
    else if (command >= kFirstFavoriteId && command <= kLastFavoriteId) OnGoToFavorite(command);
}

void MCFileDialogBase::OnAddFavorite() { AddFavoriteFolder(CurrentFolder()); }

void MCFileDialogBase::OnRemoveFavorite() { RemoveFavoriteFolder(CurrentFolder()); }

void MCFileDialogBase::OnGoToFavorite(int command) {
    try {
        const int index = command - kFavoriteBase;
        // Favourites count from 1, so an index equal to the count is still valid.
        if (index < 1 || GetFavoriteCount() < index) return;
        const std::string folder = GetFavorite(index);
        if (folder.empty()) return;
        const QFileInfo info(QString::fromStdString(folder));
        // A folder that may not be entered is treated like a missing one: it is reported, then
        // removed from the favourites.
        if (!info.isDir() || !info.isExecutable()) {
            // The message of "Folder %s was not found.    " with the folder in place of %s.
            ui::prompts().message("Folder " + folder + " was not found.    ", "ZeltoViewer", ui::MsgIcon::Information, this);
            RemoveFavoriteFolder(folder);
            return;
        }
        setDirectory(info.absoluteFilePath());
        // Otherwise a name typed for the previous folder would remain in the box.
        if (QLineEdit* edit = FileNameBox()) edit->clear();
    } catch (const std::exception&) {
    }
}

}  // namespace tavren::media
