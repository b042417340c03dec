// The waiting-time monitor: its minute arithmetic, and refreshes over DICOM studies with their own
// HIS requests on both backends (colours, averages, filters, order, a failed lookup between two
// studies, the three-state header sort and the outputs).
#include "client/his/department/WaitTime.h"
#include "client/his/department/frmWaitTime.h"

#include "client/core/ClientState.h"
#include "client/core/FlexGrid.h"
#include "client/core/FrmMain.h"
#include "client/core/LogForms.h"
#include "client/core/tests/ClientTestSupport.h"
#include "client/result-entry/CustomDBLink.h"

#include <gtest/gtest.h>

#include <QHeaderView>

#include <QCheckBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>

using namespace tavren;
using namespace tavren::client;
using db::Statement;

namespace {

// The four pure helpers are checked without a database or window. What matters here is the exact
// blanks, signs and rounding, because the window tests below compare the same texts cell by cell.
TEST(WaitTimeArithmetic, MinutesTextBoundariesAndAverages) {
  // Hours appear from 60 minutes on, and both parts are cut toward zero with their own sign: -65
  // becomes "-1h -5m", not "-2h 55m". The two leading blanks belong to the text.
  const std::pair<int, const char*> texts[] = {{0, "  0m"},    {59, "  59m"}, {60, "  1h 0m"},
                                               {125, "  2h 5m"}, {-5, "  -5m"}, {-65, "  -1h -5m"}};
  for (const auto& [minutes, text] : texts) EXPECT_EQ(FormatMinutes(minutes), text) << minutes;

  const QDate day(2026, 3, 5);
  // Minutes are counted by the clock's minute mark, not by elapsed seconds: 10:00:59 to 10:01:00
  // is one second but gives 1, while 10:00:00 to 10:00:59 is 59 seconds and gives 0. Going
  // backwards over a mark gives -1.
  EXPECT_EQ(WholeMinutes(QDateTime(day, QTime(10, 0, 59)), QDateTime(day, QTime(10, 1, 0))), 1);
  EXPECT_EQ(WholeMinutes(QDateTime(day, QTime(10, 0, 0)), QDateTime(day, QTime(10, 0, 59))), 0);
  EXPECT_EQ(WholeMinutes(QDateTime(day, QTime(10, 1, 0)), QDateTime(day, QTime(10, 0, 59))), -1);
  // The number of decimals is fixed and a zero before the point is dropped, so 0.5 with two
  // decimals reads ".50" and 45 with one reads "45.0".
  EXPECT_EQ(FormatHashDecimals(0.5, 2), ".50");
  EXPECT_EQ(FormatHashDecimals(353.333, 2), "353.33");
  EXPECT_EQ(FormatHashDecimals(45, 1), "45.0");
  // "DR." goes together with one of the two blanks after it, so the other blank still leads the
  // result. A null first name empties the whole text instead of leaving a gap in it.
  EXPECT_EQ(WaitTimeReferringText("DR.  SMITH", "JOHN", "A", "MD"), " SMITH,  JOHN  A. MD");
  EXPECT_EQ(WaitTimeReferringText("DR.  SMITH", QVariant(), "A", "MD"), "");
}

// A refresh picks its studies by day. Two tests use kDayTotals and two use kDayLookups, and their
// exact row lists hold only when a test starts without the studies of another.
const QDate kDayTotals(2026, 3, 5), kDayFilters(2026, 3, 6), kDayAverages(2026, 3, 7), kDayLookups(2026, 3, 8);

// Fixture for the window tests. add() writes a study with its HIS side, refresh() runs the report
// for a day, and column(), colours() and averages() read back what the grids then show. The window
// is kept between refreshes, so a check box set by a test stays in force for the next refresh.
class WaitTime : public test::ClientTest {
 protected:
  // When the base is not ready the rest is left out, and window_ stays null. CustomDBType 1 makes
  // the report look up the HIS; a test below sets it to 0 to see the lines without it. The XR
  // revenue row ties modality CR, which add() gives its series, to tbXRRequest, where add() puts
  // the request.
  void SetUp() override {
    ClientTest::SetUp();
    if (!ready()) return;
    resultentry::ResetCustomDB();
    Client().CustomDBType = 1;
    RegisterCoreForms();
    RegisterWaitTimeForms();
    exec(Statement("INSERT INTO Radiology.tbRadiologyRevenues (RevenueID, DICOMModality, RequestTableName, "
                   "ResultTableName, HistoryTableName) VALUES ('XR', 'CR\\DR\\DX', 'tbXRRequest', 'tbXRResult', "
                   "'tbXRHistory')"));
  }
  // The window is unloaded before the base tears down what it works on. A test that opens the
  // window itself must store it in window_, or it is not unloaded here.
  void TearDown() override {
    if (window_) UnloadForm(window_);
    resultentry::ResetCustomDB();
    ClientTest::TearDown();
  }

