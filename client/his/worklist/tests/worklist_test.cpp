// The front-desk worklist on both backends: the patient register's search and new patient, the
// registration list, and the worklist provider of the open window queried with findscu.
#include "client/his/worklist/RegistrationData.h"
#include "client/his/worklist/frmPatientRegister.h"
#include "client/his/worklist/frmPatientWorklist.h"
#include "client/his/worklist/frmWorklistQuery.h"

#include "client/core/ClientTimer.h"
#include "client/core/FlexGrid.h"
#include "client/core/tests/ClientTestSupport.h"
#include "platform/dicom/DicomAnswerValues.h"
#include "platform/dicom/DicomCalls.h"
#include "platform/dicom/DicomDataSet.h"
#include "platform/dicom/DicomTags.h"
#include "platform/dicom/tests/DicomTestSupport.h"
#include "platform/settings/Settings.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>

#include <algorithm>
#include <cstdlib>
#include <functional>

using namespace tavren;
using namespace tavren::client;
using db::Statement;
namespace tags = dicom::tags;

namespace {

class FrontDesk : public test::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    if (!ready()) return;
    RegisterWorklistForms();
    const char* patients[][6] = {{"P1", "SMITH", "JOHN", "Q", "M", "1970-01-02"},
                                 {"P2", "SMALL", "ANN", "", "F", "1980-03-04"},
                                 {"P3", "SM*TH", "STAR", "", "M", ""},
                                 {"P4", "JONES", "TOM", "", "M", ""}};
    for (const auto& p : patients)
      exec(Statement("INSERT INTO DICOM.PatientTable (PatientID, Name_Last, Name_First, Name_Middle, Sex, DateOfBirth) "
                     "VALUES (?, ?, ?, ?, ?, ?)",
                     {p[0], p[1], p[2], p[3], p[4], *p[5] ? QVariant(QDate::fromString(p[5], Qt::ISODate)) : QVariant()}));
  }
  void TearDown() override {
    SetPatientRegisterCall({});
    ClientTest::TearDown();
  }

  QStringList searchIds(frmPatientRegister& w) {
    w.cmdSearch_Click();
    QStringList ids;
    for (int r = 0; r < w.fgridPacs->Rows(); ++r) ids << w.fgridPacs->TextMatrix(r, 0);
    return ids;
  }
  void registration(const QString& patient, const QString& accession, const QDateTime& at, const QString& status = "N") {
    exec(Statement("INSERT INTO DICOM.Registration (RegDate, PatientID, AccessionNumber, StudyCode, StudyDescription, Status) "
                   "VALUES (?, ?, ?, '', '', ?)",
                   {at, patient, accession, status}));
  }
};

TEST_P(FrontDesk, SearchBeginsWithTheNamesAndKeepsWildcardsOfTheDatabase) {
  frmPatientRegister w;
  struct Case {
    const char* last;
    const char* first;
    QStringList ids;
  } cases[] = {{"SM", "", {"P1", "P2", "P3"}},
               {"sm", "", {"P1", "P2", "P3"}},
               {"SM*", "", {"P3"}},
               {"%ALL", "", {"P2"}},
               {"SM_TH", "", {"P1", "P3"}},
               {"SM", "jo", {"P1"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last);
    w.txtLastname->setText(c.last);
    w.txtFirstName->setText(c.first);
    EXPECT_EQ(searchIds(w), c.ids);
    EXPECT_TRUE(w.cmdSelect->isEnabled());
    EXPECT_TRUE(w.cmdAddNew->isEnabled());
  }
  // A change of the first name leaves the choice on; one of the ID, last name or birth date not.
  w.txtFirstName->clear();
  EXPECT_TRUE(w.cmdSelect->isEnabled());
  w.txtHospNum->setText("X");
  EXPECT_FALSE(w.cmdSelect->isEnabled());
  EXPECT_FALSE(w.cmdAddNew->isEnabled());
  w.txtHospNum->clear();
  w.txtLastname->setText("SM");
  w.txtBirthDate->setText("1/2/1970");
  EXPECT_EQ(searchIds(w), QStringList{"P1"});
  if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR")) {
    w.resize(900, 560);
    w.show();
    w.grab().save(QString(dir) + "/frmPatientRegister.png");
  }
  w.optF->setChecked(true);
  w.txtBirthDate->clear();
  EXPECT_EQ(searchIds(w), QStringList{"P2"});
  EXPECT_EQ(w.fgridPacs->TextMatrix(0, 5), "03/04/1980");

  // A birth date that is no date runs nothing.
  w.txtBirthDate->setText("13/45/2000");
  EXPECT_EQ(searchIds(w), QStringList{"P2"});
  EXPECT_FALSE(w.cmdSelect->isEnabled());
  EXPECT_EQ(prompted().last(), "Please enter the valid Birthdate .");
  // No last name: no search.
  w.txtLastname->clear();
  w.cmdSearch_Click();
  EXPECT_EQ(prompted().last(), "Enter the last name.");
}

