#pragma once
// The site's known DICOM peers (table RemoteAETs): only they may query and retrieve, and a
// move goes only to a destination registered here.

#include "QueryContext.h"
#include "platform/dicom/DicomHandlers.h"

#include <QString>

#include <optional>

namespace tavren::server {

struct RemoteAET {
  QString title;
  QString address;  // trimmed
  std::optional<int> port;  // nothing when the column is not a number
};

class RemoteAETs : public dicom::DicomPeerCheck {
 public:
  explicit RemoteAETs(QueryContext context) : ctx_(std::move(context)) {}

  // The first row registered for the title (compared as the database compares text).
  std::optional<RemoteAET> Find(const QString& title);
  // Known: the title is registered and, with "chkCheckPeerAddress" set, the row's address (when
  // it has one) is the caller's, or a host name that resolves to it.
  bool isKnownPeer(const std::string& callingAe, const std::string& peerAddress) override;
  static bool SameHost(const QString& registered, const QString& peerAddress);

 private:
  QueryContext ctx_;
};

}  // namespace tavren::server
