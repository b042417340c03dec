/*
 * Lets a desk enter a new exam or change an existing one, and writes it to the list file through
 * the main window's PatientList. Add and Edit choose the mode: the label lblEdit, shown or hidden,
 * is the mode itself, and edited_ says which exam a save replaces. On Save, cmdUpdate_Click takes
 * the fields from Values, checks them, changes the list, has the main window save it and closes. A
 * click on the picture runs a webcam capture for the Patient ID in the field. The path of the last
 * picture belongs to the whole program, while the fields go with the window.
 */
#include "frmAdd.h"

#include "frmRegistration.h"
#include "platform/com/Components.h"
#include "platform/dicom/DicomAnswerValues.h"
#include "platform/ui/ControlNames.h"
#include "platform/ui/PromptService.h"
#include "webcam/WebCam.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace tavren::registration {
namespace {

using ui::named;

// A function-local static, made at first use, so the path outlives the windows, which are deleted
// on close. LoadPatImage and LoadTempPicture write it through the returned reference.
QString& picturePath() {
  static QString path;
  return path;
}

// Draws a grey head and shoulders in the size picDonor is fixed to. The second ellipse starts at y
// 88 and is 80 high, so it would reach 168; the pixmap ends at 140 and cuts it off, which leaves
// the shoulders.
QPixmap placeholderPicture() {
  QPixmap pixmap(120, 140);
  pixmap.fill(QColor(0xe0, 0xe0, 0xe0));
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xa0, 0xa0, 0xa0));
  p.drawEllipse(QPointF(60, 50), 24, 28);
  p.drawEllipse(QRectF(20, 88, 80, 80));
  return pixmap;
}

const char* const kCaption = "Register";

}  // namespace

// Any mouse button counts, as the event is not examined. The signal comes last because the
// connected picDonor_Click runs inside the emit, capture included.
void PictureBox::mousePressEvent(QMouseEvent* event) {
  QLabel::mousePressEvent(event);
  emit clicked();
}

