/*
 * Reads the stored file names of one series from the database in numeric image order; a series
 * without rows gives an empty list, not an error.
 */
#include "SeriesImages.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "platform/db/Connection.h"

namespace tavren::client {

QStringList SeriesImageFiles(const QString& seriesUid) {
  db::Connection* connection = Client().DBConnection;
  if (!connection) throw ClientError(QStringLiteral("No database connection"));
  // The cast orders by number, so 10 follows 9 even where the column holds text.
  db::Cursor rows = connection->exec(db::Statement(
      QStringLiteral("SELECT InstanceUID, Filename, CAST(InstanceNumber AS int) AS InstanceNum FROM DICOM.ImageTable "
                     "WHERE SeriesUID_FKey = ? ORDER BY CAST(InstanceNumber AS int)"),
      {seriesUid}));
  if (!rows.ok()) throw ClientError(rows.error());
  QStringList files;
  while (rows.next()) files << rows.text(QStringLiteral("Filename"));
  return files;
}

}  // namespace tavren::client
