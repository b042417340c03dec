// What the search window does with listed rows, offscreen, with recording stand-ins for the exam
// viewer, the burn manager and the study fetch: opening (quality and admission rules, the
// supervisor password, new windows, past exams, Open Multiple), marks, status items, ToText,
// caching and fetching, CD mode, and the password check's secrets.
#include "SearchFixture.h"

#include "client/core/Exam.h"
#include "client/core/FlexGrid.h"
#include "client/core/InstitutionSecret.h"
#include "client/core/ResultStatus.h"
#include "client/core/frmPasswordCheck.h"
#include "platform/files/Folders.h"
#include "platform/shell/UserStore.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QTest>

// Readable failures for the recorded calls.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

using namespace tavren;
using namespace tavren::client;
using namespace tavren::client::search;

class ListedRows : public test::SearchFixture {
 protected:
  void SetUp() override {
    SearchFixture::SetUp();
    if (!ready()) return;
    shell::setHashIterations(1000);
    ui::installDialogAnswerer(true);
    peers_ = std::make_unique<RecordingPeers>();
    peers_->Install();
    addStandardStudies();
  }
  void TearDown() override {
    peers_.reset();
    ui::removeDialogAnswerer();
    SearchFixture::TearDown();
  }

  // A window listing every study, newest first: S5, S3 (CT and SR: two rows), S2, S1, S4, S6.
  frmSearchExamAdv* listAll(bool burn = false) {
    auto* w = qobject_cast<frmSearchExamAdv*>(NewForm("frmSearchExamAdv"));
    w->BurnCDMode = burn;
    w->resize(1300, 870);
    w->show();
    w->chkForm->setChecked(false);
    w->chkForm_Click();
    w->btnFilter_Click();
    return w;
  }
  static int rowOf(frmSearchExamAdv* w, const QString& uid) {
    for (int r = 1; r < w->fgridPacs->Rows(); ++r)
      if (w->fgridPacs->TextMatrix(r, colStudyUID) == uid) return r;
    ADD_FAILURE() << "not listed: " << uid.toStdString();
    return 1;
  }
  void open(frmSearchExamAdv* w, const QString& uid) {
    w->ClickRow(rowOf(w, uid), Qt::NoModifier);
    w->fgridPacs_DblClick();
  }
  static std::vector<int> marked(frmSearchExamAdv* w) { return w->marks.MarkedRows(); }
  static void fillGrid(frmSearchExamAdv* w, int rows) {
    w->fgridPacs->setRows(1);
    w->marks.Clear();
    for (int r = 1; r <= rows; ++r) {
      QStringList cells;
      for (int c = 0; c < kColumns; ++c) cells << (c == colStudyUID ? QString("R%1").arg(r) : QString());
      w->fgridPacs->AddItem(cells.join('\t'));
    }
  }
  static QPoint cellCentre(frmSearchExamAdv* w, int row, int col) {
    return w->fgridPacs->visualRect(w->fgridPacs->model()->index(row - 1, col)).center();
  }
  void setCode(const char* uid, const QVariant& code) {
    exec(db::Statement("UPDATE " + table("StudyTable") + " SET ResultStatus = ? WHERE StudyUID = ?", {code, QString(uid)}));
  }
  int count(const QString& call) const { return static_cast<int>(peers_->calls.count(call)); }
  QString lastPrompt() const { return prompted().isEmpty() ? QString() : prompted().last(); }

  std::unique_ptr<RecordingPeers> peers_;
};

