// DViewer: the hand-off of the series to 3D. The control's own two-pane MPR view, one MPR image
// for the exam viewer's MPR pane, the 3D window, and the outside 3D program, which is given the
// series' files in the multi-site cache. The first and the last image of the series stay out of
// every volume of our own.
#include "client/viewer-control/DViewer.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/DbRoutines.h"
#include "client/core/Forms.h"
#include "client/core/ImageLocation.h"
#include "client/core/LogRoutines.h"
#include "client/imaging/DicomVolume.h"
#include "client/imaging/VolumeView.h"
#include "client/viewer-control/frm3D.h"
#include "platform/com/Components.h"
#include "platform/db/Connection.h"
#include "platform/ui/PromptService.h"

#include <QPushButton>

#include <exception>
#include <string>

namespace tavren::client {

namespace {

constexpr const char* kOutside3D = "prjTAVRENPACS3D.cls3d";

// A member of the outside 3D component, called by name; a missing one fails as a late-bound call does.
void CallOutside(QObject& object, const char* member, QGenericArgument argument = QGenericArgument()) {
  if (!QMetaObject::invokeMethod(&object, member, Qt::DirectConnection, argument))
    throw ClientError(QStringLiteral("Object doesn't support this property or method: ") + QLatin1String(member));
}

// The 3D window's collection holds images 2 to count - 1 of `images`.
void CollectInnerImages(frm3D& window, const DicomImages& images) {
  window.Collection.Clear();
  for (int i = 2; i <= images.Count() - 1; ++i) window.Collection.Add(images.Item(i));
}

// A volume for reformatting at full resolution from those images; nothing when the 3D window
// makes none (it logs why, and `why` says it too).
std::shared_ptr<DicomVolume> ReformatVolume(const DicomImages& images, frm3D*& window, QString* why = nullptr) {
  window = DefaultFormAs<frm3D>(QStringLiteral("frm3D"));
  if (!window) {
    if (why) *why = QStringLiteral("the 3D window is not available");
    return nullptr;
  }
  CollectInnerImages(*window, images);
  QString message;
  bool forMPR = true, forMIPVR = false, forVR = false;
  int decimate = 1;
  std::shared_ptr<DicomVolume> volume = window->LoadVolume(message, forMPR, forMIPVR, forVR, decimate);
  if (!volume) {
    if (why) *why = message;
    return nullptr;
  }
  volume->Prepare();
  return volume;
}

}  // namespace

void DViewer::cmdMPR_Click() {
  Guarded("cmdMPR_Click", [this] {
    if (MyViewerM->Images().Count() < 2) return;
    // The user asked for the reformats: a series that cannot give them says why, and keeps showing.
    const auto cannot = [this](const QString& why) {
      ui::prompts().message(("MPR cannot be made of this series: " + why + ".").toStdString(), {}, ui::MsgIcon::None, this);
    };
    frm3D* window = nullptr;
    QString why;
    const std::shared_ptr<DicomVolume> V = ReformatVolume(MyViewerM->Images(), window, &why);
    if (!V) return cannot(why);
    std::string imageWhy;
    const std::shared_ptr<DicomImage> A = VolumeView::MakeImage(V, VolumeView::Reformatted, &imageWhy);
    const std::shared_ptr<DicomImage> B = A ? VolumeView::MakeImage(V, VolumeView::Reformatted, &imageWhy) : nullptr;
    if (!A || !B) return cannot(QString::fromStdString(imageWhy));
    // A reformat is as large as the volume's longest side: it is fitted to its tile, as the 3D
    // window does, or a long series would show an empty corner of it.
    for (const auto& image : {A, B}) image->StretchToFit = true;
    A->View3D()->SetFullQuality(true);
    A->View3D()->SetViewMode(1);
    A->View3D()->SetViewMode(2);
    // The series' own images leave the control until the next load.
    MyViewerM->Images().Clear();
    MyViewerM->SetColumns(2);
    MyViewerM->Images().Add(A);
    MyViewerM->Images().Add(B);
    // The two reformats are shown from the first tile on; IntImg keeps the number it had.
    MyViewerM->SetCurrentIndex(1);
    Is3DImage = true;
    window->AddLabels(A, B);
    window->AddLabels(B, A);
    // With the series gone, MPR and 3D would have nothing of it to work on.
    bool off = false;
    Enable3D(off);
    MyViewerM->update();
  });
}

std::shared_ptr<DicomImage> DViewer::MakeMPRImage() {
  try {
    frm3D* window = nullptr;
    const std::shared_ptr<DicomVolume> V = ReformatVolume(MyViewerM->Images(), window);
    if (!V) return nullptr;
    std::shared_ptr<DicomImage> image = VolumeView::MakeImage(V, VolumeView::Reformatted);
    if (image) {
      image->View3D()->SetFullQuality(true);
      image->StretchToFit = true;
    }
    return image;
  } catch (const std::exception&) {
    return nullptr;
  }
}

void DViewer::cmd3D_Click(int Index) {
  Guarded("cmd3D_Click", [this, Index] {
    if (MyViewerM->Images().Count() < 2) {
      ui::prompts().message("More than 1 image is needed for 3D.", {}, ui::MsgIcon::None, this);
      return;
    }
    try {
      if (Index == 0) {
        frm3D* window = DefaultFormAs<frm3D>(QStringLiteral("frm3D"));
        if (!window) throw ClientError(QStringLiteral("The 3D window is not available."));
        window->Collection.Clear();
        window->Viewer->Images().Clear();
        CollectInnerImages(*window, MyViewerM->Images());
        window->show();
        window->DefaultView();
        // Only the focus may fail without ending the command.
        try {
          window->activateWindow();
        } catch (const std::exception&) {
        }
        return;
      }
      HandToOutside3D();
    } catch (const std::exception& e) {
      LogMessage(ErrorDescription(e));
    }
  });
}

void DViewer::HandToOutside3D() {
  // Only a plug-in of the installation's library folder can answer (the component registry).
  QString reason;
  const std::shared_ptr<QObject> program = com::createObject(QLatin1String(kOutside3D), &reason);
  if (!program)
    throw ClientError(QStringLiteral("The outside 3D component %1 is not available.").arg(QLatin1String(kOutside3D)));
  const QString series = MyobjExam ? MyobjExam->SeriesUID : QString();
  db::Cursor rows = RunOnClient(db::Statement(
      QStringLiteral("SELECT Filename, %1 AS InstanceNum FROM %2 WHERE SeriesUID_FKey = ? ORDER BY %1")
          .arg(Client().DBConnection ? Client().DBConnection->dialect().safeInteger(QStringLiteral("InstanceNumber"))
                                     : QStringLiteral("InstanceNumber"),
               ClientTable("DICOM", "ImageTable")),
      {series}));
  if (!rows.ok()) throw ClientError(rows.error());
  bool any = false, handed = false;
  while (rows.next()) {
    any = true;
    QString why, shown;
    QString path = CachedImagePath(rows.text(QStringLiteral("Filename")), &why, &shown);
    if (path.isEmpty()) {
      // A stored path that would leave the cache is never handed on.
      LogMessage(QStringLiteral("cmd3D_Click ") + shown + QStringLiteral(": ") + why);
      continue;
    }
    CallOutside(*program, "AddImage", Q_ARG(QString, path));
    handed = true;
  }
  if (!any) return;
  if (!handed) throw ClientError(QStringLiteral("No image of the series can be handed to the outside 3D component."));
  QObject* form = program->property("Form3D").value<QObject*>();
  if (!form) throw ClientError(QStringLiteral("Object doesn't support this property or method: Form3D"));
  CallOutside(*form, "Show");
  CallOutside(*program, "DefaultView");
}

}  // namespace tavren::client
