/*
 * Shows a small fixed-size form and stores the typed area under the caller's modality. Showing it
 * copies Modality into its box; saving first looks for the same name under that modality and
 * inserts only if none is found. Success closes the dialog as accepted and raises a flag in the
 * shared client state, while a duplicate or an error leaves it open with the text intact.
 */
#include "frmExams_Add.h"

#include "PickerQueries.h"

#include "client/core/ClientState.h"
#include "client/core/DbRoutines.h"
#include "client/core/Forms.h"
#include "platform/ui/ControlNames.h"
#include "platform/ui/FontMap.h"
#include "platform/ui/PromptService.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include <exception>

namespace tavren::client {

using ui::named;

frmExams_Add::frmExams_Add(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("frmExams_Add"));
  setWindowTitle(QStringLiteral("Add Area"));
  setFixedSize(TwipsToPixels(8565), TwipsToPixels(2685));

  auto* area = new QLabel(QStringLiteral("Area:"), this);
  PlaceTwips(area, 240, 300, 1095, 255);
  txtExamNameAdd = named(new QLineEdit(this), "txtExamNameAdd");
  txtExamNameAdd->setFont(ui::FormFont(QStringLiteral("Courier New"), 10));
  PlaceTwips(txtExamNameAdd, 1440, 240, 6855, 375);

  auto* modality = new QLabel(QStringLiteral("Modality:"), this);
  PlaceTwips(modality, 240, 840, 1095, 255);
  lblModality = named(new QLineEdit(this), "lblModality");
  PlaceTwips(lblModality, 1440, 780, 1215, 375);

  auto* examId = new QLabel(QStringLiteral("Exam ID:"), this);
  examId->hide();
  txtExamIDAdd = named(new QLineEdit(this), "txtExamIDAdd");
  txtExamIDAdd->hide();

  cmdAdd = named(new QPushButton(QStringLiteral("&Save / Add"), this), "cmdAdd");
  PlaceTwips(cmdAdd, 5280, 1560, 1455, 495);
  btnClose = named(new QPushButton(QStringLiteral("&Cancel"), this), "btnClose");
  PlaceTwips(btnClose, 6840, 1560, 1455, 495);
  for (QPushButton* b : {cmdAdd, btnClose}) b->setAutoDefault(false);
  connect(cmdAdd, &QPushButton::clicked, this, &frmExams_Add::cmdAdd_Click);
  connect(btnClose, &QPushButton::clicked, this, &frmExams_Add::btnClose_Click);
}

// Modality is set after construction, so it can be copied only at showing time. Spontaneous shows,
// such as a restore from minimised, are passed over.
void frmExams_Add::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) Form_Load();
}

void frmExams_Add::Form_Load() { lblModality->setText(Modality); }

// Each refusal reports and returns before the flag and the close, so the user can correct the name
// and try again. The try block keeps exceptions from passing through Qt's signal delivery.
void frmExams_Add::cmdAdd_Click() {
  const auto message = [this](const QString& text) {
    ui::prompts().message(text.toStdString(), std::string(), ui::MsgIcon::None, this);
  };
  try {
    const QString name = txtExamNameAdd->text();
    const db::Dialect d = Client().DBConnection ? Client().DBConnection->dialect() : db::Dialect(db::Backend::SQLite);
    db::Cursor found = RunOnClient(results::ExamAreaFind(d, Modality, name));
    if (!found.ok()) return message(found.error());
    if (found.next()) return message(QStringLiteral("Exam ID already exists."));
    // Lets go of the lookup's cursor before the insert runs, so that no finished read is still
    // held while writing.
    found = {};
    db::Cursor added = RunOnClient(results::ExamAreaAdd(d, Modality, name));
    if (!added.ok()) return message(added.error());
    Client().ExamAreaAdded = true;
    // Must name the base class: accept is overridden to call cmdAdd_Click, so a plain accept()
    // would start the save again.
    QDialog::accept();
  } catch (const std::exception& e) {
    message(QString::fromUtf8(e.what()));
  }
}

}  // namespace tavren::client
