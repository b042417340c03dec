#pragma once
// clsThisClass ("PACS.clsThisClass"): the one door through which the workstation shell enters
// the client, as a hosted module and as the client's entries. An instance holds only its
// public properties; everything its entries set up is the process-wide client state.

#include "platform/shell/Shell.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <functional>

namespace tavren::client {

class ClsThisClass : public QObject, public shell::ShellModule {
  Q_OBJECT
  Q_INTERFACES(tavren::shell::ShellModule)
  Q_PROPERTY(QString PatientID MEMBER PatientID)
  Q_PROPERTY(QString PatientLastName MEMBER PatientLastName)
  Q_PROPERTY(QString PatientGender MEMBER PatientGender)
  Q_PROPERTY(QString PatientDOB MEMBER PatientDOB)
  Q_PROPERTY(QString StudyDate MEMBER StudyDate)
  Q_PROPERTY(QString Modality MEMBER Modality)
  Q_PROPERTY(QString AccessionNumber MEMBER AccessionNumber)
  Q_PROPERTY(QString StudyUID MEMBER StudyUID)
  Q_PROPERTY(QString SaveReultTextFile MEMBER SaveReultTextFile)
  Q_PROPERTY(QString ModuleName READ ModuleName)
  Q_PROPERTY(QString EXEPath READ EXEPath WRITE setEXEPath)
  Q_PROPERTY(QString ViewerType READ viewerType WRITE setViewerType)

 public:
  explicit ClsThisClass(QObject* parent = nullptr);

  QString PatientID, PatientLastName, PatientGender, PatientDOB, StudyDate, Modality, AccessionNumber, StudyUID,
      SaveReultTextFile;

  // Module side.
  QString ModuleName() const override { return QStringLiteral("PACS"); }
  int VersionProgram() const override { return 1; }
  int DBVersionProgram() const override { return 9; }
  int DBVersionDetected() const override { return dbVersionDetected_; }
  void setDBVersionDetected(int version) override { dbVersionDetected_ = version; }
  shell::HostProgram* Program() const override { return program_; }
  void setProgram(shell::HostProgram* program) override { program_ = program; }
  QString EXEPath() const override;
  void setEXEPath(const QString& path) override;
  void ShowMenu() override {}
  bool DBConvert(QString* error) override;
  bool MakeTable(const QString& tableName, QString* error) override;
  bool MakeDB(QString* error) override;
  void MakeRecords(const QString& tableName) override;
  void RemakeRecords() override { MakeRecords({}); }
  void DefaultListViews(const QString& table) override;
  bool DefaultWindowSettings(QString*) override { return true; }
  bool DefaultOptions(QString* error) override;
  void CloseAllWindows() override;

  void setViewerType(const QString& role);
  QString viewerType() const;

  // The client's entries (called by name by the shell). Those without handling of their own
  // raise ClientError to the caller.
  Q_INVOKABLE void SetTavrenUser(QObject* passedTavrenUser);
  Q_INVOKABLE void Start(const QString& CMD = QString());
  Q_INVOKABLE void Class_Initialize();
  Q_INVOKABLE void ShowOptions();
  Q_INVOKABLE void OpenRequest();
  Q_INVOKABLE void OpenImage();
  Q_INVOKABLE void GetPACS(const QString& RequestNum, const QString& Modality, const QString& HospNum = QString());
  Q_INVOKABLE void OpenStudyUID(const QString& myStudyUID);
  Q_INVOKABLE void AuxInit(const QString& IPADD = QString());
  Q_INVOKABLE void DICOMSearch();
  Q_INVOKABLE void RetrieveDialog() {}
  Q_INVOKABLE void ShowViewer() {}
  Q_INVOKABLE void CancelStudy(const QString&, const QString&) {}

  // The client's modes, user, loaded windows and log, for a script's "dump state".
  Q_INVOKABLE QJsonObject ScriptState() const;

 private:
  int dbVersionDetected_ = 0;
  shell::HostProgram* program_ = nullptr;
};

// The process's module object: the last initialised instance (the launcher's log-out runs its
// start again).
ClsThisClass* ThisClass();

// The HIS link's class-start step: it opens the custom HIS connection when the settings' HOMIS
// or Caldmoor box is ticked. Set by the library that holds the link.
void SetCustomDBClassStart(std::function<void()> step);

}  // namespace tavren::client
