// The prefetch of pending studies against site databases of its own (SQLite folders; on
// PostgreSQL the client's own database plays the one site): what a check lists, what cache mode
// caches and marks, and how the checks go past sites that are off, without a server or out of reach.
#include "SearchFixture.h"

#include "client/core/Exam.h"
#include "client/core/FlexGrid.h"
#include "client/core/StartUp.h"
#include "client/search/SearchPeers.h"
#include "client/search/SyncSites.h"
#include "client/search/frmRemoteConnections.h"
#include "client/search/frmSyncByImage.h"
#include "client/search/frmSyncImage.h"
#include "platform/settings/Settings.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

using namespace tavren;
using namespace tavren::client;

// A study fetch that records each cache (study, overwrite flag, the company in force) and fails
// or raises a stop for the studies it is told to.
class FakeFetch : public search::StudyFetcher {
 public:
  void GetStudy(clsExam&, bool) override {}
  void CacheStudy(clsExam& exam, bool overwrite) override {
    calls << exam.StudyUID + (overwrite ? " True " : " False ") + Client().ActiveCompanyName;
    names << exam.Name_Last + "^" + exam.Name_First + "^" + exam.Name_Middle + "|" + exam.PatientID;
    // What names the study's cache folder: read from the site's own database.
    filed << exam.StudyDate.date().toString(Qt::ISODate) + " " + exam.Modality;
    if (failing.contains(exam.StudyUID)) exam.ErrCode = "Cannot get file";
    if (stopping.contains(exam.StudyUID)) Client().StopRequested = true;
    if (during) during(exam);
  }
  QStringList calls, names, filed, failing, stopping;
  std::function<void(clsExam&)> during;
};

class SyncPending : public tavren::test::SearchFixture {
 protected:
  void SetUp() override {
    SearchFixture::SetUp();
    if (!ready()) return;
    Client().ActiveCompanyName = "HOME";
    Client().Options.setText("CallingAE", "MYAE");
    search::Peers peers;
    peers.fetcher = &fetch_;
    search::SetPeers(peers);
  }
  void TearDown() override {
    search::SetPeers({});
    sites_.clear();
    SearchFixture::TearDown();
  }
  bool sqlite() const { return GetParam() == db::Backend::SQLite; }

