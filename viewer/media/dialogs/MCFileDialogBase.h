#pragma once
// What the viewer's three file dialogs share. Each is a QFileDialog drawn by Qt rather than by the
// desktop, so that a preview panel or a quality area can go into its layout. The filters come in
// the form the openers pass ("Text|*.a;*.b|...|"): the texts are shown as given, "*.*" matches
// files without an extension too, and patterns match without regard to case. The dialog carries
// the "Favorites" tool button with its menu, and its controls are named by their ids (1136 the
// file type box, 1152 the file name box, 31112 the button) so that scripted answers reach them.
//
// Nothing here changes the process's current folder: "the current folder" of the favourites is
// the folder the dialog shows.

#include <QFileDialog>

#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QGridLayout;
class QLineEdit;
class QToolButton;

namespace tavren::media {

// The flags of the openers: 2 asks before overwriting, 4 hides the read-only box (Qt's dialog has
// none), 0x200 allows several files.
inline constexpr unsigned kOfnOverwritePrompt = 0x2;
inline constexpr unsigned kOfnHideReadOnly = 0x4;
inline constexpr unsigned kOfnAllowMultiSelect = 0x200;

struct FileFilter {
    std::string text;                   // as the opener wrote it
    std::vector<std::string> patterns;  // "*.*" already made "*"
};
// The filters of "Text|*.a;*.b|Text|*.c||", in order; a pair with an empty text ends the list.
std::vector<FileFilter> ParseFilterText(const std::string& filter);
// Qt's form of a filter: its text, then its patterns in parentheses (Qt reads the last ones).
QString QtNameFilter(const FileFilter& filter);

class MCFileDialogBase : public QFileDialog {
    Q_OBJECT
public:
    MCFileDialogBase(bool openFileDialog, const std::string& defaultExtension, const std::string& fileName,
                     unsigned flags, const std::string& filter, QWidget* parent);

    // The folder the dialog shows, ending in a separator.
    std::string CurrentFolder() const;
    // The first chosen path, and every chosen path.
    std::string GetPathName() const;
    std::vector<std::string> GetPathNames() const;
    // Starts in the folder of `start` with its file name in the name box, runs the dialog and
    // answers the first chosen path; nothing when cancelled.
    std::optional<std::string> RunFrom(const std::string& start);
    const std::vector<FileFilter>& Filters() const { return filters_; }
    // The text of the filter chosen in the file type box, as the opener wrote it.
    std::string GetFilterText() const;
    // Chooses the filter whose text (as shown, or as written) is `text`; false when none is.
    bool SelectFilterText(const std::string& text);

    // Selects the named files of the folder shown in its list, as a click and Ctrl+clicks would;
    // false (nothing selected) while one of them is not listed, as before the folder is read.
    bool SelectFiles(const std::vector<std::string>& names);

    QToolButton* FavoritesButton() const { return favorites_; }
    QLineEdit* FileNameBox() const;
    QComboBox* FileTypeBox() const;
    QGridLayout* Grid() const;

public slots:
    // The button's menu, popped up under it; the chosen command goes to OnCommand.
    void ShowFavoritesMenu();
    void OnCommand(int command);
    void OnAddFavorite();
    void OnRemoveFavorite();
    void OnGoToFavorite(int command);

private:
    void AddFavoritesButton();

    std::vector<FileFilter> filters_;
    QToolButton* favorites_ = nullptr;
};

}  // namespace tavren::media