  // One study as the tests describe it. The tests fill it by position, so a new field belongs at
  // the end, or the existing initialisers shift. An empty name makes add() use the patient number
  // as last name and ANN as first name.
  struct Study {
    QString uid, patient, name, accession;
    QDateTime registered;  // invalid: the HIS visit has no admission time
    QDateTime imaged;
    QDateTime resulted;  // invalid: no result yet
    QString technologist, radiologistId;
    QString status = QStringLiteral("V");
    bool request = true;  // the HIS holds the request
  };
  // Writes the DICOM rows first and then the HIS rows, which need an accession number and the
  // request flag. Missing values go in as NULL, not as empty text or a zero date.
  void add(const Study& s) {
    const QString first = s.name.isEmpty() ? QStringLiteral("ANN") : QStringLiteral("X");
    const QString last = s.name.isEmpty() ? s.patient : s.name;
    exec(Statement("INSERT INTO DICOM.PatientTable (PatientID, Name_Last, Name_First) VALUES (?, ?, ?)",
                   {s.patient, last, first}));
    // The study's day is the day of the image, not of the registration, so a test must keep the
    // image time within the day it refreshes. The status is tested with isNull(): QString() stores
    // NULL, whereas an empty but non-null string would be stored as text.
    exec(Statement("INSERT INTO DICOM.StudyTable (StudyUID, PatientID_FKey, StudyDate, StudyTime, AccessionNumber, "
                   "ResultStatus, StudyDescription) VALUES (?, ?, ?, ?, ?, ?, 'CHEST')",
                   {s.uid, s.patient, s.imaged.date(), s.imaged.time(),
                    s.accession.isEmpty() ? QVariant() : QVariant(s.accession),
                    s.status.isNull() ? QVariant() : QVariant(s.status)}));
    exec(Statement("INSERT INTO DICOM.SeriesTable (SeriesUID, StudyUID_FKey, Modality) VALUES (?, ?, 'CR')",
                   {s.uid + QStringLiteral(".1"), s.uid}));
    exec(Statement("INSERT INTO DICOM.tblExamResult (StudyUID, Modality, Technologist, Date_Updated, radiologist_id) "
                   "VALUES (?, 'CR', ?, ?, ?)",
                   {s.uid, s.technologist, s.resulted.isValid() ? QVariant(s.resulted) : QVariant(),
                    s.radiologistId.isEmpty() ? QVariant() : QVariant(s.radiologistId)}));
    // The doctor's name is built from the id, so D9 shows as "RADD9, R" in the grid. The row is
    // inserted once per study, also when several studies name the same radiologist.
    if (!s.radiologistId.isEmpty())
      exec(Statement("INSERT INTO build_file.tbCoDoctor (DoctorID, LastName, FirstName) VALUES (?, ?, 'R')",
                     {s.radiologistId, QStringLiteral("RAD") + s.radiologistId}));
    // Without these HIS rows the study stays known to the DICOM tables alone, which is the case of
    // a request that cannot be found.
    if (s.accession.isEmpty() || !s.request) return;
    // The visit number links request and outpatient row. It is the study UID with a B, so study
    // 4.1 has visit "4.1B", which the tests look for in column 18.
    const QString visit = s.uid + QStringLiteral("B");
    exec(Statement("INSERT INTO Radiology.tbXRRequest (RequestNum, HospNum, IDNum, RefNum, Code, swfin, Transdate) "
                   "VALUES (?, ?, ?, ?, 'XR01', 'X', ?)",
                   {s.accession, s.patient, visit, QStringLiteral("R") + s.accession, s.imaged}));
    // The row in tbOutPatient is what makes the line read "OUT". With an invalid registration the
    // visit exists but its AdmDate is NULL, which differs from a request that is not there at all.
    exec(Statement("INSERT INTO patient_data.tbOutPatient (hospnum, IDNum, AdmDate) VALUES (?, ?, ?)",
                   {s.patient, visit, s.registered.isValid() ? QVariant(s.registered) : QVariant()}));
  }

