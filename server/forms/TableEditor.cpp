/*
 * Lets a user edit one of a few permitted database tables in a grid dialog. The static open checks
 * the name, the connection and the table, loads a model and passes it to a new dialog, or returns
 * null with a reason. Add and Delete change only the model; Save writes the pending changes to the
 * database, and Close drops those not saved.
 */
#include "TableEditor.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlError>
#include <QSqlTableModel>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "CommandButton.h"

namespace tavren::server {

const QStringList& TableEditor::allowedTables() {
  static const QStringList tables{"RemoteAETs", "Configuration"};
  return tables;
}

TableEditor* TableEditor::open(QSqlDatabase db, const QString& table, QWidget* parent,
                               QString* error) {
  // The reason is optional for the caller, so the null result is what marks a failure.
  auto fail = [&](const QString& why) -> TableEditor* {
    if (error) *error = why;
    return nullptr;
  };
  if (!allowedTables().contains(table, Qt::CaseInsensitive))
    return fail(QString("The table %1 cannot be edited here").arg(table));
  if (!db.isValid() || !db.isOpen()) return fail("No database connection");

  // The name as the database spells it; only a listed name ever reaches the model.
  QString actual;
  for (const QString& t : db.tables())
    if (t.compare(table, Qt::CaseInsensitive) == 0) actual = t;
  if (actual.isEmpty()) return fail(QString("The table %1 does not exist").arg(table));

  // The model has no parent until the constructor adopts it, so a failed select must delete it
  // here.
  auto* model = new QSqlTableModel(nullptr, db);
  model->setTable(actual);
  model->setEditStrategy(QSqlTableModel::OnManualSubmit);
  if (!model->select()) {
    const QString why = model->lastError().text();
    delete model;
    return fail(why);
  }
  return new TableEditor(model, actual, parent);
}

TableEditor::TableEditor(QSqlTableModel* model, const QString& table, QWidget* parent)
    : QDialog(parent), model_(model), grid_(new QTableView) {
  // From here on the dialog owns the model and deletes it with itself.
  model_->setParent(this);
  setObjectName("TableEditor");
  setWindowTitle(table);

  grid_->setObjectName("grdTable");
  grid_->setModel(model_);
  grid_->horizontalHeader()->setStretchLastSection(true);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);

  auto* buttons = new QHBoxLayout;

  addCommandButton(buttons, this, "cmdAdd", "&Add", &TableEditor::cmdAdd_Click);
  addCommandButton(buttons, this, "cmdDelete", "&Delete", &TableEditor::cmdDelete_Click);
  buttons->addStretch();
  addCommandButton(buttons, this, "cmdSave", "&Save", &TableEditor::cmdSave_Click);
  addCommandButton(buttons, this, "cmdClose", "&Close", &TableEditor::cmdClose_Click);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(grid_);
  layout->addLayout(buttons);
  resize(640, 360);
}

void TableEditor::cmdAdd_Click() {
  const int row = model_->rowCount();
  model_->insertRow(row);
  grid_->setCurrentIndex(model_->index(row, 0));
}

void TableEditor::cmdDelete_Click() {
  QList<int> rows;
  for (const QModelIndex& index : grid_->selectionModel()->selectedRows()) rows << index.row();
  // Removes from the bottom up. An added, unsaved row disappears at once and shifts those below
  // it: removing row 2 first would turn row 5 into row 4.
  std::sort(rows.begin(), rows.end(), std::greater<int>());
  for (int row : rows) model_->removeRow(row);
}

void TableEditor::cmdSave_Click() {
  // After a failure the dialog stays open, so the user can correct the entry and save again.
  if (!model_->submitAll()) QMessageBox::warning(this, windowTitle(), model_->lastError().text());
}

void TableEditor::cmdClose_Click() {
  model_->revertAll();
  close();
}

}  // namespace tavren::server
