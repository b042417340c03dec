// libTavrenWebCam.so: the webcam library as the component registry finds it, making
// "TavrenWebCam.ClsTavRenWebCam".
#include "clsTavRenWebCam.h"
#include "platform/com/Components.h"

#include <QDebug>
#include <QObject>

class WebCamPlugin : public QObject, public tavren::com::ComponentPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID TAVREN_COMPONENT_PLUGIN_IID FILE "webcam.json")
  Q_INTERFACES(tavren::com::ComponentPlugin)
 public:
  std::shared_ptr<QObject> create(const QString& progId) override {
    // Any other id gets null without a message; case does not matter.
    if (progId.compare(QLatin1String(tavren::webcam::kProgId), Qt::CaseInsensitive) != 0) return nullptr;
    QString why;
    // Creation fails when the temporary folder cannot be made. The return value has no room for
    // the reason, so it goes to the log and the caller sees null.
    std::shared_ptr<QObject> object = tavren::webcam::clsTavRenWebCam::create(&why);
    if (!object) qWarning().noquote() << why;
    return object;
  }
};

#include "WebCamPlugin.moc"
