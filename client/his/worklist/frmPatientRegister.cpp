/*
 * Lets a clerk search for a patient and hands back one patient ID, either of a listed row or of a
 * patient just added. GetPatientID runs a private event loop until closeEvent emits closed, then
 * reads the result from RegisterdPatientID. That text survives closing only if chosen_ was set
 * first, so a choice must set both before it calls close. A search fills the grid row by row while
 * events keep running, and Client().StopRequested, a flag shared with the worklist window, ends it
 * early. Select and Add New open up after a search and shut again when the ID, last name or birth
 * date is edited.
 */
#include "frmPatientRegister.h"

#include "client/core/ClientState.h"
#include "client/core/FlexGrid.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFrame>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <exception>

namespace tavren::client {

namespace {

// A function-local static, so it exists from its first use on. It starts as an empty function,
// which AskPatientID takes as the order to open the real window.
PatientRegisterCall& registerCall() {
  static PatientRegisterCall call;
  return call;
}

// In twips. The buttons end at 2160 + 375 = 2535, so the list starts 345 twips below them; the
// constructor and Form_Resize must use the same value.
constexpr int kRegisterListTop = 2880;

void showRegisterError(const QString& text, QWidget* parent) {
  ui::prompts().message(text.toStdString(), "Patient Register ", ui::MsgIcon::Exclamation, parent);
}

}  // namespace

void SetPatientRegisterCall(PatientRegisterCall call) { registerCall() = std::move(call); }

QString AskPatientID() { return registerCall() ? registerCall()() : frmPatientRegister::GetPatientID(); }

// Builds the window at fixed twip positions. The resize below comes before the grid exists, which
// works because Qt holds back the resize event of a hidden widget until it is shown; Form_Resize
// needs fgridPacs.
frmPatientRegister::frmPatientRegister(QWidget* parent) : ClientForm(QStringLiteral("frmPatientRegister"), parent) {
  setWindowTitle(QStringLiteral("Patient Register "));
  resize(TwipsToPixels(12795), TwipsToPixels(7845));
  // The label runs from 120 to 120 + (left - 240): for left 2040 it is 1800 wide and ends at 1920,
  // 120 short of its box. The buddy takes the focus when the caption's Alt key is pressed.
  const auto label = [this](const QString& text, int left, int top, QWidget* buddy) {
    auto* l = new QLabel(text, this);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setBuddy(buddy);
    PlaceTwips(l, 120, top, left - 240, 285);
  };
  // Takes the member pointer by reference, so the call itself assigns the member; the label is
  // made last because it needs the finished box as its buddy.
  const auto edit = [this, &label](QLineEdit*& box, const char* name, const QString& caption, int top,
                                   const QString& tip) {
    box = new QLineEdit(this);
    box->setObjectName(QString::fromLatin1(name));
    box->setToolTip(tip);
    PlaceTwips(box, 2040, top, 2895, 285);
    label(caption, 2040, top, box);
  };
  edit(txtHospNum, "txtHospNum", QStringLiteral("&Patient ID:"), 120, QStringLiteral("or Request Num"));
  edit(txtLastname, "txtLastname", QStringLiteral("&Last Name:"), 480, QStringLiteral("use * for wildcard"));
  edit(txtBirthDate, "txtBirthDate", QStringLiteral("&Birth Date:"), 840, QStringLiteral("or Request Num"));
  // The two radio buttons share a parent, so Qt lets at most one be checked. Neither is checked at
  // first, and Boxes then gives an empty sex.
  optM = new QRadioButton(QStringLiteral("&Male"), this);
  optM->setObjectName(QStringLiteral("optM"));
  PlaceTwips(optM, 2040, 1200, 900, 255);
  optF = new QRadioButton(QStringLiteral("&Female"), this);
  optF->setObjectName(QStringLiteral("optF"));
  PlaceTwips(optF, 3000, 1200, 1000, 255);
  label(QStringLiteral("Se&x:"), 2040, 1200, optM);
  edit(txtMiddleName, "txtMiddleName", QStringLiteral("Middle Name:"), 1440, QString());
  edit(txtFirstName, "txtFirstName", QStringLiteral("F&irst Name:"), 1800, QString());

  const auto button = [this](QPushButton*& b, const char* name, const QString& caption, int left) {
    b = new QPushButton(caption, this);
    b->setObjectName(QString::fromLatin1(name));
    PlaceTwips(b, left, 2160, 1695, 375);
  };
  button(cmdSearch, "cmdSearch", QStringLiteral("&Search"), 2040);
  button(cmdSelect, "cmdSelect", QStringLiteral("S&elect"), 3840);
  button(cmdAddNew, "cmdAddNew", QStringLiteral("&Add New"), 5640);
  button(cmdCancel, "cmdCancel", QStringLiteral("&Cancel"), 7440);
  cmdSearch->setDefault(true);
  // Both stay off until a search has run, so a clerk sees the possible matches before choosing or
  // adding.
  cmdSelect->setEnabled(false);
  cmdAddNew->setEnabled(false);

  fgridPacs = new FlexGrid(this);
  fgridPacs->setObjectName(QStringLiteral("fgridPacs"));
  // No heading row: row 0 is already a patient, so Rows() is the number of matches.
  // cmdSelect_Click and cmdAddNew_Click rely on this.
  fgridPacs->setFixedRows(0);
  fgridPacs->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fgridPacs->setSelectionBehavior(QAbstractItemView::SelectRows);
  PlaceTwips(fgridPacs, 120, kRegisterListTop, 9255, 3495);

  fraLoad = new QFrame(this);
  fraLoad->setObjectName(QStringLiteral("fraLoad"));
  fraLoad->setAutoFillBackground(true);
  // The #fraLoad selector keeps the colour on the frame itself rather than passing it to the
  // labels and the button inside.
  fraLoad->setStyleSheet(QStringLiteral("#fraLoad { background: #C0FFC0; }"));
  fraLoad->setCursor(Qt::WaitCursor);
  auto* loadLayout = new QVBoxLayout(fraLoad);
  auto* loading = new QLabel(QStringLiteral("Loading."), fraLoad);
  QFont big = loading->font();
  big.setPointSize(18);
  big.setBold(true);
  loading->setFont(big);
  auto* wait = new QLabel(QStringLiteral("Please wait ..."), fraLoad);
  QFont medium = wait->font();
  medium.setPointSize(12);
  medium.setBold(true);
  wait->setFont(medium);
  cmdStop = new QPushButton(QStringLiteral("Stop"), fraLoad);
  cmdStop->setObjectName(QStringLiteral("cmdStop"));
  loadLayout->addWidget(loading);
  loadLayout->addWidget(wait);
  loadLayout->addWidget(cmdStop);
  PlaceTwips(fraLoad, 1320, 3600, 4455, 2055);
  fraLoad->hide();

  connect(cmdSearch, &QPushButton::clicked, this, &frmPatientRegister::cmdSearch_Click);
  connect(cmdSelect, &QPushButton::clicked, this, &frmPatientRegister::cmdSelect_Click);
  connect(cmdAddNew, &QPushButton::clicked, this, &frmPatientRegister::cmdAddNew_Click);
  connect(cmdCancel, &QPushButton::clicked, this, &frmPatientRegister::cmdCancel_Click);
  connect(cmdStop, &QPushButton::clicked, this, &frmPatientRegister::cmdStop_Click);
  connect(fgridPacs, &QTableWidget::cellDoubleClicked, this, [this] { fgridPacs_DblClick(); });
  connect(txtHospNum, &QLineEdit::textChanged, this, &frmPatientRegister::txtHospNum_Change);
  connect(txtLastname, &QLineEdit::textChanged, this, &frmPatientRegister::txtLastname_Change);
  connect(txtBirthDate, &QLineEdit::textChanged, this, &frmPatientRegister::txtBirthDate_Change);
  connect(optM, &QRadioButton::clicked, this, &frmPatientRegister::optM_Click);
  connect(txtLastname, &QLineEdit::returnPressed, this, &frmPatientRegister::cmdSearch_Click);
  connect(txtHospNum, &QLineEdit::returnPressed, this, &frmPatientRegister::cmdSearch_Click);
  // Must follow the creation of the grid, which it sizes.
  Form_Load();
}

// The signal is connected before the window is shown, so a close cannot be missed. The guarded
// pointer covers a window deleted while the loop runs: the result is then empty text, as for a
// cancel. The ID is read before UnloadForm, after which the window is not touched.
QString frmPatientRegister::GetPatientID() {
  QPointer<frmPatientRegister> w = new frmPatientRegister;
  w->RegisterdPatientID.clear();
  w->setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  connect(w.data(), &frmPatientRegister::closed, &loop, &QEventLoop::quit);
  w->show();
  loop.exec();
  QString result;
  if (w) {
    result = w->RegisterdPatientID;
    UnloadForm(w);
  }
  return result;
}

// Column 0 must stay the patient ID, since cmdSelect_Click returns the text of that column.
void frmPatientRegister::Form_Load() {
  fgridPacs->setCols(6);
  fgridPacs->setRows(0);
  const int widths[] = {1200, 1500, 1500, 1500, 500, 1500};
  for (int c = 0; c < 6; ++c) fgridPacs->setColWidth(c, widths[c]);
}

// Works in twips and leaves margins of 400 at the side and 500 at the bottom. At the starting size
// of 12795 by 7845 the list gets about 12395 by 7845 - 2880 - 500 = 4465.
void frmPatientRegister::Form_Resize() {
  const int width = PixelsToTwips(this->width()) - 400;
  const int height = PixelsToTwips(this->height()) - kRegisterListTop - 500;
  // A window made smaller than the list's top keeps the list at its smallest.
  PlaceTwips(fgridPacs, 120, kRegisterListTop, std::max(width, 600), std::max(height, 300));
}

void frmPatientRegister::resizeEvent(QResizeEvent* event) {
  ClientForm::resizeEvent(event);
  Form_Resize();
}

void frmPatientRegister::showEvent(QShowEvent* event) {
  ClientForm::showEvent(event);
  txtLastname->setFocus();
}

// The last name is where a clerk starts, whenever the window comes to the front.
void frmPatientRegister::changeEvent(QEvent* event) {
  ClientForm::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) txtLastname->setFocus();
}