TEST_P(ListedRows, OpeningARow) {
  if (!ready()) return;
  Client().FocusSearchOnStart = true;
  frmSearchExamAdv* w = listAll();
  ASSERT_EQ(w->fgridPacs->Rows(), 8);
  open(w, "S5");
  EXPECT_EQ(peers_->calls, QStringList{"LoadData S5"});
  EXPECT_FALSE(Client().FocusSearchOnStart);
  EXPECT_TRUE(peers_->shared()->isVisible());
  EXPECT_TRUE(w->fgridPacs->isEnabled());
  EXPECT_EQ(peers_->shared()->DICOMObjExam().Name_Last, "SMITH");

  // Enter and Space on the grid open the current row too.
  w->ClickRow(rowOf(w, "S3"), Qt::NoModifier);
  for (Qt::Key k : {Qt::Key_Return, Qt::Key_Space}) {
    QKeyEvent key(QEvent::KeyPress, k, Qt::NoModifier);
    QCoreApplication::sendEvent(w->fgridPacs, &key);
  }
  EXPECT_EQ(count("LoadData S3"), 2);

  // "Open in a new Window" twice: two more viewers, the shared one left alone.
  w->mOpenNewWindow->trigger();
  w->mOpenNewWindow->trigger();
  ASSERT_EQ(peers_->viewers().size(), 3u);
  EXPECT_EQ(static_cast<int>(peers_->shared()->calls.size()), 3);
  EXPECT_EQ(peers_->viewers()[1]->calls, QStringList{"LoadData S3"});
  EXPECT_EQ(peers_->viewers()[2]->calls, QStringList{"LoadData S3"});

  // Empty modality and institution; "Save to cache when opening"; Debug Mode's log line.
  const int r = rowOf(w, "S1");
  w->fgridPacs->setTextMatrix(r, colModality, "  ");
  w->fgridPacs->setTextMatrix(r, colInstitution, "");
  Client().Settings.chkAutoGet = 1;
  Client().Options.setValue("chkDebugMode", 1);
  open(w, "S1");
  const clsExam& e = peers_->shared()->DICOMObjExam();
  EXPECT_EQ(e.StudyUID, "S1");
  EXPECT_EQ(e.Modality, "DefModality");
  EXPECT_EQ(e.Institution, "DefInstitution");
  EXPECT_TRUE(peers_->shared()->cacheLocally);
  EXPECT_TRUE(logLines().contains("Setting object...S1"));

  // No data row current (an empty list): nothing opens.
  peers_->calls.clear();
  w->txtHospNum->setText("NOBODY");
  w->btnFilter_Click();
  ASSERT_EQ(w->fgridPacs->Rows(), 1);
  w->fgridPacs_DblClick();
  w->OpenExam(true);
  EXPECT_TRUE(peers_->calls.isEmpty());
}

