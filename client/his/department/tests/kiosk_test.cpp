// The results kiosk on both backends with the DICOM and Radiology fixtures and the client's fake
// clock: the ready list after the first refresh and update, Enter, the incompatibility message,
// "Exit" and request numbers that try to change the statement.
#include "client/his/department/frmKiosk.h"

#include "client/core/ClientTimer.h"
#include "client/core/FlexGrid.h"
#include "client/core/LogRoutines.h"
#include "client/core/ResultPrint.h"
#include "client/core/tests/ClientTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

using namespace tavren;
using namespace tavren::client;
using db::Statement;

namespace {

struct ReportCall {
  QString study, modality, hmo, regNum;
  bool operator==(const ReportCall&) const = default;
};

class Kiosk : public test::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    if (!ready()) return;
    clock_ = std::make_unique<FakeClock>();
    RegisterKioskForms();
    SetKioskReportCall([this](const QString& study, const clsExam& exam) {
      reports_.push_back({study, exam.Modality, exam.HMO, exam.RegNum});
    });
  }
  void TearDown() override {
    SetKioskReportCall({});
    ClientTest::TearDown();
    clock_.reset();
  }

  // A result of a study with its accession number and status, updated `minute` minutes into the day.
  void result(const QString& study, const QString& modality, const QString& accession, const QString& status, int minute) {
    exec(Statement("INSERT INTO DICOM.StudyTable (StudyUID, AccessionNumber, ResultStatus) VALUES (?, ?, ?)",
                   {study, accession, status}));
    exec(Statement("INSERT INTO DICOM.tblExamResult (StudyUID, Modality, date_updated) VALUES (?, ?, ?)",
                   {study, modality, QDateTime(QDate(2026, 12, 14), QTime(0, 0).addSecs(minute * 60))}));
  }
  void request(const char* table, const QString& requestNum, const QString& refNum) {
    exec(Statement(QStringLiteral("INSERT INTO Radiology.%1 (RequestNum, RefNum, Code, RequestDoctorCode) VALUES (?, ?, ?, ?)")
                       .arg(QLatin1String(table)),
                   {requestNum, refNum, "E1", "D1"}));
  }
  frmKiosk* open() {
    auto* kiosk = qobject_cast<frmKiosk*>(DefaultForm(QStringLiteral("frmKiosk")));
    if (kiosk) kiosk->show();
    return kiosk;
  }
  static QStringList shownReady(frmKiosk* kiosk) {
    QStringList shown;
    for (int r = 1; r < kiosk->grdReady->Rows(); ++r) shown << kiosk->grdReady->TextMatrix(r, 0);
    return shown;
  }
  void enter(frmKiosk* kiosk, const QString& text) {
    kiosk->txtIdNum->setText(text);
    emit kiosk->txtIdNum->returnPressed();
  }

  std::unique_ptr<FakeClock> clock_;
  std::vector<ReportCall> reports_;
};

TEST_P(Kiosk, ListsTheNewestVerifiedNumbersOnceAfterTheFirstRefreshAndUpdate) {
  result("1.1", "CR", "ACC1", "V", 10);
  result("1.2", "CT", "ACC2", "V   ", 9);     // padded as the database may keep it
  result("1.3", "US", "ACC3", "V  PN", 8);
  result("1.4", "CR", "ACC4", "D", 7);       // not verified
  result("1.5", "CR", "ACC5", "V", 6);       // no request row
  result("1.6", "NM", "ACC6", "V", 5);       // no request table
  result("1.7", "CR", "", "V", 4);           // no accession number
  result("1.8", "MR", "ACC8", "V", 3);
  result("1.9", "DX", "x' OR '1'='1", "V", 2);
  result("1.10", "CR", "ACC10", "V", 1);     // its number is listed already
  request("tbXRRequest", "ACC1", "R1");
  request("tbCTRequest", "ACC2", "R2");
  request("tbULRequest", "ACC3", "R3");
  request("tbXRRequest", "ACC4", "R4");
  request("tbXRRequest", "ACC7", "R7");
  request("tbMRIRequest", "ACC8", "R8");
  request("tbXRRequest", "ACC10", "R1");

  frmKiosk* kiosk = open();
  ASSERT_TRUE(kiosk);
  EXPECT_TRUE(kiosk->isFullScreen());
  clock_->advance(59999);
  EXPECT_TRUE(kiosk->Model().Ready().isEmpty());
  clock_->advance(1);
  EXPECT_EQ(kiosk->Model().Results().size(), 8) << logLines().join(" | ").toStdString();
  EXPECT_EQ(kiosk->fgridPacs->TextMatrix(1, 4), "R1");
  clock_->advance(30000);
  const QStringList expected{"R1", "R2", "R3", "", "R8"};
  EXPECT_EQ(kiosk->Model().Ready(), expected);
  EXPECT_EQ(shownReady(kiosk), expected);
  EXPECT_TRUE(prompted().isEmpty()) << prompted().join(" | ").toStdString();

  // A hundred newer results push the older ones out of the table; their numbers stay listed.
  for (int i = 0; i < 100; ++i) result(QStringLiteral("2.%1").arg(i), "XC", QStringLiteral("N%1").arg(i), "V", 100 + i);
  clock_->advance(60000);
  EXPECT_EQ(kiosk->Model().Results().size(), 100);
  EXPECT_EQ(kiosk->Model().Results().front().StudUID, "2.99");
  EXPECT_EQ(kiosk->Model().Ready(), expected);
  EXPECT_EQ(shownReady(kiosk), expected);
}

