/*
 * Builds the window's controls in the constructor from coordinates in twips, then fills and drives
 * them from the exam handed over by SetMyobjExam, which has to be set before the first show
 * because that show runs Form_Load. Form_Load copies the exam into the boxes, remembers the study
 * as stored, and searches through RequestSearch and SearchOnce, which take their criteria from the
 * search boxes and answer in RequestFound, FoundHospNum and SearchError. grdReq_Click carries a
 * listed row to the update boxes, and both update buttons go through SaveUpdate with the state
 * remembered at load. A search lets events through, so code that runs after one checks a QPointer
 * to the window before it touches a member.
 */
#include "frmHISLink.h"

#include "HisLinkModel.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/DbRoutines.h"
#include "client/core/Exam.h"
#include "client/core/FlexGrid.h"
#include "client/core/General.h"
#include "client/core/LogRoutines.h"
#include "client/result-entry/CustomDBLink.h"
#include "client/result-entry/EntryControls.h"
#include "client/result-entry/OwnHis.h"
#include "platform/ui/ControlNames.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QHideEvent>
#include <QJsonArray>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QStandardItemModel>
#include <QTableView>

#include <exception>

namespace tavren::client {

using ui::named;

namespace {

// Colours of lblRequestInfo: blue for a request found, red for one not found or belonging to
// another hospital number, black for the neutral hint of a list search.
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);
const QColor kBlack(0, 0, 0);

// The dialect in which the list search is written. Without a connection it falls back to SQLite,
// so a statement can still be built.
db::Dialect clientDialect() {
  const db::Connection* c = Client().DBConnection;
  return c ? c->dialect() : db::Dialect(db::Backend::SQLite);
}

// Spaces alone count as empty, so a request number box holding only blanks leads to a list search.
// The trimming serves this test alone: callers pass on the text as typed.
bool boxHoldsText(const QLineEdit* box) { return !box->text().trimmed().isEmpty(); }

// The hourglass for as long as a search runs, whichever way it ends.
class BusyPointer {
 public:
  // Qt keeps override cursors on a stack, so each set needs exactly one restore. That is why
  // copying is deleted: a copy's destructor would pop a cursor it never pushed.
  BusyPointer() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyPointer() { QApplication::restoreOverrideCursor(); }
  BusyPointer(const BusyPointer&) = delete;
  BusyPointer& operator=(const BusyPointer&) = delete;
};

// A grey box for showing values: the user cannot type in it, but code still fills it with setText.
QLineEdit* infoField(QWidget* parent, const char* name) {
  auto* box = named(new QLineEdit(parent), name);
  box->setReadOnly(true);
  box->setStyleSheet(QStringLiteral("QLineEdit { background: #C0C0C0; }"));
  return box;
}

// The label starts 45 twips below the given top, so that its 255 high text sits level with a 315
// high box placed at that same top.
QLabel* caption(QWidget* parent, const QString& text, int left, int top, int width = 1335) {
  auto* label = new QLabel(text, parent);
  PlaceTwips(label, left, top + 45, width, 255);
  return label;
}

}  // namespace

