#pragma once
// clsThisClass: the archive server as a module of the host framework. It names the module
// "TAVRENSERVER", reports its versions, converts its database version, makes its template table
// and sample row, writes the server's browse-grid definitions into the host's ListView table,
// a default window size and a default option, and closes every window of the program.
//
// The program keeps one module object (ThisClass()); every new instance becomes it. Members
// that reach the host without handling their own errors return false with the reason;
// MakeRecords and DefaultListViews write each error to the host log and go on.

#include "platform/shell/Shell.h"

#include <QObject>

#include <functional>

namespace tavren::server {

class clsThisClass : public QObject, public shell::ShellModule {
  Q_OBJECT
  Q_INTERFACES(tavren::shell::ShellModule)
  Q_PROPERTY(QString ModuleName READ ModuleName)

 public:
  explicit clsThisClass(QObject* parent = nullptr);
  ~clsThisClass() override;

  QString ModuleName() const override { return QStringLiteral("TAVRENSERVER"); }
  int VersionProgram() const override { return 1; }
  int DBVersionProgram() const override { return 2; }
  int DBVersionDetected() const override { return DBVersionDetected_; }
  void setDBVersionDetected(int version) override { DBVersionDetected_ = version; }
  shell::HostProgram* Program() const override { return Program_; }
  void setProgram(shell::HostProgram* program) override { Program_ = program; }
  QString EXEPath() const override { return exePath_; }
  void setEXEPath(const QString& path) override { exePath_ = path; }
  void ShowMenu() override {}
  bool DBConvert(QString* error) override;
  bool MakeTable(const QString& TableName, QString* error) override;
  bool MakeDB(QString* error) override;
  void MakeRecords(const QString& TableName) override;
  void RemakeRecords() override { MakeRecords(QString()); }
  void DefaultListViews(const QString& Table) override;
  bool DefaultWindowSettings(QString* error) override;
  bool DefaultOptions(QString* error) override;
  void CloseAllWindows() override;

  // What ends the program once its windows are closed (QCoreApplication::quit unless set).
  static void setProgramEnd(std::function<void()> end);

 private:
  shell::HostDatabase* hostDB(QString* error) const;

  int DBVersionDetected_ = 0;
  shell::HostProgram* Program_ = nullptr;
  QString exePath_;
};

// The program's module object, created on first use.
clsThisClass* ThisClass();

}  // namespace tavren::server