TEST_P(ListedRows, QualityRule) {
  if (!ready()) return;
  frmSearchExamAdv* w = listAll();
  const struct {
    bool openedByOpenImage, qaOnly;
    QVariant code;
    const char* refusal;  // empty: the study opens
  } cases[] = {
      {true, true, " Q   ", ""},
      {true, true, " QV  ", "Image VOID."},
      {true, true, "V    ", "Image not yet Quality Approved."},
      {true, true, QVariant(), "Image not yet Quality Approved."},
      {false, true, "V    ", ""},
      {true, false, QVariant(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code.toString().toStdString() + " image " + std::to_string(c.openedByOpenImage) + " qa " +
                 std::to_string(c.qaOnly));
    setCode("S1", c.code);
    Client().QAOnlyMode = c.openedByOpenImage;
    Client().Options.setValue("chkQAOnly", c.qaOnly ? 1 : 0);
    peers_->calls.clear();
    const auto before = prompted().size();
    open(w, "S1");
    if (*c.refusal) {
      EXPECT_TRUE(peers_->calls.isEmpty());
      ASSERT_EQ(prompted().size(), before + 1);
      EXPECT_EQ(lastPrompt(), c.refusal);
    } else {
      EXPECT_EQ(peers_->calls, QStringList{"LoadData S1"});
      EXPECT_EQ(prompted().size(), before);
    }
  }
}

TEST_P(ListedRows, AdmissionRuleAndSupervisorPassword) {
  if (!ready()) return;
  frmSearchExamAdv* w = listAll();
  enum Rows { None, Admitted, OutPatientOnly, Discharged, EmptyId, Failing };
  const struct {
    const char* role;
    int disallow, dbType;
    Rows rows;
    const char* dialog;  // null: opens without a dialog
  } cases[] = {
      {"Radiologist", 1, 1, None, nullptr},
      {"Doctor", 1, 1, None, nullptr},
      {"Department", 0, 1, None, nullptr},
      {"Department", 1, 1, Admitted, nullptr},
      {"Department", 1, 1, OutPatientOnly, nullptr},
      {"RadTech", 1, 1, Discharged, "Patient already discharged. Enter supervisor password to access."},
      {"byLoc", 1, 1, None, " Enter supervisor password to access."},
      {"Department", 1, 0, Admitted, " Enter supervisor password to access."},
      {"Department", 1, 1, EmptyId, " Enter supervisor password to access."},
      {"Department", 1, 1, Failing, " Enter supervisor password to access."},
  };
  const QString inPatient = table("tbpatient", "patient_data"), outPatient = table("tboutpatient", "patient_data");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.role) + " case " + std::to_string(c.rows));
    Client().ViewerType = c.role;
    Client().Settings.DisallowDeptPast = c.disallow;
    Client().CustomDBType = c.dbType;
    exec(db::Statement("DELETE FROM " + inPatient));
    exec(db::Statement("DELETE FROM " + outPatient));
    const auto admit = [&](const QString& t, const QVariant& discharged) {
      exec(db::Statement("INSERT INTO " + t + " (hospnum, dcrdate) VALUES (?, ?)", {QString("P1"), discharged}));
    };
    const QVariant day(QDateTime(QDate(2024, 1, 2), QTime(10, 0)));
    if (c.rows == Admitted) admit(inPatient, day), admit(inPatient, QVariant());
    if (c.rows == OutPatientOnly) admit(outPatient, QVariant());
    if (c.rows == Discharged) admit(inPatient, day), admit(outPatient, day);
    if (c.rows == Failing) exec(db::Statement("DROP TABLE " + inPatient));
    const int row = rowOf(w, "S1");
    w->fgridPacs->setTextMatrix(row, colPatientID, c.rows == EmptyId ? " " : "P1");
    peers_->calls.clear();
    ui::prompts().clearAnswers();
    if (c.rows == EmptyId) ui::prompts().queueAnswer("ok");
    ui::prompts().queueAnswer("cancel");
    const auto before = prompted().size();
    open(w, "S1");
    if (!c.dialog) {
      EXPECT_EQ(peers_->calls, QStringList{"LoadData S1"});
      EXPECT_EQ(prompted().size(), before);
      continue;
    }
    EXPECT_TRUE(peers_->calls.isEmpty());
    EXPECT_EQ(lastPrompt(), "Password Check");
    EXPECT_EQ(frmPasswordCheck::Shared().lblInfo->text(), c.dialog);
    if (c.rows == EmptyId) {
      EXPECT_EQ(prompted()[static_cast<int>(before)], "No Paient ID.");
    }
    if (c.rows == Failing) {
      EXPECT_TRUE(LogWindowText().contains("Cannot check the admission")) << LogWindowText().toStdString();
    }
    EXPECT_TRUE(w->fgridPacs->isEnabled());
  }

  // The supervisor password opens; a wrong one keeps the dialog for the next try.
  Client().CustomDBType = 0;
  ui::prompts().clearAnswers();
  ui::prompts().queueAnswer("txtPW=5073");
  peers_->calls.clear();
  open(w, "S2");
  EXPECT_EQ(peers_->calls, QStringList{"LoadData S2"});
  for (const char* answer : {"txtPW=1111", "txtPW=5073"}) ui::prompts().queueAnswer(answer);
  open(w, "S3");
  EXPECT_EQ(count("LoadData S3"), 1);
  ui::prompts().queueAnswer("txtPW=50735");  // wrong, and nothing more answers: cancelled
  open(w, "S4");
  EXPECT_EQ(count("LoadData S4"), 0);

  // The dialog itself: a wrong password leaves it open without a word, case counts.
  frmPasswordCheck& d = frmPasswordCheck::Shared();
  d.CanAccess = false;
  d.show();
  const auto prompts = prompted().size();
  for (const char* wrong : {"1111", "5073 "}) {
    d.txtPW->setText(wrong);
    d.cmdOK->click();
    EXPECT_TRUE(d.isVisible());
    EXPECT_FALSE(d.CanAccess);
  }
  EXPECT_EQ(prompted().size(), prompts);
  d.txtPW->setText("5073");
  d.cmdOK->click();
  EXPECT_FALSE(d.isVisible());
  EXPECT_TRUE(d.CanAccess);

  // A past-exam instance: refused, it stays open with its list disabled; let in, it hands the row
  // to its viewer's past-exam viewer and closes.
  Client().CustomDBType = 1;
  auto* past = qobject_cast<frmSearchExamAdv*>(NewForm("frmSearchExamAdv"));
  QPointer<frmSearchExamAdv> guard(past);
  RecordingViewer* asking = peers_->makeViewer();
  past->MyDicomViewer = asking;
  past->SearchByHospNum("P1", true);
  ASSERT_EQ(past->fgridPacs->Rows(), 3);  // S5 and S1
  peers_->calls.clear();
  ui::prompts().queueAnswer("cancel");
  open(past, "S1");
  EXPECT_TRUE(peers_->calls.isEmpty());
  EXPECT_TRUE(past->isVisible());
  EXPECT_FALSE(past->fgridPacs->isEnabled());
  ui::prompts().queueAnswer("txtPW=5073");
  open(past, "S1");
  EXPECT_EQ(peers_->calls, (QStringList{"ViewerType OTHER EXAM", "LoadData S1"}));
  ASSERT_EQ(peers_->viewers().size(), 3u);  // the shared one, the asking one, its past-exam viewer
  EXPECT_EQ(peers_->viewers().back()->calls, peers_->calls);
  EXPECT_TRUE(asking->calls.isEmpty());
  EXPECT_TRUE(!guard || !guard->isVisible());
}