// main is held by reference and must outlive the window: Edit and Save reach the list through it.
// The controls are made without a parent; the layouts hand them to the dialog, which then owns
// them.
frmAdd::frmAdd(frmRegistration& main, QWidget* parent) : QDialog(parent), main_(main) {
  setObjectName(QStringLiteral("frmAdd"));
  setWindowTitle(QString::fromLatin1(kCaption));
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);

  txtID = named(new QLineEdit, "txtID");
  txtLastName = named(new QLineEdit, "txtLastName");
  txtFirstName = named(new QLineEdit, "txtFirstName");
  txtMiddleName = named(new QLineEdit, "txtMiddleName");
  cboSex = named(new QComboBox, "cboSex");
  cboSex->setEditable(true);
  cboSex->addItems({QStringLiteral("blank"), QStringLiteral("M"), QStringLiteral("F")});
  txtBirthDate = named(new QLineEdit, "txtBirthDate");
  txtBirthDate->setToolTip(QStringLiteral("mm/dd/yyyy"));
  txtBirthDate->setAutoFillBackground(true);
  txtQueueNum = named(new QLineEdit, "txtQueueNum");
  chkDone = named(new QCheckBox(QStringLiteral("Procedure &Done")), "chkDone");
  picDonor = named(new PictureBox, "picDonor");
  picDonor->setFrameShape(QFrame::Box);
  picDonor->setScaledContents(true);
  picDonor->setFixedSize(120, 140);
  picDonor->setPixmap(placeholderPicture());
  txtProcID = named(new QLineEdit(QStringLiteral("CXR")), "txtProcID");
  txtProcDesc = named(new QLineEdit(QStringLiteral("CHEST XRAY")), "txtProcDesc");
  txtDoctor = named(new QLineEdit, "txtDoctor");
  txtStudyDate = named(new QLineEdit, "txtStudyDate");

  auto* fields = new QGridLayout;
  int row = 0;
  // Puts caption and control on one grid row, then moves row on. row is captured by reference, so
  // the rows filled without this helper share the count: the first seven calls take rows 0 to 6,
  // Done takes 7, the picture 8, and Procedure ID goes on at 9.
  auto add = [&](const QString& caption, QWidget* control, bool blue) {
    auto* label = new QLabel(caption);
    if (blue) label->setStyleSheet(QStringLiteral("color: blue;"));
    label->setBuddy(control);
    fields->addWidget(label, row, 0);
    fields->addWidget(control, row++, 1);
  };
  add(QStringLiteral("Patient ID:"), txtID, true);
  add(QStringLiteral("Last Name:"), txtLastName, true);
  add(QStringLiteral("First Name:"), txtFirstName, true);
  add(QStringLiteral("Middle Name:"), txtMiddleName, true);
  add(QStringLiteral("Sex:"), cboSex, true);
  add(QStringLiteral("Birthdate:"), txtBirthDate, true);
  add(QStringLiteral("Accession Number:"), txtQueueNum, true);
  fields->addWidget(chkDone, row++, 1);
  auto* picture = new QHBoxLayout;
  picture->addWidget(new QLabel(QStringLiteral("click to take pic->")));
  picture->addWidget(picDonor);
  picture->addStretch();
  fields->addWidget(new QLabel(QStringLiteral("Picture:")), row, 0);
  fields->addLayout(picture, row++, 1);
  add(QStringLiteral("Procedure ID: "), txtProcID, false);
  add(QStringLiteral("Procedure Desc.:"), txtProcDesc, false);
  add(QStringLiteral("Doctor:"), txtDoctor, false);
  add(QStringLiteral("Study Date (8,20):"), txtStudyDate, false);

  cmdUpdate = named(new QPushButton(QStringLiteral("&Save")), "cmdUpdate");
  cmdUpdate->setDefault(true);
  cmdCancel = named(new QPushButton(QStringLiteral("&Cancel")), "cmdCancel");
  cmdClear = named(new QPushButton(QStringLiteral("Cl&ear")), "cmdClear");
  // Push buttons in a dialog are auto-default: with the focus on one, Enter would press it.
  // Switched off here, Enter stays with Save.
  cmdCancel->setAutoDefault(false);
  cmdClear->setAutoDefault(false);
  lblEdit = named(new QLabel(QStringLiteral("(Edit)")), "lblEdit");
  lblEditID = named(new QLabel(QStringLiteral("0")), "lblEditID");
  for (QLabel* l : {lblEdit, lblEditID})
    l->setStyleSheet(QStringLiteral("QLabel { color: #808000; font-weight: bold; }"));
  lblEdit->hide();
  auto* buttons = new QVBoxLayout;
  for (QWidget* w : std::initializer_list<QWidget*>{cmdUpdate, cmdCancel, cmdClear, lblEdit, lblEditID})
    buttons->addWidget(w);
  buttons->addStretch();

  auto* layout = new QHBoxLayout(this);
  layout->addLayout(fields, 1);
  layout->addLayout(buttons);

  connect(cmdUpdate, &QPushButton::clicked, this, &frmAdd::cmdUpdate_Click);
  connect(cmdCancel, &QPushButton::clicked, this, &frmAdd::cmdCancel_Click);
  connect(cmdClear, &QPushButton::clicked, this, &frmAdd::cmdClear_Click);
  connect(picDonor, &PictureBox::clicked, this, &frmAdd::picDonor_Click);
  connect(txtBirthDate, &QLineEdit::textChanged, this, &frmAdd::txtBirthDate_Change);
  setBirthDateColour(true);
}

const QString& frmAdd::currentPicturePath() { return picturePath(); }

// Asks isHidden rather than isVisible: a label that was shown still counts as not visible while
// its window is hidden, and the mode must not depend on that.
bool frmAdd::editMode() const { return !lblEdit->isHidden(); }

void frmAdd::Add() {
  ClearFields();
  lblEdit->hide();
  lblEditID->setText(QStringLiteral("0"));
  txtID->setFocus();
}