  // The first call opens the window and later calls reuse it. OpenInBrowser is replaced so that
  // the HTML output leaves its path in opened_ instead of starting a browser. The date has to be
  // set before the click that reads it.
  frmWaitTime* refresh(const QDate& day) {
    if (!window_) window_ = qobject_cast<frmWaitTime*>(DefaultForm(QStringLiteral("frmWaitTime")));
    window_->OpenInBrowser = [this](const QString& path) { opened_ << path; };
    window_->dtPickerStart->setDate(day);
    window_->cmdRefresh_Click();
    return window_;
  }
  // Row 0 holds the titles, so the lines start at row 1.
  QStringList column(int col) const {
    QStringList out;
    for (int r = 1; r < window_->fgridPacs->Rows(); ++r) out << window_->fgridPacs->TextMatrix(r, col);
    return out;
  }
  // CellBackColor() answers for the current cell, so the loop moves the grid's row and column as
  // it reads and leaves them on the last line. A value of 0 means no warning colour.
  QList<long> colours() const {
    QList<long> out;
    for (int r = 1; r < window_->fgridPacs->Rows(); ++r) {
      window_->fgridPacs->setRow(r);
      window_->fgridPacs->setCol(kWaitNameColumn);
      out << window_->fgridPacs->CellBackColor();
    }
    return out;
  }
  // name -> "count total average" of an average grid.
  static QMap<QString, QString> averages(FlexGrid* g) {
    // The map sorts by name, so keys() comes back in text order whatever the order in the grid.
    // These grids have no title row, hence the start at row 0.
    QMap<QString, QString> out;
    for (int r = 0; r < g->Rows(); ++r)
      out[g->TextMatrix(r, 0)] = g->TextMatrix(r, 1) + QLatin1Char(' ') + g->TextMatrix(r, 2) + QLatin1Char(' ') +
                                 g->TextMatrix(r, 3);
    return out;
  }