// Handles Escape like Cancel. Other keys must go on to the base class.
void frmPatientRegister::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    cmdCancel_Click();
    return;
  }
  ClientForm::keyPressEvent(event);
}

// Closing by the title bar also comes through here, and without chosen_ it drops any ID. The
// signal goes out last, so the loop in GetPatientID wakes to a final value.
void frmPatientRegister::closeEvent(QCloseEvent* event) {
  if (!chosen_) RegisterdPatientID.clear();
  ClientForm::closeEvent(event);
  emit closed();
}

PatientRegisterBoxes frmPatientRegister::Boxes() const {
  PatientRegisterBoxes b;
  b.PatientID = txtHospNum->text();
  b.LastName = txtLastname->text();
  b.BirthDate = txtBirthDate->text();
  b.MiddleName = txtMiddleName->text();
  b.FirstName = txtFirstName->text();
  b.Sex = optM->isChecked() ? QStringLiteral("M") : optF->isChecked() ? QStringLiteral("F") : QString();
  return b;
}

// The stop flag is cleared before events are processed; the other way round, a click on Stop
// handled in that call would be wiped out.
void frmPatientRegister::ShowLoading() {
  setCursor(Qt::WaitCursor);
  Client().StopRequested = false;
  fraLoad->show();
  fraLoad->raise();
  fgridPacs->hide();
  QCoreApplication::processEvents();
}

