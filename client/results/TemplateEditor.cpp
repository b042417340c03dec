/*
 * Runs the windows that add and edit an interpretation template. The base class makes the shared
 * fields and handles the area, radiologist and sex inputs; a derived constructor makes its own
 * text box and save button and then calls layOut. The base reaches those two through templateBox()
 * and saveButton(). The add window finds its area by name and inserts a row. The edit window reads
 * a row, remembers its stamp, and writes only while the stored row still has that stamp.
 */
#include "TemplateEditor.h"

#include "TemplateQueries.h"
#include "clsRTFTable.h"
#include "frmExams.h"
#include "frmSelectRad.h"

#include "client/core/ClientState.h"
#include "client/core/DbRoutines.h"
#include "client/core/FlexGrid.h"
#include "client/core/Forms.h"
#include "client/core/LogRoutines.h"
#include "platform/shell/Shell.h"
#include "platform/text/VbRuntime.h"
#include "platform/ui/ControlNames.h"
#include "platform/ui/PromptService.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTextEdit>
#include <QVBoxLayout>

namespace tavren::client {

using ui::named;

namespace {

// Lets a statement be built even when there is no connection; SQLite's dialect stands in then.
db::Dialect editorDialect() {
  const db::Connection* c = Client().DBConnection;
  return c ? c->dialect() : db::Dialect(db::Backend::SQLite);
}

}  // namespace

// Makes and connects the shared controls but places none of them. The template box and save button
// do not exist yet at this point, so the layout waits for the derived constructor.
TemplateEditor::TemplateEditor(const char* name, const QString& caption)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QString::fromLatin1(name));
  setWindowTitle(caption);
  txtExamName = named(new QLineEdit(this), "txtExamName");
  // Read-only because the name follows the hidden txtExamId, which is what gets saved; typing here
  // would let the two disagree.
  txtExamName->setReadOnly(true);
  txtExamName->setMaxLength(50);
  txtExamId = named(new QLineEdit(this), "txtExamId");
  txtExamId->hide();
  btnExam = named(new QPushButton(QStringLiteral("..."), this), "btnExam");
  lblModality = named(new QLineEdit(this), "lblModality");
  lblModality->setAlignment(Qt::AlignCenter);
  QFont big = lblModality->font();
  big.setPointSize(12);
  lblModality->setFont(big);
  lblModality->setMaximumWidth(80);
  fraSex = named(new QGroupBox(QStringLiteral(" Sex "), this), "fraSex");
  auto* sexRow = new QHBoxLayout(fraSex);
  const char* sexCaptions[] = {"&Female", "&Male", "(no data)"};
  for (int i = 0; i < 3; ++i) {
    optSex[i] = new QRadioButton(QString::fromLatin1(sexCaptions[i]), fraSex);
    optSex[i]->setObjectName(QStringLiteral("optSex_%1").arg(i));
    sexRow->addWidget(optSex[i]);
  }
  // One button is checked from the start, so SexCode() has an answer before the user picks
  // anything.
  optSex[2]->setChecked(true);
  txtRadId = named(new QLineEdit(this), "txtRadId");
  txtRadId->setMaximumWidth(120);
  btnRadiologist = named(new QPushButton(QStringLiteral("..."), this), "btnRadiologist");
  txtRadName = named(new QLineEdit(this), "txtRadName");
  txtRadName->setReadOnly(true);
  txtRadName->setMaxLength(50);
  btnCancel = named(new QPushButton(QStringLiteral("&Cancel"), this), "btnCancel");
  // Buttons in a QDialog are auto-default unless told otherwise, and Enter in a text field could
  // then press one of these.
  for (QPushButton* b : {btnExam, btnRadiologist, btnCancel}) b->setAutoDefault(false);

  connect(btnExam, &QPushButton::clicked, this, &TemplateEditor::btnExam_Click);
  connect(btnRadiologist, &QPushButton::clicked, this, &TemplateEditor::btnRadiologist_Click);
  connect(btnCancel, &QPushButton::clicked, this, &TemplateEditor::btnCancel_Click);
  // An id that becomes blank takes its name with it. A changed id that is not blank leaves the
  // name alone until something looks it up.
  connect(txtExamId, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (t.trimmed().isEmpty()) txtExamName->clear();
  });
  connect(txtRadId, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (t.trimmed().isEmpty()) txtRadName->clear();
  });
  // The filter sees the keys before the box does, which is how Enter and unwanted characters are
  // stopped.
  txtRadId->installEventFilter(this);
}

