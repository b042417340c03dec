// frmSearchExamAdv: what the window does with listed rows. Opening a row in the exam viewer
// (quality rule, admission rule with the supervisor prompt, new window, past exams, Open
// Multiple), the row marks and the grid's context menu with the status items, caching and
// fetching the listed studies, and the CD-burn mode.
#include "frmSearchExamAdv.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/DbRoutines.h"
#include "client/core/Exam.h"
#include "client/core/FlexGrid.h"
#include "client/core/InstitutionSecret.h"
#include "client/core/LogRoutines.h"
#include "client/core/ResultStatus.h"
#include "client/core/frmPasswordCheck.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace tavren::client {

using namespace search;

namespace {

void rowsMessage(const QString& text, QWidget* parent) {
  ui::prompts().message(text.toStdString(), std::string(), ui::MsgIcon::None, parent);
}

template <class T>
T* rowsNamed(T* object, const char* name) {
  // The object name is what findChild looks up; returning the object in its own type lets
  // creation, naming and assignment stay one expression.
  object->setObjectName(QString::fromLatin1(name));
  return object;
}

// Draws marked rows in the selection colours from column 1 on; column 0 keeps its status colour.
// The cells' own colours (status, request check) stay as they are underneath.
class MarkDelegate : public QStyledItemDelegate {
 public:
  // Holds the marks by reference, so each repaint reads their present state and a change of marks
  // needs no more than a viewport update.
  MarkDelegate(const RowMarks& marks, QObject* parent) : QStyledItemDelegate(parent), marks_(marks) {}

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    // Model rows start at 0 below the header while the marks use grid rows, so model row 0 is grid
    // row 1.
    if (index.column() >= 1 && marks_.Marked(index.row() + 1)) {
      option->backgroundBrush = option->palette.brush(QPalette::Highlight);
      option->palette.setBrush(QPalette::Text, option->palette.brush(QPalette::HighlightedText));
    }
    // The request check's colour shows through the marks and the selection until the next load.
    const QVariant request = index.data(kRequestColourRole);
    if (request.isValid()) {
      option->backgroundBrush = request.value<QColor>();
      // Without dropping the selected state the style would paint its highlight over the request
      // colour.
      option->state &= ~QStyle::State_Selected;
      option->palette.setBrush(QPalette::Text, QColor(Qt::black));
    }
  }

 private:
  const RowMarks& marks_;
};

bool isRole(const QString& role, std::initializer_list<const char*> roles) {
  for (const char* r : roles)
    if (role == QLatin1String(r)) return true;
  return false;
}

}  // namespace