// Setting the stop flag also ends an outer search: if Enter starts a second search from within the
// row loop of a first, the first loop finds the flag set when it resumes and adds no more rows to
// the new list.
void frmPatientRegister::HideLoading() {
  fgridPacs->show();
  fraLoad->hide();
  unsetCursor();
  Client().StopRequested = true;
  QCoreApplication::processEvents();
}

void frmPatientRegister::cmdSearch_Click() { SearchPatients(); }

void frmPatientRegister::SearchPatients() {
  try {
    db::Connection* c = Client().DBConnection;
    if (!c) {
      showRegisterError(QStringLiteral("The database connection is not open."), this);
      return;
    }
    QString why;
    // An empty result means the boxes cannot be searched, and why says so. This is settled before
    // ShowLoading, so the early returns above and here have no panel to take down.
    const auto statement = PatientSearchStatement(c->dialect(), Boxes(), &why);
    if (!statement) {
      showRegisterError(why, this);
      return;
    }
    ShowLoading();
    fgridPacs->setRows(0);
    db::Cursor rows = c->exec(*statement);
    // From ShowLoading on, each failure has to call HideLoading before its message, or the panel
    // would go on covering the list.
    if (!rows.ok()) {
      HideLoading();
      showRegisterError(rows.error(), this);
      return;
    }
    // Handling events may delete this window. The guard is a local, so it can still be tested
    // then, and the loop returns without touching a member.
    QPointer<frmPatientRegister> alive(this);
    // The flag is tested before next(), so no further row is fetched after Stop. The rows listed
    // so far remain and can be chosen.
    while (!Client().StopRequested && rows.next()) {
      fgridPacs->AddItem(PatientSearchRow(rows).join(QLatin1Char('\t')));
      QCoreApplication::processEvents();
      if (!alive) return;
    }
    HideLoading();
    // Enabled even when nothing was found, as that is the usual case for adding a new patient.
    cmdSelect->setEnabled(true);
    cmdAddNew->setEnabled(true);
  } catch (const std::exception& e) {
    HideLoading();
    showRegisterError(QString::fromUtf8(e.what()), this);
  }
}

