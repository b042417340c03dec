/*
 * Prepares a logged-in client and a small database for the mail composition tests. SetUp runs the
 * base fixture first, then sets the employee name, puts a fixed answer behind the HIS link and
 * inserts the people a result row refers to by ID. The result row itself is left to the test,
 * which calls addResult and passes doeExam to the composer; the two meet because both use study
 * 1.2.3 and, by default, modality CR.
 */
#pragma once
// The mail tests' client: logged in as clerk "CLERK, CARL" on a fresh database holding study
// 1.2.3 of patient P1 (DOE, JOHN A), two doctors (D1 with an e-mail address, D2 with only the
// older e-mail column), technologist T1, and a HIS link whose reading answers "HIS TEXT".

#include "client/core/tests/ClientTestSupport.h"
#include "client/core/DbRoutines.h"
#include "client/output/mail/MailText.h"
#include "client/result-entry/CustomDBLink.h"

#include <ostream>

// GoogleTest finds PrintTo through the argument's namespace, so the overload must stand where
// QString is declared, even when Qt is built inside a namespace of its own.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace tavren::test {

class HisAnswer : public client::resultentry::clsCustomDB {
 public:
  void GetCustomDBResult() override { CustomDBResult = QStringLiteral("HIS TEXT"); }
};

class MailTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    if (!conn_) return;
    client::Client().EmployeeName = QStringLiteral("CLERK, CARL");
    // The factory is reached through a free function, not a fixture member, so TearDown resets it
    // to keep this answer out of later tests.
    client::resultentry::CustomDB().create = [] { return std::make_unique<HisAnswer>(); };
    const QString doctors = client::ClientTable("build_file", "tbCoDoctor");
    exec(db::Statement(QStringLiteral("INSERT INTO %1 (DoctorID, LastName, FirstName, MiddleName, EmailAdd, Email, CellPhone) "
                                      "VALUES (?, ?, ?, ?, ?, ?, ?)").arg(doctors),
                       {"D1", "SMITH", "ANNA", "B", "smith@x.org", "", "0918"}));
    exec(db::Statement(QStringLiteral("INSERT INTO %1 (DoctorID, LastName, FirstName, MiddleName, EmailAdd, Email, CellPhone) "
                                      "VALUES (?, ?, ?, ?, ?, ?, ?)").arg(doctors),
                       {"D2", "ROE", "RICK", "C", "", "roe@x.org", "0917"}));
    exec(db::Statement(QStringLiteral("INSERT INTO %1 (EmployeeID, Lastname, FirstName, MiddleName) VALUES (?, ?, ?, ?)")
                           .arg(client::ClientTable("password", "tbPasswordMaster")),
                       {"T1", "TECH", "TOM", "T"}));
  }
  void TearDown() override {
    client::resultentry::ResetCustomDB();
    ClientTest::TearDown();
  }

  // The study's result row of a modality (one per modality).
  void addResult(const QString& result, const QString& attending = QStringLiteral("D2"),
                 const QDateTime& updated = QDateTime(QDate(2026, 3, 8), QTime(10, 0)),
                 const QString& modality = QStringLiteral("CR")) {
    // D1 is both referring doctor and radiologist; the default attending doctor D2 differs, so the
    // mail's recipient shows that the attending column was read.
    exec(db::Statement(QStringLiteral("INSERT INTO %1 (StudyUID, Modality, refdoctor_id, attdoctor_id, radiologist_id, "
                                      "technologist, exam_diagnosis, exam_result, date_updated) "
                                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
                           .arg(client::ClientTable("DICOM", "tblExamResult")),
                       {"1.2.3", modality, "D1", attending, "D1", "T1", "Cough", result, updated}));
  }

};

// Each call returns a new object, so a test may change its fields freely. Age holds a date as
// text, which the mail prints unchanged.
inline client::ExamPtr doeExam() {
  auto e = std::make_shared<client::clsExam>();
  e->StudyUID = QStringLiteral("1.2.3");
  e->Modality = QStringLiteral("CR");
  e->Name_Last = QStringLiteral("DOE");
  e->Name_First = QStringLiteral("JOHN");
  e->Name_Middle = QStringLiteral("A");
  e->PatientID = QStringLiteral("P1");
  e->Sex = QStringLiteral("M");
  e->Age = QStringLiteral("01/02/1960");
  e->StudyID = QStringLiteral("S1");
  e->StudyDate = QDateTime(QDate(2026, 3, 7), QTime(9, 5, 3));
  e->ExamName = QStringLiteral("CHEST PA");
  e->AccessionNum = QStringLiteral("ACC1");
  return e;
}

}  // namespace tavren::test
