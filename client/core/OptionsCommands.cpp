// The Settings window's command buttons: the gender keyword lists and their check, the
// window-level presets, the administration commands and the client's own program update.
#include "OptionsModel.h"

#include "ClientError.h"
#include "ClientState.h"
#include "DbRoutines.h"
#include "LogRoutines.h"
#include "StartUp.h"
#include "TextRoutines.h"

#include "platform/com/Components.h"
#include "platform/db/DicomSchema.h"
#include "platform/files/Folders.h"
#include "platform/net/ProgramUpdate.h"
#include "platform/settings/Secrets.h"
#include "platform/settings/Settings.h"
#include "platform/ui/PromptService.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QRegularExpression>
#include <QScopeGuard>

#include <cstdio>

namespace tavren::client {

namespace {

// These lists only fill the text boxes when the defaults button is pressed. Nothing reaches the
// database until cmdSaveKeywords_Click runs, which stores them in upper case, so "Testis" is kept
// as "TESTIS".
const char* const kMaleDefaults = "Testis,Scrotum,Prostate,Prostatic,Epididymis,Deferens,Penile";
const char* const kFemaleDefaults = "Ovary,Fallopian,Uterus,Cervix,Vagina,Epoophoron,ovarii,Gartner,Labia,Clitoris,Clitoral";

struct BuiltInPreset {
  const char* description;
  int order, level, width;
};
// Level is the centre of the grey range and width its span, so Abdomen at 40/400 shows roughly
// -160 to 240 and Lung at -700/1000 roughly -1200 to -200. The description also serves as the key
// by which cmdAddDefaults_Click finds a preset again, so renaming one here makes the next press
// insert it as a new row.
const BuiltInPreset kBuiltInPresets[] = {{"Head", 1, 35, 100},      {"Abdomen", 2, 40, 400}, {"Mediastinum", 3, 40, 350},
                                         {"Lung", 4, -700, 1000},  {"Spine", 5, 35, 300},   {"Vertebrae", 6, 350, 2000}};

// The smoothing buttons: key and value each writes into "PACS"/"Viewer".
const std::tuple<const char*, const char*, const char*> kSmoothingButtons[] = {
    {"cmdMagNone", "Magmode", "0"}, {"Replicate", "Magmode", "1"}, {"BSpline", "Magmode", "2"}, {"CubicSpline", "Magmode", "3"},
    {"cmdMinNone", "Minmode", "0"}, {"PixelValues", "Minmode", "1"}, {"MovingAverage", "Minmode", "4"}};

// The update service's defaults, kept as defaults of their settings; the password is a secret.
constexpr const char* kUpdateApp = "TAVRENPACS";
constexpr const char* kUpdateSection = "Update";
constexpr const char* kUpdatePasswordSecret = "tavrenpacs-update";
// Used twice by the update: appended to the server path to name what is fetched, and passed as the
// name of the file to install in the library folder.
constexpr const char* kLibraryFile = "libTavrenPacs.so";

QString presetsTable() { return ClientTable("DICOM", "PredefWL"); }

// Any answer but Yes counts as a refusal, so the callers can return at once on false before they
// delete something.
bool askYesNo(const QString& question) {
  return ui::prompts().messageBox({question.toStdString(), std::string(), ui::MsgButtons::YesNo}) == ui::MsgResult::Yes;
}

void say(const QString& text) { ui::prompts().message(text.toStdString()); }

// Accepts an optional sign and one to nine digits with blanks around them: "-700" and " 40 " pass,
// while "1.5", an empty text and ten digits fail. Nine digits stay below the int limit of
// 2147483647, so a later toInt on the trimmed text cannot overflow.
bool wholeNumber(const QString& text) {
  static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]{1,9}$"));
  return re.match(text.trimmed()).hasMatch();
}

// A value of blanks counts as not set and gives way to the default; any other value is returned
// trimmed.
QString updateSetting(const char* key, const QString& def) {
  const QString v = QString::fromStdString(GetSetting(kUpdateApp, kUpdateSection, key)).trimmed();
  return v.isEmpty() ? def : v;
}

}  // namespace

// ---- Gender keywords ----

void OptionsModel::cmdLoadDefaultKeywords_Click() {
  set(QStringLiteral("txtKeywordsMale"), QLatin1String(kMaleDefaults));
  set(QStringLiteral("txtKeywordsFemale"), QLatin1String(kFemaleDefaults));
}

