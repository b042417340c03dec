/*
 * Routes a HIS request to the system named by Client().CustomDBType and holds the single custom
 * connection. The clsCustomDB methods here only guard, empty fields and dispatch; the readers and
 * writers do the SQL. Types 2 and 3 need OpenCustomDBConnection to have succeeded first, while
 * type 1 does not use that connection. Callers reach the replaceable routines through CustomDB(),
 * and the last-name check works out its outcome before any control is touched.
 */
#include "CustomDBLink.h"

#include "EntryControls.h"
#include "OwnHis.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/DbRoutines.h"
#include "platform/db/ConnectionSettings.h"
#include "platform/files/Folders.h"
#include "platform/settings/Settings.h"
#include "platform/shell/OrderSourceFixtures.h"
#include "platform/ui/PromptService.h"

#include <QFileInfo>
#include <QLocale>

namespace tavren::client::resultentry {

namespace {

// modCustomDB's state: the custom HIS connection, opened once per run.
struct CustomConnection {
  // Null until an open succeeds; homisDatabase is stored in the same step, so a failed attempt
  // changes neither.
  std::unique_ptr<db::Connection> connection;
  QString homisDatabase;
};

CustomConnection& customConnection() {
  static CustomConnection c;
  return c;
}

// A missing setting reads as "0", so it counts as not ticked.
bool ticked(const char* key) { return GetSetting("PACS", "Main", key, "0") == "1"; }

// A failure is shown to the user and not thrown, so callers must test CustomHisConnection() for
// null. Nothing is stored then, and the next call reads the file again.
void OpenCustomConnectionOnce() {
  CustomConnection& c = customConnection();
  if (c.connection) return;
  try {
    const QString path = QString::fromStdString((files::configDir() / "CUSTOMDB.txt").string());
    // A missing file would give the embedded default: the HIS must be named.
    if (!QFileInfo::exists(path)) throw ClientError(QStringLiteral("File not found:"));
    QString error;
    auto settings = db::readConnectionFile(QStringLiteral("CUSTOMDB.txt"), &error);
    if (!settings) throw ClientError(error);
    QStringList databases{settings->defaultDatabase};
    QString homis = c.homisDatabase;
    // Example outside PostgreSQL: database "A" with default "B" makes "A" the HOMIS database and
    // lists both; an empty database key gives "B" alone. The comparison ignores case so that one
    // database is not listed twice.
    if (ticked("chkHOMIS")) {
      // PostgreSQL holds every logical database as a schema of the server's one database: there
      // the HOMIS database is the connection's logical default.
      homis = settings->database.isEmpty() || settings->backend == db::Backend::PostgreSQL ? settings->defaultDatabase
                                                                                             : settings->database;
      // The name becomes part of table names, which cannot be bound as values, so it must be a
      // plain identifier.
      if (!db::Connection::isIdentifier(homis)) throw ClientError(QStringLiteral("Not a database name:"));
      if (homis.compare(settings->defaultDatabase, Qt::CaseInsensitive) != 0) databases << homis;
    }
    // Caldmoor's tables are named alone: its own database joins whatever default the file names.
    if (ticked("chkCaldmoor") || Client().CustomDBType == 3)
      databases << shell::bareNamedSourceDatabase(QStringLiteral("CALDMOOR"));
    auto opened = db::Connection::open(*settings, &error, databases);
    if (!opened) throw ClientError(error);
    c.connection = std::move(opened);
    c.homisDatabase = homis;
  } catch (const std::exception& e) {
    // The description alone: the connection text (and its password) is never shown.
    ui::prompts().message((ErrorDescription(e) + QStringLiteral(" CUSTOMDB.txt")).toStdString());
  }
}

// Writes only what the outcome carries: a colour or tip left out stays as the control had it. For
// a patient not found, the label turns red and the last-name box is not touched.
void ApplyLastNameCheck(EntryControls& controls, const QString& hospNumBox, const QString& lastNameBox,
                        const QString& label) {
  const HisLastNameCheck check = CheckHISLastNameOutcome(controls.Text(hospNumBox), controls.Text(lastNameBox));
  if (!check.applies) return;
  controls.SetVisible(label, true);
  controls.SetText(label, check.caption);
  if (check.labelFore) controls.SetForeColor(label, *check.labelFore);
  if (check.lastNameBack) controls.SetBackColor(lastNameBox, *check.lastNameBack);
  if (!check.lastNameToolTip.isEmpty()) controls.SetToolTip(lastNameBox, check.lastNameToolTip);
}

CustomDBModule DefaultCustomDB() {
  CustomDBModule m;
  m.create = [] { return std::make_unique<clsCustomDB>(); };
  m.IsCustomDBActive = [] { return Client().CustomDBType > 0; };
  m.CheckHISLastName = ApplyLastNameCheck;
  m.OpenCustomDBConnection = OpenCustomConnectionOnce;
  return m;
}

// Makes "CRUZ, " and "CRUZ" equal. Trimming comes last because removing a comma can leave a blank
// at the end; case and inner blanks still count.
QString withoutCommas(QString text) { return text.remove(QLatin1Char(',')).trimmed(); }

}  // namespace

CustomDBModule& CustomDB() {
  static CustomDBModule module = DefaultCustomDB();
  return module;
}

// Replacing the state destroys the open connection, so pointers taken earlier from
// CustomHisConnection must not be used afterwards.
void ResetCustomDB() {
  CustomDB() = DefaultCustomDB();
  ownhis::ForgetRevenues();
  customConnection() = CustomConnection();
}

db::Connection* CustomHisConnection() { return customConnection().connection.get(); }
QString HomisDatabaseName() { return customConnection().homisDatabase; }

// Midnight stands for "no time given": 7 March 2016 0:00 gives "3/7/2016", and 9:05:03 that day
// gives "3/7/2016 9:05:03 AM".
QString HisDateText(const QDateTime& value) {
  const QLocale c = QLocale::c();
  if (value.time() == QTime(0, 0)) return c.toString(value.date(), QStringLiteral("M/d/yyyy"));
  return c.toString(value, QStringLiteral("M/d/yyyy h:mm:ss AP"));
}

// Outside type 1, without a database or on a remote site, no query runs and applies stays false,
// which makes ApplyLastNameCheck leave the window alone.
HisLastNameCheck CheckHISLastNameOutcome(const QString& hospNum, const QString& lastName) {
  const ClientState& s = Client();
  HisLastNameCheck out;
  if (s.CustomDBType != 1 || s.NoDatabaseMode == 1 || s.RemoteSiteMode) return out;
  out.applies = true;
  db::Cursor r = ownhis::Run(db::Statement(
      QStringLiteral("SELECT lastname FROM %1 WHERE hospnum = ?").arg(ClientTable("patient_data", "tbmaster")), {hospNum}));
  if (!r.next()) {
    out.caption = QStringLiteral("Patient not found in Hospital System (or wrong Pat.ID num).");
    out.labelFore = QColor(255, 0, 0);
    return out;
  }
  const QString his = r.text(QStringLiteral("lastname"));
  if (withoutCommas(his) != withoutCommas(lastName)) {
    out.lastNameBack = QColor(255, 0, 0);
    out.caption = QStringLiteral("Patient with lastname ") + his + QStringLiteral(" in Hospital System.");
  } else {
    out.lastNameBack = QColor(163, 194, 241);
    out.lastNameToolTip = QStringLiteral("Lastname match");
    out.caption = QStringLiteral("Patient ") + his;
  }
  return out;
}

// The fields are emptied before RequestNum is tested, so an instance without a request does not
// keep the previous result. In no-database mode it returns earlier and keeps them.
void clsCustomDB::GetCustomDBResult() {
  const ClientState& s = Client();
  if (s.NoDatabaseMode == 1) return;
  for (QString* p : {&Interpretation, &InterpretationPureText, &ImagingReason, &Conclusion, &CustomDBResult, &Details,
                     &RequestWarnings, &Technologist, &Radiologist, &VerifyUser, &VerifyDate, &INOUTPatType, &ItemCode,
                     &SWFIN})
    p->clear();
  if (RequestNum.isEmpty()) return;
  switch (s.CustomDBType) {
    case 1:
      // GetHMO works from the admission's account, so it follows the read that finds the
      // admission.
      GetTAVRENHISResult();
      GetHMO();
      break;
    case 2: GetHOMISResult(); break;
    case 3: GetCALDMOORResult(); break;
    default: break;
  }
}

// A HOMIS save relies on the order key that GetCustomDBResult left in this same instance.
void clsCustomDB::SaveCustomDBResult() {
  const ClientState& s = Client();
  if (s.RemoteSiteMode || RequestNum.isEmpty()) return;
  switch (s.CustomDBType) {
    case 1: SaveTAVRENResult(); break;
    case 2: SaveHOMISResult(); break;
    case 3: SaveCaldmoorResult(); break;
    default: break;
  }
}

void clsCustomDB::CheckRequest() {
  if (Client().CustomDBType == 1) ReadRequestDates();
}

}  // namespace tavren::client::resultentry
