/*
 * Builds the grid windows that let a user look through and change one database table. Opening
 * checks each name it is given against the table's real columns before a window is made, so a
 * refusal leaves nothing behind. The grid is filled through BrowseStore::Rows; edits, new rows and
 * deletes then stay in the window until Save hands them to BrowseStore::Save together and the grid
 * is read again. The utility window only lists views and passes the chosen one to a callback.
 */
#include "frmBrowse.h"

#include "InTreeHost.h"
#include "platform/db/Migrations.h"
#include "platform/ui/PromptService.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tavren::shell {

namespace {

// Both roles are kept on the item in column 0, so each row must have an item there, even when its
// text is empty.
constexpr int kOriginalKey = Qt::UserRole;
constexpr int kChanged = Qt::UserRole + 1;
// View widths are in twips, 1440 to the inch, which makes 15 to a pixel at 96 dots per inch: 1500
// becomes 100 pixels.
constexpr int kTwipsPerPixel = 15;

// The button gets its owner here because the row is not yet part of the window's layout; the
// object name lets findChild reach it.
QPushButton* button(QHBoxLayout* row, QWidget* owner, const char* name, const QString& caption) {
  auto* b = new QPushButton(caption, owner);
  b->setObjectName(QLatin1String(name));
  row->addWidget(b);
  return b;
}

// An empty or missing cell becomes a null value, so clearing a cell sends null to the store and
// not an empty string.
QVariant bound(const QTableWidgetItem* item) {
  const QString text = item ? item->text() : QString();
  return text.isEmpty() ? QVariant() : QVariant(text);
}

// "FIELD = 'value'", or several such joined by AND, as fields and values; nothing for any other
// filter text.
std::optional<QList<std::pair<QString, QString>>> parseFilter(const QString& filter) {
  // The field may stand in brackets, and a quote inside the value must be doubled. The spaces
  // around a term are taken with it, so the next match starts right at AND or at the end.
  static const QRegularExpression term(QStringLiteral(R"(\s*\[?(\w+)\]?\s*=\s*'((?:[^']|'')*)'\s*)"));
  static const QRegularExpression conjunction(QStringLiteral(R"(AND\b)"), QRegularExpression::CaseInsensitiveOption);
  QList<std::pair<QString, QString>> terms;
  qsizetype at = 0;
  // Each match is anchored at the current offset, so stray text is refused and not skipped. For "A
  // = '1' AND B = '2'" the offset goes to 8 after the first term, 11 after AND and 19, the full
  // length, after the second.
  for (;;) {
    const QRegularExpressionMatch m =
        term.match(filter, at, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
    if (!m.hasMatch()) return std::nullopt;
    QString value = m.captured(2);
    terms.append({m.captured(1), value.replace(QStringLiteral("''"), QStringLiteral("'"))});
    at = m.capturedEnd();
    // Success needs the text to end right after a term, so blank text, a trailing AND or an OR
    // gives nothing.
    if (at == filter.size()) return terms;
    const QRegularExpressionMatch a =
        conjunction.match(filter, at, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
    if (!a.hasMatch()) return std::nullopt;
    at = a.capturedEnd();
  }
}

}  // namespace

// Nothing is allocated until the last check has passed. The window comes back filled but not
// shown, and it keeps a reference to the connection, which must outlive it.
frmBrowse* frmBrowse::open(db::Connection& connection, const QString& hostDatabase, const BrowseObject& spec,
                           QWidget* parent, QString* error) {
  auto fail = [&](const QString& why) -> frmBrowse* {
    if (error) *error = why;
    return nullptr;
  };
  const QString database = spec.PropDatabaseName.trimmed(), table = spec.PropTable.trimmed();
  // Database and table names become part of the statement text, where they cannot be bound, so
  // they must pass this check before any use.
  if (!db::Connection::isIdentifier(database) || !db::Connection::isIdentifier(table))
    return fail(QStringLiteral("The table %1 cannot be browsed.").arg(database + QStringLiteral("..") + table));
  QString why;
  if (!connection.ensureDatabase(database, &why)) return fail(why);
  db::MigrationContext catalog(connection, database);
  if (!catalog.tableExists(table)) return fail(QStringLiteral("The table %1 does not exist.").arg(table));
  const QString qualified = connection.dialect().table(database, table);

  // The table's own columns, as it spells them.
  const auto probed = BrowseStore::Columns(connection, qualified, &why);
  if (!probed) return fail(why);
  const QStringList columns = *probed;
  // Finds a name regardless of case and returns the table's own spelling, or an empty string.
  // Field names from the caller or a view pass through here before they are used in a statement.
  auto column = [&](const QString& name) -> QString {
    for (const QString& c : columns)
      if (c.compare(name, Qt::CaseInsensitive) == 0) return c;
    return {};
  };

  QStringList fields;
  QList<int> sizes;
  if (!spec.propviewtoload.trimmed().isEmpty()) {
    auto view = loadBrowseView(connection, hostDatabase, spec.propviewtoload.trimmed(), database, table, &why);
    if (!view) return fail(why);
    // An unknown field refuses the whole browse. Dropping it would shift the later fields against
    // their widths, which are matched by position.
    for (const QString& f : view->fields) {
      const QString actual = column(f);
      if (actual.isEmpty()) return fail(QStringLiteral("The table %1 has no field %2.").arg(table, f));
      fields << actual;
    }
    sizes = view->sizes;
  }
  // Reached with an empty list when no view was asked for or when the view loaded without fields.
  if (fields.isEmpty()) fields = columns;

  QList<std::pair<QString, QString>> filters;
  if (!spec.propfilter.trimmed().isEmpty()) {
    const auto parsed = parseFilter(spec.propfilter);
    // A field the table lacks is stored with an empty name, which the check below refuses.
    // Ignoring such a term would show more rows than the filter allows.
    if (parsed)
      for (const auto& [field, value] : *parsed) filters.append({column(field), value});
    if (!parsed || std::any_of(filters.begin(), filters.end(), [](const auto& f) { return f.first.isEmpty(); }))
      return fail(QStringLiteral("The filter %1 cannot be used on %2.").arg(spec.propfilter, table));
  }

  QString pickField;
  // A picker needs both the label name and the parent window; with one of them missing this is an
  // ordinary browse.
  if (!spec.PropControlNameToUpdate.trimmed().isEmpty() && spec.PropParentWindow) {
    const QString idName = spec.PropFieldNameID.trimmed().isEmpty() ? QStringLiteral("ID") : spec.PropFieldNameID.trimmed();
    pickField = column(idName);
    // The field must also be among the shown ones, because cmdSelect_Click reads the ID from the
    // grid.
    if (pickField.isEmpty() || !fields.contains(pickField))
      return fail(QStringLiteral("The table %1 has no field %2 to pick by.").arg(table, idName));
  }

  auto* w = new frmBrowse(connection, parent);
  w->table_ = qualified;
  w->filters_ = filters;
  w->fields_ = fields;
  // Unlike the pick field, the key has no "ID" fallback. It is dropped when it is not shown, and
  // editing and deleting are then switched off below, since a row could not be told from the
  // others.
  w->key_ = column(spec.PropFieldNameID.trimmed());
  if (!w->key_.isEmpty() && !fields.contains(w->key_)) w->key_.clear();
  w->pickField_ = pickField;
  if (!pickField.isEmpty()) {
    w->pickLabel_ = spec.PropControlNameToUpdate.trimmed();
    w->pickParent_ = spec.PropParentWindow;
  }
  // The letters may come in any order and case: "fa" gives find and add. Adding needs no key,
  // because a new row has no earlier ID.
  const QString ops = spec.PropOperation.toUpper();
  w->find_ = ops.contains(QLatin1Char('F'));
  w->add_ = ops.contains(QLatin1Char('A')) && spec.allowAdd;
  w->edit_ = ops.contains(QLatin1Char('E')) && spec.allowEdit && !w->key_.isEmpty();
  w->delete_ = ops.contains(QLatin1Char('D')) && spec.allowDelete && !w->key_.isEmpty();
  w->setWindowTitle(spec.PropWindowTitle.isEmpty() ? table : spec.PropWindowTitle);

  // Find boxes for the find fields the table has.
  auto* findRow = new QHBoxLayout;
  const std::pair<QString, QString> finds[] = {{spec.PropFindField1, spec.PropFindLabel1},
                                               {spec.PropFindField2, spec.PropFindLabel2}};
  for (const auto& [field, label] : finds) {
    const QString actual = column(field.trimmed());
    // A find field that the table lacks is left out without refusing the browse.
    if (actual.isEmpty() || !w->find_) continue;
    // Numbers follow the boxes made, so when the first find field is skipped the second one gets
    // txtFind1.
    const int n = w->findFields_.size() + 1;
    auto* caption = new QLabel(label.isEmpty() ? actual : label, w);
    caption->setObjectName(QStringLiteral("lblFind%1").arg(n));
    auto* box = new QLineEdit(w);
    box->setObjectName(QStringLiteral("txtFind%1").arg(n));
    connect(box, &QLineEdit::returnPressed, w, &frmBrowse::cmdFind_Click);
    findRow->addWidget(caption);
    findRow->addWidget(box);
    // The two lists grow together, because list() pairs them by index.
    w->findFields_ << actual;
    w->txtFind << box;
  }
  w->cmdFind = button(findRow, w, "cmdFind", QStringLiteral("&Find"));
  w->cmdFind->setVisible(w->find_);
  connect(w->cmdFind, &QPushButton::clicked, w, &frmBrowse::cmdFind_Click);

  w->grdBrowse = new QTableWidget(0, fields.size(), w);
  w->grdBrowse->setObjectName(QStringLiteral("grdBrowse"));
  w->grdBrowse->setHorizontalHeaderLabels(fields);
  w->grdBrowse->setSelectionBehavior(QAbstractItemView::SelectRows);
  // There may be fewer sizes than fields: 2000 and 1500 for three fields give 133 and 100 pixels
  // and leave the third at its default. A size of zero or less does the same.
  for (int i = 0; i < fields.size() && i < sizes.size(); ++i)
    if (sizes[i] > 0) w->grdBrowse->setColumnWidth(i, sizes[i] / kTwipsPerPixel);
  connect(w->grdBrowse, &QTableWidget::cellChanged, w, &frmBrowse::grdBrowse_CellChanged);

  auto* buttons = new QHBoxLayout;
  if (!w->pickLabel_.isEmpty()) {
    w->cmdSelect = button(buttons, w, "cmdSelect", QStringLiteral("Se&lect"));
    connect(w->cmdSelect, &QPushButton::clicked, w, &frmBrowse::cmdSelect_Click);
    // Where editing is allowed a double click opens the cell editor, so picking is then left to
    // the button.
    if (!w->edit_) connect(w->grdBrowse, &QTableWidget::cellDoubleClicked, w, &frmBrowse::cmdSelect_Click);
  }
  w->cmdAdd = button(buttons, w, "cmdAdd", QStringLiteral("&Add"));
  w->cmdDelete = button(buttons, w, "cmdDelete", QStringLiteral("&Delete"));
  buttons->addStretch();
  w->cmdSave = button(buttons, w, "cmdSave", QStringLiteral("&Save"));
  w->cmdClose = button(buttons, w, "cmdClose", QStringLiteral("&Close"));
  w->cmdAdd->setEnabled(w->add_);
  w->cmdDelete->setEnabled(w->delete_);
  w->cmdSave->setEnabled(w->add_ || w->edit_ || w->delete_);
  connect(w->cmdAdd, &QPushButton::clicked, w, &frmBrowse::cmdAdd_Click);
  connect(w->cmdDelete, &QPushButton::clicked, w, &frmBrowse::cmdDelete_Click);
  connect(w->cmdSave, &QPushButton::clicked, w, &frmBrowse::cmdSave_Click);
  connect(w->cmdClose, &QPushButton::clicked, w, &frmBrowse::cmdClose_Click);

  auto* layout = new QVBoxLayout(w);
  layout->addLayout(findRow);
  layout->addWidget(w->grdBrowse);
  layout->addLayout(buttons);
  w->resize(720, 420);

  // The grid waits for a first find only when finding is allowed; otherwise cmdFind_Click would do
  // nothing and the rows could not be loaded.
  if (!(spec.PropFindBeforeListing && w->find_)) w->list();
  return w;
}

frmBrowse::frmBrowse(db::Connection& connection, QWidget* parent) : QDialog(parent), connection_(connection) {
  setObjectName(QStringLiteral("frmBrowse"));
  setWindowFlag(Qt::Window);
}

void frmBrowse::fail(const QString& why) {
  lastError_ = why;
  ui::prompts().message(why.toStdString(), windowTitle().toStdString(), ui::MsgIcon::Exclamation, this);
}

// Reads the rows again and drops unsaved edits and pending deletes. A failed query returns before
// the grid is touched, so they survive that case.
void frmBrowse::list() {
  lastError_.clear();
  QList<std::pair<QString, QString>> finds;
  for (int i = 0; i < findFields_.size(); ++i) finds.append({findFields_[i], txtFind[i]->text()});
  auto c = BrowseStore::Rows(connection_, table_, fields_, key_, filters_, finds);
  if (!c.ok()) return fail(c.error());

  // Filling the cells emits cellChanged; the flag keeps those signals from marking every loaded
  // row as changed.
  filling_ = true;
  grdBrowse->setRowCount(0);
  deletedKeys_.clear();
  const int keyColumn = fields_.indexOf(key_);
  while (c.next()) {
    const int row = grdBrowse->rowCount();
    grdBrowse->insertRow(row);
    for (int i = 0; i < fields_.size(); ++i) {
      auto* item = new QTableWidgetItem(c.value(i).toString());
      // Only loaded rows are locked here. Rows from cmdAdd_Click keep the default flags, so they
      // can be typed in even without the edit right.
      if (!edit_) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      grdBrowse->setItem(row, i, item);
    }
    // The ID is stored apart from the cell's text, so a row whose ID is edited from H3 to H6 is
    // still found as H3 when saved.
    grdBrowse->item(row, 0)->setData(kOriginalKey, keyColumn >= 0 ? c.value(keyColumn) : QVariant());
    grdBrowse->item(row, 0)->setData(kChanged, false);
  }
  filling_ = false;
}

void frmBrowse::cmdFind_Click() {
  if (find_) list();
}

void frmBrowse::cmdAdd_Click() {
  if (!add_) return;
  filling_ = true;
  const int row = grdBrowse->rowCount();
  grdBrowse->insertRow(row);
  for (int i = 0; i < fields_.size(); ++i) grdBrowse->setItem(row, i, new QTableWidgetItem);
  // Set by hand because the change signals are ignored while filling_ is on. With no original ID
  // stored, save() takes the row as new.
  grdBrowse->item(row, 0)->setData(kChanged, true);
  filling_ = false;
  grdBrowse->setCurrentCell(row, 0);
}

// Takes rows out of the grid only; the database keeps them until Save.
void frmBrowse::cmdDelete_Click() {
  if (!delete_) return;
  QList<int> rows;
  for (const QModelIndex& index : grdBrowse->selectionModel()->selectedRows()) rows << index.row();
  // Removing from the bottom up keeps the remaining numbers right: with rows 1 and 3, taking 1
  // first would turn 3 into 2.
  std::sort(rows.begin(), rows.end(), std::greater<int>());
  for (int row : rows) {
    const QVariant key = grdBrowse->item(row, 0)->data(kOriginalKey);
    // A row that was added but not yet saved has no key, so there is nothing to delete in the
    // table.
    if (key.isValid()) deletedKeys_ << key;
    grdBrowse->removeRow(row);
  }
}

void frmBrowse::grdBrowse_CellChanged(int row, int) {
  if (filling_) return;
  // Setting the mark emits cellChanged once more; that second call finds the value already true,
  // emits nothing, and the chain ends.
  if (QTableWidgetItem* first = grdBrowse->item(row, 0)) first->setData(kChanged, true);
}

bool frmBrowse::save(QString* error) {
  QList<BrowseRowChange> changes;
  for (int row = 0; row < grdBrowse->rowCount(); ++row) {
    QTableWidgetItem* first = grdBrowse->item(row, 0);
    if (!first || !first->data(kChanged).toBool()) continue;
    const QVariant key = first->data(kOriginalKey);
    // A row with a key needs the edit right, one without needs the add right.
    if (key.isValid() ? !edit_ : !add_) continue;
    QVariantList values;
    // Every shown field is sent in the order of fields_, not just the edited ones.
    for (int i = 0; i < fields_.size(); ++i) values << bound(grdBrowse->item(row, i));
    changes.append({key, values});
  }
  return BrowseStore::Save(connection_, table_, fields_, key_, deletedKeys_, changes, error);
}

void frmBrowse::cmdSave_Click() {
  if (!(add_ || edit_ || delete_)) return;
  QString why;
  if (!save(&why)) return fail(why);
  // Reading again gives newly added rows their keys. After a failure the grid and the pending
  // deletes stay as they are for another try.
  list();
}

void frmBrowse::cmdClose_Click() { close(); }

void frmBrowse::cmdSelect_Click() {
  const int row = grdBrowse->currentRow();
  // The guarded pointer is null once the parent window is gone, and the pick then does nothing.
  QObject* parent = pickParent_.data();
  if (pickLabel_.isEmpty() || !parent || row < 0) return;
  const QTableWidgetItem* cell = grdBrowse->item(row, fields_.indexOf(pickField_));
  const QString id = cell ? cell->text() : QString();
  // The label is set first, so RefreshControl already sees the new ID. The call is made by name
  // and goes ahead even when no such label is found.
  if (auto* label = parent->findChild<QLabel*>(pickLabel_)) label->setText(id);
  QMetaObject::invokeMethod(parent, "RefreshControl", Q_ARG(QString, pickLabel_), Q_ARG(QVariant, QVariant(id)));
  close();
}

frmDBUtils::frmDBUtils(const QString& moduleName, const QList<QStringList>& views, Opener opener, QWidget* parent)
    : QDialog(parent), grdViews(new QTableWidget(0, 2, this)), opener_(std::move(opener)) {
  setObjectName(QStringLiteral("frmDBUtils"));
  setWindowFlag(Qt::Window);
  setWindowTitle(moduleName);
  grdViews->setObjectName(QStringLiteral("grdViews"));
  grdViews->setHorizontalHeaderLabels({QStringLiteral("ViewName"), QStringLiteral("TableName")});
  grdViews->setSelectionBehavior(QAbstractItemView::SelectRows);
  grdViews->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grdViews->horizontalHeader()->setStretchLastSection(true);
  for (const QStringList& v : views) {
    const int row = grdViews->rowCount();
    grdViews->insertRow(row);
    // value() gives an empty string when an entry is too short, so each cell still gets an item
    // for cmdOpen_Click to read.
    grdViews->setItem(row, 0, new QTableWidgetItem(v.value(0)));
    grdViews->setItem(row, 1, new QTableWidgetItem(v.value(1)));
  }
  connect(grdViews, &QTableWidget::cellDoubleClicked, this, &frmDBUtils::cmdOpen_Click);
  auto* buttons = new QHBoxLayout;
  connect(button(buttons, this, "cmdOpen", QStringLiteral("&Open")), &QPushButton::clicked, this, &frmDBUtils::cmdOpen_Click);
  buttons->addStretch();
  connect(button(buttons, this, "cmdClose", QStringLiteral("&Close")), &QPushButton::clicked, this, &frmDBUtils::cmdClose_Click);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(grdViews);
  layout->addLayout(buttons);
  resize(480, 320);
}

void frmDBUtils::cmdOpen_Click() {
  const int row = grdViews->currentRow();
  // No row is current in an empty list, and calling an empty std::function would throw.
  if (row < 0 || !opener_) return;
  opener_(grdViews->item(row, 0)->text(), grdViews->item(row, 1)->text());
}

}  // namespace tavren::shell
