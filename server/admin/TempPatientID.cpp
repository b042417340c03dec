/*
 * Draws random IDs and looks each one up in PatientTable until one has no row there.
 */
#include "TempPatientID.h"

#include "server/service/Database.h"

#include <QRandomGenerator>

namespace tavren::server::admin {

std::optional<QString> NewTempPatientID(DataBase& database) {
  for (;;) {
    QString candidate;
    for (int i = 0; i < 8; ++i) candidate += QChar(u'0' + QRandomGenerator::global()->bounded(10));
    candidate += QLatin1Char('t');
    db::Cursor c = database.ExecuteQuery(
        db::Statement(QStringLiteral("SELECT PatientID FROM PatientTable WHERE PatientID = ?"), {candidate}));
    // Checked before next(), so that a failed lookup is not taken for a free ID.
    if (!c.ok()) return std::nullopt;
    if (!c.next()) return candidate;
  }
}

}  // namespace tavren::server::admin
