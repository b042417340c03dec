#pragma once
// A small editor for one table of the DICOM database (add, edit, delete rows). Only the tables
// the server's settings name can be opened.

#include <QDialog>
#include <QSqlDatabase>
#include <QStringList>

class QSqlTableModel;
class QTableView;

namespace tavren::server {

class TableEditor : public QDialog {
  Q_OBJECT

 public:
  // The tables that may be opened ("RemoteAETs", "Configuration").
  static const QStringList& allowedTables();

  // An editor on `table` of `db` (compared without regard to case), or nothing with a reason when
  // the table is not allowed, missing, or cannot be read.
  static TableEditor* open(QSqlDatabase db, const QString& table, QWidget* parent,
                           QString* error = nullptr);

  QSqlTableModel* model() const { return model_; }

 public slots:
  void cmdAdd_Click();
  void cmdDelete_Click();
  void cmdSave_Click();
  void cmdClose_Click();

 private:
  TableEditor(QSqlTableModel* model, const QString& table, QWidget* parent);

  QSqlTableModel* model_;
  QTableView* grid_;
};

}  // namespace tavren::server
