#pragma once
// The link's own-HIS statements: they run on the client's shared connection and raise
// ClientError when the database refuses one, for the link's callers to report.

#include "platform/db/Connection.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tavren::client::resultentry::ownhis {

// Makes the HIS databases the link names available on the shared connection, then runs the
// statement. Throws ClientError on a failure.
db::Cursor Run(const db::Statement& statement);
// The shared connection's dialect.
db::Dialect SqlDialect();
// database.name on the shared connection.
QString Table(const char* database, const QString& name);
// A date field as the link keeps it: the value, and its text in the link's one form (the field's
// own text when it is no date).
std::optional<QDateTime> DateValue(const db::Cursor& row, const QString& column);
QString DateText(const db::Cursor& row, const QString& column);
// The statement with its empty texts bound as empty texts, not NULL, as the HIS's writers store
// an empty property.
db::Statement EmptyTextsKept(db::Statement statement);
// Forgets the revenue cache (a new database, or tests).
void ForgetRevenues();

}  // namespace tavren::client::resultentry::ownhis
