#pragma once
// The host framework's browse window: a grid over one table with find boxes, and adding,
// editing and deleting rows as the operation letters ("F" find, "A" add, "E" edit, "D" delete)
// and the rights flags allow. The columns and their widths come from the host's ListView row of
// the view to load; without one, every column of the table is shown.
//
// Only a table that exists, and whose database, table and field names are plain identifiers,
// is opened. Rows are found, changed and deleted by the ID field; every value is bound. A filter
// ("FIELD = 'value'", or several joined by AND) keeps the grid to the rows whose fields hold the
// values.
//
// A browse opened as a picker (PropControlNameToUpdate) picks the current row with "Se&lect" or a
// double click: the row's ID goes into that label of the parent window, the parent's
// RefreshControl(label name, ID) runs, and the browse closes.

#include "BrowseStore.h"
#include "platform/db/Connection.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QVariantList>

#include <functional>
#include <optional>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace tavren::shell {

class BrowseObject;

class frmBrowse : public QDialog {
  Q_OBJECT

 public:
  // A window on the browse object's table, or nothing with the reason.
  static frmBrowse* open(db::Connection& connection, const QString& hostDatabase, const BrowseObject& spec,
                         QWidget* parent, QString* error);

  QStringList fields() const { return fields_; }
  bool canFind() const { return find_; }
  bool canAdd() const { return add_; }
  bool canEdit() const { return edit_; }
  bool canDelete() const { return delete_; }
  QTableWidget* grid() const { return grdBrowse; }
  // The reason the last find or save failed ("" after success).
  QString lastError() const { return lastError_; }

 public slots:
  void cmdFind_Click();
  void cmdAdd_Click();
  void cmdDelete_Click();
  void cmdSave_Click();
  void cmdClose_Click();
  void cmdSelect_Click();
  void grdBrowse_CellChanged(int row, int column);

 private:
  frmBrowse(db::Connection& connection, QWidget* parent);
  void list();
  bool save(QString* error);
  void fail(const QString& why);

  db::Connection& connection_;
  QString table_;  // the dialect's qualified name of a checked table
  QStringList fields_;
  QString key_;  // the ID field, when the view shows it
  QStringList findFields_;
  // The filter's fields, checked against the table's columns, with their values.
  QList<std::pair<QString, QString>> filters_;
  QString pickField_, pickLabel_;  // a picker's ID field and the parent's label
  QPointer<QObject> pickParent_;
  bool find_ = false, add_ = false, edit_ = false, delete_ = false;
  bool filling_ = false;
  QString lastError_;

  QTableWidget* grdBrowse = nullptr;
  QList<QLineEdit*> txtFind;
  QPushButton *cmdSelect = nullptr, *cmdFind = nullptr, *cmdAdd = nullptr, *cmdDelete = nullptr, *cmdSave = nullptr, *cmdClose = nullptr;

  // Pending deletes, by ID value. A row's first cell carries its original ID (none for a new
  // row) and whether it was changed.
  QVariantList deletedKeys_;
};

// The host's database utilities for one module: its list views, each opening a browse window.
class frmDBUtils : public QDialog {
  Q_OBJECT

 public:
  using Opener = std::function<void(const QString& viewName, const QString& tableName)>;
  frmDBUtils(const QString& moduleName, const QList<QStringList>& views, Opener opener, QWidget* parent = nullptr);
  QTableWidget* grid() const { return grdViews; }

 public slots:
  void cmdOpen_Click();
  void cmdClose_Click() { close(); }

 private:
  QTableWidget* grdViews;
  Opener opener_;
};

}  // namespace tavren::shell
