#pragma once
// Where the client reads an archived image file. ImageTable.Filename keeps the archive's own path
// ("D:\IMAGES\2016\...\0001x.dcm"). With an image server folder set ("Server_Name", a mount of the
// archive's drive root) the file is that folder followed by the stored path from its third
// character, "\" read as "/"; without one the archive runs on this machine and the drive map
// resolves the stored path. The one place for this: copies, exports and hand-offs all come here.

#include <QString>

namespace tavren::client {

// The file for a stored image path; empty (with the reason) when the path would leave its root or
// is no stored path at all. `shown` gets the path as it is logged (also for a refused one).
QString ImageFilePath(const QString& storedFilename, QString* why = nullptr, QString* shown = nullptr);

// The folder that stands for the root of a stored image path (the image server folder, or the
// directory of its drive letter), and in words the setting that maps it there; empty for a path
// that is no stored path.
QString ImageRootFolder(const QString& storedFilename, QString* mapping = nullptr);

// The copy of a stored image in the multi-site cache: the cache folder ("txtCacheFolder"), the
// site's name, then the stored path from its third character ("\IMAGES\2016\..."). Empty (with
// the reason) without a cache folder, or when the site name or the stored path would climb out
// of the cache folder or the site's folder in it.
QString CachedImagePath(const QString& storedFilename, QString* why = nullptr, QString* shown = nullptr);

}  // namespace tavren::client
