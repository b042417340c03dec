/*
 * Installs one shared set of query, retrieve and peer-check handlers on a listener, creating it on
 * the first attach for an owner; a later attach finds that set among the owner's children and
 * leaves its own log, database and callbacks unused.
 */
#include "QueryServices.h"

#include "QueryFields.h"
#include "platform/dicom/DicomServer.h"

namespace tavren::server {

// The retrieve handler keeps a reference to peers_, so peers_ has to stay declared ahead of it.
QueryServices::QueryServices(QueryContext context, QObject* owner)
    : QObject(owner), peers_(context), query_(context), retrieve_(context, peers_) {}

QueryServices& QueryServices::attach(dicom::DicomServer& server, QObject* owner, ServerLog& log, DataBase& database,
                                     std::function<bool()> traceMode, std::function<void()> sendComplete,
                                     std::function<void()> beforeRetrieve) {
  auto* services = owner->findChild<QueryServices*>(QString(), Qt::FindDirectChildrenOnly);
  if (!services) {
    services = new QueryServices(
        QueryContext{database, log, std::move(traceMode), std::move(sendComplete), std::move(beforeRetrieve)}, owner);
    QueryFields::EnsureFields(database, log);
  }
  server.setFindHandler(&services->query_);
  server.setMoveHandler(&services->retrieve_);
  server.setGetHandler(&services->retrieve_);
  server.setPeerCheck(&services->peers_);
  return *services;
}

}  // namespace tavren::server