void frmSearchExamAdv::buildRowControls() {
  fgridPacs->setItemDelegate(new MarkDelegate(marks, fgridPacs));

  fraLoad = rowsNamed(new QFrame(this), "fraLoad");
  fraLoad->setFrameShape(QFrame::Box);
  fraLoad->setAutoFillBackground(true);
  auto* loadLayout = new QVBoxLayout(fraLoad);
  loadLayout->addWidget(new QLabel(QStringLiteral("Loading."), fraLoad));
  loadLayout->addWidget(new QLabel(QStringLiteral("Please wait ..."), fraLoad));
  // The frame is in no layout, so it needs its size here; ShowLoading centres it by that size.
  fraLoad->adjustSize();
  fraLoad->hide();

  cmdOpenMultiple = rowsNamed(new QPushButton(QStringLiteral("Open Multiple"), this), "cmdOpenMultiple");
  cmdOpenMultiple->setToolTip(QStringLiteral("Hold Shift and click rows to highlight"));
  cmdGetThisImage = rowsNamed(new QPushButton(QStringLiteral("&Get Selected"), this), "cmdGetThisImage");
  cmdGetThisImage->setToolTip(QStringLiteral("get image for CD Burn, export, etc."));
  cmdCache = rowsNamed(new QPushButton(QStringLiteral("Cache"), this), "cmdCache");
  cmdCache->setToolTip(QStringLiteral("cache images for faster loading"));
  cmdCheckCache = rowsNamed(new QPushButton(QStringLiteral("Check Cache"), this), "cmdCheckCache");
  cmdCheckCache->setToolTip(QStringLiteral("Check if Image exists in cache"));
  cmdGetImages = rowsNamed(new QPushButton(QStringLiteral("Get All listed Studies"), fraTools), "cmdGetImages");
  cmdGetImages->setToolTip(QStringLiteral("Save listed images locally"));
  // Never shown and never ticked: these commands do not overwrite (Reget Selected does).
  chkOverWrite = rowsNamed(new QCheckBox(QStringLiteral("Overwrite"), fraTools), "chkOverWrite");
  chkOverWrite->hide();
  cmdBurnCD = rowsNamed(new QPushButton(QStringLiteral("Burn CD"), this), "cmdBurnCD");
  cmdBurnCD->hide();
  tmrSyncToday = rowsNamed(new QTimer(this), "tmrSyncToday");
  tmrSyncToday->setInterval(60000);

  mContext = rowsNamed(new QMenu(this), "mContext");
  const auto item = [this](const char* name, const char* text) {
    return rowsNamed(mContext->addAction(QString::fromLatin1(text)), name);
  };
  mOpenNewWindow = item("mOpenNewWindow", "Open in a new Window");
  mStatP = item("mStatP", "Pending");
  mStatRead = item("mStatRead", "Read");
  mStatReported = item("mStatReported", "Reported");
  mGetImage = item("mGetImage", "Get Image");
  mCheckCache = item("mCheckCache", "Check Cache");
  mToText = item("mToText", "ToText");
  mClearSelection = item("mClearSelection", "Clear Selection");
  for (QAction* a : {mStatP, mStatRead, mStatReported}) a->setVisible(false);

  fraCDMode = rowsNamed(new QGroupBox(QStringLiteral("Burn CD Mode"), this), "fraCDMode");
  auto* burnLabel = new QLabel(QStringLiteral("Burn CD"), fraCDMode);
  burnLabel->setFont(QFont(QStringLiteral("Segoe UI"), 14, QFont::Bold));
  auto* hint = new QLabel(QStringLiteral("Double-click on name you want to add to CD."), fraCDMode);
  hint->setWordWrap(true);
  cmdAddAll = rowsNamed(new QPushButton(QStringLiteral("Add all in list"), fraCDMode), "cmdAddAll");
  cmdBurnCDDone = rowsNamed(new QPushButton(QStringLiteral("Close / Done"), fraCDMode), "cmdBurnCDDone");
  cmdCancelAdding = rowsNamed(new QPushButton(QStringLiteral("Cancel Adding"), fraCDMode), "cmdCancelAdding");
  cmdCancelAdding->hide();
  auto* cdLayout = new QVBoxLayout(fraCDMode);
  for (QWidget* w : std::initializer_list<QWidget*>{burnLabel, hint, cmdAddAll, cmdCancelAdding, cmdBurnCDDone})
    cdLayout->addWidget(w);
  cdLayout->addStretch();
  // 2400 / 15 gives a panel 160 pixels wide.
  fraCDMode->setFixedWidth(2400 / 15);
  fraCDMode->hide();

  connect(cmdOpenMultiple, &QPushButton::clicked, this, &frmSearchExamAdv::cmdOpenMultiple_Click);
  connect(cmdGetThisImage, &QPushButton::clicked, this, &frmSearchExamAdv::cmdGetThisImage_Click);
  connect(cmdCache, &QPushButton::clicked, this, &frmSearchExamAdv::cmdCache_Click);
  connect(cmdCheckCache, &QPushButton::clicked, this, &frmSearchExamAdv::cmdCheckCache_Click);
  connect(cmdGetImages, &QPushButton::clicked, this, &frmSearchExamAdv::cmdGetImages_Click);
  connect(cmdBurnCD, &QPushButton::clicked, this, &frmSearchExamAdv::cmdBurnCD_Click);
  connect(tmrSyncToday, &QTimer::timeout, this, &frmSearchExamAdv::tmrSyncToday_Timer);
  connect(mOpenNewWindow, &QAction::triggered, this, &frmSearchExamAdv::mOpenNewWindow_Click);
  connect(mStatP, &QAction::triggered, this, &frmSearchExamAdv::mStatP_Click);
  connect(mStatRead, &QAction::triggered, this, &frmSearchExamAdv::mStatRead_Click);
  connect(mStatReported, &QAction::triggered, this, &frmSearchExamAdv::mStatReported_Click);
  connect(mGetImage, &QAction::triggered, this, &frmSearchExamAdv::mGetImage_Click);
  connect(mCheckCache, &QAction::triggered, this, &frmSearchExamAdv::mCheckCache_Click);
  connect(mToText, &QAction::triggered, this, &frmSearchExamAdv::mToText_Click);
  connect(mClearSelection, &QAction::triggered, this, &frmSearchExamAdv::mClearSelection_Click);
  connect(cmdAddAll, &QPushButton::clicked, this, &frmSearchExamAdv::cmdAddAll_Click);
  connect(cmdCancelAdding, &QPushButton::clicked, this, &frmSearchExamAdv::cmdCancelAdding_Click);
  connect(cmdBurnCDDone, &QPushButton::clicked, this, &frmSearchExamAdv::cmdBurnCDDone_Click);
}

