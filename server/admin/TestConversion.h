#pragma once
// The bitmap to DICOM test conversion without widgets: one bitmap becomes a DICOM file with
// made-up test patient and study data, numbered 1.dcm, 2.dcm... in the data folder's "convert"
// folder. It touches neither the database nor the archive folder.

#include <QString>

namespace tavren::server::admin {

class TestConversion {
 public:
  static constexpr const char* kTransferSyntax = "1.2.840.10008.1.2.4.51";
  static constexpr int kQuality = 100;

  // Form_Load: the input box names test.bmp in the convert folder.
  TestConversion();

  QString txtFile;
  int n = 0;  // conversions so far; numbers the output file and the test patient ID

  // The folder the outputs go to (and the default input lies in).
  static QString ConvertFolder();
  // cmdConvert_Click: the file written, or the reason nothing was.
  struct Outcome {
    bool ok = false;
    QString file;
    QString message;  // "Done. " + the file, or the reason
  };
  Outcome cmdConvert_Click();
};

}  // namespace tavren::server::admin
