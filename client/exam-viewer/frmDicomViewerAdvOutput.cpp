// frmDicomViewerAdv: what takes the current image somewhere else (a capture into the pane, the
// storage node, the e-mail attachments), the sharpness sliders and the patient photo.
#include "frmDicomViewerAdv.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/FlexGrid.h"
#include "client/core/General.h"
#include "client/core/LogRoutines.h"
#include "client/exam-viewer/PaneArrangement.h"
#include "client/output/mail/frmEMAIL.h"
#include "client/viewer-control/frmSR.h"
#include "client/viewer-control/modSR.h"
#include "platform/text/VbRuntime.h"
#include "platform/ui/ControlNames.h"
#include "platform/ui/PromptService.h"
#include "webcam/WebCam.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace tavren::client {

namespace tags = dicom::tags;

namespace {

// Builds a vertical slider owned by frame. The caller connects it after the starting value is set,
// so setting up the panel does not run the change handlers.
QSlider* SharpSlider(QGroupBox* frame, const char* name, int value) {
  auto* s = ui::named(new QSlider(Qt::Vertical, frame), name);
  s->setRange(0, 40);
  s->setValue(value);
  s->setInvertedAppearance(true);  // the top of the track is 0, as the panel's sliders run
  return s;
}

// The attachment folder of the settings, else the client's own.
QString AttachFolder() {
  // A setting of blanks counts as unset. An empty result from NativeFolder becomes an error here,
  // so callers can build file names on the returned folder without testing it.
  QString folder = Client().Options.text(QStringLiteral("txtTempAttachPath")).trimmed();
  if (folder.isEmpty()) folder = Client().AttachFolder;
  const QString native = NativeFolder(folder);
  if (native.isEmpty()) throw ClientError(QStringLiteral("Path not found: ") + folder);
  return native;
}

// Writes the image as IMG<n>.jpg into the attachment folder and lists it in the mail's grid.
void AttachImage(const DicomImage& image, int n) {
  // The number alone makes the name, so n = 3 gives IMG3.jpg. The callers choose n: cmdEmail_Click
  // from a running counter, cmdEmailAll_Click from the position in the pane.
  const QString path = QDir(AttachFolder()).filePath(QStringLiteral("IMG%1.jpg").arg(n));
  std::string why;
  // The file is written before the mail window is asked for, so the grid does not list a picture
  // that could not be made.
  if (!image.WritePicture(path.toStdString(), "JPG", 100, &why))
    throw ClientError(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + QString::fromStdString(why));
  // The first row loads the window, which shows itself and composes the mail for ObjExam; an
  // open window only gains the row.
  auto* mail = DefaultFormAs<frmEMAIL>(QStringLiteral("frmEMAIL"));
  if (!mail) throw ClientError(QStringLiteral("The e-mail window is not available"));
  mail->AddAttachment(path);
}

}  // namespace