  // Site n's database: a folder of its own on SQLite, the client's database on PostgreSQL.
  db::Connection& site(int n, const QString& company) {
    QString server;
    if (sqlite()) {
      server = QString::fromStdString((folders_.root() / ("site" + std::to_string(n))).string());
      QDir().mkpath(server);
      db::ConnectionSettings s = settings_;
      s.directory = server;
      QString error;
      auto c = db::Connection::open(s, &error, shell::shellDatabases());
      EXPECT_TRUE(c && shell::migrateShellDatabases(*c, &error)) << error.toStdString();
      sites_[n] = std::move(c);
    } else {
      server = settings_.host;
      // The sites' login; a second site of the same test finds it there.
      conn_->exec("CREATE ROLE sa LOGIN SUPERUSER");
    }
    db::Connection& c = sqlite() ? *sites_[n] : *conn_;
    EXPECT_TRUE(c.exec(db::Statement("INSERT INTO Patient_Data.tbhospitalinfo (company) VALUES (?)", {company})).ok());
    enable(n, server);
    return c;
  }
  static void enable(int n, const QString& server, const char* on = "1") {
    SaveSetting("TAVRENPACS", "Sync", "chkSync" + std::to_string(n), on);
    SaveSetting("TAVRENPACS", "Searching", "txtDBServer" + std::to_string(n), server.toStdString());
    SaveSetting("TAVRENPACS", "Searching", "txtRemoteAE" + std::to_string(n), "SITE" + std::to_string(n));
  }
  static void study(db::Connection& c, const QString& uid, int daysAgo, const QStringList& modalities,
                    const QVariant& sendStatus = {}, const std::optional<QVariant>& result = std::nullopt) {
    const QString patient = "P" + uid;
    ASSERT_TRUE(
        c.exec(db::Statement(
                   "INSERT INTO DICOM.PatientTable (PatientID, Name_Last, Name_First, Name_Middle) VALUES (?, ?, ?, ?)",
                   {patient, "LAST" + uid, "FIRST", "M"}))
            .ok());
    ASSERT_TRUE(c.exec(db::Statement("INSERT INTO DICOM.StudyTable (StudyUID, PatientID_FKey, StudyDate, StudyTime, "
                                     "StudyDescription, SendStatus) VALUES (?, ?, ?, ?, ?, ?)",
                                     {uid, patient, QDate::currentDate().addDays(-daysAgo), QTime(9, 30), "EXAM " + uid,
                                      sendStatus}))
                    .ok());
    for (const QString& m : modalities)
      ASSERT_TRUE(
          c.exec(db::Statement("INSERT INTO DICOM.SeriesTable (SeriesUID, StudyUID_FKey, Modality) VALUES (?, ?, ?)",
                               {uid + "." + m, uid, m}))
              .ok());
    if (result) {
      ASSERT_TRUE(
          c.exec(db::Statement("INSERT INTO DICOM.tblExamResult (StudyUID, Modality, exam_result) VALUES (?, ?, ?)",
                               {uid, modalities.value(0), *result}))
              .ok());
    }
  }
  // Today, five days ago (one marked sent), six days ago, with a result, with a result row
  // that holds no text yet, and one of two modalities.
  static void standardStudies(db::Connection& c) {
    study(c, "1.1", 0, {"CT"});
    study(c, "1.2", 5, {"MR"}, QString("1"));
    study(c, "1.3", 6, {"CT"});
    study(c, "1.4", 0, {"CR"}, {}, QVariant(QString("No findings.")));
    study(c, "1.5", 1, {"CT", "SR"});
    study(c, "1.6", 2, {"US"}, {}, QVariant());
  }
  static QStringList marked(db::Connection& c) {
    QStringList uids;
    db::Cursor r = c.exec("SELECT StudyUID FROM DICOM.StudyTable WHERE SendStatus = '1' ORDER BY StudyUID");
    while (r.next()) uids << r.text("StudyUID");
    return uids;
  }
  frmSyncImage* window(bool cacheMode = false) {
    auto* w = qobject_cast<frmSyncImage*>(NewForm("frmSyncImage"));
    w->chkCacheMode->setChecked(cacheMode);
    w->show();
    return w;
  }

  FakeFetch fetch_;
  std::map<int, std::unique_ptr<db::Connection>> sites_;
};

TEST_P(SyncPending, ACheckWithoutCacheModeOnlyLists) {
  db::Connection& c = site(0, "NORTH HOSPITAL");
  standardStudies(c);
  frmSyncImage* w = window();
  Client().ActiveRemoteAE = "KEEP";
  w->cmdCheckPending->click();
  EXPECT_EQ(w->Grid1->TextMatrix(1, 0), "NORTH HOSPITAL");
  EXPECT_EQ(w->Grid1->TextMatrix(1, 1), "Pending : 5 studies.");
  QStringList uids;
  for (const QString& entry : w->PendingList()) uids << entry.section('|', 2);
  EXPECT_EQ(uids, (QStringList{"1.2", "1.6", "1.5", "1.5", "1.1"}));
  EXPECT_EQ(w->PendingList().last(), "LAST1.1^FIRST^M|P1.1|1.1");
  const QString date = QDate::currentDate().toString(Qt::ISODate);
  EXPECT_TRUE(w->LogText().endsWith("\n" + date + " 09:30:00 LAST1.1^FIRST^M EXAM 1.1 CT"))
      << w->LogText().toStdString();
  EXPECT_TRUE(w->LogText().startsWith("\n")) << w->LogText().toStdString();
  EXPECT_TRUE(fetch_.calls.isEmpty());
  EXPECT_EQ(marked(c), QStringList{"1.2"});
  EXPECT_EQ(Client().ActiveCompanyName, "HOME");
  EXPECT_EQ(Client().ActiveRemoteAE, "KEEP");
  EXPECT_EQ(w->lblTmr->text(), "60");
}