  frmWaitTime* window_ = nullptr;
  QStringList opened_;
};

TEST_P(WaitTime, TotalsColourCountAndOrderTheLines) {
  // The values sit on both sides of each limit: up to 120 minutes there is no colour, from 121
  // yellow, from 181 dark yellow, and from 1400 magenta.
  const int totals[] = {119, 120, 121, 180, 181, 1399, 1400};
  // Entered newest registration first: the lines come back in registration order.
  for (int i = 6; i >= 0; --i) {
    // Registrations run from 09:00 to 09:06, with the image ten minutes after each. The result may
    // fall on the next day: 1400 minutes after 09:06 is 08:26.
    const QDateTime reg(kDayTotals, QTime(9, i));
    const QString n = QString::number(totals[i]);
    add({QStringLiteral("1.%1").arg(i), QStringLiteral("P") + n, {}, QStringLiteral("A") + n, reg, reg.addSecs(600),
         reg.addSecs(60LL * totals[i]), QStringLiteral("T") + n, QStringLiteral("D") + n});
  }
  frmWaitTime* w = refresh(kDayTotals);
  EXPECT_EQ(column(1), QStringList({"A119", "A120", "A121", "A180", "A181", "A1399", "A1400"}));
  EXPECT_EQ(colours(), QList<long>({0, 0, kWaitYellow, kWaitYellow, kWaitDarkYellow, kWaitDarkYellow, kWaitMagenta}));
  EXPECT_EQ(column(15).first(), "  1h 59m");
  EXPECT_EQ(column(10).first(), "  10m");
  EXPECT_EQ(column(6).first(), "OUT");
  EXPECT_EQ(column(8).first(), "09:00 am");
  // Column 19 holds the registration time as year to second without separators, so that sorting it
  // as text sorts by time.
  EXPECT_EQ(column(19).first(), "20260305090000");
  // 119 + 120 + 121 + 180 + 181 + 1399 over six; 1400 counts in neither average.
  EXPECT_EQ(w->lblAverage->text(), "353.33");
  // Each radiologist here has a single study, so total and average agree. The study of 1400
  // minutes brings no entry for D1400, which leaves six.
  const auto radiologists = averages(w->grdAverage);
  EXPECT_EQ(radiologists.size(), 6);
  EXPECT_EQ(radiologists.value("RADD120, R"), "1 120 120.0");
  EXPECT_FALSE(radiologists.contains("RADD1400, R"));

  // This filter starts at 120 minutes, one earlier than the yellow colour: A120 stays listed
  // although it has no colour, and A119 goes.
  w->chkOver2Hrs->setChecked(true);
  refresh(kDayTotals);
  EXPECT_EQ(column(1), QStringList({"A120", "A121", "A180", "A181", "A1399", "A1400"}));
  // The samples of a line left out still count.
  EXPECT_EQ(averages(w->grdAverage).size(), 6);
}

TEST_P(WaitTime, RadiologistNameWithoutTheWindow) {
  // D2 has no first name, to show that half a name counts as none.
  exec(
      Statement("INSERT INTO build_file.tbCoDoctor (DoctorID, LastName, FirstName) VALUES "
                "('D1', 'O''NEIL', 'ANN'), ('D2', 'SOLO', NULL)"));
  const struct {
    const char* id;
    const char* name;
  } cases[] = {{"D1", "O'NEIL, ANN"}, {"D2", ""}, {"D9", ""}, {"D1' OR '1'='1", ""}};
  // An unknown id is a successful lookup with an empty name, not an error. The name starts as
  // "stale" to prove that it is overwritten. The id with quotes in it is compared as one value and
  // so matches no doctor.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    QString name = QStringLiteral("stale"), error;
    EXPECT_TRUE(ReadRadiologistName(QString::fromLatin1(c.id), &name, &error)) << error.toStdString();
    EXPECT_EQ(name, QString::fromLatin1(c.name));
  }
  // Without a connection the lookup itself fails: it returns false, fills the error and leaves the
  // name empty, which keeps it apart from an id that was not found.
  Client().DBConnection = nullptr;
  QString name, error;
  EXPECT_FALSE(ReadRadiologistName(QStringLiteral("D1"), &name, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_TRUE(name.isEmpty());
  // The fixture's connection is put back so that the teardown runs with the state SetUp left.
  Client().DBConnection = conn_.get();
}

// A lookup that fails mid-report leaves the report not whole: the refresh says which query failed.
TEST_P(WaitTime, AFailedRadiologistLookupIsAFailedRefresh) {
  const QDateTime reg(kDayLookups, QTime(9, 0));
  add({"1.9", "P9", {}, "A9", reg, reg.addSecs(600), reg.addSecs(3600), "T9", "D9"});
  // Renaming the table makes just the name query fail while the studies can still be read.
  exec(Statement("ALTER TABLE build_file.tbCoDoctor RENAME TO tbCoDoctorGone"));
  frmWaitTime* w = refresh(kDayLookups);
  EXPECT_TRUE(w->RefreshError.startsWith("the radiologists' names could not be read: ")) << w->RefreshError.toStdString();
  // With the table back, a second refresh in the same window has to clear the old error as well as
  // show the name.
  exec(Statement("ALTER TABLE build_file.tbCoDoctorGone RENAME TO tbCoDoctor"));
  refresh(kDayLookups);
  EXPECT_EQ(w->RefreshError, "");
  EXPECT_EQ(column(14), QStringList{"RADD9, R"});
}

TEST_P(WaitTime, FiltersAndAStudyWithoutRequestNumber) {
  const QDateTime reg(kDayFilters, QTime(9, 0));
  // The four studies differ in one point each: no request number, a verified result, status P, and
  // no status. The first three are given verified, verified and pending.
  add({"2.1", "P21", {}, {}, {}, reg, reg.addSecs(3600), "T1", "D1"});
  add({"2.2", "P22", {}, "A22", reg, reg.addSecs(600), reg.addSecs(3600), "T1", "D1"});
  add({"2.3", "P23", {}, "A23", reg.addSecs(30), reg.addSecs(600), {}, "T1", "D1", QStringLiteral("P")});
  add({"2.4", "P24", {}, "A24", reg.addSecs(60), reg.addSecs(600), {}, "T1", "D1", QString()});
  frmWaitTime* w = refresh(kDayFilters);
  // A study without a status is left out; "Pending Results Only" leaves out the verified ones.
  EXPECT_EQ(column(2), QStringList({"P21", "P22", "P23"}));
  w->chkPendingOnly->setChecked(true);
  refresh(kDayFilters);
  EXPECT_EQ(column(2), QStringList({"P23", "P24"}));
  // P21 is verified, so the pending filter has to go before the patient filters are tried, or it
  // would hide the line looked for.
  w->chkPendingOnly->setChecked(false);
  // With both boxes off, P21 remains because without a request it is known neither as outpatient
  // nor as inpatient. Having no registration either, it shows "0m" and an empty time, and its line
  // is red.
  w->chkOutPatients->setChecked(false);
  w->chkInPatients->setChecked(false);
  refresh(kDayFilters);
  EXPECT_EQ(column(2), QStringList({"P21"}));
  EXPECT_EQ(column(10), QStringList({"  0m"}));
  EXPECT_EQ(column(8), QStringList({""}));
  EXPECT_EQ(colours(), QList<long>({kWaitRed}));
}

TEST_P(WaitTime, AveragesKeepTheDayAndTheLimits) {
  const auto at = [](int h, int m) { return QDateTime(kDayAverages, QTime(h, m)); };
  // The registration time decides whether a sample falls within the day: 17:59 counts although its
  // image is at 18:04, and 06:59 does not although its image is at 07:04. The long waits begin at
  // 07:00 so that 999 and 1000 minutes end at 23:39 and 23:40, still on the refreshed day. Their
  // extra seconds keep the registrations apart.
  const struct {
    const char* tech;
    QDateTime reg;
    int toImage;
  } cases[] = {{"T1759", at(17, 59), 5}, {"T0700", at(7, 0), 5},    {"T1800", at(18, 0), 5},
               {"T0659", at(6, 59), 5},  {"T999", at(7, 0).addSecs(10), 999},   {"T1000", at(7, 0).addSecs(20), 1000},
               {"TNEG", at(9, 0), -5},   {"T45", at(10, 0), 45}};
  int n = 0;
  for (const auto& c : cases) {
    const QString id = QString::number(++n);
    add({QStringLiteral("3.") + id, QStringLiteral("P3") + id, {}, QStringLiteral("A3") + id, c.reg,
         c.reg.addSecs(60LL * c.toImage), {}, QString::fromLatin1(c.tech), {}});
  }
  frmWaitTime* w = refresh(kDayAverages);
  // Eight lines and the title row: a study kept out of the average is still listed.
  ASSERT_EQ(w->fgridPacs->Rows(), 9);
  const auto techs = averages(w->grdTechA);
  // The sample of 999 minutes counts and that of 1000 does not, a lower limit than the one for the
  // radiologists. A negative wait is kept as it is.
  EXPECT_EQ(techs.keys(), QStringList({"T0700", "T1759", "T45", "T999", "TNEG"}));
  EXPECT_EQ(techs.value("T45"), "1 45 45.0");
  EXPECT_EQ(techs.value("TNEG"), "1 -5 -5.0");
  // The box is on in a fresh window. Switching it off brings back T1800 and T0659, which makes
  // seven; T1000 stays out, as its limit does not depend on the box.
  w->chkExclude5->setChecked(false);
  refresh(kDayAverages);
  EXPECT_EQ(averages(w->grdTechA).size(), 7);
}

TEST_P(WaitTime, EachStudyCarriesOnlyItsOwnHisValues) {
  const QDateTime reg(kDayLookups, QTime(9, 0));
  add({"4.1", "P41", {}, "A41", reg, reg.addSecs(600), reg.addSecs(7200), "T1", "D1"});
  // Registered a minute after the first study, but with no HIS rows. If values of the first lookup
  // were carried over, this line would show its "OUT", 09:00 or visit 4.1B.
  Study missing{"4.2", "P42", {}, "A42", reg.addSecs(60), reg.addSecs(660), reg.addSecs(7200), "T1", "D1"};
  missing.request = false;
  add(missing);
  frmWaitTime* w = refresh(kDayLookups);
  ASSERT_EQ(w->fgridPacs->Rows(), 3);
  // Without a registration time the request that was not found sorts first.
  EXPECT_EQ(column(1), QStringList({"A42", "A41"}));
  EXPECT_EQ(column(6), QStringList({"", "OUT"}));
  EXPECT_EQ(column(8), QStringList({"", "09:00 am"}));
  EXPECT_EQ(column(18), QStringList({"", "4.1B"}));
  // The request that was not found is red. A41 took 7200 seconds, exactly 120 minutes, and so has
  // no colour.
  EXPECT_EQ(colours(), QList<long>({kWaitRed, 0}));
  // Without the own HIS no line has HIS times or a warning.
  Client().CustomDBType = 0;
  // The HIS rows of A41 are still in the tables, so its empty time shows that the type is read at
  // the refresh and the lookup is left out.
  refresh(kDayLookups);
  EXPECT_EQ(column(8), QStringList({"", ""}));
  EXPECT_EQ(colours(), QList<long>({kWaitMagenta, kWaitMagenta}));
}

// A request the HIS holds without a registration time: the study is listed without the lapse and
// the technologist's sample that need it, and each step left out says so.
TEST_P(WaitTime, AMissingRegistrationTimeIsSaidAndItsStepsLeftOut) {
  const QDateTime reg(QDate(2026, 3, 9), QTime(9, 0));
  add({"6.1", "P61", {}, "A61", {}, reg.addSecs(600), reg.addSecs(3600), "T1", "D1"});
  add({"6.2", "P62", {}, "A62", reg, reg.addSecs(600), reg.addSecs(3600), "T2", "D1"});
  // The transcript may already hold earlier prompts, so the size before the refresh marks where
  // its own messages begin.
  const auto before = ui::prompts().transcript().size();
  frmWaitTime* w = refresh(reg.date());
  QStringList said;
  for (auto i = before; i < ui::prompts().transcript().size(); ++i)
    said << QString::fromStdString(ui::prompts().transcript()[i].text);
  // One study gives two messages, one for each step that needs the time. A62 has its registration
  // and gives none.
  EXPECT_EQ(said, (QStringList{
                      "Cannot search request A61: the HIS gives no registration time, so no minutes to the image",
                      "Cannot search request A61: the HIS gives no registration time, so no sample for the "
                      "technologist's average"}));
  EXPECT_EQ(column(1), QStringList({"A61", "A62"}));
  EXPECT_EQ(column(10), QStringList({"  0m", "  10m"}));
  EXPECT_EQ(averages(w->grdTechA).keys(), QStringList{"T2"});
  // A missing time is reported but does not count as a failed refresh, unlike a query that fails.
  EXPECT_EQ(w->RefreshError, "");
}

// The developer tool checks each request against the HIS as the window does after a login: the
// institution's Custom DB Type is in force, and what the HIS lacks is said.
TEST_P(WaitTime, ToolChecksTheRequestsAgainstTheHisAsTheWindowDoes) {
  if (GetParam() != db::Backend::SQLite) GTEST_SKIP() << "the tool finds the SQLite files through the config folder";
  // The tool is a process of its own and does not see the CustomDBType set in SetUp, so the value
  // has to come from the settings table.
  exec(Statement("INSERT INTO DICOM.Settings (Name, Value) VALUES ('Custom DB Type', '1')"));
  const QDateTime reg(QDate(2026, 3, 9), QTime(9, 0));
  add({"6.1", "P61", {}, "A61", {}, reg.addSecs(600), reg.addSecs(3600), "T1", "D1"});
  add({"6.2", "P62", {}, "A62", reg, reg.addSecs(600), reg.addSecs(3600), "T2", "D1"});
  // The connection file must be written before the tool starts, since the config folder is how it
  // finds the database.
  test::writeConnectionFile(folders_.config(), settings_);
  QProcess tool;
  tool.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/pacstool"),
             {"--config", QString::fromStdString(folders_.config().string()), "waittime", "--from",
              reg.date().toString(QStringLiteral("MM/dd/yyyy"))});
  ASSERT_TRUE(tool.waitForFinished(60000));
  const QString lines = QString::fromUtf8(tool.readAllStandardOutput());
  const QString said = QString::fromUtf8(tool.readAllStandardError());
  EXPECT_EQ(tool.exitCode(), 0) << said.toStdString();
  EXPECT_TRUE(lines.contains("\tA62\tP62\tV\tCR\t") && lines.contains("\tOUT\t03/09\t09:00 am\t"))
      << lines.toStdString();
  // Each step the missing time leaves out is named once, as in the window.
  EXPECT_EQ(said.count("Cannot search request A61: the HIS gives no registration time, so no minutes to the image"), 1)
      << said.toStdString();
  EXPECT_EQ(said.count("Cannot search request A61: the HIS gives no registration time, so no sample"), 1)
      << said.toStdString();
}

TEST_P(WaitTime, HeaderSortMarksAndOutputs) {
  const QDateTime reg(kDayTotals, QTime(9, 0));
  // The name carries markup characters to test the HTML output, and the total of 121 minutes makes
  // the line yellow. The second study takes 89 minutes and has no colour.
  add({"5.1", "P51", QStringLiteral("<b>O'Brien & Co</b>"), "A51", reg, reg.addSecs(600), reg.addSecs(121 * 60), "T1",
       "D1"});
  add({"5.2", "P52", QStringLiteral("ZED"), "A52", reg.addSecs(60), reg.addSecs(660), reg.addSecs(90 * 60), "T1",
       "D1"});
  frmWaitTime* w = refresh(kDayTotals);
  FlexGrid* g = w->fgridPacs;
  // The handler takes the clicked column from MouseCol, so setting it and calling the handler
  // stands for a mouse click on that title.
  const auto click = [&](int col) {
    w->MouseCol = col;
    w->fgridPacs_MouseUp();
  };
  // Clicks on one title go round three states: ">" descending, "<" ascending, then a blank for no
  // sort.
  click(2);
  EXPECT_EQ(g->TextMatrix(0, 2), ">Hosp Num.");
  EXPECT_EQ(column(2), QStringList({"P52", "P51"}));
  click(2);
  EXPECT_EQ(g->TextMatrix(0, 2), "<Hosp Num.");
  EXPECT_EQ(column(2), QStringList({"P51", "P52"}));
  click(2);
  EXPECT_EQ(g->TextMatrix(0, 2), " Hosp Num.");
  // Column 2 is sorted once more so that the click on column 5 has a mark to remove: one title at
  // a time carries one. Descending by name, "ZED" comes before the name that starts with "<".
  click(2);
  click(5);
  EXPECT_EQ(g->TextMatrix(0, 2), " Hosp Num.");
  EXPECT_EQ(g->TextMatrix(0, 5), ">Patient Name");
  EXPECT_EQ(column(2), QStringList({"P52", "P51"}));

  w->cmdOutHTML_Click();
  ASSERT_EQ(opened_, QStringList{w->LastHtmlPath});
  QFile f(w->LastHtmlPath);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString html = QString::fromUtf8(f.readAll());
  EXPECT_EQ(html.count("<TABLE"), 3);
  // Two result lines and the header, one radiologist, one technologist.
  EXPECT_EQ(html.count("<TR>"), 5);
  // The markup characters are escaped and the apostrophe is left as it is. The yellow of the line
  // goes into the cell as bgcolor FFFF00.
  EXPECT_TRUE(html.contains("&lt;b&gt;O'Brien &amp; Co&lt;/b&gt;, X")) << html.toStdString();
  EXPECT_TRUE(html.contains("<TD bgcolor= FFFF00>A51")) << html.toStdString();
  EXPECT_FALSE(html.contains("<b>O'Brien"));

  w->cmdOutText_Click();
  auto* log = DefaultFormAs<frmLog>(QStringLiteral("frmLog"));
  ASSERT_TRUE(log);
  const QString text = log->txtLog->toPlainText();
  // The columns of the text output are 25 characters wide: the 12 of "Request Num." are followed
  // by 13 blanks.
  EXPECT_TRUE(text.contains(QStringLiteral("Request Num.").leftJustified(25) + QStringLiteral("Hosp Num."))) << text.toStdString();

  // Nothing listed: three tables, the result grid's header only.
  w->dtPickerStart->setDate(QDate(2001, 1, 1));
  w->cmdRefresh_Click();
  // With no samples the average is left empty rather than shown as zero.
  EXPECT_TRUE(w->lblAverage->text().isEmpty());
  w->cmdOutHTML_Click();
  QFile empty(w->LastHtmlPath);
  ASSERT_TRUE(empty.open(QIODevice::ReadOnly));
  const QString none = QString::fromUtf8(empty.readAll());
  EXPECT_EQ(none.count("<TABLE"), 3);
  EXPECT_EQ(none.count("<TR>"), 1);
}

TEST_P(WaitTime, FreshWindowAndDateButtons) {
  auto* w = qobject_cast<frmWaitTime*>(DefaultForm(QStringLiteral("frmWaitTime")));
  // Stored before the check so that TearDown can unload the window.
  window_ = w;
  ASSERT_TRUE(w);
  EXPECT_EQ(w->windowTitle(), "Wait Time");
  EXPECT_EQ(w->dtPickerStart->date(), QDate::currentDate());
  EXPECT_TRUE(w->chkForm->isChecked());
  EXPECT_FALSE(w->chkRange->isChecked());
  EXPECT_TRUE(w->dtPicker->isEnabled());
  EXPECT_EQ(w->fgridPacs->Rows(), 1);
  for (QCheckBox* b : {w->chkCR, w->chkCT, w->chkEN}) EXPECT_FALSE(b->isChecked());
  // The date is already today, so this click changes nothing and dtPicker stays enabled. After the
  // step to yesterday the same button moves the date, and dtPicker is then disabled.
  w->cmdToday_Click();
  EXPECT_TRUE(w->dtPicker->isEnabled());
  w->cmdYesterDay_Click();
  EXPECT_EQ(w->dtPickerStart->date(), QDate::currentDate().addDays(-1));
  w->cmdToday_Click();
  EXPECT_FALSE(w->dtPicker->isEnabled());
  EXPECT_TRUE(FormBuilt(QStringLiteral("frmWaitTimeMonitor")));
}

// Every title of the result grid shows whole: a column is at least as wide as its title.
TEST_P(WaitTime, GridTitlesShowWhole) {
  auto* w = qobject_cast<frmWaitTime*>(DefaultForm(QStringLiteral("frmWaitTime")));
  window_ = w;
  ASSERT_TRUE(w);
  // A fixed size and a shown window give the header its real column widths before they are
  // measured.
  w->resize(1600, 1000);
  w->show();
  if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"))
    w->grab().save(QString::fromLocal8Bit(dir) + "/frmWaitTime.png");
  const QHeaderView* titles = w->fgridPacs->horizontalHeader();
  int shown = 0;
  for (int c = 0; c < w->fgridPacs->Cols(); ++c) {
    if (w->fgridPacs->isColumnHidden(c)) continue;
    const QString title = w->fgridPacs->TextMatrix(0, c);
    SCOPED_TRACE(title.toStdString());
    ++shown;
    // The title is trimmed because its first character is the place of the sort mark. The 8 pixels
    // are room beyond the text.
    EXPECT_GE(titles->sectionSize(c), titles->fontMetrics().horizontalAdvance(title.trimmed()) + 8);
  }
  // Hidden columns are skipped above, so this count keeps a column that was hidden by mistake from
  // passing unnoticed.
  EXPECT_EQ(shown, 18);
}

// Runs each TEST_P of the fixture once per backend; the arithmetic test is a plain TEST and runs
// once.
INSTANTIATE_TEST_SUITE_P(Db, WaitTime, test::allBackends(), test::backendName);

}  // namespace
