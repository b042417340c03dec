#pragma once
// A stand-in for the outside HIS result window ("Vendrel.clsSaveResult") that records, in order,
// the members it is given and its Show: the connection through a setter method, the rest as
// properties. Register it with install(); remove it with uninstall().

#include "client/core/HisResultWindow.h"
#include "platform/com/Components.h"

#include <QObject>
#include <QStringList>

#include <memory>

namespace tavren::test {

class RecordingHisWindow : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString UserID READ none WRITE setUserID)
  Q_PROPERTY(QString UserName READ none WRITE setUserName)
  Q_PROPERTY(QString RevenueID READ none WRITE setRevenueID)
  Q_PROPERTY(QString RequestNum READ none WRITE setRequestNum)

 public:
  static inline QStringList calls;  // "InitDLLConnection", "UserID=...", ..., "Show"
  static inline db::Connection* connection = nullptr;
  static inline bool showSucceeds = true;

  static void install() {
    calls.clear();
    connection = nullptr;
    showSucceeds = true;
    com::registerFactory(QString::fromLatin1(client::kHisResultProgId),
                         [] { return std::make_shared<RecordingHisWindow>(); });
  }
  static void uninstall() { com::registerFactory(QString::fromLatin1(client::kHisResultProgId), {}); }

  Q_INVOKABLE void setInitDLLConnection(tavren::db::Connection* c) {
    connection = c;
    calls << QStringLiteral("InitDLLConnection");
  }
  void setUserID(const QString& v) { calls << QStringLiteral("UserID=") + v; }
  void setUserName(const QString& v) { calls << QStringLiteral("UserName=") + v; }
  void setRevenueID(const QString& v) { calls << QStringLiteral("RevenueID=") + v; }
  void setRequestNum(const QString& v) { calls << QStringLiteral("RequestNum=") + v; }
  QString none() const { return {}; }
  Q_INVOKABLE bool Show() {
    calls << QStringLiteral("Show");
    return showSucceeds;
  }
};

}  // namespace tavren::test
