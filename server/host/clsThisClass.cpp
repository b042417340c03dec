/*
 * Keeps one current module object for the program and does the module's work on the host through
 * it. Work on the host goes through hostDB(), so setProgram() has to come first; without a program
 * the methods stop early, some with a reason in error and some silently. Three function statics
 * are shared by all instances: the current module, the module ThisClass() made itself, and the
 * action that ends the program.
 */
#include "clsThisClass.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace tavren::server {

namespace {

// The QPointer turns null by itself when its module is destroyed, so ThisClass() makes a new one
// instead of returning a dead object.
QPointer<clsThisClass>& current() {
  static QPointer<clsThisClass> module;
  return module;
}

// Holds just the module ThisClass() makes. Instances built elsewhere belong to their makers.
std::unique_ptr<clsThisClass>& ownedModule() {
  static std::unique_ptr<clsThisClass> owned;
  return owned;
}

std::function<void()>& programEnd() {
  static std::function<void()> end = [] { QCoreApplication::quit(); };
  return end;
}

// The server's browse-grid definitions, with the table name each is selected by.
struct ListViewRow {
  const char *selector, *tableName, *viewName, *fieldList, *fieldSizes;
};
// Rows are written in this order. The selector is matched but not stored: "tbMaster" picks the row
// saved with TableName "Patient_Data..tbMaster".
constexpr ListViewRow kListViews[] = {
    {"REMOTEAET", "DICOM..REMOTEAETS", "REMOTEAETS", "RemoteAET,IPAddress,Port", "2000,1500,1500"},
    {"PACSPatientList", "DICOM..PatientTable", "PACSPatientList",
     "[PatientID],[Name_First],[Name_Middle],[Name_Last],[Name_Title],[DateOfBirth],[Sex] ",
     "2000,1500,1500,1500,1500,1500,1500"},
    {"tbMaster", "Patient_Data..tbMaster", "HISPatients", "[HospNum],[LastName],[FirstName],[MiddleName],[Sex],[BirthDate]",
     "2000,1500,1500,1500,1500,1500,1500"}};

}  // namespace

clsThisClass::clsThisClass(QObject* parent) : QObject(parent) {
  setObjectName(QStringLiteral("clsThisClass"));
  current() = this;
}

clsThisClass::~clsThisClass() = default;

clsThisClass* ThisClass() {
  if (!current()) {
    // A module made here earlier is destroyed by this assignment, so a pointer from ThisClass()
    // should not be kept while other instances come and go.
    ownedModule() = std::make_unique<clsThisClass>();
    current() = ownedModule().get();
  }
  return current();
}

void clsThisClass::setProgramEnd(std::function<void()> end) {
  // An empty function puts the default back, so CloseAllWindows() can call the stored one without
  // a check.
  programEnd() = end ? std::move(end) : [] { QCoreApplication::quit(); };
}

shell::HostDatabase* clsThisClass::hostDB(QString* error) const {
  shell::HostDatabase* d = Program_ ? Program_->DB() : nullptr;
  if (!d && error) *error = QStringLiteral("The host program is not set.");
  return d;
}

bool clsThisClass::DBConvert(QString* error) {
  shell::HostDatabase* d = hostDB(error);
  if (!d) return false;
  // The two steps run on from each other: 0 becomes 1 and then 2, while 2 or 5 stays. They precede
  // the save because the module is handed over with its new number.
  if (DBVersionDetected_ == 0) DBVersionDetected_ = 1;
  if (DBVersionDetected_ == 1) DBVersionDetected_ = 2;
  if (!d->SaveModuleSettings(*this, error)) return false;
  Program_->AddLog(QStringLiteral("Conversion complete."));
  return true;
}

bool clsThisClass::MakeTable(const QString& TableName, QString* error) {
  // The match is case-sensitive, and another name counts as success without touching the host.
  if (TableName != QLatin1String("TableName")) return true;
  shell::HostDatabase* d = hostDB(error);
  if (!d) return false;
  const QString fields = QStringLiteral(",Field1                string(50)") + QStringLiteral(",Field2                long") +
                         QStringLiteral(",Field3                single");
  return d->MakeTable(ModuleName(), TableName, fields, error);
}

bool clsThisClass::MakeDB(QString* error) { return MakeTable(QStringLiteral("TableName"), error); }

void clsThisClass::MakeRecords(const QString&) {
  QString why;
  shell::HostDatabase* d = hostDB(&why);
  if (!d) return;
  auto rs = d->opentable(ModuleName() + d->DBTableSeprator() + QStringLiteral("TableName"), &why);
  if (!rs) {
    Program_->AddLog(why);
    return;
  }
  rs->AddNew();
  rs->setField(QStringLiteral("Name"), QStringLiteral("x"));
  if (!rs->Update(&why)) Program_->AddLog(why);
}

void clsThisClass::DefaultListViews(const QString& Table) {
  QString why;
  shell::HostDatabase* d = hostDB(&why);
  if (!d) return;
  // The delete takes out all the module's rows whatever Table says, so "REMOTEAET" leaves one
  // view, not three. If it fails, the rows are still added.
  if (!d->OpenTableSQL(QStringLiteral("delete from ") + Program_->Name() + d->DBTableSeprator() +
                           QStringLiteral("ListView where ModuleTPX = '") + ModuleName() + QStringLiteral("'"),
                       &why))
    Program_->AddLog(why);
  auto rs = d->opentable(Program_->Name() + QStringLiteral("..ListView"), &why);
  if (!rs) Program_->AddLog(why);
  for (const ListViewRow& row : kListViews) {
    if (!(Table == QLatin1String(row.selector) || Table == QLatin1String("ALL") || Table.isEmpty())) continue;
    if (!rs) continue;  // the failed open is logged once
    rs->AddNew();
    rs->setField(QStringLiteral("TableName"), QString::fromLatin1(row.tableName));
    rs->setField(QStringLiteral("ModuleTPX"), ModuleName());
    rs->setField(QStringLiteral("ViewName"), QString::fromLatin1(row.viewName));
    rs->setField(QStringLiteral("FieldList"), QString::fromLatin1(row.fieldList));
    rs->setField(QStringLiteral("FieldSizes"), QString::fromLatin1(row.fieldSizes));
    // A row that could not be saved is not reported as created.
    if (rs->Update(&why))
      Program_->AddLog(QStringLiteral("View Created"));
    else
      Program_->AddLog(why);
  }
  rs.reset();
  Program_->AddLog(QStringLiteral("Done default list."));
}

// Not trapped here: the failure (an unset program among them) goes back to the host.
bool clsThisClass::DefaultWindowSettings(QString* error) {
  shell::HostDatabase* d = hostDB(error);
  // The && keeps a null database from being used; hostDB() has then already filled in error.
  return d && d->DefaultSettingsWindowSize(QStringLiteral("TableName List"), 4, error);
}

bool clsThisClass::DefaultOptions(QString* error) {
  shell::HostDatabase* d = hostDB(error);
  return d && d->SaveValue(ModuleName() + QStringLiteral("Options"), QStringLiteral("Option1"), QStringLiteral("1"), error);
}

void clsThisClass::CloseAllWindows() {
  // Every loaded window, the hidden ones too (the settings window lives hidden from its first
  // reading on): each gets its own close handling, the last made first.
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    const QWidgetList windows = app->topLevelWidgets();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
      QPointer<QWidget> w = *it;
      // The result of close() is not looked at: a window that refuses stays open, and the program
      // end still runs.
      if (w && w->isWindow()) w->close();
    }
  }
  programEnd()();
}

}  // namespace tavren::server
