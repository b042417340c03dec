/*
 * Runs the template window: the filter boxes shape a database query, its rows fill a grid, and the
 * preview shows the template text of the clicked, current or hovered row. Showing the window leads
 * through showEvent to Form_Load, which turns the caller's inputs into filters and then calls
 * fgridExam_refresh; hiding it clears those inputs. Select, edit and delete find their record
 * through currentNumber, which reads the template number from a grid column of zero width. A modal
 * caller gets its outcome from valOk_ and valExamCode_, which outlive the hiding.
 */
#include "frmExamCoded.h"

#include "TemplateEditor.h"
#include "TemplateQueries.h"
#include "frmSelectRad.h"

#include "client/core/ClientState.h"
#include "client/core/DbRoutines.h"
#include "client/core/FlexGrid.h"
#include "client/core/Forms.h"
#include "client/core/General.h"
#include "client/core/LogRoutines.h"
#include "platform/files/Folders.h"
#include "platform/files/SafeWrite.h"
#include "platform/settings/Settings.h"
#include "platform/ui/ControlNames.h"
#include "platform/ui/PromptService.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>

namespace tavren::client {

using ui::named;

namespace {

// With no connection the dialect falls back to SQLite, so the query builders still have one to
// write a statement for.
db::Dialect catalogueDialect() {
  const db::Connection* c = Client().DBConnection;
  return c ? c->dialect() : db::Dialect(db::Backend::SQLite);
}

// The pointer shows the catalogue is busy until the scope ends.
// While the window is being shown no events are let through: a modal showing has no event loop
// of its own yet, and a close that ran then would leave its loop waiting for ever.
struct BusyPointer {
  // Override cursors belong to QGuiApplication, so under a plain QCoreApplication the pointer is
  // left alone. They also stack: one set here needs exactly one restore, which the destructor
  // gives on early returns too.
  explicit BusyPointer(bool letEventsThrough = true) {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    if (letEventsThrough) QCoreApplication::processEvents();
  }
  ~BusyPointer() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) QGuiApplication::restoreOverrideCursor();
  }
};

}  // namespace