// gridRow counts from 1 and the list from 0, so grid row 3 takes the reference of list row 2. row
// must be that same exam, since the fields are filled from it but the save goes to edited_.
void frmAdd::Edit(int gridRow, const ExamRow& row) {
  lblEdit->show();
  lblEditID->setText(QString::number(gridRow));
  // The exam as read now: the save finds it again in the file, wherever other desks moved it.
  edited_ = main_.list().Ref(gridRow - 1);
  txtID->setText(row[PatientId]);
  txtLastName->setText(row[LastName]);
  txtFirstName->setText(row[FirstName]);
  txtMiddleName->setText(row[MiddleName]);
  // An exam stores no sex where "blank" was chosen.
  cboSex->setCurrentText(row[Sex].isEmpty() ? QStringLiteral("blank") : row[Sex]);
  txtBirthDate->setText(row[BirthDate]);
  txtQueueNum->setText(row[AccessionNumber]);
  // Anything but "Y" shows as unchecked, and Values then writes it back as "N".
  chkDone->setChecked(row[Done] == QLatin1String("Y"));
  txtProcID->setText(row[ProcedureId]);
  txtProcDesc->setText(row[ProcedureDesc]);
  txtDoctor->setText(row[Doctor]);
  txtStudyDate->setText(row[StudyDate]);
  // LoadPatImage leaves the box alone when the file does not load, so the former exam's picture
  // has to go first. It also reads txtID, which must be filled by now.
  picDonor->clear();
  LoadPatImage();
}

// Procedure, doctor and study date keep their text, which so carries over to the next exam.
void frmAdd::ClearFields() {
  for (QLineEdit* e : {txtID, txtQueueNum, txtLastName, txtFirstName, txtMiddleName, txtBirthDate}) e->clear();
  cboSex->setCurrentText(QStringLiteral("blank"));
  chkDone->setChecked(false);
  // Must follow the clearing: emptying a filled birth date fires txtBirthDate_Change, which
  // colours the field by its empty text. White is set last, so an untouched field does not look
  // wrong.
  setBirthDateColour(true);
}

void frmAdd::LoadPatImage() {
  const QString path = PatientPicturePath(txtID->text());
  if (path.isEmpty()) {
    // Another patient's picture must not stand beside this one.
    picDonor->clear();
    return;
  }
  picturePath() = path;
  QPixmap pixmap;
  if (pixmap.load(path)) picDonor->setPixmap(pixmap);
}

// The values stand in field order, the same as the captions in cmdUpdate_Click and the main
// window's grid columns; a new field has to go to the same position in all of them.
ExamRow frmAdd::Values() const {
  return {txtID->text(),       txtLastName->text(),  txtFirstName->text(),
          // "blank" is the list's word for no sex given: the exam stores none.
          txtMiddleName->text(), cboSex->currentText() == QLatin1String("blank") ? QString() : cboSex->currentText(),
          txtBirthDate->text(),
          txtQueueNum->text(),   chkDone->isChecked() ? QStringLiteral("Y") : QStringLiteral("N"),
          txtProcID->text(),     txtProcDesc->text(),   txtDoctor->text(),
          txtStudyDate->text()};
}