frmHISLink::frmHISLink(QWidget* parent) : ClientForm(QStringLiteral("frmHISLink"), parent) {
  setWindowFlags(Qt::Window);
  setWindowTitle(QStringLiteral("TAVREN HIS Link "));

  lblInfo = named(new QLabel(QStringLiteral("Update the Accession Number of the Study to the matching Request Number of "
                                            "the HIS/RIS."),
                             this),
                  "lblInfo");
  // A label paints the Window colour of its palette only with auto-fill on; without this line the
  // yellow would not show.
  lblInfo->setAutoFillBackground(true);
  QPalette yellow = lblInfo->palette();
  yellow.setColor(QPalette::Window, QColor(255, 255, 192));
  lblInfo->setPalette(yellow);
  PlaceTwips(lblInfo, 240, 120, 10695, 285);

  cmdCancel = named(new QPushButton(QStringLiteral("&Cancel"), this), "cmdCancel");
  PlaceTwips(cmdCancel, 11040, 120, 1335, 315);
  // Escape takes the same path as the Cancel button, so it also stops a running search.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, &frmHISLink::cmdCancel_Click);

  // "PACS Image Info": the exam, read-only.
  fraPACS = named(new QGroupBox(QStringLiteral("PACS Image Info"), this), "fraPACS");
  PlaceTwips(fraPACS, 120, 480, 12375, 2535);
  // Each entry holds the address of a member pointer, through which the loop stores the box it
  // creates. A caption starts at left and its box 1380 further right: for txtModality the caption
  // runs from 120 to 1455 and the box begins at 1500.
  const struct {
    QLineEdit** box;
    const char* name;
    const char* label;
    int left, top, width;
  } fields[] = {{&txtModality, "txtModality", "Modality:", 120, 300, 1500},
                {&txtHospNum, "txtHospNum", "HospNum:", 120, 660, 2500},
                {&txtPACSAccessionNum, "txtPACSAccessionNum", "Request Num:", 120, 1020, 2500},
                {&txtPACSPatName, "txtPACSPatName", "Patient Name:", 120, 1380, 3800},
                {&txtLastName, "txtLastName", "Last Name:", 120, 1740, 2500},
                {&txtExamName, "txtExamName", "Exam Name:", 120, 2100, 3800},
                {&txtStudyNum, "txtStudyNum", "Study ID:", 6120, 300, 2500},
                {&txtStudyDate, "txtStudyDate", "Study Date:", 6120, 660, 2500},
                {&txtStudyUID, "txtStudyUID", "Study UID:", 6120, 1020, 4800}};
  for (const auto& f : fields) {
    caption(fraPACS, QString::fromLatin1(f.label), f.left, f.top);
    *f.box = infoField(fraPACS, f.name);
    PlaceTwips(*f.box, f.left + 1380, f.top, f.width, 315);
  }
  lblIdFound = named(new QLabel(QStringLiteral("Check ID"), fraPACS), "lblIdFound");
  lblIdFound->setWordWrap(true);
  PlaceTwips(lblIdFound, 6120, 1440, 6000, 975);
  // The beside pointers are copied when this table is initialised, so it has to stay below the
  // loop that creates and places those boxes.
  const struct {
    QPushButton** button;
    const char* name;
    QLineEdit* beside;
    void (frmHISLink::*slot)();
  } uses[] = {{&cmdUseHospNum, "cmdUseHospNum", txtHospNum, &frmHISLink::cmdUseHospNum_Click},
              {&cmdUseReqNum, "cmdUseReqNum", txtPACSAccessionNum, &frmHISLink::cmdUseReqNum_Click},
              {&cmdUsePatName, "cmdUsePatName", txtPACSPatName, &frmHISLink::cmdUsePatName_Click},
              {&cmdUseStudyID, "cmdUseStudyID", txtStudyNum, &frmHISLink::cmdUseStudyID_Click},
              {&cmdUseStudyDate, "cmdUseStudyDate", txtStudyDate, &frmHISLink::cmdUseStudyDate_Click}};
  for (const auto& u : uses) {
    *u.button = named(new QPushButton(QStringLiteral("use"), fraPACS), u.name);
    // QRect::right() is the last pixel inside the box, so adding 4 leaves a gap of 3: a box at 100
    // with width 50 has right() 149, and its button starts at 153.
    const QRect at = u.beside->geometry();
    (*u.button)->setGeometry(at.right() + 4, at.top(), TwipsToPixels(555), at.height());
    (*u.button)->setAutoDefault(false);
    connect(*u.button, &QPushButton::clicked, this, u.slot);
  }

  // "HIS Request Search".
  fraSearch = named(new QGroupBox(QStringLiteral("HIS Request Search"), this), "fraSearch");
  PlaceTwips(fraSearch, 120, 3120, 12375, 2055);
  const struct {
    QLineEdit** box;
    const char* name;
    const char* label;
    int top;
  } criteria[] = {{&txtReqNum, "txtReqNum", "Req Num:", 300},
                  {&txtHISHospNum, "txtHISHospNum", "HospNum:", 660},
                  {&txtHisLastName, "txtHisLastName", "Last Name:", 1020},
                  {&txtHisFirstName, "txtHisFirstName", "First Name:", 1380},
                  {&txtReqDate, "txtReqDate", "Request Date:", 1740}};
  for (const auto& c : criteria) {
    caption(fraSearch, QString::fromLatin1(c.label), 120, c.top);
    *c.box = named(new QLineEdit(fraSearch), c.name);
    PlaceTwips(*c.box, 1380, c.top, 2700, 315);
  }
  cmdListRequests = named(new QPushButton(QStringLiteral("&List Requests"), fraSearch), "cmdListRequests");
  PlaceTwips(cmdListRequests, 4320, 300, 1695, 495);
  // List Requests is the default button. Enter in one of the five search boxes is also connected
  // to it further down, so it works there whatever the window's handling of default buttons.
  cmdListRequests->setDefault(true);
  cmdCancelLoading = named(new QPushButton(QStringLiteral("C&ancel Loading"), fraSearch), "cmdCancelLoading");
  PlaceTwips(cmdCancelLoading, 4320, 900, 1695, 495);
  cmdCancelLoading->setAutoDefault(false);
  cmdCancelLoading->hide();
  lblRequestInfo = named(new QLabel(QStringLiteral("Request Info..."), fraSearch), "lblRequestInfo");
  QFont bold = lblRequestInfo->font();
  bold.setBold(true);
  lblRequestInfo->setFont(bold);
  lblRequestInfo->setWordWrap(true);
  PlaceTwips(lblRequestInfo, 6240, 300, 5955, 1575);

  grdReq = named(new FlexGrid(this), "grdReq");
  grdReq->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grdReq->setSelectionBehavior(QAbstractItemView::SelectRows);
  PlaceTwips(grdReq, 120, 5400, 8325, 2775);

  // "Update PACS".
  fraUpdate = named(new QGroupBox(QStringLiteral("Update PACS"), this), "fraUpdate");
  PlaceTwips(fraUpdate, 8520, 5280, 3975, 3855);
  auto* save = new QLabel(QStringLiteral("Save to PACS"), fraUpdate);
  save->setFont(bold);
  PlaceTwips(save, 120, 300, 3000, 255);
  caption(fraUpdate, QStringLiteral("Selected Exam:"), 120, 600, 3000);
  txtHISExam = infoField(fraUpdate, "txtHISExam");
  PlaceTwips(txtHISExam, 120, 900, 3735, 315);
  caption(fraUpdate, QStringLiteral("New Accession Num:"), 120, 1260, 3000);
  txtNewAccessionNum = named(new QLineEdit(fraUpdate), "txtNewAccessionNum");
  // Locked until Form_Load has got past its modality check and the first pass of events, where it
  // turns white and editable.
  txtNewAccessionNum->setReadOnly(true);
  PlaceTwips(txtNewAccessionNum, 120, 1560, 2000, 315);
  cmdUpdateStudy = named(new QPushButton(QStringLiteral("&Update Study"), fraUpdate), "cmdUpdateStudy");
  PlaceTwips(cmdUpdateStudy, 120, 1980, 2000, 495);
  caption(fraUpdate, QStringLiteral("Modality:"), 120, 2700, 1000);
  txtUpdateModality = named(new QLineEdit(fraUpdate), "txtUpdateModality");
  PlaceTwips(txtUpdateModality, 1200, 2700, 920, 315);
  cmdUpdateModality = named(new QPushButton(QStringLiteral("Update &Modality"), fraUpdate), "cmdUpdateModality");
  PlaceTwips(cmdUpdateModality, 120, 3120, 2000, 495);
  // In a Qt dialog an auto-default button takes over Enter while it has the focus; with this off,
  // these three leave Enter to List Requests.
  for (QPushButton* b : {cmdUpdateStudy, cmdUpdateModality, cmdCancel}) b->setAutoDefault(false);

  // The test area, right of the design's width.
  Text2 = named(new QPlainTextEdit(this), "Text2");
  Text2->setReadOnly(true);
  Text2->setPlainText(hislink::ModalityTerms().join(QLatin1Char('\n')));
  PlaceTwips(Text2, 12600, 480, 3600, 2535);
  txtTestModality = named(new QLineEdit(QStringLiteral("CR"), this), "txtTestModality");
  PlaceTwips(txtTestModality, 12600, 3120, 1000, 315);
  cmdTest = named(new QPushButton(QStringLiteral("Test"), this), "cmdTest");
  cmdTest->setAutoDefault(false);
  PlaceTwips(cmdTest, 13700, 3120, 1000, 315);
  fgridExam = named(new QTableView(this), "fgridExam");
  fgridExam->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The window owns this model, as the view does not take ownership of what setModel gives it.
  // cmdTest_Click replaces it and deletes the old one.
  testModel_ = new QStandardItemModel(this);
  fgridExam->setModel(testModel_);
  PlaceTwips(fgridExam, 12600, 3540, 3600, 4635);
  // On a wide window "Update PACS" moves right, over the test area: it stays on top, so its
  // buttons are never hidden by the test grid.
  fraUpdate->setAutoFillBackground(true);
  fraUpdate->raise();

  // Values kept by the design that nothing reads.
  txtHISFileNum = named(new QLineEdit(this), "txtHISFileNum");
  txtHISFileNum->hide();
  txtSearchFileNum = named(new QLineEdit(this), "txtSearchFileNum");
  txtSearchFileNum->hide();

  SetGridTitles();

  connect(cmdCancel, &QPushButton::clicked, this, &frmHISLink::cmdCancel_Click);
  connect(cmdListRequests, &QPushButton::clicked, this, &frmHISLink::cmdListRequests_Click);
  connect(txtReqNum, &QLineEdit::returnPressed, this, &frmHISLink::cmdListRequests_Click);
  for (QLineEdit* box : {txtHISHospNum, txtHisLastName, txtHisFirstName, txtReqDate})
    connect(box, &QLineEdit::returnPressed, this, &frmHISLink::cmdListRequests_Click);
  connect(cmdCancelLoading, &QPushButton::clicked, this, &frmHISLink::cmdCancelLoading_Click);
  connect(grdReq, &QTableWidget::cellClicked, this, [this] { grdReq_Click(); });
  // A click on a column title arrives through the header and not as a cell click, so it is
  // connected separately. grdReq_Click itself decides whether a request row is current.
  connect(grdReq->horizontalHeader(), &QHeaderView::sectionClicked, this, [this] { grdReq_Click(); });
  connect(cmdUpdateStudy, &QPushButton::clicked, this, &frmHISLink::cmdUpdateStudy_Click);
  connect(cmdUpdateModality, &QPushButton::clicked, this, &frmHISLink::cmdUpdateModality_Click);
  connect(cmdTest, &QPushButton::clicked, this, &frmHISLink::cmdTest_Click);

  setWindowState(Qt::WindowMaximized);
}

