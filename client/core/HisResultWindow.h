#pragma once
// Starts the hospital information system's own radiology result window, the outside component
// "Vendrel.clsSaveResult". The component is created through the component registry (a factory
// the program registered, or a plug-in of the installation's library folder, nothing else), its
// members are set by name in the order they are given, then its Show is called. The window shows
// and saves the result on its own: nothing is read back, and the object is released on return.
//
// A component written in Qt offers the members as writable properties (or one-argument invokable
// setters "set<Name>") and Show as an invokable method; InitDLLConnection takes the connection as
// a `tavren::db::Connection*`.

#include "platform/db/Connection.h"

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <optional>
#include <utility>
#include <vector>

Q_DECLARE_METATYPE(tavren::db::Connection*)

namespace tavren::client {

inline constexpr const char* kHisResultProgId = "Vendrel.clsSaveResult";

// One member of the component and the value it gets.
using HisResultMember = std::pair<QString, QVariant>;

// What the two hand-offs pass. The exam viewer passes the user's name too; the result entry
// window does not, and then the member is left untouched.
struct HisResultRequest {
  db::Connection* Connection = nullptr;  // InitDLLConnection
  QString UserID;
  std::optional<QString> UserName;
  QString RevenueID;
  QString RequestNum;
};

// The members in the order the component expects them: InitDLLConnection, UserID, UserName (when
// given), RevenueID, RequestNum.
std::vector<HisResultMember> HisResultMembers(const HisResultRequest& request);

// Creates the component, sets the members in the order given and calls Show. False with the
// reason (for the caller to show) when the component is not installed, lacks a member, refuses a
// value or fails in Show; nothing is tried again.
bool ShowHisResultWindow(const std::vector<HisResultMember>& members, QString* error = nullptr);
inline bool ShowHisResultWindow(const HisResultRequest& request, QString* error = nullptr) {
  return ShowHisResultWindow(HisResultMembers(request), error);
}

}  // namespace tavren::client