TEST_P(SyncPending, CacheModeCachesAndMarksWhatCachedWholly) {
  db::Connection& c = site(0, "NORTH HOSPITAL");
  standardStudies(c);
  study(c, "1.7", 3, {"DX"});
  study(c, "1.8", 4, {"DX"});
  fetch_.failing = {"1.7"};
  fetch_.stopping = {"1.1"};
  // A second site (SQLite) gets its own marks; the active connection ends on it.
  db::Connection* south = sqlite() ? &site(1, "SOUTH") : nullptr;
  if (south) study(*south, "2.1", 0, {"MR"});
  // A stop left from an earlier load no longer ends (and falsely marks) every study.
  Client().StopRequested = true;
  frmSyncImage* w = window(true);
  w->chkReGet->setChecked(true);
  w->cmdCheckPending->click();
  // 1.5 is listed once per modality (CT, SR) and fetched once.
  EXPECT_EQ(fetch_.calls.mid(0, 5),
            (QStringList{"1.8 True NORTH HOSPITAL", "1.7 True NORTH HOSPITAL", "1.6 True NORTH HOSPITAL",
                         "1.5 True NORTH HOSPITAL", "1.1 True NORTH HOSPITAL"}));
  EXPECT_EQ(w->Grid1->TextMatrix(1, 1), "Pending : 6 studies.");
  EXPECT_EQ(fetch_.names.value(4), "LAST1.1^FIRST^M|P1.1");
  // 1.2 was marked before; the failed and the stopped study stay pending.
  EXPECT_EQ(marked(c), (QStringList{"1.2", "1.5", "1.6", "1.8"}));
  EXPECT_FALSE(w->chkReGet->isChecked());
  EXPECT_EQ(Client().ActiveCompanyName, "HOME");
  if (south) {
    // The stop raised by the last study of site 0 cut site 1's cache short: it stays pending.
    EXPECT_EQ(fetch_.calls.mid(5), QStringList{"2.1 True SOUTH"});
    EXPECT_EQ(fetch_.filed.value(5), QDate::currentDate().toString(Qt::ISODate) + " MR");
    EXPECT_EQ(marked(*south), QStringList{});
  }
  EXPECT_EQ(Client().ActiveRemoteAE, south ? "SITE1" : "SITE0");
  EXPECT_EQ(Client().ActiveCallingAE, "MYAE");

  // The next check offers only what is still pending, without the overwrite flag.
  fetch_.calls.clear();
  fetch_.failing.clear();
  fetch_.stopping.clear();
  w->cmdCheckPending->click();
  EXPECT_EQ(fetch_.calls.mid(0, 2), (QStringList{"1.7 False NORTH HOSPITAL", "1.1 False NORTH HOSPITAL"}));
  EXPECT_EQ(marked(c), (QStringList{"1.1", "1.2", "1.5", "1.6", "1.7", "1.8"}));
  if (south) {
    EXPECT_EQ(fetch_.calls.mid(2), QStringList{"2.1 False SOUTH"});
    EXPECT_EQ(marked(*south), QStringList{"2.1"});
  }
  w->cmdCheckPending->click();
  EXPECT_EQ(w->Grid1->TextMatrix(1, 1), "(no Pending studies)");
  if (south) {
    EXPECT_EQ(w->Grid1->TextMatrix(2, 1), "(no Pending studies)");
  }
}