frmHISLink::~frmHISLink() { CancelLoading = true; }

// Never returns null, so Form_Load can dereference it at once. The pointer is shared with the
// caller, which is how a saved accession number or modality reaches the caller's exam.
ExamPtr frmHISLink::MyobjExam() {
  if (!exam_) exam_ = std::make_shared<clsExam>();
  return exam_;
}

void frmHISLink::message(const QString& text, const QString& title) {
  ui::prompts().message(text.toStdString(), title.toStdString(), ui::MsgIcon::None, this);
}

// The colour is kept in the palette's WindowText role because scriptState reads it back from
// there; setting it by style sheet would leave that answer unchanged.
void frmHISLink::SetRequestInfo(const QString& text, const QColor& colour) {
  lblRequestInfo->setText(text);
  QPalette p = lblRequestInfo->palette();
  p.setColor(QPalette::WindowText, colour);
  lblRequestInfo->setPalette(p);
}

// Also empties the list: setRows(1) leaves just the title row, so SearchOnce calls this before
// each search. The column order is relied on by the cells SearchOnce joins and by the column
// numbers in grdReq_Click.
void frmHISLink::SetGridTitles() {
  static const char* const titles[] = {"Request Num", "Exam Name", "Ref/File Num", "PatientName", "Req Date", "HospNum",
                                       "IDNum"};
  static const int widths[] = {1000, 2200, 1500, 3000, 2500, 1000, 1000};
  grdReq->setRows(1);
  grdReq->setCols(7);
  for (int c = 0; c < 7; ++c) {
    grdReq->setTextMatrix(0, c, QString::fromLatin1(titles[c]));
    grdReq->setColWidth(c, widths[c]);
  }
}

