// The search window's list for archives without a readable database: one study-level query of
// the active archive, its answers appended as grid rows.

#include "frmSearchExamAdv.h"

#include "client/core/ClientState.h"
#include "client/core/FlexGrid.h"
#include "platform/dicom/DicomQuery.h"
#include "platform/ui/PromptService.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <memory>
#include <thread>

namespace tavren::client {

using namespace search;

namespace {

// One query, run on a thread of its own so the window keeps answering while the archive does.
struct ListQueryRun {
  // The worker thread fills answers and status, and the window's thread reads them only after
  // joining it, so no lock is needed.
  dicom::DicomQuery query;
  std::vector<dicom::DicomDataSet> answers;
  dicom::DicomStatus status;
};

QString QueryFailureText(const dicom::DicomStatus& status) {
  // The archive's own words win; without them the code is shown as four hex digits, zero-padded,
  // so 0x122 reads 0122.
  if (!status.errorComment.empty()) return QString::fromStdString(status.errorComment);
  return QStringLiteral("the archive answered status %1").arg(status.code, 4, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

void frmSearchExamAdv::SetupDICOMRetrieve() {
  // The value 1 means the list comes by DICOM query; then the modality boxes, the first-name
  // filter and the legend are hidden, and any other value shows them again.
  const bool databaseList = Client().ActiveDicomStudyList != 1;
  for (QCheckBox* box : modalityBoxes()) box->setVisible(databaseList);
  txtFirstName->setVisible(databaseList);
  if (auto* label = findChild<QLabel*>(QStringLiteral("lblFirstName"))) label->setVisible(databaseList);
  fraLegend->setVisible(databaseList);
}

bool frmSearchExamAdv::DicomRetrieve(const QString& PatientID, const QString& PatientLastName,
                                     const QString& PatientGender, const QString& PatientDOB, const QString& StudyDate,
                                     const QString& Modality, const QString& AccessionNumber, const QString& StudyUID) {
  // The archive's list has no modality or accession key.
  (void)Modality, (void)AccessionNumber;
  ClientState& s = Client();
  DicomListKeys keys{PatientID, PatientLastName, PatientGender, PatientDOB, StudyUID, QDate()};
  // With "From" unticked the key keeps its null date, whatever StudyDate holds.
  if (chkForm->isChecked()) keys.StudyDate = QDate::fromString(StudyDate, Qt::ISODate);
  // Events run during the wait, in the message box and between rows, and each can delete this
  // window; self turns null then, and the code must return without touching a member.
  QPointer<frmSearchExamAdv> self(this);
  auto run = std::make_shared<ListQueryRun>();
  for (;;) {
    try {
      // Each attempt gets a fresh run, so answers from a failed attempt cannot mix with those of
      // the next.
      run = std::make_shared<ListQueryRun>();
      run->query = StudyListQuery(keys);
      QEventLoop wait;
      std::thread worker([run, &wait] {
        // The quit is queued to the window's thread, so it is not lost when the query ends before
        // wait.exec() has started.
        run->answers = run->query.DoQuery(&run->status);
        QMetaObject::invokeMethod(&wait, &QEventLoop::quit, Qt::QueuedConnection);
      });
      wait.exec();
      // wait is a local the worker refers to, so the thread must be finished before this scope
      // ends.
      worker.join();
    } catch (const std::exception& e) {
      run->answers.clear();
      // An exception becomes a failure status, so it takes the same path to the retry box as an
      // error from the archive.
      run->status = {dicom::Status::UnableToProcess, e.what()};
    }
    if (!self) return false;
    // A query that failed, also after some answers, is asked again or given up as a whole.
    if (!dicom::isFailureStatus(run->status.code)) break;
    // A Stop pressed during the failed query ends the load without the box; true, because the
    // window stays open.
    if (s.StopRequested) return true;
    ui::MessageRequest box;
    box.text = (QStringLiteral("Attempt to query remote machine returned error\n") + QueryFailureText(run->status) +
                QStringLiteral("\nPlease check the values used for remote node, remote port, remote AET and local AET "
                               "before proceding"))
                   .toStdString();
    box.buttons = ui::MsgButtons::OkCancel;
    if (ui::prompts().messageBox(box, this) != ui::MsgResult::Ok) {
      hide();
      return false;
    }
    if (!self) return false;
  }
  try {
    for (const dicom::DicomDataSet& answer : run->answers) {
      if (s.StopRequested) break;
      QStringList row;
      for (const QString& cell : DicomAnswerCells(answer)) row << cell;
      fgridPacs->AddItem(row.join(QLatin1Char('\t')));
      // Rows() counts the header, so the appended row is Rows() - 1: the first answer below a lone
      // header gives Rows() 2 and row 1.
      emit RowAdded(fgridPacs->Rows() - 1);
      // Lets a Stop click through and paints the new row; the loop reads StopRequested before the
      // next answer.
      QCoreApplication::processEvents();
      if (!self) return false;
    }
  } catch (const std::exception& e) {
    ui::prompts().message(e.what(), std::string(), ui::MsgIcon::None, this);
  }
  return true;
}

}  // namespace tavren::client