void frmDicomViewerAdv::BuildOutputControls() {
  // The output menu's capture and e-mail commands, under the ones there, then "Delete Image" and
  // an "Overlay" button that does nothing.
  auto* output = static_cast<QVBoxLayout*>(fraTools[3]->layout());
  // Creates a button, stores it in the member passed by reference, appends it to the menu and
  // connects it. The order of these calls and of the addWidget lines between them is therefore the
  // order on screen. NoFocus keeps a click from taking the keyboard focus.
  const auto out = [&](QPushButton*& button, const char* name, const char* caption, void (frmDicomViewerAdv::*slot)()) {
    button = ui::named(new QPushButton(QLatin1String(caption), fraTools[3]), name);
    button->setFocusPolicy(Qt::NoFocus);
    output->addWidget(button);
    connect(button, &QPushButton::clicked, this, slot);
  };
  out(cmdCapture, "cmdCapture", "Capture", &frmDicomViewerAdv::cmdCapture_Click);
  for (QPushButton* b : {cmdTransmit, cmdCaptureTransmit}) b->setFocusPolicy(Qt::NoFocus);
  // This button and cmdDeleteImage already exist; they are added here just to take their places
  // between the new ones.
  output->addWidget(cmdCaptureTransmit);
  out(cmdEmail, "cmdEmail", "Add Image to E-Mail", &frmDicomViewerAdv::cmdEmail_Click);
  out(cmdEmailAll, "cmdEmailAll", "Email All Images", &frmDicomViewerAdv::cmdEmailAll_Click);
  output->addWidget(cmdDeleteImage);
  auto* overlay = ui::named(new QPushButton(QStringLiteral("Overlay"), fraTools[3]), "cmdOutputOverlay");
  overlay->setFocusPolicy(Qt::NoFocus);
  output->addWidget(overlay);
  // The frame is at least 4600 twips high and grows when the buttons need more.
  fraTools[3]->resize(fraTools[3]->width(), std::max(panes::ToPixels(4600), output->sizeHint().height()));
  connect(cmdTransmit, &QPushButton::clicked, this, &frmDicomViewerAdv::cmdTransmit_Click);
  connect(cmdCaptureTransmit, &QPushButton::clicked, this, &frmDicomViewerAdv::cmdCaptureTransmit_Click);

  // "Sharpness" at the right end of the mouse-function panel.
  fraContextA->resize(panes::ToPixels(9800), fraContextA->height());
  fraSharp = ui::named(new QGroupBox(QStringLiteral("Sharpness"), fraContextA), "fraSharp");
  // The left edge is provisional: the loop below moves the frame next to its neighbours, and the
  // panel width set above is replaced as well.
  PlaceTwips(fraSharp, 8600, 60, 1100, 3400);
  auto* sharpGrid = new QGridLayout(fraSharp);
  sharpGrid->setContentsMargins(2, 2, 2, 2);
  // Length starts in the middle of the 0 to 40 range and strength at 0.
  sldSharpLength = SharpSlider(fraSharp, "sldSharpLength", 20);
  sldSharp = SharpSlider(fraSharp, "sldSharp", 0);
  sharpGrid->addWidget(sldSharpLength, 0, 0, Qt::AlignHCenter);
  sharpGrid->addWidget(sldSharp, 0, 1, Qt::AlignHCenter);
  sharpGrid->addWidget(new QLabel(QStringLiteral("length"), fraSharp), 1, 0);
  // Connected after both sliders exist, because sldSharp_Change reads the two of them.
  connect(sldSharp, &QSlider::valueChanged, this, &frmDicomViewerAdv::sldSharp_Change);
  connect(sldSharpLength, &QSlider::valueChanged, this, &frmDicomViewerAdv::sldSharpLength_Change);
  // The panel's frames side by side, each as wide as its caption and tool names need (the designed
  // widths cut them in this platform's fonts); the panel follows.
  int left = panes::ToPixels(4000);
  // Lays the frames out from left to right in the order of this list. In twips, the first starts
  // at 4000; if it is 2000 wide, the second starts at 4000 + 2000 + 100 = 6100. A frame that is
  // not found takes up no room.
  for (const char* name : {"fraRightTools", "fraLeftTools", "fraSharp"}) {
    auto* box = fraContextA->findChild<QGroupBox*>(QLatin1String(name));
    if (!box) continue;
    // The largest of the three widths, so a frame is widened when its content needs it but not
    // narrowed.
    const int width = std::max({box->width(), box->sizeHint().width(), box->minimumSizeHint().width()});
    box->setGeometry(left, box->y(), width, box->height());
    left += width + panes::ToPixels(100);
  }
  // After the loop left lies one gap beyond the last frame, which gives the panel its right
  // margin.
  fraContextA->resize(left, fraContextA->height());
  cmdRememberMouseSettings->resize(
      std::max(cmdRememberMouseSettings->width(), cmdRememberMouseSettings->sizeHint().width()),
      cmdRememberMouseSettings->height());

  cmdPatientPhoto->setText(QStringLiteral("Take Patient Photo"));
  // As wide as its caption needs in this platform's fonts; the designed width cuts it.
  cmdPatientPhoto->resize(std::max(cmdPatientPhoto->width(), cmdPatientPhoto->sizeHint().width()),
                          std::max(cmdPatientPhoto->height(), cmdPatientPhoto->sizeHint().height()));
  // The photo is stretched or shrunk to the label, whatever its own size.
  picPhoto->setScaledContents(true);
  connect(cmdPatientPhoto, &QPushButton::clicked, this, &frmDicomViewerAdv::cmdPatientPhoto_Click);
}