// Loads once, on the first show made by the program; restoring a minimised window is a spontaneous
// event and is passed over. loaded_ is set before the call because Form_Load lets events through,
// and a show arriving then must not start a second load.
void frmHISLink::showEvent(QShowEvent* event) {
  ClientForm::showEvent(event);
  if (event->spontaneous() || loaded_) return;
  loaded_ = true;
  Form_Load();
}

// A spontaneous hide, such as minimising, leaves a running search alone. A hide by the program
// stops it and stores the window's size; a failure there is logged, since an exception must not
// leave a Qt event handler.
void frmHISLink::hideEvent(QHideEvent* event) {
  ClientForm::hideEvent(event);
  if (event->spontaneous()) return;
  CancelLoading = true;
  try {
    SaveFormSize(this);
  } catch (const std::exception& e) {
    LogMessage(ErrorDescription(e));
  }
}

void frmHISLink::resizeEvent(QResizeEvent* event) {
  ClientForm::resizeEvent(event);
  Form_Resize();
}

// Keeps "Update PACS" 200 twips from the right edge and gives the list the room up to 150 twips
// before it. With a width of 16000, the list at 120 and a frame 3975 wide, the frame goes to 11825
// and the list gets 11555, ending at 11675. The frame keeps its vertical position.
void frmHISLink::Form_Resize() {
  const int width = PixelsToTwips(this->width());
  const int height = PixelsToTwips(this->height());
  const int updateWidth = PixelsToTwips(fraUpdate->width());
  const int listLeft = PixelsToTwips(grdReq->x());
  const int listTop = PixelsToTwips(grdReq->y());
  const int listWidth = width - listLeft - 200 - updateWidth - 150;
  const int listHeight = height - listTop - 500;
  // Too small a window leaves the controls where they are.
  if (listWidth > 0 && listHeight > 0)
    grdReq->resize(TwipsToPixels(listWidth), TwipsToPixels(listHeight));
  const int updateLeft = width - updateWidth - 200;
  if (updateLeft > 0) fraUpdate->move(TwipsToPixels(updateLeft), fraUpdate->y());
}