// Builds and wires the widgets only. No query runs here; settings, inputs and rows are read when
// the window is shown, so one instance can be opened again and again with other inputs.
frmExamCoded::frmExamCoded()
    : QDialog(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint) {
  setObjectName(QStringLiteral("frmExamCoded"));
  setWindowTitle(QStringLiteral("Templates"));
  resize(TwipsToPixels(12615), TwipsToPixels(9315));

  txtSearch = named(new QLineEdit(this), "txtSearch");
  txtUserId = named(new QLineEdit(this), "txtUserId");
  txtUserId->setMinimumWidth(80);
  txtUserId->setMaximumWidth(120);
  btnRadiologist = named(new QPushButton(QStringLiteral("..."), this), "btnRadiologist");
  txtFullName = named(new QLineEdit(this), "txtFullName");
  txtFullName->setReadOnly(true);
  txtFullName->setMinimumWidth(180);
  fraSex = named(new QGroupBox(QStringLiteral(" Sex "), this), "fraSex");
  auto* sexRow = new QHBoxLayout(fraSex);
  const char* sexCaptions[] = {"&Female", "&Male", "(no data)"};
  for (int i = 0; i < 3; ++i) {
    optSex[i] = new QRadioButton(QString::fromLatin1(sexCaptions[i]), fraSex);
    optSex[i]->setObjectName(QStringLiteral("optSex_%1").arg(i));
    sexRow->addWidget(optSex[i]);
  }
  // Index 2 means no filter by sex: fgridExam_refresh tests only 0 (F) and 1 (M) and otherwise
  // passes an empty sex. The three buttons share a parent, so Qt keeps them exclusive.
  optSex[2]->setChecked(true);
  chkAutoSearchExamTemplate = named(new QCheckBox(QStringLiteral("Auto-search exam"), this), "chkAutoSearchExamTemplate");
  lblModality = named(new QLineEdit(this), "lblModality");
  lblModality->setAlignment(Qt::AlignCenter);
  lblModality->setToolTip(QStringLiteral("modality"));
  QFont big = lblModality->font();
  big.setPointSize(12);
  lblModality->setFont(big);
  lblModality->setMaximumWidth(80);

  fgridExam = named(new FlexGrid(this), "fgridExam");
  fgridExam->setSelectionBehavior(QAbstractItemView::SelectRows);
  fgridExam->setSelectionMode(QAbstractItemView::SingleSelection);
  // Without tracking, Qt reports mouse moves only while a button is held, and the preview could
  // not follow the pointer over the rows and the header.
  fgridExam->setMouseTracking(true);
  fgridExam->viewport()->setMouseTracking(true);
  fgridExam->horizontalHeader()->setMouseTracking(true);
  fraPreview = named(new QGroupBox(this), "fraPreview");
  txtTemplate = named(new QPlainTextEdit(fraPreview), "txtTemplate");
  txtTemplate->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  txtTemplate->setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 242)"));
  txtTemplate->setFixedHeight(130);
  auto* pv = new QVBoxLayout(fraPreview);
  pv->addWidget(new QLabel(QStringLiteral("Preview:"), fraPreview));
  pv->addWidget(txtTemplate);

  auto* fraButtons = named(new QGroupBox(QStringLiteral(" List of Coded Exam "), this), "fraButtons");
  fraButtons->setFlat(true);
  btnClose = named(new QPushButton(QStringLiteral("&Close"), fraButtons), "btnClose");
  btnSearch = named(new QPushButton(QStringLiteral("&Search"), fraButtons), "btnSearch");
  cmdSelect = named(new QPushButton(QStringLiteral("S&elect"), fraButtons), "cmdSelect");
  btnAdd = named(new QPushButton(QStringLiteral("Add &New..."), fraButtons), "btnAdd");
  btnEdit = named(new QPushButton(QStringLiteral("E&dit"), fraButtons), "btnEdit");
  btnDelete = named(new QPushButton(QStringLiteral("Delete"), fraButtons), "btnDelete");
  cmdExport = named(new QPushButton(QStringLiteral("Export"), fraButtons), "cmdExport");
  auto* bl = new QVBoxLayout(fraButtons);
  for (QPushButton* b : {btnClose, btnSearch, cmdSelect, btnAdd, btnEdit, btnDelete, cmdExport}) {
    // Enter belongs to the search boxes and the grid, never to a default button.
    b->setAutoDefault(false);
    bl->addWidget(b);
  }
  bl->addStretch(1);

  auto* filters = new QGridLayout;
  auto* lblArea = new QLabel(QStringLiteral("&Area"), this);
  lblArea->setBuddy(txtSearch);
  filters->addWidget(lblArea, 0, 0);
  filters->addWidget(txtSearch, 0, 1);
  auto* lblRadiologist = new QLabel(QStringLiteral("&Radiologist"), this);
  lblRadiologist->setBuddy(txtUserId);
  filters->addWidget(lblRadiologist, 1, 0);
  auto* rad = new QHBoxLayout;
  rad->addWidget(txtUserId);
  btnRadiologist->setFixedWidth(32);
  rad->addWidget(btnRadiologist);
  rad->addWidget(txtFullName, 1);
  filters->addLayout(rad, 1, 1);
  filters->addWidget(fraSex, 0, 2, 2, 1);
  filters->addWidget(chkAutoSearchExamTemplate, 0, 3);
  auto* mod = new QHBoxLayout;
  mod->addWidget(new QLabel(QStringLiteral("Modality"), this));
  mod->addWidget(lblModality);
  filters->addLayout(mod, 1, 3);
  filters->setColumnStretch(1, 1);
  auto* left = new QVBoxLayout;
  left->addLayout(filters);
  left->addWidget(fgridExam, 1);
  auto* top = new QHBoxLayout;
  top->addLayout(left, 1);
  top->addWidget(fraButtons);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addWidget(fraPreview);

  // Upper-cases the area as it is typed. setText does not emit textEdited, so this cannot call
  // itself, but it does move the cursor to the end, hence the saved position: typing "h" inside
  // "CEST" gives "ChEST" with the cursor at 2, and it is still at 2 in "CHEST".
  connect(txtSearch, &QLineEdit::textEdited, this, [this](const QString& typed) {
    const QString upper = typed.toUpper();
    if (upper == typed) return;
    const int at = txtSearch->cursorPosition();
    txtSearch->setText(upper);
    txtSearch->setCursorPosition(at);
  });
  connect(txtSearch, &QLineEdit::returnPressed, this, &frmExamCoded::fgridExam_refresh);
  // textChanged also fires for setText and clear, so emptying the code by program removes the
  // doctor's name as well. Code that sets both boxes must therefore set the name last.
  connect(txtUserId, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (t.trimmed().isEmpty()) txtFullName->clear();
  });
  connect(btnClose, &QPushButton::clicked, this, &frmExamCoded::btnClose_Click);
  connect(btnSearch, &QPushButton::clicked, this, &frmExamCoded::btnSearch_Click);
  connect(cmdSelect, &QPushButton::clicked, this, &frmExamCoded::cmdSelect_Click);
  connect(btnAdd, &QPushButton::clicked, this, &frmExamCoded::btnAdd_Click);
  connect(btnEdit, &QPushButton::clicked, this, &frmExamCoded::btnEdit_Click);
  connect(btnDelete, &QPushButton::clicked, this, &frmExamCoded::btnDelete_Click);
  connect(cmdExport, &QPushButton::clicked, this, &frmExamCoded::cmdExport_Click);
  connect(btnRadiologist, &QPushButton::clicked, this, &frmExamCoded::btnRadiologist_Click);
  connect(chkAutoSearchExamTemplate, &QCheckBox::clicked, this, &frmExamCoded::chkAutoSearchExamTemplate_Click);
  connect(fgridExam, &QTableWidget::cellClicked, this, &frmExamCoded::fgridExam_Click);
  connect(fgridExam, &QTableWidget::cellDoubleClicked, this, &frmExamCoded::fgridExam_DblClick);
  // Covers moves of the current cell that come without a click, such as the arrow keys;
  // cellClicked alone would miss them.
  connect(fgridExam, &QTableWidget::currentCellChanged, this, &frmExamCoded::fgridExam_SelChange);
  // eventFilter tells these four objects apart by pointer. A table receives its mouse events on
  // the viewport and the header, not on itself, so filtering the grid alone would catch its keys
  // but no mouse moves.
  txtUserId->installEventFilter(this);
  fgridExam->installEventFilter(this);
  fgridExam->viewport()->installEventFilter(this);
  fgridExam->horizontalHeader()->installEventFilter(this);
}

