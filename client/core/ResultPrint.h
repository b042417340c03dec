#pragma once
// Result printing: a saved result on paper, or in the report window as a preview. The page is
// our own layout, filled as a report template would be: from five parameters and fifteen option
// values, with the patient, the study and the result read through the user's own connection.

#include <QDateTime>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class QTextDocument;

namespace tavren::print {
class ReportViewer;
}

namespace tavren::client {

class clsExam;

// What the layout is given.
struct ResultPrintInputs {
  // Parameters.
  QString STUDYUID, MODALITY, TAVRENPACSGET, DETAILS1, DETAILS2;
  // Options.
  QString CompanyName, CompanyName2, CopmanyInfo1, CopmanyInfo2, CopmanyInfo3, CopmanyInfoMotto, CompanyInfoServices;
  QString PrintDigitalSignature, ShowTechnologist, PrintedBy, HMO, AdmissionNumber, RadSon;
  QString CompID = QStringLiteral("1");
  QString ISONum;
};

// Printed on a result that is not verified, where the state line and the signer would be.
inline const QString kNotVerified = QStringLiteral("DRAFT - NOT VERIFIED");
// Whether a study's result status code is of a verified result: only that one is printed signed.
bool ResultIsVerified(const QString& Status);
// The printed state line: "Status: Verified" with the verification date, or "DRAFT - NOT
// VERIFIED" with the state's name ("Draft", "Reported"...; "Pending" for none). The name is left
// out where the study's code says verified of a result that is not: it is another exam's state.
QString PrintedResultState(const QString& Status, bool Verified, const std::optional<QDateTime>& VerifiedOn);

// The ISO line of the letterhead as the site set it. The institution settings window's stand-ins
// for a line nobody typed ("ISO" of a new window, "0" of a key the file lacks) name no
// certificate: they print nothing.
QString IsoLine(const QString& ISONum);

// Whether a verified result was saved again after its verification (the code's "N").
bool ResultIsRevised(const QString& Status);
// One signing of a result: the doctor's name and when.
struct ResultSigning {
  QString By;
  std::optional<QDateTime> On;
};
// The printed state lines of a verified result revised after it was verified: the state, the
// first verification (left out when nothing recorded it) and the revision, each with its doctor.
QStringList PrintedRevisionState(const std::optional<ResultSigning>& FirstVerification, const ResultSigning& Revision);

// The inputs PrintResult gives the layout, from its arguments and the client's settings.
ResultPrintInputs ResultPrintOptions(const QString& StudyUID, const QString& Details1, const QString& Details2,
                                     const clsExam& Exam, std::int16_t Signature, const QString& ImageGetCode,
                                     const QString& RadSon);
// Lays the result page out. Throws ClientError when the database cannot be read.
void BuildResultDocument(const ResultPrintInputs& inputs, QTextDocument& document);

// The image-get code printed with a result: the patient ID, ".", the study UID, scrambled with
// the program's fixed key. Result entry and the developer tool print the same code.
QString ImageGetCode(const QString& PatientID, const QString& StudyUID);

// Prints the study's result directly (Copies copies; 0 becomes 1 and goes back to the caller)
// when ForcePreview is false and the settings window's "Direct Print (no preview)" is ticked,
// else previews it modally in a new frmReport captioned "Result: " + the patient's name.
// True when a page went to a printer or a file: always after a direct print, after a preview
// only when the user printed from it. Errors (the database, the printer) reach the caller as
// ClientError.
bool PrintResult(const QString& StudyUID, const QString& Details1, const QString& Details2, const clsExam& Exam,
                 std::int16_t Signature, const QString& ImageGetCode, const QString& RadSon, std::int16_t& Copies,
                 bool ForcePreview);

// The report window: a report viewer filling its client area.
class frmReport : public QDialog {
  Q_OBJECT
 public:
  explicit frmReport(QWidget* parent = nullptr);
  print::ReportViewer* crvReport;

 public slots:
  void Form_Resize();

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

// Registers frmReport with the window factory.
void RegisterReportForm();

}  // namespace tavren::client