void frmHISLink::Form_Load() {
  try {
    const clsExam& exam = *MyobjExam();
    txtModality->setText(exam.Modality);
    txtUpdateModality->setText(exam.Modality);
    // Stopping here leaves txtStudyUID empty, so SaveUpdate refuses both updates, and leaves the
    // new accession number box locked.
    if (!hislink::ModalityAccepted(exam.Modality)) {
      message(hislink::IncompatibleModalityMessage(exam.Modality));
      return;
    }
    RestoreFormSize(this);
    SetGridTitles();
    txtHospNum->setText(exam.PatientID);
    txtPACSAccessionNum->setText(exam.AccessionNum);
    txtPACSPatName->setText(exam.Name_Last + QStringLiteral(", ") + exam.Name_First + QLatin1Char(' ') + exam.Name_Middle);
    txtStudyNum->setText(exam.StudyID);
    txtStudyDate->setText(hislink::StudyDateText(exam.StudyDate));
    txtStudyUID->setText(exam.StudyUID);
    // Cleared first, so that a failed read cannot leave an earlier state in place. A connection
    // that does not open is thrown into the same catch as a failed query: the window still opens,
    // but UnreadAtLoad then refuses its updates.
    studyAtLoad_.reset();
    unreadAtLoad_.clear();
    try {
      db::Connection* c = Client().DBConnection;
      if (QString why; c && !c->ensureOpen(&why)) throw ClientError(why);
      if (c) studyAtLoad_ = hislink::ReadStudyLinkState(*c, exam.StudyUID);
    } catch (const std::exception& e) {
      unreadAtLoad_ = ErrorDescription(e);
      LogMessage(QStringLiteral("frmHISLink Form_Load ") + unreadAtLoad_);
    }
    txtLastName->setText(hislink::WithoutTrailingComma(exam.Name_Last));
    txtExamName->setText(exam.ExamName);

    // The last-name check speaks to named controls; its verdict is copied onto ours.
    resultentry::ControlsState check;
    check.SetText(QStringLiteral("txtHospNum"), txtHospNum->text());
    check.SetText(QStringLiteral("txtLastName"), txtLastName->text());
    check.SetText(QStringLiteral("lblIdFound"), lblIdFound->text());
    try {
      resultentry::CustomDB().CheckHISLastName(check, QStringLiteral("txtHospNum"), QStringLiteral("txtLastName"),
                                               QStringLiteral("lblIdFound"));
    } catch (const std::exception& e) {
      LogMessage(ErrorDescription(e));
    }
    const resultentry::ControlState label = check.controls.value(QStringLiteral("lblIdFound"));
    lblIdFound->setText(label.text);
    if (label.fore.isValid()) {
      QPalette p = lblIdFound->palette();
      p.setColor(QPalette::WindowText, label.fore);
      lblIdFound->setPalette(p);
    }
    const resultentry::ControlState last = check.controls.value(QStringLiteral("txtLastName"));
    if (last.back.isValid())
      txtLastName->setStyleSheet(QStringLiteral("QLineEdit { background: %1; }").arg(last.back.name()));
    if (!last.tip.isEmpty()) txtLastName->setToolTip(last.tip);

    // Gives the filled window a chance to paint before the search starts. The user may also close
    // it in this moment, hence the test before the next member is touched.
    QPointer<frmHISLink> self(this);
    QCoreApplication::processEvents();
    if (!self) return;
    txtNewAccessionNum->setReadOnly(false);
    txtNewAccessionNum->setStyleSheet(QStringLiteral("QLineEdit { background: white; }"));

    txtReqNum->setText(txtPACSAccessionNum->text());
    if (!txtReqNum->text().isEmpty()) {
      RequestSearch();
      if (!self) return;
      // A request found by its number ends the load without listing anything. If it belongs to
      // another hospital number the user is only warned: request 2001 of H2, opened for H1, gives
      // the red "HospNum does not match."
      if (RequestFound) {
        if (FoundHospNum != txtHospNum->text())
          SetRequestInfo(lblRequestInfo->text() + QStringLiteral(". HospNum does not match."), kRed);
        return;
      }
      SetRequestInfo(lblRequestInfo->text() +
                         QStringLiteral(". Search by other details then select the correct request below."),
                     kRed);
      // Must be emptied before DefaultSearch, because SearchOnce prefers a request number to the
      // other criteria and would look up the same missing number again.
      txtReqNum->clear();
    } else {
      SetRequestInfo(
          QStringLiteral("No Request Number. Search by other details then select the the correct request below."), kRed);
    }
    DefaultSearch();
  } catch (const std::exception& e) {
    message(ErrorDescription(e));
  }
}