TEST_P(ListedRows, MarksAndTheContextMenu) {
  if (!ready()) return;
  frmSearchExamAdv* w = listAll();
  fillGrid(w, 14);
  using Rows = std::vector<int>;
  w->ClickRow(5, Qt::NoModifier);
  w->ClickRow(9, Qt::NoModifier);
  EXPECT_EQ(marked(w), Rows{9});
  w->ClickRow(3, Qt::ControlModifier);
  w->ClickRow(7, Qt::ControlModifier);
  EXPECT_EQ(marked(w), (Rows{3, 7, 9}));
  w->ClickRow(7, Qt::ControlModifier);
  EXPECT_EQ(marked(w), (Rows{3, 9}));
  w->ClickRow(4, Qt::NoModifier);
  w->ClickRow(12, Qt::ShiftModifier);
  EXPECT_EQ(marked(w), (Rows{4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(w->fgridPacs->Row(), 12);

  // Real clicks: the keys held come with the click.
  w->fgridPacs->scrollToTop();
  QTest::mouseClick(w->fgridPacs->viewport(), Qt::LeftButton, Qt::NoModifier, cellCentre(w, 2, colLastName));
  QTest::mouseClick(w->fgridPacs->viewport(), Qt::LeftButton, Qt::ControlModifier, cellCentre(w, 4, colPatientID));
  EXPECT_EQ(marked(w), (Rows{2, 4}));

  // A right-click marks its row alone, makes column 0 current and opens the menu; the row
  // counts as marked for Get Selected even so.
  QTest::mousePress(w->fgridPacs->viewport(), Qt::RightButton, Qt::NoModifier, cellCentre(w, 6, colAccession));
  EXPECT_EQ(marked(w), Rows{6});
  EXPECT_EQ(w->fgridPacs->Row(), 6);
  EXPECT_EQ(w->fgridPacs->Col(), 0);
  EXPECT_TRUE(w->mContext->isVisible());
  w->mContext->hide();
  w->cmdGetThisImage_Click();
  EXPECT_EQ(peers_->calls, QStringList{"GetStudy R6 False"});
  EXPECT_FALSE(w->mStatRead->isVisible());  // not a doctor

  // A status colour in column 0 is no mark; Clear Selection drops every mark and the request
  // colour of the name cells.
  w->fgridPacs->setRow(3);
  w->fgridPacs->setCol(colStatus);
  w->fgridPacs->setCellBackColor(0x00C0C0);
  w->fgridPacs->setCol(colLastName);
  w->fgridPacs->setCellBackColor(0x8080FF);
  w->ClickRow(8, Qt::ControlModifier);
  EXPECT_EQ(marked(w), (Rows{6, 8}));
  w->mClearSelection->trigger();
  EXPECT_TRUE(marked(w).empty());
  w->fgridPacs->setRow(3);
  EXPECT_EQ(w->fgridPacs->CellBackColor(), 0);
  w->fgridPacs->setCol(colStatus);
  EXPECT_EQ(w->fgridPacs->CellBackColor(), 0x00C0C0);
  peers_->calls.clear();
  w->cmdCache_Click();
  EXPECT_TRUE(peers_->calls.isEmpty());

  // Department and location workstations get no menu.
  for (const char* role : {"Department", "byLoc"}) {
    Client().ViewerType = role;
    QTest::mousePress(w->fgridPacs->viewport(), Qt::RightButton, Qt::NoModifier, cellCentre(w, 2, colAccession));
    EXPECT_FALSE(w->mContext->isVisible()) << role;
  }
}

TEST_P(ListedRows, OpenMultiple) {
  if (!ready()) return;
  frmSearchExamAdv* w = listAll();
  w->ClickRow(1, Qt::NoModifier);
  w->cmdOpenMultiple_Click();  // row 1 is marked: it opens alone
  EXPECT_EQ(peers_->calls, (QStringList{"LoadData S5", "SelectFirstExamNode", "ExamList"}));
  peers_->calls.clear();
  w->mClearSelection_Click();
  w->cmdOpenMultiple_Click();
  EXPECT_TRUE(peers_->calls.isEmpty());
  w->ClickRow(rowOf(w, "S6"), Qt::NoModifier);
  w->ClickRow(rowOf(w, "S2"), Qt::ControlModifier);
  w->ClickRow(rowOf(w, "S1"), Qt::ControlModifier);
  const int row = w->fgridPacs->Row(), col = w->fgridPacs->Col();
  w->cmdOpenMultiple_Click();
  EXPECT_EQ(peers_->calls, (QStringList{"LoadData S2", "AddExam S1", "AddExam S6", "SelectFirstExamNode", "ExamList"}));
  EXPECT_EQ(peers_->viewers().size(), 1u);
  EXPECT_EQ(w->fgridPacs->Row(), row);
  EXPECT_EQ(w->fgridPacs->Col(), col);

  // The first study refused at the supervisor dialog: nothing is added past the rule.
  Client().ViewerType = "Department";
  Client().Settings.DisallowDeptPast = 1;
  peers_->calls.clear();
  ui::prompts().queueAnswer("cancel");
  w->cmdOpenMultiple_Click();
  EXPECT_TRUE(peers_->calls.isEmpty());
}

TEST_P(ListedRows, StatusItemsAndToText) {
  if (!ready()) return;
  Client().DoctorID = "DR1";
  setCode("S2", "VQ P ");
  frmSearchExamAdv* w = listAll();
  EXPECT_TRUE(w->mStatRead->isVisible());
  const int row = rowOf(w, "S2");
  w->ClickRow(row, Qt::NoModifier);
  w->mStatRead->trigger();
  EXPECT_EQ(GetResultStatus("S2"), "RQ P ");
  EXPECT_EQ(w->fgridPacs->TextMatrix(row, colStatus), "Read");
  w->mStatReported->trigger();
  EXPECT_EQ(GetResultStatus("S2"), "OQ P ");
  w->mStatP->trigger();
  EXPECT_EQ(GetResultStatus("S2"), " Q P ");
  EXPECT_EQ(w->fgridPacs->TextMatrix(row, colStatus), "");
  // Verified on another workstation after the list showed it pending: the list's "Read" does not
  // undo the verification, and says what the state is now.
  setCode("S2", "VQ P ");
  w->mStatRead->trigger();
  EXPECT_EQ(GetResultStatus("S2"), "VQ P ");
  EXPECT_EQ(w->fgridPacs->TextMatrix(row, colStatus), "");
  EXPECT_EQ(lastPrompt(),
            "Not changed: the result of study S2 is Verified now, changed on another workstation "
            "after the list showed it pending. Search again to see it.");

  // ToText on two studies: three lines at the end of the log, the header's first.
  w->txtHospNum->setText("P1");
  w->btnFilter_Click();
  ASSERT_EQ(w->fgridPacs->Rows(), 3);
  const int before = static_cast<int>(logLines().size());
  w->mToText->trigger();
  const QStringList lines = logLines();
  ASSERT_EQ(lines.size(), before + 3);
  EXPECT_TRUE(lines[before].startsWith("\t Modality\t Last Name, First Name\t Radiologist\t")) << lines[before].toStdString();
  EXPECT_TRUE(lines[before + 1].startsWith("\tUS\tSMITH,JOHN\t")) << lines[before + 1].toStdString();
}

// The items are hidden from a user who is not a doctor, and the handlers refuse such a user
// themselves: a script or any other caller changes nothing either, and the refusal is logged.
TEST_P(ListedRows, StatusHandlersRefuseAUserWhoIsNoDoctor) {
  if (!ready()) return;
  Client().DoctorID.clear();
  setCode("S2", "VQ P ");
  frmSearchExamAdv* w = listAll();
  EXPECT_FALSE(w->mStatRead->isVisible());
  const int row = rowOf(w, "S2");
  w->ClickRow(row, Qt::NoModifier);
  const QString cell = w->fgridPacs->TextMatrix(row, colStatus);
  for (auto handler : {&frmSearchExamAdv::mStatRead_Click, &frmSearchExamAdv::mStatP_Click,
                       &frmSearchExamAdv::mStatReported_Click}) {
    const int before = static_cast<int>(logLines().size());
    (w->*handler)();
    EXPECT_EQ(GetResultStatus("S2"), "VQ P ");
    EXPECT_EQ(w->fgridPacs->TextMatrix(row, colStatus), cell);
    ASSERT_GT(logLines().size(), before);
    EXPECT_TRUE(logLines().last().contains("Refused")) << logLines().last().toStdString();
  }
}

// At 1000 x 700 and at the smallest size the layout allows, no header caption is cut, the name
// boxes keep room to type in and the institution line is spelled right.
TEST_P(ListedRows, CaptionsFitAtTheNormalAndTheSmallestSize) {
  if (!ready()) return;
  Client().ActiveCompanyName.clear();
  frmSearchExamAdv* w = listAll();
  EXPECT_EQ(w->lblCompanyName->text(), "No Insitution Name.");
  const int smallest = w->minimumSizeHint().width();
  EXPECT_LE(smallest, 1000);
  for (const QSize size : {QSize(1000, 700), QSize(smallest, w->minimumSizeHint().height())}) {
    SCOPED_TRACE(size.width());
    w->resize(size);
    QCoreApplication::processEvents();
    EXPECT_EQ(w->width(), size.width());
    QHeaderView* header = w->fgridPacs->horizontalHeader();
    const QFontMetrics metrics(header->font());
    for (int col = 0; col < w->fgridPacs->Cols(); ++col) {
      if (header->sectionSize(col) == 0 || header->isSectionHidden(col)) continue;
      const QString caption = w->fgridPacs->TextMatrix(0, col).trimmed();
      EXPECT_GE(header->sectionSize(col), metrics.horizontalAdvance(caption)) << caption.toStdString();
    }
    for (QLineEdit* box : {w->txtLastname, w->txtFirstName, w->txtMiddleName, w->txtHospNum, w->txtAccessionNumber, w->txtFileNum})
      EXPECT_GE(box->width(), 60) << box->objectName().toStdString();
  }
}

TEST_P(ListedRows, CachingAndFetching) {
  if (!ready()) return;
  frmSearchExamAdv* w = listAll();
  // After a load StopRequested stands set; the fetches of these commands still run whole.
  ASSERT_TRUE(Client().StopRequested);
  w->mClearSelection_Click();
  std::vector<bool> stopSeen;
  peers_->onFetch = [&](const clsExam&) { stopSeen.push_back(Client().StopRequested); };
  w->cmdGetThisImage_Click();  // nothing marked
  EXPECT_TRUE(peers_->calls.isEmpty());
  w->ClickRow(rowOf(w, "S4"), Qt::NoModifier);
  w->ClickRow(rowOf(w, "S5"), Qt::ControlModifier);
  w->ClickRow(rowOf(w, "S2"), Qt::ControlModifier);
  const int row = w->fgridPacs->Row(), col = w->fgridPacs->Col();
  w->cmdGetThisImage_Click();
  w->cmdCache_Click();
  EXPECT_EQ(peers_->calls, (QStringList{"GetStudy S5 False", "GetStudy S2 False", "GetStudy S4 False",
                                         "CacheStudy S5 False", "CacheStudy S2 False", "CacheStudy S4 False"}));
  EXPECT_EQ(w->fgridPacs->Row(), row);
  EXPECT_EQ(w->fgridPacs->Col(), col);
  EXPECT_FALSE(Client().SearchBusy);
  peers_->calls.clear();
  w->ClickRow(rowOf(w, "S6"), Qt::NoModifier);
  Client().StopRequested = true;
  w->mGetImage->trigger();
  EXPECT_EQ(peers_->calls, QStringList{"GetStudy S6 False"});
  EXPECT_EQ(stopSeen, std::vector<bool>(7, false));

  // Get All listed Studies: every row in order, progress 1..n of n + 1.
  peers_->calls.clear();
  std::vector<std::pair<int, int>> progress;
  QObject::connect(w->ProgressBar1, &QProgressBar::valueChanged, [&](int v) {
    if (v > 0) progress.emplace_back(v, w->ProgressBar1->maximum());
  });
  w->cmdGetImages->click();
  EXPECT_EQ(peers_->calls, (QStringList{"GetStudy S5 False", "GetStudy S3 False", "GetStudy S3 False", "GetStudy S2 False",
                                         "GetStudy S1 False", "GetStudy S4 False", "GetStudy S6 False"}));
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 8}, {2, 8}, {3, 8}, {4, 8}, {5, 8}, {6, 8}, {7, 8}}));

  // The auto-cache tick: lists of up to 148 studies, never a pass inside a running one.
  peers_->onFetch = [&](const clsExam&) { w->tmrSyncToday_Timer(); };
  for (const auto& [rows, autoSync, fetched] : {std::tuple{148, 1, 148}, {149, 1, 0}, {3, 0, 0}}) {
    fillGrid(w, rows);
    Client().Settings.chkAutoSync = autoSync;
    peers_->calls.clear();
    w->tmrSyncToday_Timer();
    EXPECT_EQ(static_cast<int>(peers_->calls.size()), fetched) << rows;
  }
  EXPECT_TRUE(w->tmrSyncToday->isActive());
  EXPECT_EQ(w->tmrSyncToday->interval(), 60000);
}

