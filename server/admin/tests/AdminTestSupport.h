/*
 * Gives a test a connected DICOM database with its schema brought up to date, a maintenance model
 * on top of it, and short helpers that insert one patient, study, series or image row. SetUp
 * creates the database object before the model that is built on it, and TearDown drops them in
 * reverse. The rows are linked only by the IDs passed in, so a test hands the same UID to the
 * parent and to its children.
 */
#pragma once
// A maintenance model over a fresh DICOM database (either backend) and rows to browse.

#include "platform/db/Connection.h"
#include "platform/db/testing/TestDatabases.h"
#include "server/admin/Maintenance.h"
#include "server/service/Database.h"
#include "server/service/ServerLog.h"

#include <QDate>
#include <QTime>

#include <memory>

namespace tavren::test {

class AdminTest : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    // When ready() is false the pointers stay null. Returning here does not end the test, so a
    // test body must make the same check before it uses them.
    if (!ready()) return;
    database = std::make_unique<server::DataBase>(log);
    database->SetConnectionSettings(settings_);
    database->ConnectDB();
    ASSERT_TRUE(database->DBConnected());
    ASSERT_TRUE(database->UpdateDatabase().ok) << log.errorText().toStdString();
    model = std::make_unique<server::admin::Maintenance>(*database, log);
  }
  void TearDown() override {
    model.reset();
    database.reset();
  }

  db::Connection& db() { return *database->MainConnection(); }
  // A failed ASSERT leaves only this helper; the test that called it goes on.
  void exec(const QString& sql, const QVariantList& values = {}) {
    db::Cursor c = db().exec(db::Statement(sql, values));
    ASSERT_TRUE(c.ok()) << c.error().toStdString() << " " << sql.toStdString();
  }
  // A query that yields no row gives -1, which no count(*) can equal.
  int count(const QString& sql, const QVariantList& values = {}) {
    db::Cursor c = db().exec(db::Statement(sql, values));
    return c.next() ? c.value(0).toInt() : -1;
  }
  void patient(const QString& id, const QString& last, const QString& first = QStringLiteral("ANN")) {
    exec(QStringLiteral("INSERT INTO PatientTable (PatientID, Name_Last, Name_First, DateOfBirth, Sex) "
                        "VALUES (?, ?, ?, ?, 'F')"),
         {id, last, first, QDate(1970, 5, 17)});
  }
  // The accession number and study ID are made from the UID, so 1.1 gives A1.1 and S1.1.
  void study(const QString& uid, const QString& patientID, const QDate& date, const QVariant& resultStatus = {},
             const QTime& time = QTime(10, 30)) {
    exec(QStringLiteral("INSERT INTO StudyTable (StudyUID, PatientID_FKey, StudyDate, StudyTime, AccessionNumber, "
                        "StudyID, StudyDescription, ResultStatus) VALUES (?, ?, ?, ?, ?, ?, 'CHEST', ?)"),
         {uid, patientID, date, time, QStringLiteral("A") + uid, QStringLiteral("S") + uid, resultStatus});
  }
  void series(const QString& uid, const QString& studyUID, const QString& modality, const QString& number = "1") {
    exec(QStringLiteral("INSERT INTO SeriesTable (SeriesUID, StudyUID_FKey, Modality, SeriesNumber) "
                        "VALUES (?, ?, ?, ?)"),
         {uid, studyUID, modality, number});
  }
  void image(const QString& uid, const QString& seriesUID, const QString& number, const QString& file) {
    exec(QStringLiteral("INSERT INTO ImageTable (InstanceUID, SeriesUID_FKey, InstanceNumber, Filename, SyncStatus) "
                        "VALUES (?, ?, ?, ?, '0')"),
         {uid, seriesUID, number, file});
  }

  // Members are destroyed in reverse order, so the log outlives the database and the model that
  // were built with it.
  server::ServerLog log;
  std::unique_ptr<server::DataBase> database;
  std::unique_ptr<server::admin::Maintenance> model;
};

}  // namespace tavren::test
