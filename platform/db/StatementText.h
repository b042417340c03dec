#pragma once
// A statement as one text for a log line that should show what was written.

#include "platform/db/Connection.h"

#include <QString>

namespace tavren::db {

// The SQL with each "?" outside a quoted literal replaced by its value: text as a quoted literal
// (single quotes doubled), numbers as they are, a date and time as 'yyyy-MM-dd HH:mm:ss', a
// missing value as NULL. Only for reading: the statement itself keeps its values bound.
QString StatementLogText(const Statement& statement);

}  // namespace tavren::db