// ---- opening ----

void frmSearchExamAdv::OpenExam(bool NewWindow) {
  const int row = fgridPacs->Row();
  // Row 0 is the header, so an open with no study row selected ends here.
  if (row < 1 || row >= fgridPacs->Rows()) return;
  ClientState& s = Client();
  s.FocusSearchOnStart = false;
  // The quality rule holds for studies the shell's OpenImage asked for (QAOnlyMode is its flag).
  if (s.Options.value(QStringLiteral("chkQAOnly")) == 1 && s.QAOnlyMode) {
    QString code;
    try {
      // The status is asked for by study UID at the moment of opening, not taken from the grid's
      // status cell, which dates from the last search. If it cannot be read, the study is not
      // opened.
      code = GetResultStatus(fgridPacs->TextMatrix(row, colStudyUID).trimmed());
    } catch (const std::exception& e) {
      rowsMessage(ErrorDescription(e), this);
      return;
    }
    if (const QString refusal = QualityRuleRefusal(code); !refusal.isEmpty()) {
      rowsMessage(refusal, this);
      return;
    }
  }
  // Opening runs events (see ShowLoading), so a second double-click could otherwise start another
  // open inside this one.
  fgridPacs->setEnabled(false);
  try {
    OpenSelectedRow(NewWindow);
  } catch (const std::exception& e) {
    rowsMessage(ErrorDescription(e), this);
  }
  // A past-exam instance keeps its list disabled: one that opened its study has unloaded itself
  // and goes once this handler is over, one refused at the supervisor waits to be closed.
  if (!PastExam) fgridPacs->setEnabled(true);
}

QString frmSearchExamAdv::CheckPatientAdmitted(int row) {
  // Returns "OK" when the row may be opened without asking; any other text, also an empty one,
  // makes the callers ask the supervisor. Only the roles RadTech, byLoc and Department are held to
  // the rule, and only while DisallowDeptPast is 1.
  const ClientState& s = Client();
  if (s.ViewerType == QLatin1String("Radiologist")) return QStringLiteral("OK");
  if (!isRole(s.ViewerType, {"RadTech", "byLoc", "Department"})) return QStringLiteral("OK");
  if (s.Settings.DisallowDeptPast != 1) return QStringLiteral("OK");
  const QString hospNum = fgridPacs->TextMatrix(row, colPatientID).trimmed();
  // In these setups the HIS is not asked, and the empty answer leaves the decision to the
  // supervisor. A byLoc workstation in no-database mode therefore gets the password prompt for
  // each such open.
  if (s.CustomDBType != 1 || s.NoDatabaseMode == 1) return {};
  if (hospNum.isEmpty()) {
    rowsMessage(QStringLiteral("No Paient ID."), this);
    return {};
  }
  QString answer, error;
  if (!search::AdmissionAnswer(hospNum, answer, error)) {
    // No answer from the HIS: the supervisor decides.
    LogMessage(QStringLiteral("Cannot check the admission: ") + error);
    return {};
  }
  return answer;
}

