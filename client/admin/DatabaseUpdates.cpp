/*
 * Brings the client's database tables up to date and edits the institution-wide settings kept by
 * database. In the update window one button runs the full update and each of the others one named
 * group of schema changes; both roads check the shared connection from Client(), write their
 * outcome to the log and return the same lines. The settings window keeps the values it read in
 * loaded_, and on saving uses them to tell its own changes from those made elsewhere in the
 * meantime.
 */
#include "DatabaseUpdates.h"

#include "client/core/ClientState.h"
#include "client/core/ClsThisClass.h"
#include "client/core/LogRoutines.h"
#include "client/core/SettingsLoad.h"
#include "platform/db/ClientAdminSchema.h"
#include "platform/db/DicomSchema.h"
#include "platform/db/ExamSchema.h"
#include "platform/db/ResultSchema.h"
#include "platform/text/VbRuntime.h"
#include "platform/ui/PromptService.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QJsonArray>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <functional>
#include <optional>
#include <vector>

namespace tavren::client {

namespace {

void tell(const QString& text, QWidget* parent) {
  ui::prompts().message(text.toStdString(), std::string(), ui::MsgIcon::None, parent);
}

// The error goes in after the migration's own log, so on failure it is the last line;
// cmdUpdateTemplateSizes_Click relies on this when it shows lines.back().
QStringList logged(const db::MigrationResult& r) {
  QStringList lines = r.log;
  if (!r.ok) lines << r.error;
  for (const QString& line : lines) LogMessage(line);
  return lines;
}

// Goes by the wording of the log lines, case included: "Added " or "Widened " at the start counts
// as a change, "Present " does not. Rewording those messages would change the answer.
bool changedSomething(const QStringList& lines) {
  for (const QString& line : lines)
    if (line.startsWith(QLatin1String("Added ")) || line.startsWith(QLatin1String("Widened "))) return true;
  return false;
}

// The parent owns the button, so callers keep a plain pointer and never delete it. Buttons appear
// in the column in the order of the calls.
QPushButton* button(QWidget* parent, QVBoxLayout* column, const char* name, const char* caption) {
  auto* b = new QPushButton(QString::fromLatin1(caption), parent);
  b->setObjectName(QString::fromLatin1(name));
  column->addWidget(b);
  return b;
}

}  // namespace

// The group is chosen by its exact name. Without an open connection nothing is run, and the one
// line returned says so.
QStringList RunDBUpdateGroup(const QString& group) {
  db::Connection* c = Client().DBConnection;
  if (!c || !c->ensureOpen()) {
    LogMessage(QStringLiteral("The database connection is not open."));
    return {QStringLiteral("The database connection is not open.")};
  }
  return logged(db::runClientAdminGroup(*c, group));
}

// Runs the module conversion, the table owners, every group and the closing client migration, in
// that order. A failed step adds its lines and the next still runs; only a connection that will
// not open ends the run early. The conversion is skipped when the current instance is not a
// ClsThisClass.
QStringList RunUpdateDB() {
  QStringList lines;
  // The module conversion first; what it cannot do is logged and the tables still get checked.
  if (auto* module = qobject_cast<ClsThisClass*>(Client().ThisClassInstance.data())) {
    QString error;
    if (!module->DBConvert(&error)) {
      LogMessage(QStringLiteral("DBConvert: ") + error);
      lines << QStringLiteral("DBConvert: ") + error;
    }
  }
  // Tested only after the conversion, so a DBConvert error can stand before the connection message
  // in the result.
  db::Connection* c = Client().DBConnection;
  if (!c || !c->ensureOpen()) {
    LogMessage(QStringLiteral("The database connection is not open."));
    return lines << QStringLiteral("The database connection is not open.");
  }
  // The tables' owners make what they own; the groups then check and complete the columns.
  for (auto owner : {db::migrateDicomDatabase, db::migrateResultTables, db::migrateExamTables}) {
    const db::MigrationResult r = owner(*c);
    // An owner's log is passed on only when it fails; success adds no lines here.
    if (!r.ok) lines << logged(r);
  }
  // Kept apart from lines until all groups have run, so that only the groups' messages decide
  // whether "Nothing to update." is added.
  QStringList groups;
  for (const db::ClientAdminGroup& g : db::clientAdminGroups()) groups << logged(db::runClientAdminGroup(*c, g.name));
  lines << groups;
  // Comes after the groups and, like the owners, is reported only on failure.
  if (const db::MigrationResult r = db::migrateClientAdmin(*c); !r.ok) lines << logged(r);
  if (!changedSomething(groups)) {
    LogMessage(QStringLiteral("Nothing to update."));
    lines << QStringLiteral("Nothing to update.");
  }
  return lines;
}

// Apart from the first, each caption has the same text as the group its handler runs, but the
// handlers hold their own copies. Changing a caption here does not change which group runs;
// changing the name in a handler does.
frmDBUpdates::frmDBUpdates(QWidget* parent) : ClientForm(QStringLiteral("frmDBUpdates"), parent) {
  setWindowTitle(QStringLiteral("Database Updates"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
  auto* column = new QVBoxLayout(this);
  cmdUpdateDB = button(this, column, "cmdUpdateDB", "UpdateDB");
  cmdAddReqStudyTable = button(this, column, "cmdAddReqStudyTable", "Add ReqNum to StudyTable");
  cmdAddGenderCode = button(this, column, "cmdAddGenderCode", "Add Gender to Coded Exams");
  cmdAddStatusToStudyTable = button(this, column, "cmdAddStatusToStudyTable", "Add Status to Study Table");
  cmdStatus5 = button(this, column, "cmdStatus5", "Update Size Status");
  cmdCreateHistorical = button(this, column, "cmdCreateHistorical", "Add Historical Tables");
  cmdIncreaseSizes = button(this, column, "cmdIncreaseSizes", "Update Field Sizes");
  cmdSecondOpinion = button(this, column, "cmdSecondOpinion", "Second Opinion");
  cmdResultRTF = button(this, column, "cmdResultRTF", "RTF Result");
  cmdDatabaseUpdate = button(this, column, "cmdDatabaseUpdate", "SERVER Study Desc");
  cmdUpdateTemplateSizes = button(this, column, "cmdUpdateTemplateSizes", "Update Template Sizes");
  // Holds the window at the size its layout asks for, so it cannot be resized by hand.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  connect(cmdUpdateDB, &QPushButton::clicked, this, &frmDBUpdates::cmdUpdateDB_Click);
  connect(cmdAddReqStudyTable, &QPushButton::clicked, this, &frmDBUpdates::cmdAddReqStudyTable_Click);
  connect(cmdAddGenderCode, &QPushButton::clicked, this, &frmDBUpdates::cmdAddGenderCode_Click);
  connect(cmdAddStatusToStudyTable, &QPushButton::clicked, this, &frmDBUpdates::cmdAddStatusToStudyTable_Click);
  connect(cmdStatus5, &QPushButton::clicked, this, &frmDBUpdates::cmdStatus5_Click);
  connect(cmdCreateHistorical, &QPushButton::clicked, this, &frmDBUpdates::cmdCreateHistorical_Click);
  connect(cmdIncreaseSizes, &QPushButton::clicked, this, &frmDBUpdates::cmdIncreaseSizes_Click);
  connect(cmdSecondOpinion, &QPushButton::clicked, this, &frmDBUpdates::cmdSecondOpinion_Click);
  connect(cmdResultRTF, &QPushButton::clicked, this, &frmDBUpdates::cmdResultRTF_Click);
  connect(cmdDatabaseUpdate, &QPushButton::clicked, this, &frmDBUpdates::cmdDatabaseUpdate_Click);
  connect(cmdUpdateTemplateSizes, &QPushButton::clicked, this, &frmDBUpdates::cmdUpdateTemplateSizes_Click);
}

// This handler and the nine after it drop the returned lines, so their outcome is seen only in the
// log.
void frmDBUpdates::cmdUpdateDB_Click() { RunUpdateDB(); }
void frmDBUpdates::cmdAddReqStudyTable_Click() { RunDBUpdateGroup(QStringLiteral("Add ReqNum to StudyTable")); }
void frmDBUpdates::cmdAddGenderCode_Click() { RunDBUpdateGroup(QStringLiteral("Add Gender to Coded Exams")); }
void frmDBUpdates::cmdAddStatusToStudyTable_Click() { RunDBUpdateGroup(QStringLiteral("Add Status to Study Table")); }
void frmDBUpdates::cmdStatus5_Click() { RunDBUpdateGroup(QStringLiteral("Update Size Status")); }
void frmDBUpdates::cmdCreateHistorical_Click() { RunDBUpdateGroup(QStringLiteral("Add Historical Tables")); }
void frmDBUpdates::cmdIncreaseSizes_Click() { RunDBUpdateGroup(QStringLiteral("Update Field Sizes")); }
void frmDBUpdates::cmdSecondOpinion_Click() { RunDBUpdateGroup(QStringLiteral("Second Opinion")); }
void frmDBUpdates::cmdResultRTF_Click() { RunDBUpdateGroup(QStringLiteral("RTF Result")); }
void frmDBUpdates::cmdDatabaseUpdate_Click() { RunDBUpdateGroup(QStringLiteral("SERVER Study Desc")); }

// Shows the last line unless it reports a column as present or widened. With a closed connection,
// for example, the only line is "The database connection is not open.", which matches neither
// prefix and so appears in the box.
void frmDBUpdates::cmdUpdateTemplateSizes_Click() {
  const QStringList lines = RunDBUpdateGroup(QStringLiteral("Update Template Sizes"));
  // This group's failure has always been told in a message box as well.
  if (!lines.isEmpty() && !lines.back().startsWith(QLatin1String("Present ")) &&
      !lines.back().startsWith(QLatin1String("Widened ")))
    tell(lines.back(), this);
}

// Each text is both the caption of a box and the key its setting is loaded and saved under, so
// rewording one points the box at another setting. The position is the index in chkControl and
// loaded_, and the loops over the boxes count to eight, so the list must keep that length.
const QStringList& InstitutionSettingNames() {
  static const QStringList names = {QStringLiteral("Password on Result Saving"),
                                    QStringLiteral("Verification by Fingerprint only"),
                                    QStringLiteral("Show Findings and Conclusion"),
                                    QStringLiteral("Only same Radiologist can edit their result"),
                                    QStringLiteral("Show Technologist in Report"),
                                    QStringLiteral("Disallow departments from viewing past exams"),
                                    QStringLiteral("Show Patient Photo"),
                                    QStringLiteral("Must use latest version")};
  return names;
}

OptionsInstControlled::OptionsInstControlled(QWidget* parent) : ClientForm(QStringLiteral("OptionsInstControlled"), parent) {
  setWindowTitle(QStringLiteral("Institution Controlled Settings"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
  auto* grid = new QGridLayout(this);
  lblNotice = new QLabel(
      QStringLiteral("Overrides: (items check here will override INI settings).\r\nSettings are saved by database.\r\n"), this);
  lblNotice->setObjectName(QStringLiteral("lblNotice"));
  lblNotice->setStyleSheet(QStringLiteral("background: #FFFFC0; padding: 4px;"));
  grid->addWidget(lblNotice, 0, 0, 1, 2);
  const QStringList& names = InstitutionSettingNames();
  // Box i sits in row i + 1, below the notice in row 0, so the boxes fill rows 1 to 8 and the type
  // field starts at row 9. Save and Cancel share rows 1 and 2 in the second column.
  for (int i = 0; i < 8; ++i) {
    chkControl[i] = new QCheckBox(names[i], this);
    chkControl[i]->setObjectName(QStringLiteral("chkControl_%1").arg(i));
    grid->addWidget(chkControl[i], i + 1, 0);
  }
  auto* typeLabel = new QLabel(QStringLiteral("Custom DB Type:"), this);
  grid->addWidget(typeLabel, 9, 0);
  txtDatabaseType = new QLineEdit(this);
  txtDatabaseType->setObjectName(QStringLiteral("txtDatabaseType"));
  grid->addWidget(txtDatabaseType, 10, 0);
  grid->addWidget(new QLabel(QStringLiteral("0=NONE\r\n1=TAVREN\r\n2=HOMIS\r\n3=Caldmoor\r\n"), this), 11, 0);
  cmdSave = new QPushButton(QStringLiteral("&Save"), this);
  cmdSave->setObjectName(QStringLiteral("cmdSave"));
  cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
  cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
  grid->addWidget(cmdSave, 1, 1);
  grid->addWidget(cmdCancel, 2, 1);
  grid->setSizeConstraint(QLayout::SetFixedSize);
  connect(cmdSave, &QPushButton::clicked, this, &OptionsInstControlled::cmdSave_Click);
  connect(cmdCancel, &QPushButton::clicked, this, &OptionsInstControlled::cmdCancel_Click);
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
          &OptionsInstControlled::cmdCancel_Click);
  // Must stay last: loading writes into the boxes and the type field, which have to exist by then.
  Form_Load();
}

void OptionsInstControlled::Form_Load() { LoadAll(); }

// Fills loaded_ in a fixed order, the boxes at 0 to 7 and the database type at 8; cmdSave_Click
// reads it by these positions. The text is kept as read, not as a ticked state.
void OptionsInstControlled::LoadAll() {
  // The boxes show any value that reads as 1 ("1 ", "01") ticked; the client itself switches an
  // option on only for exactly "1".
  loaded_.clear();
  for (QCheckBox* box : chkControl) {
    loaded_ << LoadValue(box->text());
    box->setChecked(vb::Val(loaded_.back().toStdString()) == 1);
  }
  loaded_ << LoadValue(QStringLiteral("Custom DB Type"));
  txtDatabaseType->setText(loaded_.back());
}

// Builds nine items from the controls, writes each on condition that its stored value still
// matches what was loaded, then commits, reloads the options and closes. Every refusal or failure
// returns before the close, so the window stays open with the user's entries.
void OptionsInstControlled::cmdSave_Click() {
  // The settings are the institution's, shared by every workstation: a value another one changed
  // since this window read it stays when this window left its box alone, and a box changed here
  // too refuses the whole save.
  // A box reads a value as ticked or not; the type is its text.
  const auto ticked = [](const QString& v) { return vb::Val(v.toStdString()) == 1; };
  // One setting to save: changedHere says whether the user altered it since loading, and unchanged
  // tells whether a stored value still means what was loaded.
  struct Item {
    QString name, value;
    bool changedHere;
    std::function<bool(const QString&)> unchanged;
  };
  std::vector<Item> items;
  for (int i = 0; i < 8; ++i) {
    QCheckBox* box = chkControl[i];
    const bool was = ticked(loaded_.value(i));
    // Boxes are compared by state, not text: if "01" was loaded and "1" is stored now, both read
    // as ticked and nothing has changed. The lambda copies was because it is called in the later
    // loop, when this pass's variable is gone.
    items.push_back({box->text(), box->isChecked() ? QStringLiteral("1") : QStringLiteral("0"), box->isChecked() != was,
                     [&, was](const QString& stored) { return ticked(stored) == was; }});
  }
  const QString type = loaded_.value(8);
  // The type is compared as exact text, so even an added space counts as a change.
  items.push_back({QStringLiteral("Custom DB Type"), txtDatabaseType->text(), txtDatabaseType->text() != type,
                   [type](const QString& stored) { return stored == type; }});
  db::Connection* c = Client().DBConnection;
  QString error;
  // Declared outside the block so that it lives until the commit after the loop. It stays empty
  // when there is no open connection, and the commit is then passed over.
  std::optional<db::Transaction> transaction;
  if (c && c->ensureOpen()) {
    // Begun before the first item, so that all nine checks and writes fall within one transaction.
    transaction.emplace(*c, c->writeTransaction(&error));
    if (!transaction->active())
      return tell(error.isEmpty() ? QStringLiteral("The save could not begin.") : error, this);
  }
  for (const Item& item : items) {
    switch (SaveValueIfUnchanged(item.name, item.unchanged, item.value, &error)) {
      case SettingWrite::Failed:
        // Leaves before the commit, so items written earlier in the loop are not committed either.
        return tell(error, this);
      case SettingWrite::Written:
        break;
      case SettingWrite::ChangedElsewhere:
        // A setting changed elsewhere but left alone here is passed over: if a box was loaded
        // unticked, ticked by another workstation and not touched in this window, the other's tick
        // stays. The break leaves only the switch, and the loop goes on to the next item.
        if (!item.changedHere) break;
        LogMessage(
            QStringLiteral("Refused: institution setting \"%1\": changed on another workstation after the window "
                           "opened it.")
                .arg(item.name.trimmed()));
        // The value is loaded afresh for the message, since loaded_ still holds the old one.
        return tell(QStringLiteral("Not saved: \"%1\" was changed on another workstation after this window opened it "
                                   "(it is now \"%2\"). Close this window and open it again.")
                        .arg(item.name.trimmed(), LoadValue(item.name)),
                    this);
    }
  }
  if (transaction && !transaction->commit()) return tell(QStringLiteral("The settings could not be committed."), this);
  // Follows the commit, so the options are reloaded only after a save that went through.
  LoadInstitutionOptions();
  tell(QStringLiteral("Saved."), this);
  close();
}

void OptionsInstControlled::cmdCancel_Click() { close(); }

// Reports what the controls show now, saved or not, with the boxes as true or false in the order
// of InstitutionSettingNames.
QJsonObject OptionsInstControlled::scriptState() const {
  QJsonArray boxes;
  for (const QCheckBox* box : chkControl) boxes.append(box->isChecked());
  return {{QStringLiteral("boxes"), boxes}, {QStringLiteral("type"), txtDatabaseType->text()}};
}

void RegisterDatabaseUpdateForms() {
  RegisterFormType(QStringLiteral("frmDBUpdates"), [] { return new frmDBUpdates; });
  RegisterFormType(QStringLiteral("OptionsInstControlled"), [] { return new OptionsInstControlled; });
}

}  // namespace tavren::client