// Called once, at the end of a derived constructor, when the box and buttons it is given exist.
// The widget passed as below may be null; it goes under the button row.
void TemplateEditor::layOut(QWidget* templateBox, const QList<QPushButton*>& buttons, QWidget* below) {
  auto* g = new QGridLayout;
  g->addWidget(new QLabel(QStringLiteral("Area:"), this), 0, 0);
  auto* area = new QHBoxLayout;
  area->addWidget(txtExamName, 1);
  area->addWidget(btnExam);
  g->addLayout(area, 0, 1);
  g->addWidget(new QLabel(QStringLiteral("Modality:"), this), 0, 2);
  g->addWidget(lblModality, 0, 3);
  g->addWidget(fraSex, 1, 1, 1, 3, Qt::AlignLeft);
  g->addWidget(new QLabel(QStringLiteral("Template:"), this), 2, 0, Qt::AlignTop);
  g->addWidget(templateBox, 2, 1, 1, 3);
  g->addWidget(new QLabel(QStringLiteral("Radiologist:"), this), 3, 0);
  auto* rad = new QHBoxLayout;
  rad->addWidget(txtRadId);
  rad->addWidget(btnRadiologist);
  rad->addWidget(txtRadName, 1);
  g->addLayout(rad, 3, 1, 1, 3);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  for (QPushButton* b : buttons) row->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(g);
  layout->addLayout(row);
  if (below) layout->addWidget(below);
  // Holds the window to the size its layout asks for, so it grows when the import frame is shown
  // and shrinks when it is hidden again.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// The picker is a shared instance that keeps its values between showings, so the modality is set
// each time before it opens. Closing it without a choice leaves the area fields as they were.
void TemplateEditor::btnExam_Click() {
  auto* exams = DefaultFormAs<frmExams>(QStringLiteral("frmExams"));
  if (!exams) return critical(QStringLiteral("Window not available: frmExams"));
  exams->Modality = Modality;
  if (!exams->ShowModal(this)) return;
  txtExamId->setText(exams->valExamId());
  txtExamName->setText(exams->valExamName());
  templateBox()->setFocus();
}

// A choice moves the focus on to the save button; closing without one returns it to the id box.
void TemplateEditor::btnRadiologist_Click() {
  auto* picker = DefaultFormAs<frmSelectRad>(QStringLiteral("frmSelectRad"));
  if (!picker) return critical(QStringLiteral("Window not available: frmSelectRad"));
  if (picker->ShowModal(this)) {
    txtRadId->setText(picker->strRadCode);
    txtRadName->setText(picker->strRadName);
    saveButton()->setFocus();
  } else {
    txtRadId->setFocus();
  }
}

// Looks up the name for the typed id. It is also called directly after code fills the id, because
// setText causes no focus change. The e-mail and phone are results the lookup hands back and are
// not used here. A blank id needs no work, as the textChanged handler has already cleared the
// name.
void TemplateEditor::txtRadId_LostFocus() {
  const QString id = txtRadId->text().trimmed();
  if (id.isEmpty()) return;
  QString email, phone;
  txtRadName->setText(GetDoctorContact(id, email, phone));
}

// The third button gives a null string, not a code of its own.
QString TemplateEditor::SexCode() const {
  if (optSex[0]->isChecked()) return QStringLiteral("F");
  if (optSex[1]->isChecked()) return QStringLiteral("M");
  return QString();
}

// The reverse of SexCode(): exactly "F" or "M" picks its button, and anything else, including "f"
// or empty text, picks "(no data)".
void TemplateEditor::SetSex(const QString& code) {
  optSex[code == QStringLiteral("F") ? 0 : code == QStringLiteral("M") ? 1 : 2]->setChecked(true);
}

void TemplateEditor::critical(const QString& text) {
  ui::prompts().message(text.toStdString(), std::string(), ui::MsgIcon::Critical, this);
}

void TemplateEditor::information(const QString& text) {
  ui::prompts().message(text.toStdString(), std::string(), ui::MsgIcon::Information, this);
}

// The signed-on user object comes first; the id kept in the client state serves when there is
// none.
QString TemplateEditor::UserID() const {
  const ClientState& s = Client();
  return s.CurrentUser ? s.CurrentUser->UserID() : s.User.UserID;
}

// Returning true keeps a key from the id box. Losing the focus starts the name lookup, and that
// event still goes on to the box, which needs it too.
bool TemplateEditor::eventFilter(QObject* watched, QEvent* event) {
  if (watched == txtRadId) {
    if (event->type() == QEvent::FocusOut) {
      txtRadId_LostFocus();
    } else if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        // Enter here picks or moves on; it does not save.
        if (txtRadId->text().trimmed().isEmpty()) btnRadiologist_Click();
        else saveButton()->setFocus();
        // Consumed, because a Return passed on would reach the dialog, which presses its default
        // button: Save in the add window.
        return true;
      }
      const QString typed = key->text();
      // Control characters such as Backspace (8) and Ctrl combinations skip the digit check, so
      // editing and shortcuts keep working.
      if (!typed.isEmpty() && typed.at(0).unicode() >= 32 && !(key->modifiers() & Qt::ControlModifier)) {
        // DigitsOnlyKey works on a 16-bit code and refuses a key by setting it to 0. Characters
        // from 0x8000 up do not fit a short, so they are handed over as 0.
        short ascii = static_cast<short>(typed.at(0).unicode() < 0x8000 ? typed.at(0).unicode() : 0);
        DigitsOnlyKey(ascii);
        if (ascii == 0) return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

// ---- frmExamCode_Add

frmExamCode_Add::frmExamCode_Add() : TemplateEditor("frmExamCode_Add", QStringLiteral(" Add New Interpretation Template")) {
  txtDesc = named(new QPlainTextEdit(this), "txtDesc");
  txtDesc->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  txtDesc->setMinimumSize(520, 260);
  btnAdd = named(new QPushButton(QStringLiteral("&Save"), this), "btnAdd");
  // Enter in a field that does not handle it saves. The edit window has no such default button.
  btnAdd->setDefault(true);
  chkImport = named(new QPushButton(QStringLiteral("Import..."), this), "chkImport");
  chkImport->setCheckable(true);
  chkImport->setAutoDefault(false);
  fraImport = named(new QGroupBox(QStringLiteral("Interpretations from HIS (Import)"), this), "fraImport");
  txtSearch = named(new QLineEdit(fraImport), "txtSearch");
  btnSearch = named(new QPushButton(QStringLiteral("&Search"), fraImport), "btnSearch");
  btnSearch->setAutoDefault(false);
  fgridExam = named(new FlexGrid(fraImport), "fgridExam");
  fgridExam->setSelectionBehavior(QAbstractItemView::SelectRows);
  fgridExam->setSelectionMode(QAbstractItemView::SingleSelection);
  fgridExam->setMinimumHeight(200);
  auto* im = new QGridLayout(fraImport);
  im->addWidget(new QLabel(QStringLiteral("Search Interpretations:"), fraImport), 0, 0);
  im->addWidget(txtSearch, 0, 1);
  im->addWidget(btnSearch, 0, 2);
  im->addWidget(fgridExam, 1, 0, 1, 3);
  // Hidden until the Import button is switched on; chkImport_Click then follows the button's
  // state.
  fraImport->hide();
  layOut(txtDesc, {chkImport, btnAdd, btnCancel}, fraImport);

  connect(btnAdd, &QPushButton::clicked, this, &frmExamCode_Add::btnAdd_Click);
  connect(chkImport, &QPushButton::toggled, this, &frmExamCode_Add::chkImport_Click);
  connect(btnSearch, &QPushButton::clicked, this, &frmExamCode_Add::btnSearch_Click);
  connect(fgridExam, &QTableWidget::cellClicked, this, &frmExamCode_Add::fgridExam_Click);
}

QWidget* frmExamCode_Add::saveButton() const { return btnAdd; }
QWidget* frmExamCode_Add::templateBox() const { return txtDesc; }

// Runs once per window. Both ways of opening it call this before the window shows, and showEvent
// calls it again. The flag is set first because the steps below process events and may ask
// questions, during which a show event could come back here.
void frmExamCode_Add::Form_Load() {
  if (loaded_) return;
  loaded_ = true;
  lblModality->setText(Modality);
  QCoreApplication::processEvents();
  FindExamByName();
}

void frmExamCode_Add::showEvent(QShowEvent* event) {
  TemplateEditor::showEvent(event);
  // Spontaneous show events come from the window system, for instance when a minimised window is
  // restored, and are no reason to load.
  if (!event->spontaneous()) Form_Load();
}

// Loads before exec(), so a question about a missing area comes before this window appears. True
// means that btnAdd_Click stored the template.
bool frmExamCode_Add::ShowModal(QWidget* owner) {
  Form_Load();
  if (owner) {
    // The size has to be settled before centring. With the owner's centre at 800,500 and a window
    // of 600 by 400, rect().center() is 299,199 and the window goes to 501,301.
    ensurePolished();
    adjustSize();
    move(owner->window()->frameGeometry().center() - rect().center());
  }
  return exec() == Accepted;
}

// Opens beside the caller and returns at once. modeless_ is what makes done() unload the window
// later, so a caller should not hold on to the pointer after it closes. The text and radiologist
// are filled in after Form_Load, and the name lookup is called by hand.
void frmExamCode_Add::ShowForResult(QWidget* owner, const QString& text, const QString& radId) {
  modeless_ = true;
  Form_Load();
  txtDesc->setPlainText(text);
  txtRadId->setText(radId);
  txtRadId_LostFocus();
  if (owner) {
    ensurePolished();
    adjustSize();
    move(owner->window()->frameGeometry().center() - rect().center());
  }
  show();
  raise();
  activateWindow();
}

// Saving, cancelling and closing all end here through accept() or reject(). The base runs first so
// the dialog has finished closing before it is unloaded. After ShowModal alone modeless_ is false,
// and the window is left to its caller.
void frmExamCode_Add::done(int result) {
  TemplateEditor::done(result);
  // Opened beside result entry, the window goes with its closing: the next opening is new.
  if (modeless_) UnloadForm(this);
}

// Repeats the lookup until the area is found, the user declines, the add window closes without
// adding, or an error occurs. After an addition the fields are filled from the stored row, not
// from the name asked for. If the user added an area under a different name, the question for
// ExamName comes again.
void frmExamCode_Add::FindExamByName() {
  if (ExamName.isEmpty()) return;
  for (;;) {
    db::Cursor c = RunOnClient(results::ExamByName(editorDialect(), ExamName, Modality));
    if (!c.ok()) return critical(c.error());
    if (c.next()) {
      txtExamId->setText(c.text(QStringLiteral("exam_id")));
      txtExamName->setText(c.text(QStringLiteral("exam_name")));
      return;
    }
    ui::MessageRequest ask;
    ask.text = (QStringLiteral("Exam '") + ExamName + QStringLiteral("' not found, do you like to add it?")).toStdString();
    ask.buttons = ui::MsgButtons::YesNo;
    if (ui::prompts().messageBox(ask, this) != ui::MsgResult::Yes) return;
    // A new instance rather than the shared one, so it has to be unloaded after exec(). The cast
    // gives null when the factory returns nothing or something that is not a dialog.
    auto* add = qobject_cast<QDialog*>(NewForm(QStringLiteral("frmExams_Add")));
    if (!add) return critical(QStringLiteral("Window not available: frmExams_Add"));
    // The modality and the name box are reached by their string names, as the class is not
    // included here; renaming either one would compile and quietly stop the prefill.
    add->setProperty("Modality", Modality);
    if (auto* name = add->findChild<QLineEdit*>(QStringLiteral("txtExamNameAdd"))) name->setText(ExamName);
    // Cleared first, so that only an area added now brings the lookup back.
    Client().ExamAreaAdded = false;
    add->move(frameGeometry().center() - add->rect().center());
    add->exec();
    UnloadForm(add);
    // The result is read from the client state, which is still there after the add window has been
    // unloaded.
    if (!Client().ExamAreaAdded) return;
  }
}

// The checks use trimmed text, but the template is stored with its blanks as typed. When a check
// or the insert fails the window stays open with its contents; accept() comes only after the
// insert succeeded.
void frmExamCode_Add::btnAdd_Click() {
  if (txtExamId->text().trimmed().isEmpty()) return critical(QStringLiteral("Exam ID is required!"));
  if (txtDesc->toPlainText().trimmed().isEmpty()) return critical(QStringLiteral("Exam Code is required!"));
  db::Cursor c = RunOnClient(results::TemplateInsert(editorDialect(), txtExamId->text().trimmed(), txtDesc->toPlainText(),
                                                     results::StoredRadiologistId(txtRadId->text()), UserID(),
                                                     SexCode()));
  if (!c.ok()) return critical(c.error());
  QDialog::accept();
}

void frmExamCode_Add::chkImport_Click() { fraImport->setVisible(chkImport->isChecked()); }

// Lists from the HIS table (pacsMode false), because its third field is the interpretation text
// that fgridExam_Click copies.
void frmExamCode_Add::fgridExam_refresh() {
  fgridExam->setRows(1);
  // The table follows the workstation's modality group, whatever the template's modality.
  const results::ListQuery q = results::CodedExamList(editorDialect(), Client().CurrentModality, txtSearch->text().trimmed(), false);
  db::Cursor c = RunOnClient(q.statement);
  fgridExam->setCols(4);
  for (int i = 0; i < q.fields.size(); ++i) fgridExam->setTextMatrix(0, i + 1, q.fields[i]);
  // The rows are gathered first because the grid needs its row count before cells can be set.
  QList<QStringList> rows;
  while (c.next()) rows << QStringList{c.text(q.fields[0]), c.text(q.fields[1]), c.text(q.fields[2])};
  // Row 0 holds the headings, so five results make 6 rows. No results still make 2, the headings
  // and one blank row, and the grid is disabled below so that the blank row cannot be clicked.
  fgridExam->setRows(rows.isEmpty() ? 2 : int(rows.size()) + 1);
  for (int r = 0; r < rows.size(); ++r)
    for (int col = 0; col < 3; ++col) fgridExam->setTextMatrix(r + 1, col + 1, rows[r][col]);
  fgridExam->setEnabled(!rows.isEmpty());
  FormatImportGrid();
  // Reported last, so the grid is already in its empty, disabled state while the message is up.
  if (!c.ok()) critical(c.error());
}

// Has to run after the field names are written, as it replaces two of them with readable headings.
// Column 0 gets no width, and column 3, with the interpretation, keeps its field name.
void frmExamCode_Add::FormatImportGrid() {
  fgridExam->setCols(4);
  fgridExam->setColWidth(0, 0);
  fgridExam->setColWidth(1, 1000);
  fgridExam->setColWidth(2, 4500);
  fgridExam->setTextMatrix(0, 1, QStringLiteral("Exam ID"));
  fgridExam->setTextMatrix(0, 2, QStringLiteral("Exam Description"));
}

// Row 0 is the heading and is ignored. The chosen interpretation replaces the whole template text;
// it is not added to it.
void frmExamCode_Add::fgridExam_Click() {
  const int row = fgridExam->Row();
  if (row < 1 || row >= fgridExam->Rows()) return;
  txtDesc->setPlainText(fgridExam->TextMatrix(row, 3));
}

// ---- frmExamCode_Edit

frmExamCode_Edit::frmExamCode_Edit() : TemplateEditor("frmExamCode_Edit", QStringLiteral(" Edit Template")) {
  // A rich text box, unlike the add window's, because the table builder inserts into a QTextEdit.
  txtDesc = named(new QTextEdit(this), "txtDesc");
  txtDesc->setMinimumSize(520, 260);
  btnUpdate = named(new QPushButton(QStringLiteral("&Update"), this), "btnUpdate");
  cmdInsertTable = named(new QPushButton(QStringLiteral("Insert"), this), "cmdInsertTable");
  txtCols = named(new QLineEdit(QStringLiteral("2"), this), "txtCols");
  txtRows = named(new QLineEdit(QStringLiteral("2"), this), "txtRows");
  for (QLineEdit* e : {txtCols, txtRows}) e->setMaximumWidth(40);
  for (QPushButton* b : {btnUpdate, cmdInsertTable}) b->setAutoDefault(false);
  auto* table = new QWidget(this);
  auto* t = new QHBoxLayout(table);
  t->setContentsMargins(0, 0, 0, 0);
  t->addWidget(new QLabel(QStringLiteral("Columns:"), table));
  t->addWidget(txtCols);
  t->addWidget(new QLabel(QStringLiteral("Rows:"), table));
  t->addWidget(txtRows);
  t->addWidget(cmdInsertTable);
  t->addStretch(1);
  layOut(txtDesc, {btnUpdate, btnCancel}, table);
  connect(btnUpdate, &QPushButton::clicked, this, &frmExamCode_Edit::btnUpdate_Click);
  connect(cmdInsertTable, &QPushButton::clicked, this, &frmExamCode_Edit::cmdInsertTable_Click);
}

QWidget* frmExamCode_Edit::saveButton() const { return btnUpdate; }
QWidget* frmExamCode_Edit::templateBox() const { return txtDesc; }

// False means that a message has been shown and the window should not open: the row could not be
// read, is gone, or its area could not be read.
bool frmExamCode_Edit::Form_Load() {
  const db::Dialect d = editorDialect();
  db::Cursor c = RunOnClient(results::TemplateRow(d, id_));
  if (!c.ok()) {
    critical(c.error());
    return false;
  }
  if (!c.next()) {
    critical(QStringLiteral("ExamCode not found!"));
    return false;
  }
  // Taken from the same row that fills the fields, so btnUpdate_Click compares against exactly
  // what the user was shown.
  loaded_ = results::TemplateStamp(c);
  txtExamId->setText(c.text(QStringLiteral("exam_id")));
  db::Cursor area = RunOnClient(results::ExamName(d, txtExamId->text().trimmed()));
  // An area that could not be read is not an area gone: an update would empty its exam_id.
  if (!area.ok()) {
    critical(area.error());
    return false;
  }
  // An area that no longer exists leaves both fields blank, and the template can still be edited.
  if (area.next()) {
    txtExamName->setText(area.text(QStringLiteral("exam_name")));
  } else {
    txtExamId->clear();
    txtExamName->clear();
  }
  txtDesc->setPlainText(c.text(QStringLiteral("examcode")));
  txtRadId->setText(c.text(QStringLiteral("radiologist_id")));
  txtRadId_LostFocus();
  SetSex(c.text(QStringLiteral("gender")));
  lblModality->setText(Modality);
  return true;
}

// Reads the template again at each showing, where the add window loads once, so text and stamp are
// fresh.
bool frmExamCode_Edit::ShowModal(QWidget* owner) {
  if (!Form_Load()) return false;
  if (owner) {
    ensurePolished();
    adjustSize();
    move(owner->window()->frameGeometry().center() - rect().center());
  }
  return exec() == Accepted;
}

// Checks the text, opens a write transaction, compares the stored row with the stamp from loading,
// updates, reads the new stamp and commits. Each failure returns before the commit and leaves the
// window open with the user's text.
void frmExamCode_Edit::btnUpdate_Click() {
  const QString text = txtDesc->toPlainText();
  if (text.trimmed().isEmpty()) {
    critical(QStringLiteral("Exam Code is required!"));
    txtDesc->setFocus();
    return;
  }
  db::Connection* c = Client().DBConnection;
  if (!c || !c->ensureOpen()) return critical(QStringLiteral("The database connection is not open."));
  QString why;
  // Begun before the row is read again, so that no other write can fall between the comparison and
  // the update.
  db::Transaction transaction(*c, c->writeTransaction(&why));
  if (!transaction.active()) return critical(why.isEmpty() ? QStringLiteral("The update could not begin.") : why);
  {
    // The template as stored now, held to the commit: another user's update since this window
    // read it is not overwritten.
    db::Cursor now = c->exec(results::TemplateRow(c->dialect(), id_, true));
    if (!now.ok()) return critical(now.error());
    if (!now.next())
      return critical(QStringLiteral("Not updated: the template was deleted after this window opened it."));
    // Any difference in the stamp refuses the update. Its entry 4 names who last changed the row,
    // and a blank entry becomes "another user".
    if (const QStringList stored = results::TemplateStamp(now); stored != loaded_) {
      const QString who = stored.at(4).isEmpty() ? QStringLiteral("another user") : stored.at(4);
      const std::optional<QDate> day = now.date(QStringLiteral("date_updated"));
      const QString when = day ? QStringLiteral(" on ") + day->toString(QStringLiteral("M/d/yyyy")) : QString();
      // The id is put in first, then who and when together in one call, so a percent sign in a
      // user's name is not taken for a place marker.
      LogMessage(QStringLiteral("Refused: update of template %1: %2 changed it%3 after the window opened it.")
                     .arg(id_)
                     .arg(who, when));
      return critical(QStringLiteral("Not updated: %1 changed the template%2 after this window opened it. Close this "
                                     "window and open the template again to see it.")
                          .arg(who, when));
    }
  }
  db::Cursor u = c->exec(results::TemplateUpdate(c->dialect(), id_, text, UserID(), SexCode(), QDate::currentDate(),
                                                 txtExamId->text(), txtRadId->text()));
  if (!u.ok()) return critical(u.error());
  // Lets go of the finished update before the row is read again and the transaction is committed.
  u = {};
  QStringList saved;
  // Read inside the transaction so the stamp includes what this update wrote. It replaces loaded_
  // only after the commit; a failed commit keeps the old stamp.
  if (db::Cursor now = c->exec(results::TemplateRow(c->dialect(), id_)); now.next())
    saved = results::TemplateStamp(now);
  if (!transaction.commit()) return critical(QStringLiteral("The template could not be committed."));
  loaded_ = saved;
  information(QStringLiteral("Exam Code successfully updated!"));
  QDialog::accept();
  // Refreshes the catalogue when it is loaded and does not open it otherwise. The call goes by
  // name, so fgridExam_refresh there has to stay a slot or invokable method.
  if (QWidget* catalogue = LoadedDefaultForm(QStringLiteral("frmExamCoded")))
    QMetaObject::invokeMethod(catalogue, "fgridExam_refresh");
}

void frmExamCode_Edit::cmdInsertTable_Click() {
  // A count of 0 (or no number) makes one; the table builder takes 16-bit counts.
  const auto count = [](const QLineEdit* box) {
    const double n = vb::Val(box->text().toStdString());
    // Limited before the cast, since converting a double outside the 16-bit range is undefined. An
    // empty box gives 1, "2.7" gives 2 and "40000" gives 32767.
    return static_cast<int16_t>(n < 1 ? 1 : n > 32767 ? 32767 : n);
  };
  clsRTFTable table;
  table.setColumns(count(txtCols));
  table.setRows(count(txtRows));
  table.InsertTable(*txtDesc);
}

}  // namespace tavren::client