bool frmSearchExamAdv::AskSupervisor(const QString& answer) {
  // The answer stands before the request, so the supervisor reads the reason first; after an empty
  // answer only the request is shown.
  return frmPasswordCheck::Ask(answer + QStringLiteral(" Enter supervisor password to access."),
                               QLatin1String(kAdmissionSecretName));
}

void frmSearchExamAdv::ShowLoading(bool on) {
  if (on) {
    // Override cursors form a stack, so each "on" pushes one that an "off" has to pop.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    fraLoad->move((width() - fraLoad->width()) / 2, (height() - fraLoad->height()) / 2);
    fraLoad->raise();
    fraLoad->show();
    // Paints the frame now; the load that follows may keep the event loop from running.
    QCoreApplication::processEvents();
  } else {
    // One open can switch the display off twice, in LoadRowInViewer and again in OpenSelectedRow,
    // so the cursor is popped only if there is one.
    if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    fraLoad->hide();
  }
}

bool frmSearchExamAdv::OpenSelectedRow(bool NewWindow) {
  // Works on the grid's current row, so a caller that walks rows must set it first. False means
  // the supervisor refused or no viewer was there to take the study.
  const int row = fgridPacs->Row();
  const QString answer = CheckPatientAdmitted(row);
  // The rule comes before the loading display, so the password prompt does not appear under the
  // wait cursor, and a refusal leaves nothing to undo.
  if (answer != QLatin1String("OK") && !AskSupervisor(answer)) return false;
  ShowLoading(true);
  if (PastExam) {
    // The past exam goes to the second viewer that belongs to the one that asked, so the study
    // open there stays in place. past is null when MyDicomViewer is not an exam viewer or has no
    // such second viewer.
    ExamViewer* asking = AsExamViewer(MyDicomViewer);
    ExamViewer* past = asking ? asking->PastDicomViewer() : nullptr;
    if (past) {
      past->setViewerType(QStringLiteral("OTHER EXAM"));
      past->Window()->show();
      LoadRowInViewer(past, row);
    } else {
      LogMessage(QStringLiteral("No viewer to show the past exam."));
    }
    ShowLoading(false);
    // The past-exam list closes after its one choice, whether or not a viewer was found.
    close();
    return past != nullptr;
  }
  // In CD mode a double-click hands the study to the burn manager instead of a viewer, and the
  // list stays open for the next pick.
  if (BurnCDMode) {
    if (BurnManager* burn = SharedBurnManager())
      burn->CreateStudy(fgridPacs->TextMatrix(row, colStudyUID).trimmed(), CDPatientName(row, false),
                        fgridPacs->TextMatrix(row, colPatientID).trimmed());
    ShowLoading(false);
    return true;
  }
  ExamViewer* viewer = NewWindow ? NewViewer() : SharedViewer();
  if (viewer) LoadRowInViewer(viewer, row);
  ShowLoading(false);
  return viewer != nullptr;
}

void frmSearchExamAdv::LoadRowInViewer(ExamViewer* viewer, int row) {
  ClientState& s = Client();
  const QString uid = fgridPacs->TextMatrix(row, colStudyUID).trimmed();
  // May be null; the steps below that use the window test it, and the study is loaded all the
  // same.
  QWidget* window = viewer->Window();
  // Each step on its own: a failed one leaves the viewer shown all the same.
  const auto step = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const std::exception& e) {
      LogMessage(ErrorDescription(e));
    }
  };
  // The exam's fields are filled from the row, and the cache setting is made, before LoadData, so
  // that both are in place when the load starts.
  step([&] {
    FillExamFromRow(viewer->DICOMObjExam(), row);
    if (s.Options.value(QStringLiteral("chkDebugMode")) == 1) LogMessage(QStringLiteral("Setting object...") + uid);
  });
  step([&] {
    if (s.Settings.chkAutoGet == 1) viewer->setCacheLocally(true);
  });
  step([&] {
    if (window && window->isMinimized()) window->showMaximized();
  });
  step([&] { viewer->LoadData(uid); });
  step([&] {
    if (window) window->showMaximized();
    // The loading display ends here, before the window is brought to the front, and not only when
    // the caller returns.
    ShowLoading(false);
  });
  step([&] {
    // With automatic result entry on, the viewer is not raised and does not take the focus.
    if (s.Options.value(QStringLiteral("chkAutoOpenResultEntry")) == 1 || !window) return;
    window->show();
    window->raise();
    window->activateWindow();
    window->setFocus();
  });
}