// Searches by hospital number, or by name only when the exam has none. The date box gets the
// study's time of day too, which limits the search to the 24 hours from then: a study of 3/4/2026
// 9:05:07 AM lists requests of 10:00 that day and 8:00 the next, but not one of 8:00 on its own
// day.
void frmHISLink::DefaultSearch() {
  txtReqDate->setText(txtStudyDate->text());
  txtHISHospNum->setText(txtHospNum->text());
  if (txtHospNum->text().isEmpty()) {
    txtHisLastName->setText(MyobjExam()->Name_Last);
    NamePreparation();
  }
  RequestSearch();
}

// Cleans the last name already in the search box and takes the first name from the exam: "O'NEIL,"
// becomes "O'NEIL" and "MARY ANN" becomes "MARY". With an empty last name the first name box is
// left as it is.
void frmHISLink::NamePreparation() {
  if (txtHisLastName->text().isEmpty()) return;
  txtHisLastName->setText(hislink::WithoutTrailingComma(txtHisLastName->text()));
  txtHisFirstName->setText(hislink::FirstWord(MyobjExam()->Name_First));
}

// The label is reset first because a list search does not write to it, and an earlier "Request NOT
// found" would stay beside the new rows. A search by number replaces this text with its own
// result.
void frmHISLink::cmdListRequests_Click() {
  SetRequestInfo(QStringLiteral("Search below."), kBlack);
  RequestSearch();
}

// Keeps searches one after the other. The flag holds a single request, so several clicks during a
// search give one further run, which reads the boxes as they stand when it starts. When SearchOnce
// reports the window gone, the loop ends without reading searchAgain_, as that member no longer
// exists.
void frmHISLink::RequestSearch() {
  if (searching_) {
    // Asked again while rows still come in: the running search stops at its next row and
    // this one follows it.
    CancelLoading = true;
    searchAgain_ = true;
    return;
  }
  searching_ = true;
  QPointer<frmHISLink> self(this);
  bool alive = true;
  do {
    searchAgain_ = false;
    alive = SearchOnce();
  } while (alive && searchAgain_);
  if (self) searching_ = false;
}

// Does one lookup by number or one listing. Failures go to SearchError and the user, and still
// count as true, because the result only tells whether the window exists. RequestFound is written
// by the lookup by number alone, so it says nothing about a listing.
bool frmHISLink::SearchOnce() {
  if (txtModality->text().isEmpty()) return true;
  QPointer<frmHISLink> self(this);
  BusyPointer busy;
  cmdCancelLoading->show();
  // Has to be reset here: the request that led to this run may have set it to stop the one before,
  // and the new loop would then end before its first row.
  CancelLoading = false;
  FoundHospNum.clear();
  SearchError.clear();
  SetGridTitles();
  const auto idle = [this] { cmdCancelLoading->hide(); };
  try {
    // Stays empty for a blank date box, which means no limit by date. The date is read before the
    // choice of search, so a text such as 13/45/2026 stops a lookup by number as well.
    std::optional<QDateTime> from;
    if (boxHoldsText(txtReqDate)) {
      from = hislink::RequestDate(txtReqDate->text());
      if (!from) {
        SearchError = QStringLiteral("Request date ") + txtReqDate->text() + QStringLiteral(" is not a date.");
        message(SearchError);
        if (self) idle();
        // Converts to false if the window went away while the message was shown, which is also why
        // idle is called only after a test.
        return self;
      }
    }
    auto link = resultentry::CustomDB().create();
    const db::Statement select = link->LoadRequestSQL(txtModality->text());
    if (select.sql.isEmpty()) {
      // No revenue serves the modality (the link logged why): nothing was searched.
      SearchError = txtModality->text() + QStringLiteral(" not supported.");
      idle();
      return true;
    }
    // A request number is looked up alone: hospital number, names and date are ignored, and the
    // list stays empty. The hospital number found is kept for Form_Load to compare with the
    // exam's.
    if (boxHoldsText(txtReqNum)) {
      db::Cursor r = resultentry::ownhis::Run(hislink::RequestByNumber(select, txtReqNum->text()));
      RequestFound = r.next();
      if (RequestFound) {
        SetRequestInfo(QStringLiteral("Request Found"), kBlue);
        FoundHospNum = r.text(QStringLiteral("HN"));
      } else {
        SetRequestInfo(QStringLiteral("Request NOT found for ") + txtReqNum->text(), kRed);
      }
      idle();
      return true;
    }
    hislink::RequestCriteria criteria{txtHISHospNum->text(), txtHisLastName->text(), txtHisFirstName->text(), from};
    // The warning comes once for each name given beside a hospital number, so H3 with "DOE" and
    // "ja" shows it twice. The names still narrow the search: H1 with last name "ROE" lists
    // nothing.
    for (int i = hislink::NameWarnings(criteria); i > 0; --i) {
      message(QStringLiteral("HospNum already specified and searching by HospNum."), QStringLiteral("Warning"));
      if (!self) return false;
    }
    db::Cursor r = resultentry::ownhis::Run(hislink::RequestSearch(select, criteria, clientDialect()));
    // The cancel flag is tested before next(), so no further row is fetched after a cancel; rows
    // already listed stay.
    while (!CancelLoading && r.next()) {
      QStringList cells;
      for (const char* column : {"RequestNum", "ExamName", "XRRRefNum", "PatientName"})
        cells << r.text(QString::fromLatin1(column));
      // The cells must follow the order of the titles in SetGridTitles, since AddItem receives
      // them as one tab-separated line.
      cells << resultentry::ownhis::DateText(r, QStringLiteral("TranD")) << r.text(QStringLiteral("HN"))
            << r.text(QStringLiteral("IDN"));
      grdReq->AddItem(cells.join(QLatin1Char('\t')));
      // Here a click on Cancel Loading, Cancel or List Requests gets through. Another search asked
      // for at this point only sets flags in RequestSearch, so this cursor and list are not
      // disturbed. The window may be destroyed as well, so the next line must come before any use
      // of a member.
      QCoreApplication::processEvents();
      if (!self) return false;
    }
  } catch (const std::exception& e) {
    if (!self) return false;
    SearchError = ErrorDescription(e);
    message(SearchError);
  }
  if (!self) return false;
  idle();
  return true;
}