// Of a study of several exams each result is listed by its exam's own code (kept in its row) under
// the two codes a study of one result is listed by, with the study's quality and void marks; a
// result whose row keeps no code goes by the study's whole code, as a study of one result does.
TEST_P(Kiosk, EachExamOfAStudyOfSeveralIsListedByItsOwnCode) {
  struct Exam {
    const char* modality;
    const char* own;  // the row's own code; none for a study of one exam
  };
  const char* none = nullptr;
  const struct {
    const char* status;
    std::vector<Exam> exams;
    QStringList listed;
  } cases[] = {
      // The study is as far as its least advanced exam: the verified CT is ready, the MR is not.
      {"O    ", {{"CT", "V    "}, {"MR", "O    "}}, {"CT"}},
      {"V    ", {{"CT", "V    "}, {"MR", "V    "}}, {"CT", "MR"}},
      {"O  PN", {{"CT", "V  PN"}, {"MR", "V    "}, {"US", "O   N"}}, {"CT", "MR"}},
      {"V   N", {{"CT", "V  P "}, {"MR", "V   N"}}, {}},
      // The quality and void marks are the study's.
      {"VQ   ", {{"CT", "V    "}, {"MR", "V    "}}, {}},
      // One result without a code of its own goes by the study's.
      {"V  PN", {{"CT", none}}, {"CT"}},
      {"V   N", {{"CT", none}}, {}},
      {"V  P", {{"CT", none}}, {}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const QString study = QStringLiteral("3.%1").arg(i), accession = QStringLiteral("ACC%1").arg(i);
    exec(Statement("INSERT INTO DICOM.StudyTable (StudyUID, AccessionNumber, ResultStatus) VALUES (?, ?, ?)",
                   {study, accession, c.status}));
    const QDateTime at(QDate(2026, 12, 14), QTime(1, 0));
    for (const Exam& e : c.exams)
      exec(Statement("INSERT INTO DICOM.tblExamResult (StudyUID, Modality, date_updated, ResultStatus) VALUES (?, ?, ?, ?)",
                     {study, e.modality, at, e.own ? QVariant(QString::fromLatin1(e.own)) : QVariant()}));
  }
  KioskModel model;
  ASSERT_TRUE(model.RefreshResults({})) << model.RefreshError().toStdString();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    QStringList listed;
    for (const KioskResult& r : model.Results())
      if (r.StudUID == QStringLiteral("3.%1").arg(i)) listed << r.Modality;
    listed.sort();
    EXPECT_EQ(listed, cases[i].listed) << cases[i].status << " with " << cases[i].exams.size() << " exams";
  }
}