TEST_P(ListedRows, BurnCdMode) {
  if (!ready()) return;
  addPatient("P9", "ROE", "ANNA");
  addStudy("S9", "P9", "2024-03-14", "08:00:00", {"CT"});
  frmSearchExamAdv* normal = listAll();
  frmSearchExamAdv* burn = listAll(true);
  EXPECT_FALSE(burn->fraCDMode->isHidden());
  EXPECT_TRUE(normal->fraCDMode->isHidden());
  EXPECT_TRUE(burn->cmdCancelAdding->isHidden());
  open(burn, "S9");
  EXPECT_EQ(peers_->calls, QStringList{"CreateStudy S9|ROE ANNA^|P9"});
  EXPECT_TRUE(peers_->viewers().empty());
  EXPECT_TRUE(burn->isVisible());

  peers_->calls.clear();
  burn->cmdAddAll->click();
  ASSERT_EQ(static_cast<int>(peers_->calls.size()), 9);
  EXPECT_EQ(peers_->calls[0], "MultiPatient");
  EXPECT_EQ(peers_->calls[1], "CreateStudy S9|ROE, ANNA^|P9");
  EXPECT_EQ(peers_->calls[2], "CreateStudy S5|SMITH, JOHN^Q|P1");

  // Cancel Adding takes effect after the study being added.
  peers_->calls.clear();
  peers_->afterCreateStudy = [&](int n) {
    if (n == 11) burn->cmdCancelAdding->click();
  };
  burn->cmdAddAll->click();
  EXPECT_EQ(static_cast<int>(peers_->calls.size()), 3);  // MultiPatient and two studies
  EXPECT_TRUE(burn->cmdCancelAdding->isHidden());
  EXPECT_TRUE(burn->cmdAddAll->isEnabled());
  peers_->afterCreateStudy = nullptr;

  // Add all passes the admission rule too: the supervisor is asked once, the refused studies
  // are counted at the end.
  Client().ViewerType = "Department";
  Client().Settings.DisallowDeptPast = 1;
  Client().CustomDBType = 1;
  exec(db::Statement("INSERT INTO " + table("tbpatient", "patient_data") + " (hospnum) VALUES (?)", {QString("P9")}));
  peers_->calls.clear();
  ui::prompts().queueAnswer("cancel");
  const auto before = prompted().size();
  burn->cmdAddAll->click();
  EXPECT_EQ(peers_->calls, (QStringList{"MultiPatient", "CreateStudy S9|ROE, ANNA^|P9"}));
  EXPECT_EQ(prompted().mid(static_cast<int>(before)),
            (QStringList{"Password Check", "7 studies were not added: the patient is not admitted."}));

  burn->cmdBurnCDDone->click();
  EXPECT_FALSE(burn->isVisible());
  EXPECT_TRUE(normal->isVisible());
}

