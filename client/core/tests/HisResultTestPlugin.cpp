// An installed HIS result window for the tests: a plug-in that makes "Vendrel.clsSaveResult",
// whose object notes each member it is given, in order, in the application's property
// "HisResultCalls" (the connection's address in "HisResultConnection").
#include "client/core/HisResultWindow.h"
#include "platform/com/Components.h"

#include <QCoreApplication>
#include <QObject>
#include <QStringList>

// Apart from the connection, the setters keep nothing: each turns its value into a line for
// note(), so a test sees the order of the calls as well as the values.
class PluginSaveResult : public QObject {
  Q_OBJECT
  Q_PROPERTY(tavren::db::Connection* InitDLLConnection READ connection WRITE setInitDLLConnection)
  Q_PROPERTY(QString UserID READ none WRITE setUserID)
  Q_PROPERTY(QString UserName READ none WRITE setUserName)
  Q_PROPERTY(QString RevenueID READ none WRITE setRevenueID)
  Q_PROPERTY(QString RequestNum READ none WRITE setRequestNum)

 public:
  tavren::db::Connection* connection() const { return connection_; }
  // Shared getter of the text properties; it answers empty whatever was written, so values can be
  // checked only through the notes.
  QString none() const { return {}; }
  void setInitDLLConnection(tavren::db::Connection* c) {
    connection_ = c;
    // Stored as a plain number, the address lets a test check which connection arrived without
    // using the pointer.
    qApp->setProperty("HisResultConnection", QVariant::fromValue(reinterpret_cast<quintptr>(c)));
    note(QStringLiteral("InitDLLConnection"));
  }
  void setUserID(const QString& v) { note(QStringLiteral("UserID=") + v); }
  void setUserName(const QString& v) { note(QStringLiteral("UserName=") + v); }
  void setRevenueID(const QString& v) { note(QStringLiteral("RevenueID=") + v); }
  void setRequestNum(const QString& v) { note(QStringLiteral("RequestNum=") + v); }
  Q_INVOKABLE void Show() { note(QStringLiteral("Show")); }

 private:
  static void note(const QString& call) {
    // property() returns a copy, so the extended list has to be written back. It lives on the
    // application object, outlasts this one and grows until someone resets it.
    qApp->setProperty("HisResultCalls", qApp->property("HisResultCalls").toStringList() << call);
  }
  // Borrowed from the caller; never deleted here.
  tavren::db::Connection* connection_ = nullptr;
};

class HisResultTestPlugin : public QObject, public tavren::com::ComponentPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID TAVREN_COMPONENT_PLUGIN_IID FILE "his_result_test_plugin.json")
  Q_INTERFACES(tavren::com::ComponentPlugin)
 public:
  std::shared_ptr<QObject> create(const QString& progId) override {
    // Any other ProgID gets null, and letter case does not matter.
    if (progId.compare(QString::fromLatin1(tavren::client::kHisResultProgId), Qt::CaseInsensitive) != 0) return nullptr;
    return std::make_shared<PluginSaveResult>();
  }
};

#include "HisResultTestPlugin.moc"
