#pragma once
// The two folder tools of the service window without widgets: "Folder Transmit" lists the
// DICOM files of a folder that match a pattern and sends each, one association per file, to the
// configured storage node; "Move Folder" only reads each listed file as a DICOM image, its
// pixels a frame at a time. Either may delete each file after its step succeeded. Neither
// touches the database or the send queue.
//
//   admin::FolderTool tool(admin::FolderTool::Kind::Transmit, log);
//   tool.txtDir = "/data/incoming"; tool.Subfolders = true;
//   tool.Search();                       // List, Examined, Matched, Seconds
//   tool.Test = false;
//   tool.BeginRun();
//   while (!tool.done()) { int pause = tool.Step(); ... wait pause ms ... }
//
// The window drives Step from a timer, so "&Stop" is taken between files.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tavren::dicom {
class DicomDataSet;
}

namespace tavren::server {

class ServerLog;

namespace admin {

// The Windows shell pattern test: "*" any run of characters, "?" one character, letter case
// ignored; several patterns may be given separated by ";"; "*.*" matches every name.
bool MatchSpec(const QString& name, const QString& pattern);

// The folder box as a place on disk: a drive path ("c:\temp") through the drive map and under
// its root, or an absolute Linux path; nothing for anything else.
std::optional<std::filesystem::path> FolderOnDisk(const QString& text);

class FolderTool {
 public:
  enum class Kind { Transmit, Move };
  FolderTool(Kind kind, ServerLog& log);

  Kind kind() const { return kind_; }
  // The settings section that keeps the folder box.
  QString settingsSection() const;
  // Reads the stored folder (default "c:\temp"); writes it on every change of the box.
  void LoadFolder();
  void SaveFolder() const;

  // The window's inputs.
  QString txtDir = QStringLiteral("c:\\temp");
  QString txtExt = QStringLiteral("*.dcm");
  bool Subfolders = false;             // "Su&bfolders"
  bool Test = true;                    // "Test": only log each path
  bool Preview = false;                // "Preview"
  bool DeleteAfterTransmit = false;    // "Delete After Transmit"
  bool StopOnFail = false;             // "Stop on Fail"
  QString txtSleepTime = QStringLiteral("1500");
  QString txtInstitutionName;          // "Update Institution name" (Transmit only)

  // "Se&arch": the list of matching files in search order and the counters ("." and ".." and
  // folders are entries examined too). A folder that cannot be searched yields nothing.
  void Search();
  QStringList List;
  std::int32_t Examined = 0;
  std::int32_t Files = 0;  // the plain files among them, for a count a person reads
  std::int32_t Matched = 0;
  QString SearchError;  // why the folder could not be searched; empty when it was
  double Seconds = 0;

  // The run over List: BeginRun empties the outcome boxes; each Step handles the next file and
  // returns the pause before the next one in milliseconds; done() once the list is through or
  // StopFlag was set. Stop sets StopFlag (the "&Stop" button, closing the window).
  void BeginRun();
  int Step();
  bool done() const { return next_ >= List.size() || StopFlag; }
  void Stop() { StopFlag = true; }
  bool StopFlag = false;
  // The run's outcome boxes and the file being handled.
  QString txtFileName, txtTrans, txtFailed;
  int Sent = 0, Failed = 0, Deleted = 0;

  // The storage node of the settings window (Transmit): read at each file.
  std::function<QString()> StorageNode, StoragePort, CallingAE, CalledAE;
  // Shows the file being handled ("Preview"); optional.
  std::function<void(const QString& path)> ShowPreview;

 private:
  // One file: true when its step succeeded; false with the reason.
  bool TransmitFile(const QString& path, QString& why, int& pause);
  void SearchFolder(const std::filesystem::path& folder);
  // Reads a file as this tool's step needs it (a move: its attributes alone); false with why.
  bool readImage(dicom::DicomDataSet& image, const QString& path, std::string& error) const;

  Kind kind_;
  ServerLog& log_;
  QString pattern_;
  int next_ = 0;
};

}  // namespace admin

}  // namespace tavren::server