// An empty list says why, over the list, until a number shows.
TEST_P(Kiosk, AnEmptyListSaysWhatIsMissingAndWhereItComesFrom) {
  frmKiosk* kiosk = open();
  ASSERT_TRUE(kiosk);
  const auto note = [&] { return kiosk->lblEmptyList->isVisible() ? kiosk->lblEmptyList->text() : QString(); };
  EXPECT_EQ(note(), "Results are read every minute: the first numbers show within 90 seconds.");
  clock_->advance(90000);
  EXPECT_EQ(note(), "No results ready: no study with an Accession Number has a verified result yet.");

  result("1.5", "CR", "ACC5", "V", 6);
  result("1.6", "NM", "ACC6", "V", 5);
  clock_->advance(60000);
  EXPECT_EQ(note(),
            "No results ready: none of the 2 newest verified results has a request reference number. The number is "
            "the RefNum of the HIS request (Radiology tbXRRequest, tbULRequest, tbCTRequest, tbMRIRequest, "
            "tbMMRequest) whose RequestNum is the study's Accession Number. NM studies have no request table.");
  EXPECT_EQ(kiosk->lblEmptyList->textFormat(), Qt::PlainText);

  request("tbXRRequest", "ACC5", "R5");
  clock_->advance(60000);
  EXPECT_EQ(shownReady(kiosk), (QStringList{"", "R5"}));
  EXPECT_EQ(note(), "");
  EXPECT_TRUE(prompted().isEmpty()) << prompted().join(" | ").toStdString();
}

TEST_P(Kiosk, EnterOpensOneReportPerListedResultOfTheNumberInTableOrder) {
  result("1.1", "CR", "ACC1", "V", 10);
  result("1.2", "US", "ACC2", "V", 9);
  result("1.3", "CT", "ACC3", "V", 8);
  result("1.4", "NM", "ACC4", "V", 7);
  request("tbXRRequest", "ACC1", "R7");
  request("tbULRequest", "ACC2", "R7");
  request("tbCTRequest", "ACC3", "R3");
  frmKiosk* kiosk = open();
  ASSERT_TRUE(kiosk);
  clock_->advance(90000);

  // The box is empty once a report opened and after it closed; the next Enter opens nothing.
  QStringList boxWhileOpen;
  SetKioskReportCall([&](const QString& study, const clsExam& exam) {
    boxWhileOpen << kiosk->txtIdNum->text();
    reports_.push_back({study, exam.Modality, exam.HMO, exam.RegNum});
  });
  enter(kiosk, "R7");
  EXPECT_EQ(reports_, (std::vector<ReportCall>{{"1.1", "CR", "", ""}, {"1.2", "US", "", ""}}));
  EXPECT_EQ(boxWhileOpen, QStringList({"", ""}));
  EXPECT_EQ(kiosk->txtIdNum->text(), "");
  reports_.clear();
  emit kiosk->txtIdNum->returnPressed();
  EXPECT_TRUE(reports_.empty());
  for (const char* nothing : {"", "r7", "R", "R77", "x' OR '1'='1"}) {
    enter(kiosk, nothing);
    EXPECT_TRUE(reports_.empty()) << nothing;
  }
  enter(kiosk, "R3");
  EXPECT_EQ(reports_, (std::vector<ReportCall>{{"1.3", "CT", "", ""}}));
}

TEST_P(Kiosk, ModalityOutsideTheTableIsReportedAtEachRefreshAndTheRefreshGoesOn) {
  result("1.1", "OT", "ACC1", "V", 10);
  result("1.2", "CR", "ACC2", "V", 9);
  result("1.3", "MG", "ACC3", "V", 8);  // its request table is missing here: logged, no number
  request("tbXRRequest", "ACC2", "R2");
  frmKiosk* kiosk = open();
  ASSERT_TRUE(kiosk);
  clock_->advance(60000);
  EXPECT_EQ(prompted(), QStringList{"Modality OT not compatible."});
  EXPECT_EQ(kiosk->fgridPacs->TextMatrix(2, 4), "R2");
  // The missing table goes to the log file, not into a window on the public screen.
  EXPECT_TRUE(logLines().isEmpty());
  EXPECT_TRUE(QFile::exists(LogFilePath()));
  clock_->advance(60000);
  EXPECT_EQ(prompted(), (QStringList{"Modality OT not compatible.", "Modality OT not compatible."}));
  EXPECT_EQ(kiosk->Model().Ready(), (QStringList{"", "R2"}));
}

// While the message is open the timers go on firing: no second refresh and no ready-list update
// starts under it.
class ClockMovingPrompts : public ui::ScriptedPromptService {
 public:
  explicit ClockMovingPrompts(FakeClock& clock) : clock_(clock) {}
  int open = 0, mostOpen = 0;

 protected:
  ui::MsgResult showMessage(const ui::MessageRequest& request, QWidget* parent) override {
    mostOpen = std::max(mostOpen, ++open);
    clock_.advance(120000);
    --open;
    return ui::ScriptedPromptService::showMessage(request, parent);
  }

 private:
  FakeClock& clock_;
};