// ---- Capture ----

void frmDicomViewerAdv::CaptureImage() {
  // Appends a capture of the shown image to the same pane. cmdCaptureTransmit_Click relies on it
  // being added last. Without a shown image, or when the capture fails, it throws before anything
  // in the pane has changed; the callers run it inside PaneEvent.
  DViewer* pane = CurrentViewerH();
  const std::shared_ptr<DicomImage> image = pane->ShownImage();
  if (!image) throw ClientError(QStringLiteral("Object variable or With block variable not set"));
  std::string why;
  std::shared_ptr<DicomImage> captured = image->Capture(&why);
  if (!captured) throw ClientError(QStringLiteral("Capture failed: ") + QString::fromStdString(why));
  pane->ViewerM()->Images().Add(std::move(captured));
  // Follows the Add, so that the grid is adjusted with the new image in the list.
  pane->AdjustGrid();
  HideToolMenus();
}

void frmDicomViewerAdv::cmdAddKeyImage_Click() {
  PaneEvent("cmdAddKeyImage_Click", [&] {
    // With no current image the click does nothing, whereas CaptureImage treats that as an error.
    const std::shared_ptr<DicomImage> image = CurrentImage();
    if (!image) return;
    std::string why;
    std::shared_ptr<DicomImage> captured = image->Capture(&why);
    if (!captured) throw ClientError(QStringLiteral("Capture failed: ") + QString::fromStdString(why));
    // Pane 5 is the key image strip. The capture goes there and the pane it came from keeps its
    // images.
    DViewer* strip = ViewerH[5];
    DicomViewer* inner = strip->ViewerM();
    inner->Images().Add(std::move(captured));
    // One column for each key image, so the third one makes three columns. The count has to be
    // read after the Add.
    inner->SetColumns(inner->Images().Count());
    inner->SetCurrentIndex(1);
    inner->update();
    // The panes are rearranged just once, when the first key image brings the strip into use.
    if (!strip->Used) {
      strip->Used = true;
      ArrangePanes();
    }
  });
}

void frmDicomViewerAdv::cmdSR_Click() {
  PaneEvent("cmdSR_Click", [&] {
    const std::shared_ptr<DicomImage> image = CurrentImage();
    if (!image) return;
    const DicomAttributes attributes = image->Attributes();
    // Images of another modality are passed over silently; the value is trimmed because DICOM pads
    // text to an even length.
    if (attributes.Item(tags::Modality).Value().toString().trimmed() != QLatin1String("SR")) return;
    auto* window = qobject_cast<frmSR*>(NewForm(QStringLiteral("frmSR")));
    if (!window) return;
    // The text is put in before the window is shown. NewForm is asked for a window at each click.
    window->SetText(modSR::ReportText(attributes));
    window->show();
  });
}

void frmDicomViewerAdv::cmdCapture_Click() { PaneEvent("cmdCapture_Click", [&] { CaptureImage(); }); }

