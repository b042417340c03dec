#pragma once
// Components created by programmatic identifier ("PACS.clsThisClass", "TavrenWebCam.ClsTavRenWebCam").
//
// A factory is registered under its identifier (compared without regard to case), either by the
// program itself or by a plug-in: a shared library in the installation's library folder (the
// folder of the running program) whose Qt plug-in metadata lists the identifiers it makes:
//
//   Q_PLUGIN_METADATA(IID TAVREN_COMPONENT_PLUGIN_IID FILE "component.json")
//   // component.json: { "ProgIds": ["PACS.clsThisClass"] }
//
// Plug-ins are looked for only in that folder, never on a path taken from outside. Members are
// reached as the caller needs them: through C++ interfaces declared with Q_DECLARE_INTERFACE and
// qobject_cast, or by name (QMetaObject::invokeMethod, properties).

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace tavren::com {

using Factory = std::function<std::shared_ptr<QObject>()>;

// The root object of a component plug-in.
class ComponentPlugin {
 public:
  virtual ~ComponentPlugin() = default;
  // A new object for one of the identifiers the metadata lists; nothing for another.
  virtual std::shared_ptr<QObject> create(const QString& progId) = 0;
};

// Registers (or, with an empty factory, removes) the factory of an identifier.
void registerFactory(const QString& progId, Factory factory);

// A new object of the identifier: a registered factory first, else a plug-in of the library
// folder that lists it. Nothing (with the reason) when neither makes one.
std::shared_ptr<QObject> createObject(const QString& progId, QString* error = nullptr);

// The folder plug-ins are loaded from: the running program's own folder. A program or test may
// point it at another installation folder; an empty text returns to the program's folder.
QString libraryFolder();
void setLibraryFolder(const QString& folder);

}  // namespace tavren::com

#define TAVREN_COMPONENT_PLUGIN_IID "org.tavren.ComponentPlugin/1"
Q_DECLARE_INTERFACE(tavren::com::ComponentPlugin, TAVREN_COMPONENT_PLUGIN_IID)
