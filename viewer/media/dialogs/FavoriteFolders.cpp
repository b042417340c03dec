/*
 * Keeps a numbered list of folders in the profile and turns it into a popup menu. The stored count
 * decides which numbered keys belong to the list, so adding writes the new key before raising the
 * count, and removing shifts the later keys down before lowering it. Lookups and the menu both
 * read through GetFavoriteCount and GetFavorite, and nothing is cached between calls.
 */
#include "viewer/media/dialogs/FavoriteFolders.h"

#include "platform/settings/Settings.h"
#include "viewer/app/MCUserOptions.h"

#include <QAction>
#include <QMenu>

#include <cstdio>

namespace tavren::media {

namespace {

// Pads to four digits, so 7 gives "0007"; a larger number such as 12345 keeps all its digits, and
// 16 bytes hold any 32-bit int with its sign.
std::string FavoriteKey(int index) {
    char key[16];
    std::snprintf(key, sizeof key, "%04d", index);
    return key;
}

void SetFavoriteCount(int count) { viewer::WriteProfileInt(kFavoritesSection, "Number", count); }

QAction* ActionOf(QMenu* menu, int command) {
    for (QAction* a : menu->actions())
        if (a->data().toInt() == command) return a;
    return nullptr;
}

}  // namespace

int GetFavoriteCount() {
    try {
        return viewer::GetProfileInt(kFavoritesSection, "Number", 0);
    } catch (const std::exception&) {
        // A profile that throws on reading counts as an empty list, so the loops from 1 to the
        // count do not run.
        return 0;
    }
}

std::string GetFavorite(int index) {
    try {
        return GetSetting(viewer::kProfileApp, kFavoritesSection, FavoriteKey(index), "");
    } catch (const std::exception&) {
        return {};
    }
}

bool IsFavoriteFolder(const std::string& folder) {
    const int count = GetFavoriteCount();
    for (int i = 1; i <= count; ++i)
        if (GetFavorite(i) == folder) return true;
    return false;
}

bool AddFavoriteFolder(const std::string& folder) {
    try {
        if (folder.empty() || IsFavoriteFolder(folder)) return false;
        const int count = GetFavoriteCount();
        // The value goes in before the count: when saving it fails, the count still describes the
        // old list.
        if (!SaveSetting(viewer::kProfileApp, kFavoritesSection, FavoriteKey(count + 1), folder)) return false;
        SetFavoriteCount(count + 1);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void RemoveFavoriteFolder(const std::string& folder) {
    try {
        const int count = GetFavoriteCount();
        int found = 0;
        for (int i = 1; i <= count && !found; ++i)
            if (GetFavorite(i) == folder) found = i;
        if (!found) return;
        DeleteSetting(viewer::kProfileApp, kFavoritesSection, FavoriteKey(found));
        // Going upwards reads each value before its key is overwritten: with four favourites and
        // the second removed, 3 moves to "0002", 4 to "0003", and the count becomes 3.
        for (int j = found + 1; j <= count; ++j)
            SaveSetting(viewer::kProfileApp, kFavoritesSection, FavoriteKey(j - 1), GetFavorite(j));
        SetFavoriteCount(count - 1);
    } catch (const std::exception&) {
    }
}

std::string ShortenMenuPath(const std::string& path) {
    constexpr std::size_t kLimit = 80;
    if (path.size() <= kLimit) return path;
    // The last folder: the part after the separator before a trailing one.
    std::size_t end = path.size();
    while (end > 1 && (path[end - 1] == '/' || path[end - 1] == '\\')) --end;
    const std::size_t slash = path.find_last_of("/\\", end - 1);
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::string last = path.substr(start, end - start);
    static const std::string kEllipsis = ".../";
    // A last folder too long to leave room for a start keeps just the first character before it.
    const std::size_t room = last.size() + kEllipsis.size() < kLimit ? kLimit - last.size() - kEllipsis.size() : 1;
    // A 100-character path whose last folder has 20 characters keeps 80 - 20 - 4 = 56 from its
    // start, 80 in all; trailing separators are dropped.
    return path.substr(0, room) + kEllipsis + last;
}

void FillFavoritesMenu(QMenu* menu) {
    const int count = GetFavoriteCount();
    if (count <= 0) return;
    menu->addSeparator();
    for (int i = 1; i <= count && i < kFavoriteMenuLimit; ++i) {
        // A folder's own "&" is shown, not taken as the item's mnemonic.
        QString label = QString::fromStdString(ShortenMenuPath(GetFavorite(i)));
        QAction* a = menu->addAction(label.replace(QLatin1Char('&'), QLatin1String("&&")));
        // Favourite 1 becomes command 31107 and the last one shown, 998, becomes 32104.
        a->setData(kFavoriteBase + i);
    }
}

void UpdateRemoveFavorite(QMenu* menu, const std::string& currentFolder) {
    if (QAction* remove = ActionOf(menu, kRemoveFavoriteId)) remove->setEnabled(IsFavoriteFolder(currentFolder));
}

QMenu* BuildFavoritesMenu(QWidget* parent, const std::string& currentFolder) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("FavoritesMenu"));
    menu->addAction(QStringLiteral("&Add Favorite"))->setData(kAddFavoriteId);
    menu->addAction(QStringLiteral("&Remove Favorite"))->setData(kRemoveFavoriteId);
    FillFavoritesMenu(menu);
    // Comes after the remove command was added, because the action is looked up by its data and a
    // missing one is silently passed over.
    UpdateRemoveFavorite(menu, currentFolder);
    return menu;
}

}  // namespace tavren::media
