#pragma once
// frmRemoteConnections, "Connections": the three remote archive sites beside the local default
// connection, and the switch of the whole client to one of them (its database, or no database
// with the list by DICOM query). Site passwords live apart from the settings file, in a
// credentials file only the user can read.

#include "client/core/Forms.h"

#include <QPointer>

#include <array>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QProcess;
class QPushButton;

namespace tavren::shell {
class CurrentUser;
}

namespace tavren::client {

class frmRemoteConnections : public ClientForm {
  Q_OBJECT
 public:
  static constexpr int kLocalSlot = 99;
  explicit frmRemoteConnections(QWidget* parent = nullptr);

  // The controls of one slot (0, 1, 2, or 99 for the local default connection).
  struct Slot {
    int number = 0;
    QGroupBox* fraConn = nullptr;
    QLineEdit *txtCompany = nullptr, *txtRemoteNode = nullptr, *txtRemotePort = nullptr, *txtRemoteAE = nullptr,
              *txtDBServer = nullptr, *txtDBPassword = nullptr, *txtDatabaseType = nullptr;
    QCheckBox *chkSync = nullptr, *chkDicomRetrieve = nullptr, *chkDicomStudyList = nullptr;
    QPushButton *cmdConnectRemote = nullptr, *cmdConnectRemoteSameUser = nullptr, *cmdPing = nullptr;
  };
  Slot& slot(int index);
  QLineEdit* txtDBTypeLegend;
  QPushButton *cmdClose, *cmdTransferQuality, *cmdCheckPending, *cmdCheckConnections;

  // The first remote site whose company name is exactly InstName; -1 when none.
  int RemoteConnectionNumber(const QString& InstName) const;
  bool ConnectServer(int Index, shell::CurrentUser* pTAVRENUser, bool& SameUser);
  void SetConnection(int Index);
  // Whether a ping target may be handed to the ping program: a host name or address only.
  static bool PingableHost(const QString& host);
  // The file that keeps the site passwords.
  static QString CredentialsFile();

 public slots:
  void Form_Load();
  void cmdConnectRemote_Click(int Index);
  void cmdConnectRemoteSameUser_Click(int Index);
  void cmdPing_Click(int Index);
  void cmdClose_Click();
  void cmdTransferQuality_Click();
  void cmdCheckPending_Click();
  void cmdCheckConnections_Click();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ConnectSite(int Index, bool SameUser);
  void buildSlot(Slot& s, int number);
  void saveText(const Slot& s, const char* key, const QString& value);
  static long Highlight(bool on);
  std::array<Slot, 4> slots_;  // 0, 1, 2, then the local slot
  bool loading_ = false, loaded_ = false;
  bool connecting_ = false;
};

// The site passwords, by their settings key ("txtDBPassword1"); the file is made readable by
// its owner only.
QString SitePassword(const QString& key);
bool SaveSitePassword(const QString& key, const QString& value, QString* error = nullptr);

void RegisterRemoteConnectionForms();

}  // namespace tavren::client