// Writes the changed keyword lists in one transaction, so the two lists are stored together or not
// at all. Each early return logs its reason and gives false. The texts read when the lists were
// loaded serve as the base for telling a local change from one made elsewhere.
bool OptionsModel::cmdSaveKeywords_Click() {
  const QString notSaved = QStringLiteral("The keywords were not saved: ");
  db::Connection* connection = Client().DBConnection;
  if (!connection || !connection->ensureOpen()) {
    LogMessage(notSaved + QStringLiteral("the database connection is not open."));
    return false;
  }
  // The columns come with the DICOM database's migrations, which an older archive's database
  // may not have had yet.
  if (const db::MigrationResult m = db::migrateDicomDatabase(*connection); !m.ok) {
    LogMessage(notSaved + m.error);
    return false;
  }
  const QString table = ClientTable("DICOM", "Configuration");
  QString why;
  db::Transaction transaction(*connection, connection->writeTransaction(&why));
  if (!transaction.active()) {
    LogMessage(notSaved + (why.isEmpty() ? QStringLiteral("no transaction.") : why));
    return false;
  }
  // The keywords are the site's: read as stored now, the row held to the commit.
  auto c =
      RunOnClient(db::Statement(QStringLiteral("SELECT GenderKeywordsMale, GenderKeywordsFemale FROM %1").arg(table) +
                                connection->dialect().forUpdate()));
  if (!c.ok()) {
    LogMessage(notSaved + c.error());
    return false;
  }
  // Without the row an update stores nothing, yet would say "Updated.".
  if (!c.next()) {
    LogMessage(QStringLiteral("The DICOM database has no Configuration row; the keywords were not saved."));
    return false;
  }
  // Ties a column to its text box, to the word used in messages and to the member holding the text
  // as last read. atLoad is a pointer because a successful save must move that member forward;
  // stored is the database's text of this moment.
  struct List {
    const char *column, *box, *name;
    QString* atLoad;
    QString stored;
  };
  List lists[] = {{"GenderKeywordsMale", "txtKeywordsMale", "male", &MaleKeywordsAtLoad,
                   c.text(QStringLiteral("GenderKeywordsMale"))},
                  {"GenderKeywordsFemale", "txtKeywordsFemale", "female", &FemaleKeywordsAtLoad,
                   c.text(QStringLiteral("GenderKeywordsFemale"))}};
  // The column texts are already copied into the lists, so the result can be released before the
  // updates run on the database.
  c = {};
  // A list this workstation left as it read it is not written: another workstation's change of it
  // stays. A list changed here is refused when the stored one changed since.
  for (const List& l : lists)
    if (text(QLatin1String(l.box)) != *l.atLoad && l.stored != *l.atLoad) {
      // If the list was read as "OVARY", the box now holds "OVARY,LABIA" and the database holds
      // "OVARY,UTERUS", the save stops here and the message shows the stored text. Both lists pass
      // this check before the first update, so a conflict in one also holds back the other.
      LogMessage(notSaved + QStringLiteral("the %1 keywords were changed on another workstation after this one read "
                                           "them; they are now \"%2\".")
                                .arg(QLatin1String(l.name), l.stored));
      return false;
    }
  bool saved = true;
  for (const List& l : lists) {
    if (text(QLatin1String(l.box)) == *l.atLoad) continue;
    bool failed = false;
    // The statement has no WHERE clause, as the settings live in the one Configuration row whose
    // presence was checked above. The column name comes from the fixed table above, and the typed
    // text travels as a bound parameter.
    RunUpdateSQL(db::Statement(QStringLiteral("UPDATE %1 SET %2 = ?").arg(table, QLatin1String(l.column)),
                               {text(QLatin1String(l.box)).toUpper()}),
                 failed);
    saved = saved && !failed;
  }
  // The order of the test matters: when an update failed, commit is not called at all, so the list
  // that did succeed is not kept on its own.
  if (!saved || !transaction.commit()) {
    LogMessage(notSaved + QStringLiteral("see the line above."));
    return false;
  }
  // The base moves only after the commit, and to the upper-case text that was stored. Without this
  // the next save from this workstation would take its own earlier change for one made elsewhere
  // and refuse it.
  for (const List& l : lists)
    if (text(QLatin1String(l.box)) != *l.atLoad) *l.atLoad = text(QLatin1String(l.box)).toUpper();
  return true;
}