TEST_P(Kiosk, NoRefreshOrUpdateStartsWhileTheMessageIsOpen) {
  result("1.1", "OT", "ACC1", "V", 10);
  result("1.2", "CR", "ACC2", "V", 9);
  request("tbXRRequest", "ACC2", "R2");
  auto owned = std::make_unique<ClockMovingPrompts>(*clock_);
  ClockMovingPrompts* prompts = owned.get();
  ui::setPromptService(std::move(owned));
  frmKiosk* kiosk = open();
  ASSERT_TRUE(kiosk);
  clock_->advance(60000);
  EXPECT_EQ(prompts->mostOpen, 1);
  EXPECT_EQ(prompted(), QStringList{"Modality OT not compatible."});
  EXPECT_TRUE(kiosk->Model().Ready().isEmpty());
  EXPECT_EQ(kiosk->fgridPacs->TextMatrix(2, 4), "R2");
}

TEST_P(Kiosk, ExitClosesOnlyForTheLoggedInUsersPassword) {
  shell::testing::RecordingUser user;
  user.employeeCode = "RAD1";
  Client().CurrentUser = &user;
  frmKiosk* kiosk = open();
  ASSERT_TRUE(kiosk);
  for (const char* wrong : {"", "OTHER"}) {
    user.validatedCode = wrong;
    kiosk->cmdExit->click();
    EXPECT_TRUE(kiosk->isVisible()) << wrong;
    EXPECT_EQ(LoadedDefaultForm(QStringLiteral("frmKiosk")), kiosk);
  }
  EXPECT_EQ(prompted(), QStringList(2, kKioskWrongPassword));
  user.validatedCode = "RAD1";
  kiosk->cmdExit->click();
  EXPECT_FALSE(kiosk->isVisible());
  EXPECT_EQ(LoadedDefaultForm(QStringLiteral("frmKiosk")), nullptr);
  EXPECT_EQ(user.calls, (QStringList{"ValidateUserID RAD1 1", "ValidateUserID RAD1 1", "ValidateUserID RAD1 1"}));
  Client().CurrentUser = nullptr;
}

