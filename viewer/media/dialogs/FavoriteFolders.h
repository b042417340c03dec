#pragma once
// The favourite folders of the viewer's file dialogs: a list in the profile section "Favorite
// Directories" ("Number", then "0001", "0002", ... each a folder ending in a separator), the
// menu the dialogs' "Favorites" button pops up, and the routines its commands run. The list is
// read again each time the menu opens and written at once on every change; no dialog holds a
// copy. Paths compare exactly: two folders that differ only in letter case are two favourites.

#include <string>
#include <vector>

class QMenu;
class QWidget;

namespace tavren::media {

inline constexpr const char* kFavoritesSection = "Favorite Directories";
// The toolbar button, the menu's two fixed commands and the range of the favourites' commands
// (favourite i is command 31106 + i).
inline constexpr int kFavoritesButtonId = 31112;
inline constexpr int kAddFavoriteId = 33230;
inline constexpr int kRemoveFavoriteId = 33231;
inline constexpr int kFavoriteBase = 31106;
inline constexpr int kFirstFavoriteId = 31107;
inline constexpr int kLastFavoriteId = 32106;
// Favourites from this number on stay in the profile but are not shown.
inline constexpr int kFavoriteMenuLimit = 999;

// "Number" (0 when absent or not a number).
int GetFavoriteCount();
// Favourite i (1-based): its value, empty when missing.
std::string GetFavorite(int index);
// True when `folder` equals one of favourites 1 to "Number".
bool IsFavoriteFolder(const std::string& folder);
// Adds the folder after the last favourite unless it is one already; false when it was not added.
bool AddFavoriteFolder(const std::string& folder);
// Removes the first favourite equal to `folder`, moving the later ones up one key.
void RemoveFavoriteFolder(const std::string& folder);
// The menu label of a path: unchanged up to 80 characters; a longer one keeps its start, then
// ".../" and its last folder, about 80 characters in all.
std::string ShortenMenuPath(const std::string& path);

// The menu: "&Add Favorite" (33230), "&Remove Favorite" (33231), then, when there are any, a
// separator and the favourites 1 to "Number" below 999 as commands 31106 + i. Each action's data
// is its command.
void FillFavoritesMenu(QMenu* menu);
// "&Remove Favorite" is enabled exactly when the dialog's current folder is a favourite.
void UpdateRemoveFavorite(QMenu* menu, const std::string& currentFolder);
// The whole menu for a dialog showing `currentFolder`, owned by `parent`.
QMenu* BuildFavoritesMenu(QWidget* parent, const std::string& currentFolder);

}  // namespace tavren::media
