#pragma once
// The worklist server's settings, kept in the settings store (application, section and key
// compare without regard to case: "Modality Worklist" and "Modality WorkList" are one).

#include <QString>

#include <array>

namespace tavren::worklist {

struct WorklistOptions {
  // "PACS"/"Main": the connection mode's option buttons, the port and the HL7 folder.
  bool optTAVREN = true, optHOMIS = false, optCaldmoor = false, optHL7 = false, optPalVane = false,
       optCustom = false;
  QString txtPort = QStringLiteral("105");
  QString txtHL7Folder;
  // "PACS"/"Worklist"
  QString txtInstName;
  QString RemoteNode = QStringLiteral("127.0.0.1");
  // "Modality Worklist"/"Setting"
  QString txtCustomConstr, txtCustomSQL;
  std::array<QString, 11> txtField;
  QString txtResultNumber = QStringLiteral("300");  // "Modality WorkList"/"Settings"/"ResultQueryNumber"
  bool chkGenStudyUID = false;
  bool chkIncludeSupply = false;
  std::array<bool, 2> chkElementsProc{false, false};
  QString txtXRMachCodes = QStringLiteral("CR");
  bool chkEnableSection = false;
  bool chkReturnModality = false;
  bool chkReturnProcCode = false;

  // Not stored; off at start.
  bool chkShowRequests = false;
  bool chkReturnThis = false;
  bool chkReplaceEnye = false;
  QString txtSQLStr;

  // Load step 2: the option buttons, port, folders, names and the custom boxes.
  void LoadAssignments();
  // Load step 8: the query number and the check boxes.
  void LoadQueryOptions();
  // The check boxes a query reads live, and the result limit (read before each row).
  void ReadLiveOptions();
  static QString ResultQueryNumber();

  // Saves the six option buttons as "True"/"False" ("optPalvane" is "optPalVane").
  void SaveModeOptions() const;
  void SaveCustom() const;
  // A check box of the settings table: "1" or "0" under its key.
  static void SaveCheck(const char* key, bool on);
  static void SavePort(const QString& port);
  // The "HL7 Folder:" box, saved when it loses the focus.
  static void SaveHL7Folder(const QString& folder);
  // The boxes saved at every change.
  static void SaveInstName(const QString& name);
  static void SaveRemoteNode(const QString& node);
  // The boxes saved on Enter: "query number:" (blanks trimmed) and "XR MCodes:".
  static void SaveResultNumber(const QString& number);
  static void SaveXRMachCodes(const QString& codes);
};

}  // namespace tavren::worklist