// Returns a reference to one static function object, so an assignment through it replaces the
// opener for all later exports in the process. An empty function is allowed: cmdExport_Click then
// opens nothing.
std::function<void(const QString&)>& frmExamCoded::TextFileOpener() {
  static std::function<void(const QString&)> opener = [](const QString& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
  };
  return opener;
}

QString frmExamCoded::ExportFile() {
  return QDir(QString::fromStdString((files::cacheDir() / "TEMP").string())).filePath(QStringLiteral("Templates.txt"));
}

// The result of exec is dropped because valOk_ carries the same answer: only cmdSelect_Click sets
// it, and it closes with Accepted in just that case. Centring happens before the show, so
// RestoreFormSize, called from Form_Load, comes after it.
bool frmExamCoded::ShowModal(QWidget* owner) {
  if (owner) {
    ensurePolished();
    move(owner->window()->frameGeometry().center() - rect().center());
  }
  exec();
  return valOk_;
}

// Loads afresh on every showing by the program. Spontaneous events come from the window system,
// for example when a minimised window is restored, and must not reset the user's filters. showing_
// is raised around Form_Load so that the refresh inside it creates its BusyPointer without letting
// events through.
void frmExamCoded::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;
  showing_ = true;
  Form_Load();
  showing_ = false;
}