TEST_P(SyncPending, SitesOffWithoutServerOrOutOfReach) {
  if (!sqlite()) GTEST_SKIP() << "three sites need three databases";
  // Site 0 out of reach, site 1 enabled without a server, site 2 checked; a disabled site 1
  // before keeps its cells.
  enable(0, QString::fromStdString((folders_.root() / "nowhere").string()));
  db::Connection& far = site(2, "FAR");
  study(far, "2.1", 0, {"CT"});
  frmSyncImage* w = window();
  enable(1, "", "0");
  w->Grid1->setTextMatrix(2, 0, "OLD");
  w->Grid1->setTextMatrix(2, 1, "OLD STATUS");
  w->cmdCheckPending->click();
  EXPECT_EQ(w->Grid1->TextMatrix(2, 1), "OLD STATUS");
  EXPECT_TRUE(LogWindowText().contains("The site's database folder does not exist")) << LogWindowText().toStdString();
  // The site out of reach is no site checked (the tools fail saying so); the one without a server is off.
  ASSERT_EQ(w->SitesNotChecked.size(), 1) << w->SitesNotChecked.join('|').toStdString();
  EXPECT_TRUE(w->SitesNotChecked[0].startsWith("Site 0: The site's database folder does not exist")) << w->SitesNotChecked[0].toStdString();
  EXPECT_EQ(w->Grid1->TextMatrix(1, 0), "");
  EXPECT_EQ(w->Grid1->TextMatrix(1, 1), "");
  EXPECT_EQ(w->Grid1->TextMatrix(3, 1), "Pending : 1 studies.");

  enable(1, "");
  const QString before = w->LogText();
  w->cmdCheckPending->click();
  EXPECT_EQ(w->Grid1->TextMatrix(2, 0), "OLD");
  EXPECT_EQ(w->Grid1->TextMatrix(2, 1), "");
  EXPECT_EQ(w->LogText(), before);  // no line for the site without a server

  // A site whose hospital table is empty is out of reach as well; the window's own log says what is
  // missing and where it is set, under the site's line.
  SaveSetting("TAVRENPACS", "Searching", "txtDBServer1", (folders_.root() / "site2").string());
  ASSERT_TRUE(far.exec("DELETE FROM Patient_Data.tbhospitalinfo").ok());
  w->cmdCheckPending->click();
  const QString why =
      "The site's hospital name is not set: the table tbhospitalinfo of the site's patient_data "
      "database has no row. Enter the hospital's name in its column company at the site";
  EXPECT_TRUE(LogWindowText().contains(why)) << LogWindowText().toStdString();
  EXPECT_TRUE(w->LogText().contains(QString::fromStdString((folders_.root() / "site2").string()) + "\n" + why))
      << w->LogText().toStdString();
  EXPECT_TRUE(w->SitesNotChecked.join('|').contains("Site 1: " + why)) << w->SitesNotChecked.join('|').toStdString();
  EXPECT_EQ(w->Grid1->TextMatrix(3, 1), "");
}

TEST_P(SyncPending, CountdownAndCheckPendingDuringACheck) {
  db::Connection& c = site(0, "NORTH");
  study(c, "3.1", 0, {"CT"});
  study(c, "3.2", 0, {"MR"});
  frmSyncImage* w = window(true);
  w->chkAutoCheck->click();
  EXPECT_EQ(GetSetting("TAVRENPACS", "Sync", "AutoCheck"), "1");
  EXPECT_TRUE(w->Timer1->isActive());
  // Check Pending while a study is cached: the log box is emptied, no second check starts.
  int reentered = 0;
  fetch_.during = [&](clsExam&) {
    if (reentered++ == 0) {
      EXPECT_TRUE(w->Timer1->isActive() == false);
      w->cmdCheckPending_Click();
      EXPECT_EQ(w->LogText(), "");
    }
  };
  w->lblTmr->setText("2");
  w->Timer1_Timer();
  EXPECT_EQ(w->lblTmr->text(), "1");
  EXPECT_TRUE(fetch_.calls.isEmpty());
  w->Timer1_Timer();
  EXPECT_EQ(fetch_.calls.size(), 2);
  EXPECT_EQ(w->lblTmr->text(), "60");
  EXPECT_TRUE(w->Timer1->isActive());
  EXPECT_EQ(marked(c), (QStringList{"3.1", "3.2"}));
}