// Checks first and changes the list only when every check has passed, so a refused exam leaves
// both list and file as they were and the window open for correction.
void frmAdd::cmdUpdate_Click() {
  const ExamRow values = Values();
  static const char* const captions[FieldCount] = {"Patient ID",  "Last Name",    "First Name", "Middle Name",
                                                   "Sex",         "Birthdate",    "Accession Number", "Done",
                                                   "Procedure ID", "Procedure Desc.", "Doctor", "Study Date"};
  for (int f = 0; f < FieldCount; ++f) {
    // An empty answer means the text fits the list file. The first field with a problem ends the
    // save, so the user gets one message at a time.
    const QString why = PatientList::FieldProblem(values[f]);
    if (!why.isEmpty()) {
      ui::prompts().message(QString::fromLatin1(captions[f]).toStdString() + " " + why.toStdString() +
                                ": it would split the exam in the list file.",
                            kCaption, ui::MsgIcon::Exclamation, this);
      return;
    }
  }
  // The worklist never offers an exam without a Patient ID: saved, it would wait for nobody.
  if (values[PatientId].trimmed().isEmpty()) {
    ui::prompts().message("The exam needs a Patient ID: it is not saved without one.", kCaption,
                          ui::MsgIcon::Exclamation, this);
    txtID->setFocus();
    return;
  }
  // A backslash parts a DICOM value in two: the list holds no such Patient ID, and a modality
  // would file the images under another one.
  if (values[PatientId].contains(QLatin1Char('\\'))) {
    // Both texts go in with a single arg call: a "%2" typed into the ID is then not taken for the
    // second placeholder.
    ui::prompts().message(QStringLiteral("The Patient ID %1 holds \"\\\", which parts a DICOM value in two: a modality "
                                         "would receive it as %2. The exam is not saved.")
                              .arg(values[PatientId], dicom::DicomValueText(values[PatientId]))
                              .toStdString(),
                          kCaption, ui::MsgIcon::Exclamation, this);
    txtID->setFocus();
    return;
  }
  PatientList& list = main_.list();
  if (editMode())
    list.setRow(edited_, values);
  else
    list.addRow(values);
  QString error;
  // On failure the window stays open, so what was typed is not lost with it.
  if (!main_.SaveFile(&error)) {
    ui::prompts().message(error.toStdString(), kCaption, ui::MsgIcon::Critical, this);
    return;
  }
  close();
}

void frmAdd::cmdCancel_Click() { close(); }

// Leaves the mode alone: after Clear in an edit, Save still replaces the exam in edited_.
void frmAdd::cmdClear_Click() { ClearFields(); }

void frmAdd::picDonor_Click() {
  if (txtID->text().isEmpty()) {
    ui::prompts().message("Select a patient first.", kCaption, ui::MsgIcon::None, this);
    return;
  }
  const auto failed = [this](const QString& why) {
    ui::prompts().message((QStringLiteral("Error Initializing cam, please try again.") + why).toStdString(), kCaption,
                          ui::MsgIcon::None, this);
  };
  // The suite's webcam library takes the picture, as it does for the client. This program keeps
  // no database: the photo is written as the library's file of the patient, never stored.
  try {
    QString why;
    const std::shared_ptr<QObject> object = com::createObject(QLatin1String(webcam::kProgId), &why);
    // cam points into object, which must stay in scope until the capture is over. The cast also
    // gives null when no object was created; why then tells the reason if there is one.
    auto* cam = qobject_cast<webcam::_clsTavRenWebCam*>(object.get());
    if (!cam) return failed(why.isEmpty() ? QStringLiteral("The webcam library offers no capture.") : why);
    // The ID and the database setting have to be in place before CapturePic runs.
    cam->setIDNumber(txtID->text());
    if (!cam->setSaveToDatabase(QStringLiteral("False"), &why) || !cam->CapturePic(&why)) return failed(why);
    // Closed without a photo: by the user's choice (nothing to say), or because the window had
    // nothing to take (no camera), which is said.
    if (const QString outcome = cam->CaptureOutcome(); !outcome.isEmpty()) {
      // Compared with the library's exact wording: if that text changes, a plain cancel is
      // reported as an error.
      if (outcome != QLatin1String("The capture was cancelled.")) failed(outcome);
    } else {
      LoadTempPicture(cam->ImagePath());
    }
  } catch (const std::exception& e) {
    // Caught here because Qt does not support exceptions passing from a slot through its event
    // loop.
    failed(QString::fromLocal8Bit(e.what()));
  }
  activateWindow();
}

void frmAdd::LoadTempPicture(const QString& photo) {
  picturePath() = photo;
  QPixmap pixmap;
  if (pixmap.load(photo)) picDonor->setPixmap(pixmap);
}

// Runs at each change, typed or set by Edit, so a half-typed date is red until it can be read. The
// colour is only a hint: cmdUpdate_Click does not consult it.
void frmAdd::txtBirthDate_Change() { setBirthDateColour(ParseListDate(txtBirthDate->text()).isValid()); }

void frmAdd::setBirthDateColour(bool valid) {
  QPalette p = txtBirthDate->palette();
  p.setColor(QPalette::Base, valid ? Qt::white : Qt::red);
  txtBirthDate->setPalette(p);
}

}  // namespace tavren::registration
