// A component plug-in for the loader's tests: "TavrenTest.Echo" makes an object whose
// "echo" member answers its argument.
#include "platform/com/Components.h"

#include <QObject>

class EchoObject : public QObject {
  Q_OBJECT
 public:
  Q_INVOKABLE QString echo(const QString& text) const { return text; }
};

class EchoPlugin : public QObject, public tavren::com::ComponentPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID TAVREN_COMPONENT_PLUGIN_IID FILE "test_plugin.json")
  Q_INTERFACES(tavren::com::ComponentPlugin)
 public:
  std::shared_ptr<QObject> create(const QString& progId) override {
    if (progId.compare(QStringLiteral("TavrenTest.Echo"), Qt::CaseInsensitive) != 0) return nullptr;
    return std::make_shared<EchoObject>();
  }
};

#include "TestPlugin.moc"
