/*
 * Turns a textual identifier into a new object, made by a factory held in memory or by a shared
 * library in one folder. A single process-wide registry, guarded by its mutex, holds both the
 * factories and the folder override. A request tries the registry first and scans the folder only
 * when no factory is found, checking each library's metadata before loading it. Failure shows as a
 * null result, with the reason in the optional error text.
 */
#include "Components.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPluginLoader>

#include <map>

namespace tavren::com {

namespace {

struct Registry {
  QMutex mutex;
  std::map<QString, Factory> factories;  // by upper-cased identifier
  QString folder;
};

Registry& registry() {
  static Registry r;
  return r;
}

// Trimming and upper-casing make " Pacs.X" and "PACS.X" the same map entry.
QString key(const QString& progId) { return progId.trimmed().toUpper(); }

QStringList progIdsOf(const QJsonObject& metaData) {
  QStringList ids;
  // Qt nests a plug-in's own JSON under "MetaData"; a missing or mistyped key yields an empty
  // list, so such a library matches no identifier.
  for (const auto& v : metaData.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("ProgIds")).toArray())
    ids << v.toString();
  return ids;
}

}  // namespace

void registerFactory(const QString& progId, Factory factory) {
  Registry& r = registry();
  QMutexLocker lock(&r.mutex);
  if (factory) r.factories[key(progId)] = std::move(factory);
  else r.factories.erase(key(progId));
}

QString libraryFolder() {
  Registry& r = registry();
  QMutexLocker lock(&r.mutex);
  if (!r.folder.isEmpty()) return r.folder;
  return QCoreApplication::applicationDirPath();
}

void setLibraryFolder(const QString& folder) {
  Registry& r = registry();
  QMutexLocker lock(&r.mutex);
  r.folder = folder;
}

std::shared_ptr<QObject> createObject(const QString& progId, QString* error) {
  // The factory is copied under the lock but called after its release: the mutex is not recursive,
  // so a factory that itself registers or creates components would otherwise deadlock.
  Factory factory;
  {
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    auto it = r.factories.find(key(progId));
    if (it != r.factories.end()) factory = it->second;
  }
  if (factory) {
    auto object = factory();
    if (!object && error) *error = QStringLiteral("The component %1 made no object.").arg(progId);
    return object;
  }
  // Only shared libraries of the installation's own folder are considered; the metadata is
  // read without loading, so a library that does not list the identifier is never run.
  const QDir dir(libraryFolder());
  // Name order decides between libraries listing the same identifier: the first match ends the
  // search, even when it fails to load.
  for (const QString& file : dir.entryList({QStringLiteral("lib*.so")}, QDir::Files, QDir::Name)) {
    QPluginLoader loader(dir.filePath(file));
    if (loader.metaData().value(QStringLiteral("IID")).toString() != QStringLiteral(TAVREN_COMPONENT_PLUGIN_IID))
      continue;
    if (!progIdsOf(loader.metaData()).contains(progId.trimmed(), Qt::CaseInsensitive)) continue;
    auto* plugin = qobject_cast<ComponentPlugin*>(loader.instance());
    if (!plugin) {
      if (error) *error = QStringLiteral("Cannot load %1: %2").arg(file, loader.errorString());
      return nullptr;
    }
    auto object = plugin->create(progId.trimmed());
    if (!object && error) *error = QStringLiteral("The component %1 made no object.").arg(progId);
    return object;  // the library stays loaded for as long as the program runs
  }
  if (error) *error = QStringLiteral("The component %1 is not installed.").arg(progId);
  return nullptr;
}

}  // namespace tavren::com
