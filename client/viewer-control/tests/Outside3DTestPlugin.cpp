// An installed outside 3D program for the tests: a plug-in that makes "prjTAVRENPACS3D.cls3d",
// whose object notes each call it gets, in order, in the application's property "Outside3DCalls"
// ("AddImage PATH", "Show", "DefaultView").
#include "platform/com/Components.h"

#include <QCoreApplication>
#include <QObject>
#include <QStringList>
#include <QVariant>

namespace {

void note(const QString& call) {
  qApp->setProperty("Outside3DCalls", qApp->property("Outside3DCalls").toStringList() << call);
}

}  // namespace

class Outside3DWindow : public QObject {
  Q_OBJECT
 public:
  Q_INVOKABLE void Show() { note(QStringLiteral("Show")); }
};

class Outside3D : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* Form3D READ form3D)
 public:
  QObject* form3D() { return &window_; }
  Q_INVOKABLE void AddImage(const QString& path) { note(QStringLiteral("AddImage ") + path); }
  Q_INVOKABLE void DefaultView() { note(QStringLiteral("DefaultView")); }

 private:
  Outside3DWindow window_;
};

class Outside3DTestPlugin : public QObject, public tavren::com::ComponentPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID TAVREN_COMPONENT_PLUGIN_IID FILE "outside_3d_test_plugin.json")
  Q_INTERFACES(tavren::com::ComponentPlugin)
 public:
  std::shared_ptr<QObject> create(const QString& progId) override {
    if (progId.compare(QStringLiteral("prjTAVRENPACS3D.cls3d"), Qt::CaseInsensitive) != 0) return nullptr;
    return std::make_shared<Outside3D>();
  }
};

#include "Outside3DTestPlugin.moc"