// FlexGrid counts the title row as row 0, so the first request, Qt's cell row 0, is Row() 1. With
// the title row current or an empty list, the boxes keep what they hold.
void frmHISLink::grdReq_Click() {
  const int row = grdReq->Row();
  if (row < 1 || row >= grdReq->Rows()) return;
  txtNewAccessionNum->setText(grdReq->TextMatrix(row, 0));
  txtHISExam->setText(grdReq->TextMatrix(row, 1));
  txtHISFileNum->setText(grdReq->TextMatrix(row, 2));
}

bool frmHISLink::UnreadAtLoad() {
  if (unreadAtLoad_.isEmpty()) return false;
  // Without the stored state this window opened on, an update could write over another
  // workstation's change unseen.
  message(QStringLiteral("Not saved: the study could not be read when this window opened (%1). Close this window "
                         "and open it again.")
              .arg(unreadAtLoad_));
  return true;
}

// The callback returns an empty text when it saved and otherwise the reason, which is shown as it
// is. Its note is a remark on an update that did succeed and comes before "Saved." Reasons
// beginning with "Not saved:" are also logged as refusals, so the wording of that prefix matters
// here.
bool frmHISLink::SaveUpdate(const std::function<QString(db::Connection&, QString*)>& update) {
  if (txtStudyUID->text().isEmpty()) {
    message(QStringLiteral("No StudyUID"));
    return false;
  }
  if (UnreadAtLoad()) return false;
  db::Connection* c = Client().DBConnection;
  if (!c || !c->ensureOpen()) {
    message(QStringLiteral("The database connection is not open."));
    return false;
  }
  QString note;
  if (const QString why = update(*c, &note); !why.isEmpty()) {
    if (why.startsWith(QLatin1String("Not saved:")))
      LogMessage(QStringLiteral("Refused: update of study %1: %2").arg(txtStudyUID->text(), why));
    message(why);
    return false;
  }
  if (!note.isEmpty()) message(note);
  message(QStringLiteral("Saved."));
  return true;
}

void frmHISLink::cmdUpdateStudy_Click() {
  try {
    const QString number = txtNewAccessionNum->text();
    if (number.isEmpty()) return message(QStringLiteral("Select a request"));
    // Passes on the accession number stored when the window opened, not the one in the box, so
    // that the update can tell whether it has changed since. It is empty when no stored study was
    // read.
    const std::optional<QString> loaded =
        studyAtLoad_ && studyAtLoad_->found ? std::optional<QString>(studyAtLoad_->accession) : std::nullopt;
    if (!SaveUpdate([&](db::Connection& c, QString* note) {
          return hislink::UpdateStudyAccession(c, txtStudyUID->text(), number, loaded, note);
        }))
      return;
    // Changed only after the save, so a refused update leaves the caller's exam in agreement with
    // the database, and the window stays open for another try.
    MyobjExam()->AccessionNum = number;
    UnloadForm(this);
  } catch (const std::exception& e) {
    message(ErrorDescription(e));
  }
}