// Logs the recent studies whose result text fails CheckGenderKeywords for the patient's sex. The
// event loop runs after each row to keep the window alive, which is also why a second press can
// arrive during the scan.
void OptionsModel::cmdCheckGenderResults_Click() {
  // A second press while the rows are read would start the same scan inside the first.
  if (checkingGender_) return;
  checkingGender_ = true;
  // Clears the flag on every way out, including the return after a failed query; otherwise the
  // button would stay dead until the program restarts.
  const auto done = qScopeGuard([this] { checkingGender_ = false; });
  // The look-back is four months; "past 6 months" is only the button's older wording.
  const db::Statement sql(
      QStringLiteral("SELECT pt.PatientID, pt.Sex, er.exam_result, er.date_created, st.AccessionNumber, er.radiologist_id, "
                     "pt.Name_First, er.technologist FROM %1 st LEFT OUTER JOIN %2 er ON er.StudyUID = st.StudyUID "
                     "LEFT OUTER JOIN %3 pt ON st.PatientID_FKey = pt.PatientID WHERE st.StudyDate > ?")
          .arg(ClientTable("DICOM", "StudyTable"), ClientTable("DICOM", "tblExamResult"),
               ClientTable("DICOM", "PatientTable")),
      {QDate::currentDate().addMonths(-4)});
  auto c = RunOnClient(sql);
  if (!c.ok()) {
    LogMessage(c.error() + QStringLiteral("     Check Gender Results"));
    return;
  }
  // The outer joins keep studies without a result or a patient, whose columns then come back null.
  // These are passed on as empty texts. The numbers used below are positions in the SELECT list,
  // so a change to its column order must be carried over here.
  const auto field = [&c](int i) { return c.value(i).isNull() ? QString() : c.value(i).toString(); };
  while (c.next()) {
    if (!CheckGenderKeywords(field(1), field(2), false)) {
      LogMessage(QStringLiteral("PatID: ") + field(0) + QStringLiteral(" FirstName: ") + field(6) +
                 QStringLiteral(" Request#: ") + field(4) + QStringLiteral(" radiologist_id: ") + field(5) +
                 QStringLiteral(" technologist: ") + field(7));
      LogMessage(QStringLiteral("-----"));
    }
    QCoreApplication::processEvents();
  }
}

// ---- Window-level presets ----

QList<QStringList> OptionsModel::ListPredefWL(QString* error) const {
  // Each row holds six texts in the order of the SELECT, with the ID first; cmdWLDel_Click needs
  // that ID to delete a preset.
  QList<QStringList> rows;
  auto c = RunOnClient(db::Statement(
      QStringLiteral("SELECT ID, Description, Modality, Width, Level, SortOrder FROM %1 ORDER BY Modality, SortOrder")
          .arg(presetsTable())));
  while (c.ok() && c.next()) {
    QStringList row;
    for (int i = 0; i < 6; ++i) row << (c.value(i).isNull() ? QString() : c.value(i).toString());
    rows << row;
  }
  // Tested after the loop as well, so an error in the middle of reading gives an empty list with
  // the reason and not a shortened one that looks complete.
  if (!c.ok()) {
    if (error) *error = c.error();
    return {};
  }
  return rows;
}

void OptionsModel::cmdCreateDB_Click() {
  // The database schema creates the table; the button only says whether it is there.
  auto c = RunOnClient(db::Statement(QStringLiteral("SELECT COUNT(*) FROM %1").arg(presetsTable())));
  // The count itself is not read: an empty table is reported as present too, and a failed query
  // gives its error text.
  LogMessage(c.ok() ? QStringLiteral("The table PredefWL is present.") : c.error());
}

void OptionsModel::cmdAddDefaults_Click() {
  const QString table = presetsTable();
  for (const BuiltInPreset& p : kBuiltInPresets) {
    const QString description = QLatin1String(p.description);
    auto c = RunOnClient(db::Statement(
        QStringLiteral("SELECT COUNT(*) FROM %1 WHERE Modality = ? AND Description = ?").arg(table),
        {QStringLiteral("CT"), description}));
    if (!c.ok()) {
      LogMessage(c.error());
      return;
    }
    // A CT preset with this description is left as it stands, even with other numbers, so pressing
    // the button again adds no duplicates and keeps a site's adjusted levels.
    if (c.next() && c.value(0).toInt() > 0) continue;
    ExecuteSQL(db::Statement(
        QStringLiteral("INSERT INTO %1 (Description, Modality, SortOrder, Level, Width) VALUES (?, ?, ?, ?, ?)").arg(table),
        {description, QStringLiteral("CT"), p.order, p.level, p.width}));
  }
}

