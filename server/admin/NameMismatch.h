#pragma once
// The patient name mismatch check without widgets: walks a folder tree of stored DICOM files and
// compares each file's patient last name with the one the database holds for its patient ID,
// one output line per file; files of unknown patients can go to the storage node.
//
//   NameMismatchCheck check(database);
//   check.txtCheckDir = "D:\\";          // a drive path (mapped) or a Linux path
//   check.cmdRead_Click();               // txtCheck: the lines, then "DONE."
//
// It reads the database and changes nothing in it.

#include <QString>

#include <functional>

namespace tavren::server {

class DataBase;

namespace admin {

class NameMismatchCheck {
 public:
  explicit NameMismatchCheck(DataBase& database);

  // Hooks; each may stay unset.
  std::function<void()> DoEvents;  // let pending window messages run, after each file read
  // The storage node of the settings (read when a file is sent).
  std::function<QString()> StorageNode, StoragePort, StorageAE;

  // Form_Load: the server drive.
  void Form_Load();

  QString txtCheckDir;
  bool chkTransmitNotFound = false;
  QString txtCheck;  // never emptied: runs add to it
  bool StopFlag = false;
  int Sent = 0;      // files sent by the last run
  int Failed = 0;    // files of the last run that were to be sent and were not
  int Unread = 0;    // "*.dcm" entries of the last run that could not be checked, each named

  static constexpr const char* kCallingAE = "TAVREN";

  // "Read Names": the check of txtCheckDir, then "DONE.".
  void cmdRead_Click();
  void cmdStopCheck_Click() { StopFlag = true; }
  // The folder's subfolders (never "System Volume Information", never through a link), then its
  // own "*.dcm" files (any case).
  void CheckFolder(const QString& path);

 private:
  void checkFile(const QString& file);
  void append(const QString& text);
  void transmit(const QString& file);

  DataBase& db_;
};

}  // namespace admin
}  // namespace tavren::server
