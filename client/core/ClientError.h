#pragma once
// The error a client routine raises to its caller where the routine has no handling of its own;
// the caller's handler reports its text (the error description).

#include <QString>

#include <stdexcept>

namespace tavren::client {

class ClientError : public std::runtime_error {
 public:
  explicit ClientError(const QString& description) : std::runtime_error(description.toStdString()) {}
  QString description() const { return QString::fromStdString(what()); }
};

// The description of whatever a handler caught.
inline QString ErrorDescription(const std::exception& e) {
  if (auto* c = dynamic_cast<const ClientError*>(&e)) return c->description();
  return QString::fromStdString(e.what());
}

}  // namespace tavren::client