// Minimising arrives as a spontaneous hide and keeps the inputs. On a real hide a failure of
// SaveFormSize is only logged, so that the exception does not leave a Qt event handler and the
// inputs below are still cleared.
void frmExamCoded::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  if (event->spontaneous()) return;
  try {
    SaveFormSize(this);
  } catch (const std::exception& e) {
    LogMessage(QString::fromStdString(e.what()));
  }
  // The next opener starts from the inputs it sets itself.
  Modality.clear();
  OperMode.clear();
  ExamName.clear();
  Gender.clear();
  RadCode.clear();
}

// Turns the inputs into filters, in an order that matters: the checkbox is set before ExamName is
// used or dropped, and RadCode goes into its box before txtUserId_LostFocus looks it up. valOk_
// starts false, so an earlier choice cannot pass for this one.
void frmExamCoded::Form_Load() {
  loading_ = true;
  valOk_ = false;
  // Templates are listed under "CR" for both "DR" and "DX". Opened with "DX", the box and the list
  // filter hold "CR", while the Modality member keeps "DX" for btnEdit_Click.
  lblModality->setText(Modality == QStringLiteral("DR") || Modality == QStringLiteral("DX") ? QStringLiteral("CR") : Modality);
  // setChecked does not emit clicked, so reading the setting here does not write it back through
  // chkAutoSearchExamTemplate_Click.
  chkAutoSearchExamTemplate->setChecked(GetSetting("PACS", "Main", "chkAutoSearchExamTemplate", "0") == "1");
  txtSearch->setText(chkAutoSearchExamTemplate->isChecked() ? ExamName : QString());
  optSex[Gender == QStringLiteral("F") ? 0 : Gender == QStringLiteral("M") ? 1 : 2]->setChecked(true);
  txtUserId->setText(RadCode);
  // A name left from the last showing has to go here: the textChanged handler clears it only when
  // the code becomes empty, not when another code replaces it.
  txtFullName->clear();
  // Called directly, as no focus change has happened yet. It fills in the doctor's name, or
  // empties the box when the code is unknown, so that the first list is not filtered by a doctor
  // who does not exist.
  txtUserId_LostFocus();
  txtTemplate->clear();
  RestoreFormSize(this);
  FormatGrid();
  cmdSelect->setVisible(OperMode == QStringLiteral("Select"));
  loading_ = false;
  fgridExam_refresh();
}

// Row 0 holds the headings. Columns 0 to 2 have zero width but still carry data: currentNumber
// reads the template number from column 1. The preview reads column 5, so a change of column order
// must be followed in those places.
void frmExamCoded::FormatGrid() {
  fgridExam->setCols(7);
  const int widths[] = {0, 0, 0, 2800, 2500, 6500, 1000};
  const char* headers[] = {"", "ExamCode No", "Exam ID", "Area", "Radiologist", "Template", "Gender"};
  for (int c = 0; c < 7; ++c) {
    fgridExam->setColWidth(c, widths[c]);
    fgridExam->setTextMatrix(0, c, QString::fromLatin1(headers[c]));
  }
}