// Checks all five boxes before it touches the database and gathers the complaints into one
// message, so the user sees every wrong box at once. The numbers are trimmed before conversion,
// while modality and description are stored as typed and their blanks count towards the 15
// characters.
bool OptionsModel::cmdAddWL_Click() {
  QStringList wrong;
  for (const auto& [box, label] : {std::pair{"txtWLOrder", "Order"}, std::pair{"txtWLLevel", "Level"},
                                   std::pair{"txtWLWidth", "Width"}})
    if (!wholeNumber(text(QLatin1String(box))))
      wrong << QStringLiteral("%1 \"%2\" is not a whole number.").arg(QLatin1String(label), text(QLatin1String(box)));
  for (const auto& [box, label] : {std::pair{"txtWLModality", "Modality"}, std::pair{"txtWLDescription", "Description"}})
    if (text(QLatin1String(box)).size() > 15)
      wrong << QStringLiteral("%1 \"%2\" is longer than 15 characters.").arg(QLatin1String(label), text(QLatin1String(box)));
  if (!wrong.isEmpty()) {
    LogMessage(QStringLiteral("The preset was not added: ") + wrong.join(QLatin1Char(' ')));
    return false;
  }
  auto c = RunOnClient(db::Statement(
      QStringLiteral("INSERT INTO %1 (Modality, Description, SortOrder, Level, Width) VALUES (?, ?, ?, ?, ?)")
          .arg(presetsTable()),
      {text(QStringLiteral("txtWLModality")), text(QStringLiteral("txtWLDescription")),
       text(QStringLiteral("txtWLOrder")).trimmed().toInt(), text(QStringLiteral("txtWLLevel")).trimmed().toInt(),
       text(QStringLiteral("txtWLWidth")).trimmed().toInt()}));
  if (!c.ok()) LogMessage(c.error());
  return c.ok();
}

bool OptionsModel::cmdWLDel_Click(const QString& id) {
  // The header row's "ID" (or an empty grid) names no preset.
  if (!wholeNumber(id)) {
    LogMessage(QStringLiteral("No preset is selected to delete."));
    return false;
  }
  auto c = RunOnClient(
      db::Statement(QStringLiteral("DELETE FROM %1 WHERE ID = ?").arg(presetsTable()), {id.trimmed().toLongLong()}));
  if (!c.ok()) LogMessage(c.error());
  // A valid number that matches no row also gives false, for example when the preset was already
  // deleted elsewhere.
  return c.ok() && c.rowsAffected() > 0;
}

// ---- Administration commands ----

void OptionsModel::cmdDeleteLocalCache_Click() {
  const QString folder = text(QStringLiteral("txtLocalCacheFolder"));
  if (folder.trimmed().isEmpty()) return;
  if (!askYesNo(QStringLiteral("Delete the local cache folder %1 with everything in it?").arg(folder))) return;
  const QString native = NativeFolder(folder);
  // A folder that is already gone counts as done. A path with no native form is not mistaken for a
  // missing folder: it goes on to RemoveFolder, which decides.
  if (!native.isEmpty() && !QFileInfo::exists(native)) {
    say(QStringLiteral("Done"));
    return;
  }
  // The removal's guards refuse the root, the home folder and anything outside the cache roots.
  if (!RemoveFolder(folder)) {
    const QString why = QStringLiteral("The folder %1 was not deleted: only a cache folder can be.").arg(folder);
    LogMessage(why);
    say(why);
    return;
  }
  say(QStringLiteral("Done"));
}

// Deletes in the settings store and leaves the model's values as they are. They follow the store
// again at the next LoadSettings.
void OptionsModel::cmdResetWinSettings_Click() {
  if (!askYesNo(QStringLiteral("Reset all settings of this user? This also deletes the archive and worklist servers' "
                               "\"PACS\" settings of this user.")))
    return;
  // The store compares application names without regard to case: "TavrenPACS" is "TAVRENPACS".
  for (const char* app : {"PACS", "TAVRENPACS"}) DeleteSetting(app);
  say(QStringLiteral("Done"));
}