void frmSearchExamAdv::cmdOpenMultiple_Click() {
  if (fgridPacs->Row() < 1) return;
  const std::vector<int> rows = marks.MarkedRows();
  // No mark: nothing opens and no exam list is shown.
  if (rows.empty()) return;
  // While this is set, fgridPacs_RowColChange ignores moves of the current cell, so the setRow
  // calls below leave the marks and the photo alone.
  markingBusy_ = true;
  fgridPacs->setRedraw(false);
  const int keepRow = fgridPacs->Row(), keepCol = fgridPacs->Col();
  bool opened = false;
  try {
    for (int row : rows) {
      if (!opened) {
        // OpenSelectedRow reads the grid's current row. With rows 3, 5 and 8 marked, row 3 is
        // opened this way, and 5 and 8 are then added to the shared viewer as further exams.
        fgridPacs->setRow(row);
        // A refused first study ends the run: the others would be added past the rule.
        if (!OpenSelectedRow(false)) break;
        opened = true;
      } else if (ExamViewer* viewer = SharedViewer()) {
        viewer->AddExam(fgridPacs->TextMatrix(row, colStudyUID).trimmed());
      }
    }
  } catch (const std::exception& e) {
    rowsMessage(ErrorDescription(e), this);
  }
  // The cell is put back while markingBusy_ is still set, or this move would change the marks.
  fgridPacs->setRow(keepRow);
  fgridPacs->setCol(keepCol);
  fgridPacs->setRedraw(true);
  markingBusy_ = false;
  // Nothing was opened, so a shared viewer with earlier exams keeps its selection.
  if (!opened) return;
  if (ExamViewer* viewer = SharedViewer()) {
    viewer->SelectFirstExamNode();
    viewer->cmdExamList_Click();
  }
}

void frmSearchExamAdv::mOpenNewWindow_Click() { OpenExam(true); }

// ---- marks and the context menu ----

void frmSearchExamAdv::ClickRow(int row, Qt::KeyboardModifiers modifiers) {
  if (row < 1 || row >= fgridPacs->Rows()) return;
  clickModifiers_ = modifiers;
  // Column 0 is the status column, so a click that has no current column yet lands on column 1.
  const int col = std::max(fgridPacs->currentColumn(), 1);
  // Setting the current cell to where it already is sends no change signal, so the marks are moved
  // by hand; otherwise fgridPacs_RowColChange does it. Grid row 3 is currentRow() 2.
  if (fgridPacs->currentRow() == row - 1 && fgridPacs->currentColumn() == col) MarkRowOnMove(row);
  else fgridPacs->setCurrentCell(row - 1, col);
  // Cleared so that a later move made by code is not taken for a Shift or Ctrl click.
  clickModifiers_ = Qt::NoModifier;
}

bool frmSearchExamAdv::fgridPacs_MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, const QPoint& position,
                                           const QPoint& globalPosition) {
  const QModelIndex index = fgridPacs->indexAt(position);
  if (button == Qt::RightButton) {
    // Department and location workstations get no menu.
    if (isRole(Client().ViewerType, {"Department", "byLoc"})) return true;
    if (index.isValid()) {
      // A right click moves like a plain click, whatever keys are held or were held at the last
      // click.
      clickModifiers_ = Qt::NoModifier;
      // The same case as in ClickRow: a cell that is already current sends no signal.
      if (fgridPacs->currentRow() == index.row() && fgridPacs->currentColumn() == 0) MarkRowOnMove(index.row() + 1);
      else fgridPacs->setCurrentCell(index.row(), 0);
    }
    mContext->popup(globalPosition);
    return true;
  }
  // Kept for the move the grid makes after this handler: returning false lets it process the
  // press, and fgridPacs_RowColChange then reads these keys.
  clickModifiers_ = modifiers;
  // A click on the current cell moves nothing, so the marks follow it here (Ctrl toggles).
  if (button == Qt::LeftButton && index.isValid() && index == fgridPacs->currentIndex()) MarkRowOnMove(index.row() + 1);
  return false;
}