// Reads the list again from the filter boxes as they stand. The grid is cut to its heading row
// before the query runs, so after a failure it shows no rows of an older filter; it is then
// disabled and listError_ keeps the reason.
void frmExamCoded::fgridExam_refresh() {
  BusyPointer busy(!showing_);
  results::TemplateFilter filter;
  filter.modality = lblModality->text();
  filter.search = txtSearch->text().trimmed();
  filter.radId = txtUserId->text().trimmed();
  filter.sex = optSex[0]->isChecked() ? QStringLiteral("F") : optSex[1]->isChecked() ? QStringLiteral("M") : QString();
  fgridExam->setRows(1);
  fgridExam->setCols(7);
  const results::ListQuery q = results::TemplateList(catalogueDialect(), filter);
  db::Cursor c = RunOnClient(q.statement);
  listError_ = c.error();
  if (!c.ok()) {
    FormatGrid();
    fgridExam->setEnabled(false);
    message(c.error());
    return;
  }
  // Rows are collected first because the grid needs their number before it can be filled.
  QList<QStringList> rows;
  while (c.next()) {
    QStringList row;
    for (const QString& field : q.fields) row << c.text(field);
    rows << row;
  }
  // Filling the rows moves the current cell; the preview waits for the list.
  loading_ = true;
  // Row counts include the heading row: three records make four rows. An empty result still gets
  // one blank row, two in all, and the grid is disabled so that this row does not count as a
  // record.
  fgridExam->setRows(rows.isEmpty() ? 2 : int(rows.size()) + 1);
  // Record 0 goes to grid row 1 and field 0 to column 1, so the order of q.fields decides what
  // stands under each heading. Seven columns leave room for six fields.
  for (int r = 0; r < rows.size(); ++r)
    for (int col = 0; col < rows[r].size(); ++col) fgridExam->setTextMatrix(r + 1, col + 1, rows[r][col]);
  fgridExam->setEnabled(!rows.isEmpty());
  fgridExam->setCurrentCell(0, 1);
  loading_ = false;
  FormatGrid();
  if (!rows.isEmpty()) fgridExam->setFocus();
}

// Answers a row outside the grid with an empty string, which lets callers pass a current row of -1
// or the row of a list that has just shrunk. The heading row counts as valid.
QString frmExamCoded::cellText(int row, int col) const {
  if (row < 0 || row >= fgridExam->Rows() || col >= fgridExam->Cols()) return QString();
  return fgridExam->TextMatrix(row, col);
}

// With no current row, or with the heading row current, this falls back to row 1. On an empty list
// that is the blank row, whose text TemplateNumber does not take for a number.
QString frmExamCoded::currentNumber() const { return cellText(std::max(fgridExam->Row(), 1), 1).trimmed(); }

void frmExamCoded::message(const QString& text, int icon) {
  ui::prompts().message(text.toStdString(), std::string(), static_cast<ui::MsgIcon>(icon), this);
}

// The common way out without a choice. reject is overridden to come here, so the title bar's close
// button does too; calling done instead of reject keeps the two from calling each other without
// end.
void frmExamCoded::btnClose_Click() {
  valOk_ = false;
  done(Rejected);
}

// Fetches the text by number from the database and not from the grid. The window closes in any
// case: with no number, a failed query or a record deleted meanwhile, valOk_ stays false and the
// result is Rejected. valExamCode_ is then left as it was, so callers must test valOk_ first.
void frmExamCoded::cmdSelect_Click() {
  valOk_ = false;
  if (const auto id = results::TemplateNumber(currentNumber())) {
    db::Cursor c = RunOnClient(results::TemplateText(catalogueDialect(), *id));
    if (!c.ok()) message(c.error());
    if (c.next()) {
      valExamCode_ = c.text(QStringLiteral("examcode"));
      valOk_ = true;
    }
  }
  done(valOk_ ? Accepted : Rejected);
}

// The edit window is created for this one use: its inputs are set before it is shown, and
// UnloadForm disposes of it once the modal showing ends.
void frmExamCoded::btnEdit_Click() {
  const auto id = results::TemplateNumber(currentNumber());
  if (!id) return message(QStringLiteral("No record to edit!"), int(ui::MsgIcon::Critical));
  auto* edit = qobject_cast<frmExamCode_Edit*>(NewForm(QStringLiteral("frmExamCode_Edit")));
  if (!edit) return message(QStringLiteral("Window not available: frmExamCode_Edit"));
  // The caller's modality as given, not the box's "CR" for "DX".
  edit->Modality = Modality;
  edit->setValExamCodeID(*id);
  edit->ShowModal(this);
  UnloadForm(edit);
}

// Hands over the typed area and the box's modality, so a window opened with "DX" adds under "CR",
// the modality its own list is filtered by. The list is read again whether or not a template was
// added.
void frmExamCoded::btnAdd_Click() {
  auto* add = qobject_cast<frmExamCode_Add*>(NewForm(QStringLiteral("frmExamCode_Add")));
  if (!add) return message(QStringLiteral("Window not available: frmExamCode_Add"));
  add->ExamName = txtSearch->text();
  add->Modality = lblModality->text();
  add->ShowModal(this);
  UnloadForm(add);
  fgridExam_refresh();
}