// The image prefetch lists by image: three and four days old, forwarded or not; the countdown
// and Check Pending only list.
TEST_P(SyncPending, ImagesOfTheLastThreeDaysNotForwarded) {
  db::Connection& c = site(0, "NORTH");
  study(c, "4.3", 3, {"CT"});
  study(c, "4.4", 4, {"CT"});
  const struct {
    const char* uid;
    const char* series;
    QVariant sync;
  } images[] = {{"4.3.1", "4.3.CT", QVariant()},
                {"4.3.2", "4.3.CT", QString("0")},
                {"4.3.3", "4.3.CT", QString("")},
                {"4.3.4", "4.3.CT", QString("1")},
                {"4.4.1", "4.4.CT", QVariant()}};
  for (const auto& i : images)
    ASSERT_TRUE(
        c.exec(db::Statement("INSERT INTO DICOM.ImageTable (InstanceUID, SeriesUID_FKey, SyncStatus) VALUES (?, ?, ?)",
                             {i.uid, i.series, i.sync}))
            .ok());
  auto* w = qobject_cast<frmSyncByImage*>(NewForm("frmSyncByImage"));
  ASSERT_TRUE(w);
  int retrieves = 0;
  w->ImageRetrieved = [&](const QString&, const dicom::DicomSubOperationCounts&) { ++retrieves; };
  w->show();
  Client().ActiveRemoteAE = "KEEP";
  w->lblTmr->setText("1");
  w->Timer1_Timer();
  // Three images of one study: the line counts images.
  EXPECT_EQ(w->Grid1->TextMatrix(1, 1), "Pending : 3 studies.");
  ASSERT_EQ(w->Grid2->Rows(), 3);
  EXPECT_EQ(w->Grid2->TextMatrix(0, 2), "4.3.1");
  EXPECT_EQ(w->Grid2->TextMatrix(2, 2), "4.3.3");
  EXPECT_EQ(w->Grid2->TextMatrix(1, 5), "LAST4.3^FIRST^M");
  EXPECT_EQ(w->lblTmr->text(), "60");
  w->cmdCheckPending->click();
  EXPECT_EQ(w->Grid2->Rows(), 3);
  EXPECT_EQ(retrieves, 0);
  EXPECT_EQ(Client().ActiveRemoteAE, "KEEP");
  ASSERT_TRUE(c.exec("UPDATE DICOM.ImageTable SET SyncStatus = '1'").ok());
  w->cmdCheckPending->click();
  EXPECT_EQ(w->Grid1->TextMatrix(1, 1), "(no Pending studies)");
}

TEST_P(SyncPending, OpenersFindTheWindows) {
  // The launcher's Sync buttons and the remote sites window's Check Pending open them.
  RegisterCoreForms();
  auto* main = qobject_cast<frmMain*>(DefaultForm("frmMain"));
  ASSERT_TRUE(main);
  main->cmdSync_Click();
  main->cmdSyncByImage_Click();
  auto* sync = LoadedDefaultForm("frmSyncImage");
  auto* byImage = LoadedDefaultForm("frmSyncByImage");
  ASSERT_TRUE(sync && byImage);
  EXPECT_TRUE(sync->isVisible() && byImage->isVisible());
  EXPECT_EQ(byImage->windowTitle(), "Image SYNC");
  EXPECT_FALSE(LogWindowText().contains("Window not available")) << LogWindowText().toStdString();
  auto* sites = qobject_cast<frmRemoteConnections*>(NewForm("frmRemoteConnections"));
  EXPECT_TRUE(sites->cmdCheckPending->isEnabled());
  sync->hide();
  sites->cmdCheckPending_Click();
  EXPECT_TRUE(sync->isVisible());
}

TEST_P(SyncPending, SiteSettingsKeepThePasswordAsTyped) {
  const QString server = sqlite() ? QString::fromStdString(folders_.root().string()) : settings_.host;
  QString error;
  const auto s = sync::SiteSettings(server, "pa;ss=wo'rd", &error);
  ASSERT_TRUE(s) << error.toStdString();
  EXPECT_EQ(s->password, "pa;ss=wo'rd");
  EXPECT_EQ(s->user, "sa");
  EXPECT_EQ(s->backend, GetParam());
  EXPECT_FALSE(s->describe().contains("wo'rd"));
}

INSTANTIATE_TEST_SUITE_P(Db, SyncPending, tavren::test::allBackends(), tavren::test::backendName);

}  // namespace