void frmSearchExamAdv::fgridPacs_RowColChange(int previousRow) {
  // Three states in which a move is not the user's: the grid is busy, a command walks the rows, or
  // the marks are already being updated.
  if (gridBusy_ || markingBusy_ || markingInProgress_) return;
  MarkRowOnMove(previousRow);
  // Extending a range with Shift does not load a photo for each row passed.
  if (!(clickModifiers_ & Qt::ShiftModifier)) LoadPatientPhoto();
}

void frmSearchExamAdv::MarkRowOnMove(int previousRow) {
  markingInProgress_ = true;
  marks.Move(fgridPacs->Row(), previousRow, clickModifiers_);
  // The marks live outside the grid's model, so no data change triggers a repaint.
  fgridPacs->viewport()->update();
  markingInProgress_ = false;
}

void frmSearchExamAdv::mClearSelection_Click() {
  marks.Clear();
  // The request check's name colours go back to the default too.
  markingBusy_ = true;
  for (int row = 1; row < fgridPacs->Rows(); ++row) {
    // CellBackColor reads the current cell, so the walk has to move there; markingBusy_ keeps
    // these moves from setting marks again.
    fgridPacs->setRow(row);
    fgridPacs->setCol(colLastName);
    // Colour 0 stands for the default, so only rows whose name cells carry a colour are repainted.
    if (fgridPacs->CellBackColor() != 0) PaintRowStatus(row, 0, true);
  }
  markingBusy_ = false;
  fgridPacs->viewport()->update();
}

void frmSearchExamAdv::SetRowResult(const QString& value) {
  const int row = fgridPacs->Row();
  if (row < 1 || row >= fgridPacs->Rows()) return;
  // The permission check gets the change in words, for example status "R" of study and its UID,
  // and comes before anything is written.
  if (!MayChangeResult(QStringLiteral("status \"%1\" of study %2").arg(value, fgridPacs->TextMatrix(row, colStudyUID).trimmed())))
    return;
  try {
    // What the list showed is what the user changes: a state another workstation set since (a
    // verification) is not undone from a list searched before it.
    SetResultStatusAsShown(fgridPacs->TextMatrix(row, colStudyUID).trimmed(), 1, value,
                           fgridPacs->TextMatrix(row, colStatus));
  } catch (const std::exception& e) {
    rowsMessage(ErrorDescription(e), this);
    return;
  }
  // Reached only after the write succeeded, so the grid does not show a status that was not
  // stored.
  ShowRowStatus(row, value);
}

// Pending is written as a single space, not as an empty text.
void frmSearchExamAdv::mStatP_Click() { SetRowResult(QStringLiteral(" ")); }
void frmSearchExamAdv::mStatRead_Click() { SetRowResult(QStringLiteral("R")); }
void frmSearchExamAdv::mStatReported_Click() { SetRowResult(QStringLiteral("O")); }

void frmSearchExamAdv::mToText_Click() {
  // Starts at row 0, so the column titles head the text. Each line holds the modality, then last
  // and first name joined by a comma, then the columns from colRadiologist on, separated by tabs.
  for (int row = 0; row < fgridPacs->Rows(); ++row) {
    QString line = QLatin1Char('\t') + fgridPacs->TextMatrix(row, colModality) + QLatin1Char('\t') +
                   fgridPacs->TextMatrix(row, colLastName) + QLatin1Char(',') + fgridPacs->TextMatrix(row, colFirstName);
    for (int col = colRadiologist; col < fgridPacs->Cols(); ++col) line += QLatin1Char('\t') + fgridPacs->TextMatrix(row, col);
    LogMessage(line, true);
  }
}