void OptionsModel::cmdResetWindowSettings_Click() {
  DeleteSetting("PACS", "WindowSize");
  say(QStringLiteral("Done"));
}

void OptionsModel::cmdResetSortField_Click() { SaveSetting("TAVRENPACS", "Searching", "OrderByField", ""); }

// The result says whether the name is one of the smoothing buttons, not whether the save worked: a
// failed save is logged and still gives true. CubicSpline, for example, writes Magmode 3, while
// MovingAverage writes Minmode 4.
bool OptionsModel::SmoothingButton_Click(const QString& button) {
  for (const auto& [name, key, value] : kSmoothingButtons)
    if (button == QLatin1String(name)) {
      std::string why;
      if (!SaveSetting("PACS", "Viewer", key, value, &why)) LogMessage(QString::fromStdString(why));
      return true;
    }
  return false;
}

void OptionsModel::cmdInstallFont_Click() {
  const QDir autorun(QDir(com::libraryFolder()).filePath(QStringLiteral("autorun")));
  // The user's font folder beside the data folder (~/.local/share/fonts for ~/.local/share/tavren).
  const QDir fonts(QString::fromStdString((files::dataDir().parent_path() / "fonts").string()));
  for (const char* name : {"CALIBRI.TTF", "CALIBRIB.TTF"}) {
    const QString from = autorun.filePath(QLatin1String(name));
    const QString to = fonts.filePath(QLatin1String(name));
    const QString temp = to + QStringLiteral(".new");
    QString error;
    if (!QFileInfo(from).isFile()) error = QStringLiteral("File not found: ") + from;
    else if (!QDir().mkpath(fonts.path())) error = QStringLiteral("Path not found: ") + fonts.path();
    else {
      // QFile::copy refuses an existing target, so a leftover from an interrupted run has to go
      // first. The copy is made beside the final name and then renamed over it, so a font already
      // in place is replaced in one step and is not seen half written.
      QFile::remove(temp);
      if (!QFile::copy(from, temp) || ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(to).constData()) != 0) {
        QFile::remove(temp);
        error = QStringLiteral("Permission denied: ") + to;
      }
    }
    if (!error.isEmpty()) {
      say(error);
      return;
    }
    // Makes the font usable in the running program without a restart. An error ends the loop
    // before this line, so the first font stays installed when the second fails.
    QFontDatabase::addApplicationFont(to);
  }
}

// ---- Program update ----

bool OptionsModel::cmdDLLUpdate_Click(QString* message, bool show) {
  net::UpdateSource source;
  source.host = updateSetting("Host", QString());
  bool ok = false;
  // A text that is not a number falls back to 88 as well, not just a missing one.
  const int port = updateSetting("Port", QStringLiteral("88")).toInt(&ok);
  source.port = ok ? port : 88;
  source.user = updateSetting("User", QStringLiteral("tavren"));
  QString path = updateSetting("Path", QStringLiteral("/apps/pacs/client/"));
  // With the slash added, "/apps/pacs" and "/apps/pacs/" both lead to
  // "/apps/pacs/libTavrenPacs.so".
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  source.object = path + QLatin1String(kLibraryFile);
  source.password = QString::fromStdString(GetSecret(kUpdatePasswordSecret, "plumbo"));

  QString text;
  bool installed = false;
  // The host is the one setting without a default, so a workstation where it was never set does
  // not contact a server.
  if (source.host.isEmpty()) {
    text = QStringLiteral("The program update is not configured (Host in section Update of TAVRENPACS); nothing was fetched.");
  } else {
    const net::UpdateOutcome outcome = net::updateProgram(source, com::libraryFolder(), QLatin1String(kLibraryFile));
    installed = outcome.installed;
    text = outcome.message;
  }
  LogMessage(QStringLiteral("Program Update: ") + text);
  // Replaces the text after it was logged: the log keeps the updater's own message, while the user
  // and the caller are told to restart, since a program already running goes on with the library
  // it has loaded.
  if (installed) text = QStringLiteral("Done. Please close all PACS programs and restart program.");
  if (show) say(text);
  if (message) *message = text;
  return installed;
}

}  // namespace tavren::client
