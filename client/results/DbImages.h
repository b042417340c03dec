#pragma once
// The pictures result entry keeps in build_file.tbDBImage (doctors' signatures, the hospital's
// logo): one row per table, field and key, replaced in one transaction.

#include "platform/db/Connection.h"

#include <QByteArray>
#include <QString>

namespace tavren::client {

// Replaces the picture of (table, field, key) by the bytes, stamped now with the note "Image";
// false with the database's error, the old picture then kept.
bool StoreDbImage(db::Connection& connection, const QString& tableName, const QString& fieldName, const QString& key,
                  const QByteArray& picture, QString* error);

}  // namespace tavren::client
