#pragma once
// "Import/Export Templates" (frmExamExport): carries the coded exams (tblExamCode, the template
// texts) and the exam areas (tblExam) of the PACS database from one site to another as text
// files. Each file is named after its table's three-part name and lies in the transfer folder
// TEMP under the client's system drive. A file holds one quoted record per line (CR LF,
// Windows-1252), each field followed by "|": the column names first, then one row per record.
// Inside a field a double quote stands before the four characters that would end the field, the
// record or the line: "" for a double quote, "| for "|", "r and "n for CR and LF. A file without
// such characters reads as it always did, and every value reads back whole.

#include "client/core/Forms.h"

#include <QByteArray>
#include <QStringList>

#include <functional>

class QGroupBox;
class QPushButton;

namespace tavren::client {

// The frames' tables by index: 0 "pacs.dbo.tblExamCode", 1 "pacs.dbo.tblExam"; "" beyond.
QString TransferTableName(int index);
// The transfer folder (with a trailing "/") and the table's file in it.
QString TransferFolder();
QString TransferFile(int index);

// One record as written: the fields each followed by "|", quoted, CR LF, in Windows-1252.
QByteArray TransferRecord(const QStringList& fields);
// The records of a file's bytes: the text between the quotes of each line, split at "|", each
// field with its characters back.
QList<QStringList> TransferRecords(const QByteArray& bytes);

struct TransferOutcome {
  bool ok = true;
  QString error;      // the failure the message box shows
  QString written;    // export: the file written; empty when the table had no row
  QStringList lines;  // import: the "Found" and "Adding" lines, in the order they were logged
};

// Exports the frame's table into its file (nothing for an empty table); a file that cannot be
// written whole leaves the one from the last export as it was.
TransferOutcome ExportTemplateTable(int index);
// Adds the file's records that the frame's table lacks, each line going to the log as well. The
// first field is written only where the table does not number its rows itself (tblExam's exam_id).
TransferOutcome ImportTemplateTable(int index);

class frmExamExport : public ClientForm {
  Q_OBJECT
 public:
  explicit frmExamExport(QWidget* parent = nullptr);

  QGroupBox* Frame1[2];
  QPushButton *cmdExport[2], *cmdImport[2], *cmdOpen[2], *cmdOpenFolder[2];
  QPushButton* cmdExams;

  // Opens a file or folder in the desktop's own program; tests replace it.
  static std::function<void(const QString&)>& FileOpener();

 public slots:
  void cmdExport_Click(int Index);
  void cmdImport_Click(int Index);
  void cmdOpen_Click(int Index);
  void cmdOpenFolder_Click();
  void cmdExams_Click();
};

}  // namespace tavren::client