TEST_P(ListedRows, SupervisorSecrets) {
  if (!ready()) return;
  const auto ask = [](const char* typed, const QString& secret = {}) {
    ui::prompts().clearAnswers();
    ui::prompts().queueAnswer(std::string("txtPW=") + typed);
    return frmPasswordCheck::Ask("?", secret);
  };
  EXPECT_TRUE(ask("5073"));
  EXPECT_FALSE(ask("0000"));
  EXPECT_TRUE(ask("5073", kAdmissionSecretName));  // unset: the supervisor password answers

  ASSERT_NO_FATAL_FAILURE(setSecretAsSite("supervisor", kSupervisorSecretName, "Sup3r-visor"));
  EXPECT_FALSE(ask("5073"));
  EXPECT_TRUE(ask("Sup3r-visor"));
  EXPECT_FALSE(ask("sup3r-visor"));
  EXPECT_TRUE(ask("Sup3r-visor", kAdmissionSecretName));
  QString error;
  ASSERT_TRUE(SetSecret(*conn_, kAdmissionSecretName, "Adm1t-77", &error)) << error.toStdString();
  EXPECT_TRUE(ask("Adm1t-77", kAdmissionSecretName));
  EXPECT_FALSE(ask("Sup3r-visor", kAdmissionSecretName));
  // The secret one showing named does not answer the next, which names none.
  EXPECT_FALSE(ask("Adm1t-77"));
  EXPECT_TRUE(frmPasswordCheck::Shared().Secret.isEmpty());

  for (const auto& r : ui::prompts().transcript())
    EXPECT_TRUE(r.answer.find("Sup3r") == std::string::npos && r.answer.find("5073") == std::string::npos) << r.answer;
  for (const char* name : {kSupervisorSecretName, kAdmissionSecretName}) {
    auto c = conn_->exec(db::Statement("SELECT Value FROM " + table("Settings") + " WHERE Name = ?", {QString(name)}));
    ASSERT_TRUE(c.next());
    EXPECT_TRUE(c.text("Value").startsWith("pbkdf2-sha256$"));
  }
  expectNowhereInClear({"Sup3r-visor", "Adm1t-77"});
}