// An answer other than Yes leaves everything as it is. After Yes the list is read again even if
// the delete failed, so the grid shows what the database really holds.
void frmExamCoded::btnDelete_Click() {
  ui::MessageRequest ask;
  ask.text = "Selected Item will be deleted.  Are you sure?";
  ask.buttons = ui::MsgButtons::YesNo;
  if (ui::prompts().messageBox(ask, this) != ui::MsgResult::Yes) return;
  if (const auto id = results::TemplateNumber(currentNumber())) {
    db::Cursor c = RunOnClient(results::TemplateDelete(catalogueDialect(), *id));
    if (!c.ok()) message(c.error());
  }
  fgridExam_refresh();
}

// Exports by modality and radiologist only; the area text and the sex buttons do not narrow it.
// With no matching rows it ends before touching the disk, and an earlier file stays.
void frmExamCoded::cmdExport_Click() {
  BusyPointer busy;
  const results::ListQuery q = results::TemplateExport(catalogueDialect(), lblModality->text(), txtUserId->text().trimmed());
  db::Cursor c = RunOnClient(q.statement);
  if (!c.ok()) return message(c.error());
  QList<QVariantList> rows;
  while (c.next()) {
    // The list carries values without names, so TemplatesFileBytes can tell them apart only by
    // position. Changing the order of these fields changes the file.
    QVariantList row;
    for (const char* field : {"examcode_id", "exam_id", "exam_name", "gender", "radiologist_id", "examcode"})
      row << c.value(QString::fromLatin1(field));
    rows << row;
  }
  if (rows.isEmpty()) return;
  const QString path = ExportFile();
  std::string why;
  if (!files::ensureDir(std::filesystem::path(QFileInfo(path).absolutePath().toStdString()), &why))
    return message(QString::fromStdString(why));
  // Written whole under a temporary name first: a failed export leaves the last good file.
  if (!files::writeFileSafely(QFile::encodeName(path).toStdString(), results::TemplatesFileBytes(rows).toStdString(), &why))
    return message(QString::fromStdString(why));
  message(QStringLiteral("Saved to: ") + QDir::toNativeSeparators(path));
  if (const auto& open = TextFileOpener()) open(path);
}

// The code is set before the name because a blank code makes the textChanged handler clear the
// name. A cancelled pick changes neither and puts the focus back in the code box.
void frmExamCoded::btnRadiologist_Click() {
  auto* picker = DefaultFormAs<frmSelectRad>(QStringLiteral("frmSelectRad"));
  if (!picker) return message(QStringLiteral("Window not available: frmSelectRad"));
  if (picker->ShowModal(this)) {
    txtUserId->setText(picker->strRadCode);
    txtFullName->setText(picker->strRadName);
    fgridExam_refresh();
  } else {
    txtUserId->setFocus();
  }
}

// Checks the typed code against the doctors. A code that is not found is removed, so it cannot
// filter the next list down to nothing; when the query itself fails, the boxes keep what they
// hold.
void frmExamCoded::txtUserId_LostFocus() {
  const QString id = txtUserId->text().trimmed();
  if (id.isEmpty()) return;
  db::Cursor c = RunOnClient(results::DoctorById(catalogueDialect(), id));
  if (!c.ok()) return message(c.error());
  if (!c.next()) {
    txtUserId->clear();
    txtFullName->clear();
    return;
  }
  txtFullName->setText(c.text(QStringLiteral("LastName")) + QStringLiteral(", ") + c.text(QStringLiteral("FirstName")) +
                       QLatin1Char(' ') + c.text(QStringLiteral("MiddleName")));
}