void frmDicomViewerAdv::cmdCaptureTransmit_Click() {
  PaneEvent("cmdCaptureTransmit_Click", [&] {
    // Asked before the capture, so answering no leaves the pane unchanged.
    if (ui::prompts().messageBox({"Image copy will be sent to server.", {}, ui::MsgButtons::YesNo}, this) !=
        ui::MsgResult::Yes)
      return;
    // The copy lands at the end of the list, which is why ChangeImage below finds it by Count():
    // in a pane of four images it is number 5. TransmitImage sends the current image, so without
    // that change the original would go out instead.
    CaptureImage();
    QApplication::processEvents();
    // The copy becomes current, so that it is what is sent.
    ChangeImage(CurrentViewer()->Images().Count(), 0, false);
    QApplication::processEvents();
    // Caught here and not left to PaneEvent, so that the user also learns what became of the copy.
    // The return skips the "Done." entry.
    try {
      TransmitImage();
    } catch (const std::exception& e) {
      // The user was told the copy goes to the archive: a refusal is said where it is seen, not
      // only in the log behind the other windows.
      const QString why = ErrorDescription(e);
      LogMessage(why);
      ui::prompts().message((QStringLiteral("The image copy was not sent. ") + why +
                             QStringLiteral("\nThe copy stays in this pane until the series is loaded again. The "
                                            "archive a workstation sends to is set in Settings, \"Connection\", "
                                            "\"Storage Remote SCP\"."))
                                .toStdString(),
                            {}, ui::MsgIcon::None, this);
      return;
    }
    LogMessage(QStringLiteral("Done."));
    HideToolMenus();
  });
}

// ---- Transmission ----

void frmDicomViewerAdv::TransmitImage() {
  // Sends the current image to the storage node of the settings. It reports failure by throwing
  // and writes no log itself; its two callers each catch the exception and choose how to tell the
  // user.
  const std::shared_ptr<DicomImage> image = CurrentImage();
  if (!image) throw ClientError(QStringLiteral("Object variable or With block variable not set"));
  const OptionsModel& o = Client().Options;
  // Reads a setting without its outer blanks and uses the fallback if nothing is left. A
  // StoragePort of two spaces therefore gives "104", which the line below turns into the number
  // 104.
  const auto box = [&o](const char* name, const char* fallback) {
    const QString text = o.text(QLatin1String(name)).trimmed();
    return text.isEmpty() ? QLatin1String(fallback) : text;
  };
  const QString node = box("StorageNode", "localhost");
  const std::int32_t port = vb::CLng(box("StoragePort", "104").toStdString());
  // The called title is the box "Calling AE Name to Use"; the storage node's own AE box plays no
  // part in this send.
  const QString called = box("CallingAE", "TAVREN");
  std::string why;
  if (!image->Send(node.toStdString(), port, box("AEName", "TAVREN").toStdString(), called.toStdString(), &why))
    throw ClientError(QStringLiteral("Sending to %1 at %2:%3 failed: %4").arg(called, node).arg(port).arg(QString::fromStdString(why)));
}

void frmDicomViewerAdv::cmdTransmit_Click() {
  // Has its own catch in place of PaneEvent, so a failed send goes to the log and returns before
  // "Done." is written.
  try {
    TransmitImage();
  } catch (const std::exception& e) {
    // The tool menus stay open on a failure.
    LogMessage(ErrorDescription(e));
    return;
  }
  LogMessage(QStringLiteral("Done."));
  HideToolMenus();
}

// ---- E-mail ----

void frmDicomViewerAdv::cmdEmail_Click() {
  PaneEvent("cmdEmail_Click", [&] {
    // Set before AttachImage, because a mail window loaded there composes its text for this exam.
    frmEMAIL::ObjExam() = CurrentViewerH()->MyobjExam;
    // ImgNum() returns a reference, so the count is stored and carries on across clicks: from 2
    // this click takes 3 and writes IMG3.jpg.
    const int n = ++frmEMAIL::ImgNum();
    const std::shared_ptr<DicomImage> image = CurrentImage();
    // The number is taken even when the file or its row cannot be made.
    try {
      if (!image) throw ClientError(QStringLiteral("Object variable or With block variable not set"));
      AttachImage(*image, n);
    } catch (const std::exception& e) {
      LogMessage(QStringLiteral("cmdEmail_Click ") + ErrorDescription(e));
    }
  });
}