TEST_P(ListedRows, PacstoolRowOptions) {
  if (!ready()) return;
  if (GetParam() != db::Backend::SQLite) GTEST_SKIP() << "pacstool is pointed at the SQLite fixture only";
  test::writeConnectionFile(folders_.config(), settings_);
  exec(db::Statement("INSERT INTO " + table("Settings") + " (Name, Value) VALUES (?, ?)",
                     {QString("Disallow departments from viewing past exams"), QString("1")}));
  QString problems;
  const auto pacstool = [&problems](QStringList args, const QStringList& login = {}, int rc = 0) {
    QProcess tool;
    tool.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/pacstool"), login + QStringList{"search", "--no-date"} + args);
    if (!login.isEmpty()) tool.write("pw-1\n");
    tool.closeWriteChannel();
    EXPECT_TRUE(tool.waitForFinished(60000));
    problems = QString::fromUtf8(tool.readAllStandardError());
    EXPECT_EQ(tool.exitCode(), rc) << problems.toStdString();
    QStringList out = QString::fromUtf8(tool.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    return out.mid(8);  // after the header and the seven rows
  };
  // Nobody logged in changes no status: the tool says why before it starts and fails.
  EXPECT_EQ(pacstool({"--mark", "1,5", "--open-multiple", "--get-selected", "--status", "4", "Read"}, {}, 1), QStringList());
  EXPECT_TRUE(problems.contains("--status 4 Read needs a logged-in user")) << problems.toStdString();
  EXPECT_EQ(pacstool({"--mark", "1,5", "--open-multiple", "--get-selected"}),
            (QStringList{"LoadData S5", "AddExam S1", "SelectFirstExamNode", "ExamList", "GetStudy S5 False",
                         "GetStudy S1 False"}));
  QString error;
  ASSERT_TRUE(shell::addUser(*conn_, {.code = "NURSE", .name = "DAY^ANN^"}, "pw-1", &error)) << error.toStdString();
  // A user who is no doctor is refused: the status stays and the run fails.
  EXPECT_EQ(pacstool({"--status", "4", "Read"}, {"--user", "NURSE"}, 1), QStringList());
  EXPECT_TRUE(problems.contains("Refused: --status 4 Read")) << problems.toStdString();
  ASSERT_TRUE(shell::addUser(*conn_, {.code = "RAD1", .name = "HOUSE^GREG^", .doctorId = "DR1"}, "pw-1", &error))
      << error.toStdString();
  EXPECT_EQ(pacstool({"--status", "4", "Read"}, {"--user", "RAD1"}),
            (QStringList{"Status cell: Read", "ResultStatus: [R  P ]"}));
  const QStringList text = pacstool({"--open", "2", "--new-window", "--to-text"});
  ASSERT_EQ(text.size(), 9);  // the opening and a line for each grid row
  EXPECT_EQ(text[0], "LoadData S3");
  EXPECT_EQ(text[1], "ToText:\t Modality\t Last Name, First Name\t Radiologist\t ");
  // The CD list goes to the Export Manager: the opened study into the staging folder itself (One
  // Patient); Add All then puts every row into a Multi-Patient folder of its own, once asked
  // whether the One Patient study may go (a "no", the default here, keeps it and adds nothing).
  const QStringList burn = pacstool({"--burn", "--open", "1"});
  EXPECT_TRUE(burn.filter(QRegularExpression("^CreateStudy ")).isEmpty()) << burn.join('\n').toStdString();
  const QDir staging(QString::fromStdString((files::dataDir() / "CD Staging").string()));
  EXPECT_TRUE(staging.exists("DICOMDIR"));
  const auto patientFolders = [&] {
    return staging.entryList(QDir::Dirs | QDir::NoDotAndDotDot).filter(QRegularExpression(" burn \\d{14}$"));
  };
  const QStringList kept = pacstool({"--burn", "--add-all"});
  EXPECT_EQ(kept.filter("holds a study already").size(), 1) << kept.join('\n').toStdString();
  EXPECT_TRUE(staging.exists("DICOMDIR"));
  EXPECT_EQ(patientFolders().size(), 0) << patientFolders().join('|').toStdString();
  pacstool({"--burn", "--add-all", "--answer", "yes"});
  EXPECT_FALSE(staging.exists("DICOMDIR"));
  const QStringList multi = patientFolders();
  EXPECT_EQ(multi.size(), 7) << multi.join('|').toStdString();
  EXPECT_EQ(multi.filter(QRegularExpression("^P1 SMITH, JOHN\\^Q burn ")).size(), 2) << multi.join('|').toStdString();
  EXPECT_EQ(multi.filter(QRegularExpression("^P6 ABXC, PLAIN\\^ burn ")).size(), 1) << multi.join('|').toStdString();
  EXPECT_EQ(pacstool({"--role", "Department", "--open", "1", "--answer", "cancel"}),
            QStringList{"Password Check: Enter supervisor password to access."});
  EXPECT_EQ(pacstool({"--role", "Department", "--open", "1", "--answer", "txtPW=5073"}),
            (QStringList{"LoadData S5", "Password Check: Enter supervisor password to access."}));
}

INSTANTIATE_TEST_SUITE_P(Search, ListedRows, test::allBackends(), test::backendName);

}  // namespace
