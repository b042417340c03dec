/*
 * Hands a result to a component known only by its program id, through Qt's meta-object calls, so
 * the component's type is not needed to compile this. The request is flattened into name and value
 * pairs, the component is created, the pairs are set in turn, and Show is called last. The first
 * step that fails ends the hand-off with false and, if the caller passed an error text, a sentence
 * in it.
 */
#include "HisResultWindow.h"

#include "platform/com/Components.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QObject>

#include <exception>
#include <memory>

namespace tavren::client {

namespace {

// The one-argument method of the name, or an invalid method.
QMetaMethod oneArgumentMethod(const QMetaObject& meta, const QString& name) {
  // The walk starts with the methods inherited from QObject, and the lowest index wins where
  // several fit.
  for (int i = 0; i < meta.methodCount(); ++i) {
    const QMetaMethod method = meta.method(i);
    if (method.parameterCount() == 1 && QString::fromLatin1(method.name()).compare(name, Qt::CaseInsensitive) == 0)
      return method;
  }
  return {};
}

// Three ways are tried in turn. For UserID they are a writable property UserID, a method
// setUserID, then a method UserID that takes the value. The property name must match exactly,
// while the method names match in any case.
bool setMember(QObject& object, const QString& name, const QVariant& value, QString* error) {
  const QMetaObject& meta = *object.metaObject();
  const int index = meta.indexOfProperty(name.toLatin1().constData());
  if (index >= 0 && meta.property(index).isWritable()) {
    // A property that refuses the value ends the attempt: the setters stand in only for a missing
    // or read-only property.
    if (meta.property(index).write(&object, value)) return true;
    if (error) *error = QStringLiteral("The HIS result window refused the value of %1.").arg(name);
    return false;
  }
  QMetaMethod setter = oneArgumentMethod(meta, QStringLiteral("set") + name);
  if (!setter.isValid()) setter = oneArgumentMethod(meta, name);
  if (!setter.isValid()) {
    if (error) *error = QStringLiteral("The HIS result window has no member %1.").arg(name);
    return false;
  }
  // A copy, because convert() changes the variant in place. invoke() checks argument types by
  // name, so the value must have the setter's own parameter type before its data is passed.
  QVariant argument = value;
  const QMetaType type = setter.parameterMetaType(0);
  if (argument.metaType() != type && !argument.convert(type)) {
    if (error) *error = QStringLiteral("The HIS result window refused the value of %1.").arg(name);
    return false;
  }
  if (!setter.invoke(&object, Qt::DirectConnection, QGenericArgument(type.name(), argument.constData()))) {
    if (error) *error = QStringLiteral("The HIS result window refused the value of %1.").arg(name);
    return false;
  }
  return true;
}

bool callShow(QObject& object, QString* error) {
  const QMetaObject& meta = *object.metaObject();
  QMetaMethod show;
  for (int i = 0; i < meta.methodCount() && !show.isValid(); ++i)
    if (meta.method(i).parameterCount() == 0 && meta.method(i).name() == "Show") show = meta.method(i);
  if (!show.isValid()) {
    if (error) *error = QStringLiteral("The HIS result window has no member Show.");
    return false;
  }
  // Starts true so that a Show without a bool result counts as shown once the call went through.
  bool shown = true;
  const bool called = show.returnMetaType() == QMetaType::fromType<bool>()
                          ? show.invoke(&object, Qt::DirectConnection, Q_RETURN_ARG(bool, shown))
                          : show.invoke(&object, Qt::DirectConnection);
  if (!called || !shown) {
    if (error) *error = QStringLiteral("The HIS result window could not be shown.");
    return false;
  }
  return true;
}

}  // namespace

std::vector<HisResultMember> HisResultMembers(const HisResultRequest& request) {
  std::vector<HisResultMember> members;
  members.emplace_back(QStringLiteral("InitDLLConnection"), QVariant::fromValue(request.Connection));
  members.emplace_back(QStringLiteral("UserID"), request.UserID);
  // An unset name gives four members, a set one five; a name that is set but empty is still
  // passed.
  if (request.UserName) members.emplace_back(QStringLiteral("UserName"), *request.UserName);
  members.emplace_back(QStringLiteral("RevenueID"), request.RevenueID);
  members.emplace_back(QStringLiteral("RequestNum"), request.RequestNum);
  return members;
}

bool ShowHisResultWindow(const std::vector<HisResultMember>& members, QString* error) {
  try {
    QString reason;
    std::shared_ptr<QObject> window = com::createObject(QString::fromLatin1(kHisResultProgId), &reason);
    if (!window) {
      if (error)
        *error = QStringLiteral("The HIS result window (%1) is not available: %2")
                     .arg(QString::fromLatin1(kHisResultProgId), reason);
      return false;
    }
    for (const auto& [name, value] : members)
      if (!setMember(*window, name, value, error)) return false;
    return callShow(*window, error);
  } catch (const std::exception& e) {
    if (error) *error = QStringLiteral("The HIS result window failed: %1").arg(QString::fromLocal8Bit(e.what()));
  } catch (...) {
    if (error) *error = QStringLiteral("The HIS result window failed.");
  }
  return false;
}

}  // namespace tavren::client