void frmPatientRegister::cmdStop_Click() { Client().StopRequested = true; }

// Once the search boxes change, the list no longer answers them, so a new search is needed before
// choosing or adding.
void frmPatientRegister::DisableChoice() {
  cmdSelect->setEnabled(false);
  cmdAddNew->setEnabled(false);
}

void frmPatientRegister::txtHospNum_Change() { DisableChoice(); }
void frmPatientRegister::txtLastname_Change() { DisableChoice(); }
void frmPatientRegister::txtBirthDate_Change() { DisableChoice(); }
void frmPatientRegister::optM_Click() { DisableChoice(); }

void frmPatientRegister::cmdSelect_Click() {
  const int row = fgridPacs->Row();
  // Without a listed patient there is nothing to choose.
  if (fgridPacs->Rows() == 0 || row < 0 || row >= fgridPacs->Rows()) return;
  RegisterdPatientID = fgridPacs->TextMatrix(row, 0);
  // Has to be set before close(), because closeEvent clears the ID otherwise.
  chosen_ = true;
  close();
}

void frmPatientRegister::fgridPacs_DblClick() { cmdSelect_Click(); }

// Adds the patient in the boxes in this order: confirm if there are matches, check required boxes,
// check that the ID is free, insert. A refusal or failure at any step leaves the window open with
// its text, so the clerk can correct it.
void frmPatientRegister::cmdAddNew_Click() {
  try {
    if (fgridPacs->Rows() > 0) {
      ui::MessageRequest ask;
      ask.text = "Matching patients have been found.  Are you sure you want to add a new patient?";
      ask.caption = "Patient Register ";
      ask.buttons = ui::MsgButtons::YesNo;
      ask.icon = ui::MsgIcon::Question;
      if (ui::prompts().messageBox(ask, this) != ui::MsgResult::Yes) return;
    }
    // One copy of the boxes serves the checks, the insert and the returned ID, so all of them see
    // the same values.
    const PatientRegisterBoxes boxes = Boxes();
    if (const QString missing = AddNewMissingField(boxes); !missing.isEmpty()) {
      showRegisterError(missing, this);
      return;
    }
    db::Connection* c = Client().DBConnection;
    if (!c) {
      showRegisterError(QStringLiteral("The database connection is not open."), this);
      return;
    }
    QString error;
    const bool exists = PatientIdExists(*c, boxes.PatientID, &error);
    // The error is looked at before exists, since a failed lookup says nothing about whether the
    // ID is taken.
    if (!error.isEmpty()) {
      showRegisterError(error, this);
      return;
    }
    if (exists) {
      showRegisterError(QStringLiteral("Patient ID already exists."), this);
      return;
    }
    if (!InsertRegisterPatient(*c, boxes, &error)) {
      showRegisterError(error, this);
      return;
    }
    RegisterdPatientID = boxes.PatientID;
    chosen_ = true;
    close();
  } catch (const std::exception& e) {
    showRegisterError(QString::fromUtf8(e.what()), this);
  }
}

void frmPatientRegister::cmdCancel_Click() {
  RegisterdPatientID.clear();
  close();
}

// Gives the rows from 0, as there is no heading row, each as one line with tabs between its cells.
QJsonObject frmPatientRegister::scriptState() const {
  QJsonArray lines;
  for (int r = 0; r < fgridPacs->Rows(); ++r) {
    QStringList cells;
    for (int c = 0; c < fgridPacs->Cols(); ++c) cells << fgridPacs->TextMatrix(r, c);
    lines.append(cells.join(QLatin1Char('\t')));
  }
  return {{QStringLiteral("lines"), lines}, {QStringLiteral("RegisterdPatientID"), RegisterdPatientID}};
}

}  // namespace tavren::client
