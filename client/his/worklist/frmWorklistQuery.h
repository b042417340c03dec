#pragma once
// "Worklist Query": tests a modality worklist provider from the workstation. One worklist C-FIND
// (root "WORKLIST", calling AE "TAVREN") to the node, port and AE typed in the window; the
// scheduled procedure steps come back as five-line blocks of plain text. The query runs off the
// window's thread, so a provider in this very client (the registration worklist) can answer it.

#include "client/core/Forms.h"
#include "platform/dicom/DicomDataSet.h"
#include "platform/ui/ScriptRunner.h"

#include <QString>

#include <vector>

class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tavren::client {

inline constexpr const char* kWorklistQueryCallingAE = "TAVREN";

// The boxes of the window.
struct WorklistQueryBoxes {
  QString RemoteNode = QStringLiteral("localhost"), RemotePort = QStringLiteral("105"),
          RemoteAE = QStringLiteral("REMOTE_AET");
  QString PatientName, PatientID, StudyDate, Modality;
};

// The request data set: name and ID as typed, the step item with the start date as typed, an
// empty start time and the modality, and empty accession number, referring physician and birth
// date to be returned.
dicom::DicomDataSet WorklistQueryRequest(const WorklistQueryBoxes& boxes);

// The listing of the results: one block per result ("Name=", "ID=", "Accession num=", "DOB=",
// "Modality=" of the first step item, then "-----"); "No results found" for none. A result
// without a step item ends the listing with why set; the blocks before it stay.
QString WorklistQueryListing(const std::vector<dicom::DicomDataSet>& results, QString* why);

// Runs the query (blocking, on the calling thread). False with why when the port is no number,
// the provider cannot be reached or the query fails without results.
bool RunWorklistQuery(const WorklistQueryBoxes& boxes, std::vector<dicom::DicomDataSet>* results, QString* why);

class frmWorklistQuery : public ClientForm, public ui::ScriptDumpable {
  Q_OBJECT
 public:
  explicit frmWorklistQuery(QWidget* parent = nullptr);

  QGroupBox* Frame1;
  QLineEdit *RemoteNode, *RemotePort, *RemoteAE;
  QLineEdit *PatientName, *PatientID, *StudyDate, *Modality;
  QPushButton* RunMWL;
  QPlainTextEdit* Text1;

  WorklistQueryBoxes Boxes() const;
  QJsonObject scriptState() const override;

 public slots:
  void RunMWL_Click();
};

}  // namespace tavren::client