TEST_P(FrontDesk, AddNewChecksItsBoxesAndStoresNamesUpperCase) {
  struct Case {
    const char* id;
    const char* last;
    const char* birth;
    const char* first;
    const char* message;
  } cases[] = {{"", "", "", "", "Please enter the FirstName ."},
               {"", "DOE", "1/2/1990", "JANE", "Please enter the Patient ID.."},
               {"N1", "DOE", "", "JANE", "Please enter the Birthdate ."},
               {"N1", "DOE", "2/30/1990", "JANE", "Please enter the valid Birthdate ."},
               {"P4", "DOE", "1/2/1990", "JANE", "Patient ID already exists."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    frmPatientRegister w;
    w.txtHospNum->setText(c.id);
    w.txtLastname->setText(c.last);
    w.txtBirthDate->setText(c.birth);
    w.txtFirstName->setText(c.first);
    w.cmdAddNew_Click();
    EXPECT_EQ(prompted().last(), c.message);
    EXPECT_TRUE(w.RegisterdPatientID.isEmpty());
  }
  frmPatientRegister w;
  w.show();
  w.txtHospNum->setText("n'1");
  w.txtLastname->setText("O'Neil");
  w.txtFirstName->setText("mary");
  w.txtMiddleName->setText("k");
  w.txtBirthDate->setText("12/31/1960");
  w.optF->setChecked(true);
  w.cmdAddNew_Click();
  EXPECT_EQ(w.RegisterdPatientID, "n'1");
  EXPECT_FALSE(w.isVisible());
  auto c = conn_->exec(Statement("SELECT Name_Last, Name_First, Name_Middle, Sex, DateOfBirth FROM DICOM.PatientTable "
                                 "WHERE PatientID = ?", {"n'1"}));
  ASSERT_TRUE(c.next());
  EXPECT_EQ(c.text("Name_Last"), "O'NEIL");
  EXPECT_EQ(c.text("Name_First"), "MARY");
  EXPECT_EQ(c.text("Name_Middle"), "K");
  EXPECT_EQ(c.text("Sex"), "F");
  EXPECT_EQ(c.date("DateOfBirth"), QDate(1960, 12, 31));

  frmPatientRegister found;
  found.txtLastname->setText("O'NEIL");
  EXPECT_EQ(searchIds(found), QStringList{"n'1"});
  // Patients listed: the question comes first, and No leaves everything as it is.
  ui::prompts().queueAnswer("no");
  found.txtHospNum->setText("N9");
  found.txtFirstName->setText("X");
  found.txtBirthDate->setText("1/1/2000");
  found.cmdAddNew_Click();
  EXPECT_EQ(prompted().last(), "Matching patients have been found.  Are you sure you want to add a new patient?");
  EXPECT_TRUE(found.RegisterdPatientID.isEmpty());
}

TEST_P(FrontDesk, SelectStopAndCancel) {
  frmPatientRegister w;
  w.show();
  // Select with nothing listed does nothing.
  w.cmdSelect_Click();
  EXPECT_TRUE(w.isVisible());
  // Stop after the first row keeps it, and the choice buttons come on.
  QObject::connect(w.fgridPacs->model(), &QAbstractItemModel::rowsInserted, &w, [&w] { w.cmdStop_Click(); });
  w.txtLastname->setText("SM");
  EXPECT_EQ(searchIds(w), QStringList{"P1"});
  EXPECT_TRUE(w.cmdSelect->isEnabled());
  w.fgridPacs->setRow(0);
  w.cmdSelect_Click();
  EXPECT_EQ(w.RegisterdPatientID, "P1");
  EXPECT_FALSE(w.isVisible());

  frmPatientRegister cancelled;
  cancelled.show();
  cancelled.RegisterdPatientID = "P1";
  cancelled.close();
  EXPECT_TRUE(cancelled.RegisterdPatientID.isEmpty());
}

TEST_P(FrontDesk, RegistrationListRegistersAndDeletes) {
  const QDate today = QDate::currentDate();
  registration("P1", "A-MIDNIGHT", QDateTime(today, QTime(0, 0)));
  registration("P1", "A-EARLY", QDateTime(today, QTime(0, 0, 1)));
  registration("P2", "A-YESTERDAY", QDateTime(today.addDays(-1), QTime(23, 59, 59)));
  registration("P2", "A-TOMORROW", QDateTime(today.addDays(1), QTime(0, 0)));
  SaveSetting("PACS", "Worklist", "Port", std::to_string(dicom::test::freePort()));
  QPointer<frmPatientWorklist> w = new frmPatientWorklist;
  w->show();
  EXPECT_EQ(w->txtRegDate->text(), today.toString("MM/dd/yyyy"));
  // The day's registrations are those after its midnight: one stamped at midnight itself is not.
  ASSERT_EQ(w->fgridPacs->Rows(), 2);
  EXPECT_EQ(w->fgridPacs->TextMatrix(1, 8), " A-EARLY");
  EXPECT_EQ(w->fgridPacs->TextMatrix(1, 3), "SMITH");
  EXPECT_EQ(w->fgridPacs->TextMatrix(1, 7), " 01/02/1970");
  EXPECT_EQ(w->fgridPacs->TextMatrix(1, 9), " N");
  EXPECT_EQ(w->fgridPacs->TextMatrix(0, 8), "Accession#");

  w->cmdRegisterNew_Click();
  EXPECT_EQ(prompted().last(), "Enter the Accession Number.");
  int asked = 0;
  SetPatientRegisterCall([&] { return ++asked == 1 ? QString("P4") : QString(); });
  w->txtAccession->setText("ACC 7");
  w->cmdRegisterNew_Click();
  w->cmdRegisterNew_Click();  // the clerk gives up: nothing written, the list reloaded
  EXPECT_EQ(asked, 2);
  ASSERT_EQ(w->fgridPacs->Rows(), 3);
  EXPECT_EQ(w->fgridPacs->TextMatrix(2, 2), " P4");
  EXPECT_EQ(w->fgridPacs->TextMatrix(2, 8), " ACC 7");
  EXPECT_EQ(w->fgridPacs->TextMatrix(2, 9), " N");

  // The same patient again: nothing to ask. Another patient's accession number is asked about
  // first: No writes nothing, Yes registers.
  SetPatientRegisterCall([] { return QString("P4"); });
  const size_t prompts = ui::prompts().transcript().size();
  w->cmdRegisterNew_Click();
  EXPECT_EQ(ui::prompts().transcript().size(), prompts);
  ASSERT_EQ(w->fgridPacs->Rows(), 4);
  exec(Statement("INSERT INTO DICOM.PatientTable (PatientID, Name_Last, Name_First) VALUES ('P5', 'BROWN', 'EVE')"));
  SetPatientRegisterCall([] { return QString("P5"); });
  ui::prompts().queueAnswer("no");
  w->cmdRegisterNew_Click();
  EXPECT_EQ(prompted().last(), "Accession number ACC 7 is already registered for patient P4. "
                               "Register it for patient P5 too?");
  EXPECT_EQ(w->fgridPacs->Rows(), 4);
  ui::prompts().queueAnswer("yes");
  w->cmdRegisterNew_Click();
  ASSERT_EQ(w->fgridPacs->Rows(), 5);
  EXPECT_EQ(w->fgridPacs->TextMatrix(4, 2), " P5");
  for (int i = 0; i < 2; ++i) {
    w->fgridPacs->setRow(3);
    w->cmdDelete_Click();
  }
  ASSERT_EQ(w->fgridPacs->Rows(), 3);

  // Delete without a row does nothing; with one, it removes that row at once.
  w->fgridPacs->setRow(0);
  w->cmdDelete_Click();
  EXPECT_EQ(w->fgridPacs->Rows(), 3);
  w->fgridPacs->setRow(1);
  w->cmdDelete_Click();
  ASSERT_EQ(w->fgridPacs->Rows(), 2);
  EXPECT_EQ(w->fgridPacs->TextMatrix(1, 8), " ACC 7");

  w->txtRegDate->clear();
  w->cmdRefresh_Click();
  EXPECT_EQ(w->fgridPacs->Rows(), 5);
  w->close();
}

// findscu against the open window, on a loopback high port; the window's thread answers.
class Provider : public FrontDesk {
 protected:
  void SetUp() override {
    FrontDesk::SetUp();
    if (!ready()) return;
    exec(Statement("INSERT INTO DICOM.RemoteAETs (RemoteAET, IPAddress, Port) VALUES ('MODALITY', '', '104')"));
    exec(Statement("INSERT INTO DICOM.RemoteAETs (RemoteAET, IPAddress, Port) VALUES ('FARAWAY', '10.9.9.9', '104')"));
    SaveSetting("PACS", "Worklist", "Port", std::to_string(port));
  }

  struct Result {
    std::string output;
    std::vector<dicom::DicomDataSet> responses;
    bool has(const std::string& text) const { return output.find(text) != std::string::npos; }
  };
  // Runs findscu while this thread keeps the window's events going.
  Result findscu(const QStringList& keys, const QString& callingAe = "MODALITY", const QString& model = "-W") {
    Result r;
    const QString out = QString::fromStdString(folders_.root().string()) + "/rsp" + QString::number(++queries_);
    QDir().mkpath(out);
    QStringList args{model, "-d", "-X", "-od", out, "-aet", callingAe, "-aec", "TAVREN"};
    for (const QString& k : keys) args << "-k" << k;
    args << "127.0.0.1" << QString::number(port);
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("findscu", args);
    EXPECT_TRUE(test::waitUntil([&] {
      QCoreApplication::processEvents();
      return p.state() == QProcess::NotRunning;
    }, 60000));
    r.output = p.readAll().toStdString();
    for (int i = 1;; ++i) {
      dicom::DicomDataSet ds;
      if (!ds.readFile(QString("%1/rsp%2.dcm").arg(out).arg(i, 4, 10, QChar('0')).toStdString())) break;
      r.responses.push_back(ds);
    }
    return r;
  }
  // Another DCMTK tool, the same way; its exit code.
  int tool(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    EXPECT_TRUE(test::waitUntil([&] {
      QCoreApplication::processEvents();
      return p.state() == QProcess::NotRunning;
    }, 60000));
    if (p.exitCode() != 0) std::fputs(p.readAll().constData(), stderr);
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  }
  static QString text(const dicom::DicomDataSet& ds, dicom::DicomTag t) { return QString::fromStdString(ds.getString(t)); }

  int port = dicom::test::freePort();
  int queries_ = 0;
};

TEST_P(Provider, AnswersTheListedOpenRegistrationsFromKnownPeersOnly) {
  const QDate today = QDate::currentDate();
  registration("P1", "A1", QDateTime(today, QTime(8, 0)));
  registration("P2", "A2", QDateTime(today, QTime(9, 0)), "Y");
  registration("", "A3", QDateTime(today, QTime(9, 1)));
  registration("GONE", "A4", QDateTime(today, QTime(9, 2)));
  // The clock label stays empty (its timer never ticks on the fake clock): the answers do not
  // depend on it.
  FakeClock clock;
  QPointer<frmPatientWorklist> w = new frmPatientWorklist;
  w->show();
  ASSERT_EQ(w->ListeningPort(), port);
  ASSERT_TRUE(test::waitForPort(port));
  w->chkShowRequests->setChecked(true);
  ASSERT_TRUE(w->lblNow->text().isEmpty());

  Result r = findscu({"0010,0010", "0010,0020", "0040,0100[0].Modality=CT", "0040,0100[0].ScheduledProcedureStepStartDate",
                      "0040,0100[0].ScheduledProcedureStepStartTime"});
  EXPECT_TRUE(r.has("0x0000: Success")) << r.output;
  EXPECT_TRUE(r.has("0xff01")) << r.output;
  // A registration without a patient ID, or whose patient row is gone (no name), is no patient
  // a modality can file images under: not answered, and the log says why.
  ASSERT_EQ(r.responses.size(), 1u) << r.output;
  EXPECT_EQ(text(r.responses[0], tags::PatientID), "P1");
  EXPECT_EQ(text(r.responses[0], tags::PatientName), "SMITH^JOHN^^Q");
  EXPECT_TRUE(w->Logger->toPlainText().contains(": it has no patient name: not answered"))
      << w->Logger->toPlainText().toStdString();
  EXPECT_TRUE(w->Logger->toPlainText().contains(": it has no Patient ID and no patient name: not answered"))
      << w->Logger->toPlainText().toStdString();
  const QDateTime before = QDateTime::currentDateTime();
  for (const auto& rsp : r.responses) {
    EXPECT_FALSE(rsp.exists(tags::AccessionNumber));
    EXPECT_FALSE(rsp.exists(tags::StudyInstanceUID));
    ASSERT_EQ(rsp.itemCount(tags::ScheduledProcedureStepSequence), 1u);
    const dicom::DicomDataSet item = rsp.item(tags::ScheduledProcedureStepSequence, 0);
    EXPECT_FALSE(item.exists(tags::Modality));
    EXPECT_EQ(text(item, tags::ScheduledProcedureStepStartDate), today.toString("yyyyMMdd"));
    EXPECT_EQ(text(item, tags::ScheduledProcedureStepStartTime).size(), 6) << text(item, tags::ScheduledProcedureStepStartTime).toStdString();
    EXPECT_EQ(item.vr(tags::ScheduledProcedureStepStartDate), "DA");
  }
  (void)before;
  const QString log = w->Logger->toPlainText();
  EXPECT_TRUE(log.startsWith("CT")) << log.toStdString();
  EXPECT_TRUE(log.contains("Patient's Name 16 16")) << log.toStdString();
  EXPECT_EQ(w->lblComm->text(), "Communicating...Done.");

  // The full answer: dates and times as DICOM values, the birth date of the patient, a Study
  // Instance UID derived from the accession number, which is none.
  r = findscu({"0008,0050", "0008,0080", "0010,0030", "0010,0040", "0020,000D", "0008,0020", "0008,0030",
               "0008,1110", "0038,0300", "0040,0100[0].ScheduledProcedureStepStartDate"});
  ASSERT_EQ(r.responses.size(), 1u) << r.output;
  const dicom::DicomDataSet& first = r.responses[0];
  EXPECT_EQ(text(first, tags::AccessionNumber), "A1");
  EXPECT_EQ(text(first, tags::StudyInstanceUID).toStdString(), dicom::DicomOrderStudyUID("A1", "P1", ""));
  EXPECT_EQ(text(first, tags::InstitutionName), "TAVREN");
  EXPECT_EQ(text(first, tags::PatientBirthDate), "19700102");
  EXPECT_EQ(text(first, tags::PatientSex), "M");
  EXPECT_EQ(text(first, tags::StudyDate), today.toString("yyyyMMdd"));
  EXPECT_EQ(text(first, tags::CurrentPatientLocation), "ONSITE");
  EXPECT_TRUE(first.exists(tags::ReferencedStudySequence));

  // Unknown calling AE: refused, and the log names it; a known AE at another address too.
  r = findscu({"0010,0010"}, "STRANGER");
  EXPECT_TRUE(r.responses.empty());
  EXPECT_FALSE(r.has("0x0000: Success")) << r.output;
  r = findscu({"0010,0010"}, "FARAWAY");
  EXPECT_TRUE(r.responses.empty());
  EXPECT_TRUE(test::waitUntil([&] {
    QCoreApplication::processEvents();
    return w->Logger->toPlainText().contains("STRANGER") && w->Logger->toPlainText().contains("Refused FARAWAY");
  }, 10000)) << w->Logger->toPlainText().toStdString();

  // A study-root query gets a failure status, not a wait.
  r = findscu({"0008,0052=STUDY", "0010,0020"}, "MODALITY", "-S");
  EXPECT_TRUE(r.responses.empty());
  EXPECT_TRUE(r.has("0xc000")) << r.output;
  EXPECT_TRUE(w->Logger->toPlainText().contains("Not worklist query"));

  // A request without a step item ends with the failure status 99 and its Error Comment.
  r = findscu({"0010,0020"});
  EXPECT_TRUE(r.has("0x0063")) << r.output;
  EXPECT_TRUE(r.has("no Scheduled Procedure Step Sequence item")) << r.output;
  EXPECT_TRUE(r.responses.empty());

  // Verification from any peer; storage is no service of this listener.
  EXPECT_EQ(tool("echoscu", {"-aet", "STRANGER", "-aec", "TAVREN", "127.0.0.1", QString::number(port)}), 0);
  const std::string image = folders_.root().string() + "/image.dcm";
  dicom::test::writeTestImage(image, {});
  EXPECT_NE(tool("storescu", {"-aet", "MODALITY", "-aec", "TAVREN", "127.0.0.1", QString::number(port),
                              QString::fromStdString(image)}),
            0);

  w->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(w.isNull());
  QTcpServer probe;
  EXPECT_TRUE(probe.listen(QHostAddress::Any, static_cast<quint16>(port))) << "something still listens";
}

// The keys select, as the archive's queries match: a modality takes the first answer as its
// patient, so another patient's registration must never come back.
TEST_P(Provider, TheQueryKeysSelectTheRegistrations) {
  const QDate today = QDate::currentDate();
  registration("P1", "A1", QDateTime(today, QTime(8, 0)));
  registration("P1", "A11", QDateTime(today, QTime(8, 5)));
  registration("P2", "A2", QDateTime(today, QTime(8, 10)));
  registration("P3", "A3", QDateTime(today, QTime(8, 20)));
  registration("P4", "B4", QDateTime(today, QTime(8, 30)));
  QPointer<frmPatientWorklist> w = new frmPatientWorklist;
  w->show();
  ASSERT_EQ(w->ListeningPort(), port);
  ASSERT_TRUE(test::waitForPort(port));
  const QString day = today.toString("yyyyMMdd");
  const QString yesterday = today.addDays(-1).toString("yyyyMMdd");
  const QString tomorrow = today.addDays(1).toString("yyyyMMdd");
  const struct {
    QStringList keys;
    QStringList accessions;
  } cases[] = {
      {{"0010,0020=P1"}, {"A1", "A11"}},
      {{"0010,0020"}, {"A1", "A11", "A2", "A3", "B4"}},
      {{"0010,0020=p1"}, {"A1", "A11"}},  // searches compare without regard to case
      {{"0008,0050=a1"}, {"A1"}},
      {{"0010,0020=P"}, {}},
      {{"0010,0020=P?"}, {"A1", "A11", "A2", "A3", "B4"}},
      {{"0010,0020=P1\\P4"}, {"A1", "A11", "B4"}},
      {{"0010,0010=SM*"}, {"A1", "A11", "A2", "A3"}},
      {{"0010,0010=smith"}, {"A1", "A11"}},
      {{"0010,0010=SMITH^JOHN"}, {"A1", "A11"}},
      {{"0010,0010=SMITH^ANN"}, {}},
      {{"0010,0010=*OHN*"}, {"A1", "A11"}},
      {{"0010,0010=SM?LL*"}, {"A2"}},
      {{"0010,0010=*"}, {"A1", "A11", "A2", "A3", "B4"}},
      {{"0008,0050=A1"}, {"A1"}},
      {{"0008,0050=A*"}, {"A1", "A11", "A2", "A3"}},
      {{"0010,0010=SM*", "0010,0020=P2"}, {"A2"}},
      {{"0040,0100[0].ScheduledProcedureStepStartDate=" + day}, {"A1", "A11", "A2", "A3", "B4"}},
      {{"0040,0100[0].ScheduledProcedureStepStartDate=" + yesterday}, {}},
      {{"0040,0100[0].ScheduledProcedureStepStartDate=" + yesterday + "-" + tomorrow}, {"A1", "A11", "A2", "A3", "B4"}},
      {{"0040,0100[0].ScheduledProcedureStepStartDate=" + tomorrow + "-"}, {}},
      {{"0040,0100[0].ScheduledProcedureStepStartDate=-" + yesterday}, {}},
      {{"0010,0020=P4", "0040,0100[0].ScheduledProcedureStepStartDate=-" + day}, {"B4"}},
  };
  for (const auto& c : cases) {
    QStringList keys = c.keys;
    if (!keys.join(' ').contains("0008,0050")) keys << "0008,0050";
    if (!keys.join(' ').contains("0040,0100")) keys << "0040,0100[0].Modality=MR";
    const Result r = findscu(keys);
    EXPECT_TRUE(r.has("0x0000: Success")) << c.keys.join(' ').toStdString() << "\n" << r.output;
    QStringList got;
    for (const auto& rsp : r.responses) got << text(rsp, tags::AccessionNumber);
    EXPECT_EQ(got, c.accessions) << c.keys.join(' ').toStdString();
  }
  // A date or time key that is no date or time fails the query with a status of the standard
  // and its reason.
  for (const char* key : {"0040,0100[0].ScheduledProcedureStepStartDate=2026XX01",
                          "0040,0100[0].ScheduledProcedureStepStartTime=25",
                          "0040,0002=20261301-"}) {
    const Result bad = findscu({"0010,0020", key, "0040,0100[0].Modality=MR"});
    EXPECT_TRUE(bad.has("0xa900")) << key << "\n" << bad.output;
    EXPECT_FALSE(bad.has("Unknown Status Code")) << key << "\n" << bad.output;
    EXPECT_TRUE(bad.has("Invalid date") || bad.has("Invalid time")) << key << "\n" << bad.output;
    EXPECT_TRUE(bad.responses.empty()) << key;
  }
  w->close();
}

// A modality writes the answered Study Instance UID into every image: a valid UID for each
// registration, the accession number only where it is a full UID (a queue number or a short
// dotted value belongs to no root), never one shared by two patients or by two registrations
// without an accession number, and the same at the next query.
TEST_P(Provider, EachRegistrationIsAnsweredAValidStudyUidOfItsOwn) {
  const QDate today = QDate::currentDate();
  registration("P1", "1.2.840.99.7", QDateTime(today, QTime(8, 0)));
  registration("P1", "", QDateTime(today, QTime(8, 1)));
  registration("P2", "", QDateTime(today, QTime(8, 2)));
  registration("P1", "1001", QDateTime(today, QTime(8, 3)));
  registration("P2", "1001", QDateTime(today, QTime(8, 4)));
  registration("P1", "20261216001", QDateTime(today, QTime(8, 5)));
  registration("P2", "1.2.3", QDateTime(today, QTime(8, 6)));
  QPointer<frmPatientWorklist> w = new frmPatientWorklist;
  w->show();
  ASSERT_EQ(w->ListeningPort(), port);
  const auto uids = [&] {
    const Result r = findscu({"0010,0020", "0020,000D", "0040,0100[0].Modality"});
    std::vector<std::string> out;
    for (const auto& rsp : r.responses) out.push_back(rsp.getString(tags::StudyInstanceUID));
    EXPECT_EQ(out.size(), 7u) << r.output;
    return out;
  };
  const std::vector<std::string> first = uids();
  ASSERT_EQ(first.size(), 7u);
  EXPECT_EQ(first[0], "1.2.840.99.7");
  for (const std::string& uid : {first[3], first[4], first[5], first[6]})
    EXPECT_EQ(uid.rfind(dicom::DicomUIDRoot() + ".", 0), 0u) << uid;
  for (const std::string& uid : first) {
    EXPECT_TRUE(dicom::DicomIsValidUID(uid)) << uid;
    EXPECT_EQ(std::count(first.begin(), first.end(), uid), 1) << uid;
  }
  EXPECT_EQ(first[1].rfind(dicom::DicomUIDRoot() + ".", 0), 0u) << first[1];
  EXPECT_EQ(uids(), first);
  w->close();
}

// Each name column holds 64 characters, the answered name as a whole 64 bytes: it goes out cut to
// them; a registration whose accession number does not fit is not answered.
TEST_P(Provider, AnsweredValuesFitTheirAttributes) {
  exec(
      Statement("INSERT INTO DICOM.PatientTable (PatientID, Name_Last, Name_First, Name_Middle, Sex) "
                "VALUES ('P5', ?, ?, 'M', 'F')",
                {QString(40, QChar(0x00C4)), QString(40, 'F')}));
  const QDate today = QDate::currentDate();
  registration("P5", "A5", QDateTime(today, QTime(8, 0)));
  registration("P1", QString(17, '7'), QDateTime(today, QTime(8, 5)));
  registration("P2", QString(16, '6'), QDateTime(today, QTime(8, 10)));
  QPointer<frmPatientWorklist> w = new frmPatientWorklist;
  w->show();
  ASSERT_EQ(w->ListeningPort(), port);
  const Result r = findscu({"0008,0005", "0010,0010", "0008,0050", "0040,0100[0].Modality=MR"});
  ASSERT_EQ(r.responses.size(), 2u) << r.output;
  // UTF-8, where each of the umlauts takes two bytes.
  EXPECT_EQ(text(r.responses[0], tags::PatientName), QString(32, QChar(0x00C4)));
  EXPECT_EQ(r.responses[0].getString(tags::SpecificCharacterSet), "ISO_IR 192");
  EXPECT_EQ(text(r.responses[1], tags::AccessionNumber), QString(16, '6'));
  const QString log = w->Logger->toPlainText();
  EXPECT_TRUE(log.contains("(0010,0010) of 124 bytes cut to the 64 the attribute holds")) << log.toStdString();
  EXPECT_TRUE(log.contains("its Accession Number \"77777777777777777\" takes 17 bytes")) << log.toStdString();
  w->close();
}

// A "\" in a column never makes a second value, and a "^" or "=" in a name column never another
// component or group; a registration whose patient has no name is not answered, with a log line.
// A new accession number holding a backslash is refused before anything is written.
TEST_P(Provider, EachColumnIsOneValueAndAPatientWithoutANameIsNotAnswered) {
  exec(Statement("INSERT INTO DICOM.PatientTable (PatientID, Name_Last, Name_First, Name_Middle, Sex) "
                 "VALUES ('P6', 'O\\BRIEN', 'A^B=C', '', 'F'), ('P7', ' ', '', '', 'M')"));
  const QDate today = QDate::currentDate();
  registration("P6", "X\\Y", QDateTime(today, QTime(8, 0)));
  registration("P7", "A7", QDateTime(today, QTime(8, 5)));
  QPointer<frmPatientWorklist> w = new frmPatientWorklist;
  w->show();
  ASSERT_EQ(w->ListeningPort(), port);
  const Result r = findscu({"0010,0010", "0010,0020", "0008,0050", "0040,0100[0].Modality=MR"});
  ASSERT_EQ(r.responses.size(), 1u) << r.output;
  EXPECT_EQ(text(r.responses[0], tags::PatientName), "O BRIEN^A B C");
  EXPECT_EQ(text(r.responses[0], tags::AccessionNumber), "X Y");
  const QString log = w->Logger->toPlainText();
  EXPECT_TRUE(log.contains(": it has no patient name: not answered")) << log.toStdString();

  SetPatientRegisterCall([] { return QString("P4"); });
  const int rows = w->fgridPacs->Rows();
  w->txtAccession->setText("X\\Z");
  w->cmdRegisterNew_Click();
  EXPECT_EQ(prompted().last(), "An accession number cannot hold a backslash or a control character.");
  EXPECT_EQ(w->fgridPacs->Rows(), rows);
  // Nor is a registration the worklist would never answer.
  const struct {
    QString accession, patient, said;
  } refused[] = {
      {QString(17, '7'), "P4",
       "The accession number cannot be registered: its Accession Number \"77777777777777777\" takes 17 bytes, more "
       "than the 16 the attribute holds."},
      {"A8", "P9", "No patient has the ID P9: register the patient first."},
      {"A8", "p4", "No patient has the ID p4: register the patient first."},
      {"A8", "P7", "Patient P7 cannot be registered: it has no patient name."},
  };
  for (const auto& c : refused) {
    SetPatientRegisterCall([&] { return c.patient; });
    w->txtAccession->setText(c.accession);
    w->cmdRegisterNew_Click();
    EXPECT_EQ(prompted().last(), c.said);
    EXPECT_EQ(w->fgridPacs->Rows(), rows) << c.said.toStdString();
  }
  w->close();
}

TEST_P(Provider, TheSiteMayOpenQueriesToAnyPeer) {
  registration("P1", "A1", QDateTime(QDate::currentDate(), QTime(8, 0)));
  SaveSetting("PACS", "Worklist", "AcceptQueriesFromAnyPeer", "1");
  QPointer<frmPatientWorklist> w = new frmPatientWorklist;
  w->show();
  ASSERT_EQ(w->ListeningPort(), port);
  const Result r = findscu({"0010,0020", "0040,0100[0].Modality"}, "STRANGER");
  ASSERT_EQ(r.responses.size(), 1u) << r.output;
  EXPECT_EQ(text(r.responses[0], tags::PatientID), "P1");
  w->close();
}

TEST_P(Provider, ABusyPortIsShownWithItsReason) {
  QTcpServer holder;
  ASSERT_TRUE(holder.listen(QHostAddress::Any, static_cast<quint16>(port)));
  QPointer<frmPatientWorklist> w = new frmPatientWorklist;
  w->show();
  EXPECT_EQ(w->ListeningPort(), 0);
  EXPECT_TRUE(prompted().last().startsWith(QString("Cannot answer worklist queries on port %1: ").arg(port)))
      << prompted().last().toStdString();
  w->close();
}

TEST_P(Provider, TheQueryWindowListsTheRegistrationsOfThisClient) {
  exec(Statement("INSERT INTO DICOM.RemoteAETs (RemoteAET, IPAddress, Port) VALUES ('TAVREN', '127.0.0.1', '104')"));
  registration("P1", "A1", QDateTime(QDate::currentDate(), QTime(8, 0)));
  registration("P2", "A2", QDateTime(QDate::currentDate(), QTime(8, 5)));
  QPointer<frmPatientWorklist> w = new frmPatientWorklist;
  w->show();
  ASSERT_EQ(w->ListeningPort(), port);
  frmWorklistQuery q;
  q.RemoteNode->setText("127.0.0.1");
  q.RemotePort->setText(QString::number(port));
  q.RunMWL_Click();
  EXPECT_EQ(q.Text1->toPlainText(), "Name=SMITH^JOHN^^Q\nID=P1\nAccession num=A1\nDOB=19700102\nModality=\n-----\n"
                                    "Name=SMALL^ANN\nID=P2\nAccession num=A2\nDOB=19800304\nModality=\n-----\n")
      << q.Text1->toPlainText().toStdString() << w->Logger->toPlainText().toStdString();
  w->close();
  // Nothing listens any more: the window says so and keeps its listing.
  const QString listed = q.Text1->toPlainText();
  q.RunMWL_Click();
  EXPECT_EQ(q.Text1->toPlainText(), listed);
  EXPECT_FALSE(prompted().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Db, FrontDesk, test::allBackends(), test::backendName);
INSTANTIATE_TEST_SUITE_P(Db, Provider, test::allBackends(), test::backendName);

// On PostgreSQL over TCP, the database stopped under the open registration list and patient
// register: each action says it failed and keeps what was typed and listed; once the database
// is back the next action works.
class FrontDeskRestart : public FrontDesk {
 protected:
  FrontDeskRestart() { ownCluster_ = true; }
  // The messages of one action.
  static QStringList said(const std::function<void()>& action) {
    const size_t before = ui::prompts().transcript().size();
    action();
    QStringList texts;
    for (size_t i = before; i < ui::prompts().transcript().size(); ++i)
      texts << QString::fromStdString(ui::prompts().transcript()[i].text);
    return texts;
  }
};

TEST_P(FrontDeskRestart, EachActionSaysItFailedWhileTheDatabaseIsDownAndWorksOnceItIsBack) {
  if (!ready()) return;
  registration("P1", "A1", QDateTime::currentDateTime().addSecs(-60));
  SaveSetting("PACS", "Worklist", "Port", std::to_string(dicom::test::freePort()));
  QPointer<frmPatientWorklist> w = new frmPatientWorklist;
  w->show();
  ASSERT_EQ(w->fgridPacs->Rows(), 2);
  frmPatientRegister r;
  r.show();
  r.txtLastname->setText("SM");
  ASSERT_EQ(searchIds(r), (QStringList{"P1", "P2", "P3"}));
  ASSERT_TRUE(r.cmdAddNew->isEnabled());

  ASSERT_TRUE(cluster_->stop());
  SetPatientRegisterCall([] { return QString("P4"); });
  w->txtAccession->setText("ACC 9");
  w->fgridPacs->setRow(1);
  r.txtHospNum->setText("P9");
  r.txtFirstName->setText("NEW");
  r.txtBirthDate->setText("01/02/1990");
  const struct {
    const char* what;
    std::function<void()> action;
  } down[] = {
      {"refresh", [&] { w->cmdRefresh_Click(); }},
      {"register new", [&] { w->cmdRegisterNew_Click(); }},
      {"delete", [&] { w->cmdDelete_Click(); }},
      {"patient search", [&] { r.cmdSearch_Click(); }},
      {"add new patient", [&] { r.cmdAddNew_Click(); }},
  };
  for (const auto& d : down) {
    SCOPED_TRACE(d.what);
    const QStringList texts = said(d.action);
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_FALSE(texts.last().isEmpty());
  }
  // The list read last stays and the typed boxes keep their text.
  EXPECT_EQ(w->fgridPacs->Rows(), 2);
  EXPECT_EQ(w->txtAccession->text(), "ACC 9");
  EXPECT_TRUE(r.isVisible());
  EXPECT_EQ(r.txtHospNum->text(), "P9");
  EXPECT_EQ(r.txtLastname->text(), "SM");

  ASSERT_TRUE(cluster_->start()) << cluster_->reason();
  w->cmdRegisterNew_Click();
  ASSERT_EQ(w->fgridPacs->Rows(), 3);
  EXPECT_EQ(w->fgridPacs->TextMatrix(2, 8), " ACC 9");
  w->fgridPacs->setRow(1);
  w->cmdDelete_Click();
  EXPECT_EQ(w->fgridPacs->Rows(), 2);
  r.txtLastname->setText("NEWMAN");
  EXPECT_TRUE(searchIds(r).isEmpty());
  r.cmdAddNew_Click();
  EXPECT_EQ(r.RegisterdPatientID, "P9");
  EXPECT_EQ(rows("SELECT Name_Last FROM DICOM.PatientTable WHERE PatientID = 'P9'"), QStringList{"NEWMAN"});
  w->close();
}

INSTANTIATE_TEST_SUITE_P(Db, FrontDeskRestart, ::testing::Values(db::Backend::PostgreSQL), test::backendName);

}  // namespace