void frmHISLink::cmdUpdateModality_Click() {
  try {
    // An empty box is written as an empty text into every series, not as a missing value.
    const QString typed = txtUpdateModality->text();
    const QString modality = typed.isNull() ? QStringLiteral("") : typed;
    // As for the accession number, this is the stored value from opening time; the text in the
    // modality box has no part in the comparison.
    const std::optional<QString> loaded =
        studyAtLoad_ && studyAtLoad_->found ? std::optional<QString>(studyAtLoad_->modalities) : std::nullopt;
    if (!SaveUpdate([&](db::Connection& c, QString* note) {
          return hislink::UpdateStudyModality(c, txtStudyUID->text(), modality, loaded, note);
        }))
      return;
    MyobjExam()->Modality = modality;
    UnloadForm(this);
  } catch (const std::exception& e) {
    message(ErrorDescription(e));
  }
}

// Runs the request query of the typed modality without criteria and shows its columns as they
// come. The statement is declared outside the try block so that the catch can log its text.
void frmHISLink::cmdTest_Click() {
  db::Statement select;
  try {
    auto link = resultentry::CustomDB().create();
    select = link->LoadRequestSQL(txtTestModality->text());
    if (select.sql.isEmpty()) return;
    db::Cursor r = resultentry::ownhis::Run(select);
    auto* model = new QStandardItemModel(this);
    for (int c = 0; c < r.columnCount(); ++c) model->setHorizontalHeaderItem(c, new QStandardItem(r.columnName(c)));
    while (r.next()) {
      QList<QStandardItem*> row;
      for (int c = 0; c < r.columnCount(); ++c) {
        auto* cell = new QStandardItem(r.value(c).toString());
        cell->setEditable(false);
        row << cell;
      }
      model->appendRow(row);
    }
    // The model is swapped in only once it is completely filled, so a failing query leaves the
    // former rows on view. The old model is deleted after the view has let go of it.
    fgridExam->setModel(model);
    delete testModel_;
    testModel_ = model;
  } catch (const std::exception& e) {
    LogMessage(ErrorDescription(e) + QLatin1Char(' ') + select.sql);
  }
}

// The click may arrive from inside a running search, so the flag is set first to make its loop
// stop at the next row.
void frmHISLink::cmdCancel_Click() {
  CancelLoading = true;
  UnloadForm(this);
}

void frmHISLink::cmdUseHospNum_Click() { txtHISHospNum->setText(txtHospNum->text()); }

void frmHISLink::cmdUseReqNum_Click() { txtReqNum->setText(txtPACSAccessionNum->text()); }

// Only the last name comes from the box: "DOE, JOHN A" gives "DOE". NamePreparation then takes the
// first name from the exam.
void frmHISLink::cmdUsePatName_Click() {
  QString name = txtPACSPatName->text();
  txtHisLastName->setText(NextToken(name, QStringLiteral(",")));
  NamePreparation();
}

// Enters the day without the time, which widens the search to the whole calendar day: 03/04/2026
// also lists a request of 8:00 that DefaultSearch leaves out for a study made at 9:05.
void frmHISLink::cmdUseStudyDate_Click() { txtReqDate->setText(hislink::StudyDayText(txtStudyDate->text())); }

void frmHISLink::cmdUseStudyID_Click() { txtSearchFileNum->setText(txtStudyNum->text()); }

// Starts at row 1 to leave out the titles. The colour is given as text such as #0000ff, which lets
// a script tell a matching request from a red warning.
QJsonObject frmHISLink::scriptState() const {
  QJsonObject out;
  QJsonArray rows;
  for (int r = 1; r < grdReq->Rows(); ++r) {
    QJsonArray cells;
    for (int c = 0; c < grdReq->Cols(); ++c) cells.append(grdReq->TextMatrix(r, c));
    rows.append(cells);
  }
  out.insert(QStringLiteral("requests"), rows);
  out.insert(QStringLiteral("requestInfoColour"), lblRequestInfo->palette().color(QPalette::WindowText).name());
  return out;
}

// Has to run before NewForm is asked for "frmHISLink", since the factory finds the window by this
// name.
void RegisterHisLinkForms() {
  RegisterFormType(QStringLiteral("frmHISLink"), [] { return new frmHISLink; });
}

}  // namespace tavren::client