// Where there is nobody to ask the password of (no user logged in, or one without an employee
// code), "Exit" closes the kiosk: nothing else would leave it, over the whole screen.
TEST_P(Kiosk, ExitWithNobodyToAskCloses) {
  shell::testing::RecordingUser codeless;
  codeless.validatedCode = "RAD1";
  for (shell::CurrentUser* user : {static_cast<shell::CurrentUser*>(nullptr), static_cast<shell::CurrentUser*>(&codeless)}) {
    Client().CurrentUser = user;
    frmKiosk* kiosk = open();
    ASSERT_TRUE(kiosk);
    kiosk->cmdExit->click();
    EXPECT_FALSE(kiosk->isVisible()) << (user ? "user without a code" : "nobody logged in");
    EXPECT_EQ(LoadedDefaultForm(QStringLiteral("frmKiosk")), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  EXPECT_TRUE(codeless.calls.isEmpty()) << codeless.calls.join(" | ").toStdString();
  Client().CurrentUser = nullptr;
}

// On a public screen no close but "Exit" ends the kiosk, and a database that fails raises no
// window: the reason goes to the log file, and the kiosk goes on.
TEST_P(Kiosk, OnlyExitClosesItAndFailuresStayOffTheScreen) {
  frmKiosk* kiosk = open();
  ASSERT_TRUE(kiosk);
  EXPECT_FALSE(kiosk->close());
  EXPECT_TRUE(kiosk->isVisible());
  EXPECT_EQ(LoadedDefaultForm(QStringLiteral("frmKiosk")), kiosk);

  exec(Statement("DROP TABLE DICOM.tblExamResult"));
  for (int minute = 0; minute < 2; ++minute) clock_->advance(60000);
  EXPECT_TRUE(kiosk->isVisible());
  QWidget* log = LoadedDefaultForm(QStringLiteral("frmLog"));
  EXPECT_TRUE(!log || !log->isVisible());
  EXPECT_TRUE(prompted().isEmpty()) << prompted().join(" | ").toStdString();
  QFile file(LogFilePath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << LogFilePath().toStdString();
  const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
  EXPECT_EQ(lines.size(), 2);
  for (const QString& line : lines) EXPECT_TRUE(line.contains("tblExamResult", Qt::CaseInsensitive)) << line.toStdString();
}

TEST_P(Kiosk, GetRefNumReadsOnlyTheTablesOfTheModalityTable) {
  request("tbXRRequest", "ACC1", "R1");
  request("tbXRRequest", "ACC2", "R2");
  EXPECT_EQ(GetRefNum("XR", "XrayExam", "ACC1"), "R1");
  EXPECT_EQ(GetRefNum("XR", "XrayExam", "ACC1  "), "R1");
  EXPECT_EQ(GetRefNum("XR", "XrayExam", "x' OR '1'='1"), "");
  EXPECT_EQ(GetRefNum("XR", "UltraExam", "ACC1"), "");
  EXPECT_EQ(GetRefNum("XRRequest XRR --", "XrayExam", "ACC1"), "");
}

TEST_P(Kiosk, EnterPreviewsTheResultReportWithTheRowsModality) {
  exec(Statement("INSERT INTO DICOM.PatientTable (PatientID, Name_Last, Name_First) VALUES (?, ?, ?)", {"P1", "DOE", "JANE"}));
  result("1.1", "CR", "ACC1", "V", 10);
  exec(Statement("UPDATE DICOM.StudyTable SET PatientID_FKey = ? WHERE StudyUID = ?", {"P1", "1.1"}));
  exec(Statement("UPDATE DICOM.tblExamResult SET exam_result = ? WHERE StudyUID = ?", {"NORMAL CHEST", "1.1"}));
  request("tbXRRequest", "ACC1", "R1");
  SetKioskReportCall({});
  frmKiosk* kiosk = open();
  ASSERT_TRUE(kiosk);
  clock_->advance(90000);
  ui::installDialogAnswerer(true);
  QStringList captions;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : LoadedForms())
      if (auto* form = qobject_cast<frmReport*>(w)) captions << form->windowTitle();
  });
  ui::prompts().queueAnswer("cancel");
  enter(kiosk, "R1");
  ui::removeDialogAnswerer();
  // The kiosk's exam object carries no patient, so the caption has no name; the page reads it.
  ASSERT_EQ(captions.size(), 1);
  EXPECT_TRUE(captions[0].startsWith("Result: "));
  const ResultPrintInputs given = ResultPrintOptions("1.1", "", "", kiosk->KioskExam, 1, "", "");
  EXPECT_EQ(given.MODALITY, "CR");
  EXPECT_EQ(given.PrintDigitalSignature, "1");
  EXPECT_EQ(given.HMO, "");
}

// The developer tool reads the same database through the config folder (SQLite only).
TEST_P(Kiosk, ToolListsTheReadyNumbersAndTheReportsEnterWouldOpen) {
  if (GetParam() != db::Backend::SQLite) GTEST_SKIP() << "the tool finds the SQLite files through the config folder";
  result("1.1", "CR", "ACC1", "V", 10);
  result("1.2", "US", "ACC2", "V", 9);
  result("1.3", "OT", "ACC3", "V", 8);
  request("tbXRRequest", "ACC1", "R7");
  request("tbULRequest", "ACC2", "R7");
  test::writeConnectionFile(folders_.config(), settings_);
  const QString grab = QString::fromStdString((folders_.root() / "kiosk.png").string());
  QProcess tool;
  tool.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/pacstool"), {"kiosk", "--once", "--enter", "R7", "--grab", grab});
  ASSERT_TRUE(tool.waitForFinished(60000));
  EXPECT_EQ(tool.exitCode(), 0);
  EXPECT_EQ(QString::fromUtf8(tool.readAllStandardOutput()), "R7\n\nReport: 1.1 CR\nReport: 1.2 US\n");
  EXPECT_TRUE(QString::fromUtf8(tool.readAllStandardError()).contains("Modality OT not compatible."));
  EXPECT_EQ(QImage(grab).pixel(2, 2), qRgb(0x2C, 0x2C, 0x2C));

  // A query that failed is no empty list: the kiosk and the wait times say what failed, status 1.
  exec(Statement("DROP TABLE DICOM.tblExamResult"));
  for (const QStringList& args : {QStringList{"kiosk", "--once"}, QStringList{"waittime"}}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    tool.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/pacstool"), args);
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 1);
    const QString said = QString::fromUtf8(tool.readAllStandardError());
    EXPECT_TRUE(said.contains("could not be read: ") && said.contains("tblExamResult", Qt::CaseInsensitive))
        << said.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Client, Kiosk, test::allBackends(), test::backendName);

}  // namespace