void frmDicomViewerAdv::cmdEmailAll_Click() {
  PaneEvent("cmdEmailAll_Click", [&] {
    frmEMAIL::ObjExam() = CurrentViewerH()->MyobjExam;
    const DicomImages& images = CurrentViewer()->Images();
    // Numbers follow the position in the pane, starting at 1, and ImgNum stays untouched. An image
    // that cannot be attached throws and ends the loop; rows added before it remain in the mail.
    for (int n = 1; n <= images.Count(); ++n) AttachImage(*images.Item(n), n);
  });
}

// ---- Sharpness ----

void frmDicomViewerAdv::sldSharp_Change() {
  PaneEvent("sldSharp_Change", [&] {
    for (const std::shared_ptr<DicomImage>& image : ImagesInScope()) {
      // The length is written together with the strength, since an image may not have received the
      // slider's present length yet.
      image->SharpenLength = sldSharpLength->value();
      // Maps the slider's 0 to 40 onto 0.0 to 8.0, so position 12 gives 2.4. Dividing by 5.0 keeps
      // the fraction that integer division would drop.
      image->SharpenStrength = sldSharp->value() / 5.0;
    }
    // The loop just stores values; Refresh makes the pane show them. It is skipped when ViewerMSel
    // is 0, the value for which ChangeImage also does nothing.
    if (ViewerMSel >= 1) CurrentViewer()->Refresh();
  });
}

void frmDicomViewerAdv::sldSharpLength_Change() {
  PaneEvent("sldSharpLength_Change", [&] {
    // Leaves the strength of each image as it was.
    for (const std::shared_ptr<DicomImage>& image : ImagesInScope()) image->SharpenLength = sldSharpLength->value();
    if (ViewerMSel >= 1) CurrentViewer()->Refresh();
  });
}

// ---- Patient photo ----

void frmDicomViewerAdv::cmdPatientPhoto_Click() {
  // A library that did not load is "Please Register Webcam Dll"; anything after is said as it is.
  // picPhoto keeps what it showed.
  const auto tell = [this](const QString& text, const QString& logged) {
    // The log gets the technical reason under the name of the command, while the prompt shows the
    // sentence meant for the user.
    LogMessage(QStringLiteral("cmdPatientPhoto_Click ") + logged);
    ui::prompts().message(text.toStdString(), {}, ui::MsgIcon::None, this);
  };
  // Declared outside the first try because the second one uses it. The object belongs to
  // Client().WebCam and must not be deleted here.
  webcam::_clsTavRenWebCam* cam = nullptr;
  try {
    InitWebCam();
    // The cast gives null when there is no object or it has another type; both cases end in the
    // same message as a failed InitWebCam.
    cam = qobject_cast<webcam::_clsTavRenWebCam*>(Client().WebCam.get());
    if (!cam) throw ClientError(QStringLiteral("The webcam object does not offer its members."));
  } catch (const std::exception& e) {
    tell(QStringLiteral("Please Register Webcam Dll"), ErrorDescription(e));
    return;
  }
  try {
    // The patient number goes in before the camera is used, because the photo is taken and read
    // back for that number.
    cam->setIDNumber(txtHospNum->text());
    QString why;
    if (!cam->TakePhoto(&why)) {
      tell(QStringLiteral("The photo was not taken: %1").arg(why), why);
      return;
    }
    // TakePhoto can succeed without yielding a picture; a non-empty outcome text then says why,
    // and the stored photo is not read.
    if (const QString outcome = cam->CaptureOutcome(); !outcome.isEmpty()) {
      tell(QStringLiteral("No photo was taken: %1").arg(outcome), outcome);
      return;
    }
    QImage photo;
    if (!cam->GetPhoto(&photo, &why)) {
      tell(QStringLiteral("The photo cannot be read: %1").arg(why), why);
      return;
    }
    // GetPhoto can also succeed with an empty image, which means that nothing is stored for this
    // patient. Without this test the label would be cleared.
    if (photo.isNull()) {
      tell(QStringLiteral("No photo is stored for patient %1.").arg(txtHospNum->text()),
           QStringLiteral("no photo stored"));
      return;
    }
    picPhoto->setPixmap(QPixmap::fromImage(photo));
  } catch (const std::exception& e) {
    tell(QStringLiteral("The photo was not taken: %1").arg(ErrorDescription(e)), ErrorDescription(e));
  }
}