void frmSearchExamAdv::resizeEvent(QResizeEvent* event) {
  ClientForm::resizeEvent(event);
  // A maximized, minimized or full-screen window is left alone; only a normal one is held to a
  // smallest size.
  if (windowState() != Qt::WindowNoState) return;
  // Width below 334 pixels (333 * 15 = 4995) becomes 666, height below 200 becomes 233. Both
  // results lie above their limits, so the resize event that resize() causes changes nothing more.
  const int w = width() * 15 < 5000 ? 10000 / 15 : width(), h = height() * 15 < 3000 ? 3500 / 15 : height();
  if (w != width() || h != height()) resize(w, h);
}

// ---- caching and fetching ----

void frmSearchExamAdv::FetchMarkedRows(int mode) {
  // Set before the first move, so restoring the current cell at the end does not disturb the marks
  // this loop works from.
  markingBusy_ = true;
  BeginBusy();
  const int keepRow = fgridPacs->Row(), keepCol = fgridPacs->Col();
  for (int row : marks.MarkedRows()) {
    // The list may have become shorter than when the row was marked.
    if (row >= fgridPacs->Rows()) continue;
    // Mode 1 fetches into the study folder; any other value caches.
    if (mode == 1) GetRowStudy(row);
    else CacheRowStudy(row);
  }
  if (keepRow < fgridPacs->Rows()) fgridPacs->setRow(keepRow);
  fgridPacs->setCol(keepCol);
  markingBusy_ = false;
  EndBusy();
}

void frmSearchExamAdv::GetRowStudy(int row) { FetchRowStudy(row, false); }
void frmSearchExamAdv::CacheRowStudy(int row) { FetchRowStudy(row, true); }

// One row's study into its local study folder or into the cache folder; an error is logged and
// the caller goes on with the next row.
void frmSearchExamAdv::FetchRowStudy(int row, bool cache) {
  // Callers pass the current row unchecked, and that may be the header or no row.
  if (row < 1) return;
  try {
    // A new exam for each row, so no field of the previous study is carried over.
    clsExam exam;
    FillExamFromRow(exam, row);
    if (cache) Fetcher().CacheStudy(exam, chkOverWrite->isChecked());
    else Fetcher().GetStudy(exam, chkOverWrite->isChecked());
  } catch (const std::exception& e) {
    LogMessage((cache ? QStringLiteral("CacheStudy  ") : QStringLiteral("Get  ")) + ErrorDescription(e));
  }
}

void frmSearchExamAdv::cmdGetThisImage_Click() { FetchMarkedRows(1); }
void frmSearchExamAdv::cmdCache_Click() { FetchMarkedRows(2); }

void frmSearchExamAdv::cmdGetImages_Click() {
  BeginBusy();
  // The count is fixed at the start, so rows added meanwhile are not fetched; the second test in
  // the loop covers a list that shrinks while events run.
  const int count = fgridPacs->Rows() - 1;
  for (int row = 1; row <= count && row < fgridPacs->Rows(); ++row) {
    GetRowStudy(row);
    // Set again for each row, because the list may change length during processEvents.
    ProgressBar1->setMaximum(fgridPacs->Rows());
    ProgressBar1->setValue(row);
    QCoreApplication::processEvents();
  }
  EndBusy();
}

void frmSearchExamAdv::tmrSyncToday_Timer() {
  // No second pass inside a running load, fetch or row walk.
  if (Client().SearchMustWait() || gridBusy_ || markingBusy_) return;
  // The limit counts the header: 149 rows, that is 148 studies, are still fetched, and 150 rows
  // are not. The timer ticks once a minute and does nothing unless chkAutoSync is 1.
  if (fgridPacs->Rows() < 150 && Client().Settings.chkAutoSync == 1) cmdGetImages_Click();
}

void frmSearchExamAdv::mGetImage_Click() {
  // A study fetch outside the busy state: a Stop left over from the last load must not end it.
  Client().StopRequested = false;
  GetRowStudy(fgridPacs->Row());
}

void frmSearchExamAdv::cmdCheckCache_Click() {}
void frmSearchExamAdv::mCheckCache_Click() {}

QString frmSearchExamAdv::TrailingSlash(const QString& strFolder) {
  if (strFolder.isEmpty() || strFolder.endsWith(QLatin1Char('\\'))) return strFolder;
  return strFolder + QLatin1Char('\\');
}

