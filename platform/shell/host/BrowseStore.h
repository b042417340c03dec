#pragma once
// The rows the host's browse window shows and writes, without the window: its view, the table's
// columns, the grid's rows and the saved changes. Table and field names come from the browse's own
// configuration, checked by the window against the table before they reach a statement; every
// value is bound.

#include "platform/db/Connection.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <optional>
#include <utility>

namespace tavren::shell {

// What the view of a browse asks for.
struct BrowseView {
  QStringList fields;
  QList<int> sizes;  // twips, as stored
};

// The view's fields and sizes from the ListView row named `viewName` for the table `table` of
// `database` (one view name serves several tables); no fields when no row is for that table.
// Nothing (with the reason) when the row cannot be read or names a field that is not a plain
// identifier (brackets aside).
std::optional<BrowseView> loadBrowseView(db::Connection& connection, const QString& hostDatabase,
                                         const QString& viewName, const QString& database, const QString& table,
                                         QString* error);

// One row to write: a row without an ID is added, any other changes the row with that ID.
struct BrowseRowChange {
  QVariant key;
  QVariantList values;  // one for each field, in order
};

// `table` is the dialect's qualified name of a checked table, `fields` and `key` its columns.
class BrowseStore {
 public:
  // The grid shows no more rows than this.
  static constexpr int kMaxRows = 5000;

  // The table's own columns, as it spells them; nothing (with the reason) when it cannot be read.
  static std::optional<QStringList> Columns(db::Connection& connection, const QString& table, QString* error);

  // The grid's rows, by the key (the first field without one). Each filter (field, value) keeps
  // the rows whose field holds the value; each find (field, typed text) keeps the rows whose field
  // starts with the text, and a blank text finds everything.
  static db::Cursor Rows(db::Connection& connection, const QString& table, const QStringList& fields,
                         const QString& key, const QList<std::pair<QString, QString>>& filters,
                         const QList<std::pair<QString, QString>>& finds);

  // Deletes the rows of `deletedKeys`, then adds or changes `changes` in order, in one transaction:
  // on the first failure nothing stays and `error` has the reason.
  static bool Save(db::Connection& connection, const QString& table, const QStringList& fields, const QString& key,
                   const QVariantList& deletedKeys, const QList<BrowseRowChange>& changes, QString* error);
};

}  // namespace tavren::shell