// ---- Developer tool ----

void frmDicomViewerAdv::AddOutputState(QJsonObject& o) const {
  // Adds to the pane objects already in o. Qt's JSON values are copies, so each changed state,
  // array and pane has to be written back to its parent to take effect.
  for (int i = 1; i <= 5; ++i) {
    const DicomImages& list = ViewerH[static_cast<std::size_t>(i)]->ViewerM()->Images();
    QJsonObject pane = o.value(QStringLiteral("ViewerH%1").arg(i)).toObject();
    QJsonArray states = pane.value(QStringLiteral("imageStates")).toArray();
    // Stops at the shorter of the two lists. Images count from 1 and the array from 0, so image 1
    // belongs to states[0].
    for (int n = 1; n <= list.Count() && n <= states.size(); ++n) {
      QJsonObject state = states[n - 1].toObject();
      state[QStringLiteral("sharpenLength")] = list.Item(n)->SharpenLength;
      state[QStringLiteral("sharpenStrength")] = list.Item(n)->SharpenStrength;
      states[n - 1] = state;
    }
    pane[QStringLiteral("imageStates")] = states;
    pane[QStringLiteral("cine")] = ViewerH[static_cast<std::size_t>(i)]->scriptState().value(QStringLiteral("cine"));
    o[QStringLiteral("ViewerH%1").arg(i)] = pane;
  }
  // The position is given in twips. Offsets and zoom read 0.0 while the magnifier holds no image,
  // because Item(1) would not exist.
  o[QStringLiteral("magnifier")] = QJsonObject{
      {QStringLiteral("visible"), !ViewerMagnify_->isHidden()},
      {QStringLiteral("left"), panes::ToTwips(ViewerMagnify_->x())},
      {QStringLiteral("top"), panes::ToTwips(ViewerMagnify_->y())},
      {QStringLiteral("offsetX"), ViewerMagnify_->Images().Count() ? ViewerMagnify_->Images().Item(1)->OffsetX : 0.0},
      {QStringLiteral("offsetY"), ViewerMagnify_->Images().Count() ? ViewerMagnify_->Images().Item(1)->OffsetY : 0.0},
      {QStringLiteral("zoom"), ViewerMagnify_->Images().Count() ? ViewerMagnify_->Images().Item(1)->Zoom : 0.0}};
  QJsonArray attachments;
  // Rows are read from 1, leaving out row 0. Without a loaded mail window the list stays empty.
  if (auto* mail = qobject_cast<frmEMAIL*>(LoadedDefaultForm(QStringLiteral("frmEMAIL"))))
    for (int r = 1; r < mail->grdA->Rows(); ++r) attachments << mail->grdA->TextMatrix(r, 0);
  o[QStringLiteral("mailAttachments")] = attachments;
  o[QStringLiteral("mailImgNum")] = frmEMAIL::ImgNum();
  o[QStringLiteral("picPhoto")] = !picPhoto->pixmap().isNull();
  o[QStringLiteral("keyStripImages")] = ViewerH[5]->ViewerM()->Images().Count();
}

}  // namespace tavren::client