// Runs on a user's click only. The new value takes effect at the next Form_Load, which decides
// there whether ExamName is searched for; the present list stays. A failed save is logged without
// disturbing the user.
void frmExamCoded::chkAutoSearchExamTemplate_Click() {
  std::string error;
  if (!SaveSetting("PACS", "Main", "chkAutoSearchExamTemplate", chkAutoSearchExamTemplate->isChecked() ? "1" : "0", &error))
    LogMessage(QString::fromStdString(error));
}

// Needed beside fgridExam_SelChange: hovering may have put another row's text in the preview, and
// a click on the row that is already current changes no cell, so only this brings its text back.
void frmExamCoded::fgridExam_Click() {
  if (fgridExam->Row() > 0) txtTemplate->setPlainText(cellText(fgridExam->Row(), 5).trimmed());
}

void frmExamCoded::fgridExam_DblClick() {
  if (OperMode == QStringLiteral("Select")) cmdSelect_Click();
  else btnEdit_Click();
}

// During a refill the current cell moves through rows that are only partly written, so loading_
// suppresses the update.
void frmExamCoded::fgridExam_SelChange() {
  if (!loading_) txtTemplate->setPlainText(cellText(fgridExam->Row(), 5));
}

// Takes a grid row, counted with the heading as row 0. It changes the preview but not the current
// row, so the buttons still act on the selected record while another one is being read.
void frmExamCoded::fgridExam_MouseMove(int row) {
  const QString text = cellText(row, 5);
  fgridExam->setToolTip(text);
  txtTemplate->setPlainText(text.trimmed());
}

bool frmExamCoded::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (watched == txtUserId) {
    if (type == QEvent::FocusOut) {
      // The event is not swallowed: it goes on to QLineEdit, which needs it to end editing
      // properly.
      txtUserId_LostFocus();
    } else if (type == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        // An empty box asks for a doctor from the picker. Otherwise the focus moves to the search
        // button, and the focus loss this causes runs the lookup; a second Enter does not search,
        // as the buttons have no auto-default.
        if (txtUserId->text().trimmed().isEmpty()) btnRadiologist_Click();
        else btnSearch->setFocus();
        return true;
      }
      const QString typed = key->text();
      // Only printable characters are tested. Backspace and other control codes lie below 32 and
      // pass, as do Ctrl combinations such as copy and paste.
      if (!typed.isEmpty() && typed.at(0).unicode() >= 32 && !(key->modifiers() & Qt::ControlModifier)) {
        // DigitsOnlyKey works on a signed 16-bit value, so a character from 0x8000 up does not fit
        // and goes in as 0. A value of 0 after the call means the key is swallowed.
        short ascii = static_cast<short>(typed.at(0).unicode() < 0x8000 ? typed.at(0).unicode() : 0);
        DigitsOnlyKey(ascii);
        if (ascii == 0) return true;
      }
    }
  } else if (watched == fgridExam && type == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      btnEdit_Click();
      return true;
    }
  } else if (type == QEvent::MouseMove && watched == fgridExam->viewport()) {
    // rowAt counts data rows from 0 and gives -1 below the last one. Over the first record it
    // gives 0, which is grid row 1, hence the added one.
    const int row = fgridExam->rowAt(static_cast<QMouseEvent*>(event)->position().toPoint().y());
    if (row >= 0) fgridExam_MouseMove(row + 1);
  } else if (type == QEvent::MouseMove && watched == fgridExam->horizontalHeader()) {
    fgridExam_MouseMove(0);
  }
  return QDialog::eventFilter(watched, event);
}

// Receives keys the focused widget did not use. QLineEdit passes Enter on after returnPressed, so
// it is dropped here before QDialog can press a default button with it.
void frmExamCoded::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape: btnClose_Click(); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: return;
    default: QDialog::keyPressEvent(event);
  }
}

// A disabled grid counts as 0 listed, because an empty result still has two rows and Rows() - 1
// would report one record.
QJsonObject frmExamCoded::scriptState() const {
  return {{"valOk", valOk_},
          {"valExamCode", valExamCode_},
          {"listed", fgridExam->isEnabled() ? fgridExam->Rows() - 1 : 0},
          {"modality", lblModality->text()}};
}

}  // namespace tavren::client