bool frmSearchExamAdv::HasFiles(const QString& strFolder, const QString& strFileSpec) {
  // The folder text ends in a backslash as the original's did; on disk it is a directory path.
  QString folder = TrailingSlash(strFolder);
  folder.chop(1);
  folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
  // The empty test is needed because QDir takes an empty path for the current directory.
  if (folder.isEmpty() || !QDir(folder).exists()) return false;
  // Hidden and system files count too; the iterator leaves them out unless asked. One match is
  // enough, so the tree is walked no further than the first.
  QDirIterator files(folder, {strFileSpec}, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  return files.hasNext();
}

// ---- CD mode ----

QString frmSearchExamAdv::CDPatientName(int row, bool wholeList) const {
  const auto cell = [&](int col) { return fgridPacs->TextMatrix(row, col).trimmed(); };
  // Gives "Last, First^Middle" when the whole list is added and "Last First^Middle" for a single
  // study. The ^ stays even when there is no middle name.
  return cell(colLastName) + (wholeList ? QStringLiteral(", ") : QStringLiteral(" ")) + cell(colFirstName) +
         QLatin1Char('^') + cell(colMiddleName);
}

void frmSearchExamAdv::cmdAddAll_Click() {
  BurnManager* burn = SharedBurnManager();
  if (!burn) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  cmdCancelAdding->show();
  // Clears a cancel left from an earlier run, which would end this one after its first study.
  stopAdding_ = false;
  cmdAddAll->setEnabled(false);
  QCoreApplication::processEvents();
  int refused = 0;
  try {
    burn->setMultiPatient();
    const int count = fgridPacs->Rows() - 1;
    // Each study passes the admission rule; the supervisor is asked once for the run.
    bool asked = false, granted = false;
    for (int row = 1; row <= count && row < fgridPacs->Rows(); ++row) {
      const QString answer = CheckPatientAdmitted(row);
      if (answer != QLatin1String("OK")) {
        if (!asked) {
          asked = true;
          // Asked at the first study that fails the rule, and the result is reused for the later
          // ones. If the password is refused, 5 studies with 2 not admitted give 3 added and a
          // count of 2 in the closing message.
          granted = AskSupervisor(answer);
        }
        if (!granted) {
          ++refused;
          continue;
        }
      }
      burn->CreateStudy(fgridPacs->TextMatrix(row, colStudyUID).trimmed(), CDPatientName(row, true),
                        fgridPacs->TextMatrix(row, colPatientID).trimmed());
      // Lets a click on Cancel Adding arrive; stopAdding_ is read right after, so the study just
      // handed over stays added.
      QCoreApplication::processEvents();
      // A "no" to emptying the staging folder holds for the whole list.
      if (stopAdding_ || burn->StagingKept()) break;
    }
  } catch (const std::exception& e) {
    rowsMessage(ErrorDescription(e), this);
  }
  // Stands after the catch, so the buttons and the cursor are restored after an error as well.
  cmdCancelAdding->hide();
  cmdAddAll->setEnabled(true);
  QApplication::restoreOverrideCursor();
  if (refused > 0)
    rowsMessage(QStringLiteral("%1 studies were not added: the patient is not admitted.").arg(refused), this);
}

// Only sets the flag; the loop in cmdAddAll_Click does the stopping.
void frmSearchExamAdv::cmdCancelAdding_Click() { stopAdding_ = true; }

void frmSearchExamAdv::cmdBurnCDDone_Click() { close(); }

void frmSearchExamAdv::cmdBurnCD_Click() {
  const int row = fgridPacs->Row();
  BurnManager* burn = SharedBurnManager();
  if (!burn || row < 1) return;
  // The single-patient setting and the new CD come before the study, so the study goes onto that
  // CD; the burn window is shown last, with the study already handed over.
  burn->setOnePatient();
  burn->NewCD();
  burn->CreateStudy(fgridPacs->TextMatrix(row, colStudyUID).trimmed(), CDPatientName(row, false),
                    fgridPacs->TextMatrix(row, colPatientID).trimmed());
  burn->Show();
}

}  // namespace tavren::client
