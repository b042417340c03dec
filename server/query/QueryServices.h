#pragma once
// The archive server's query and retrieve answers, installed on its listener:
//
//   QueryServices::attach(*server_, this, log_, db_, [this] { return TraceMode; });
//
// The services live as a child of the owner, so a listener made again after "Listen" was
// switched off and on gets the same ones. The first attach fills an empty Fields table with
// its standard rows.

#include "QueryContext.h"
#include "QueryResponder.h"
#include "RemoteAETs.h"
#include "RetrieveResponder.h"

#include <QObject>

namespace tavren::dicom {
class DicomServer;
}

namespace tavren::server {

class QueryServices : public QObject {
  Q_OBJECT

 public:
  QueryServices(QueryContext context, QObject* owner);

  static QueryServices& attach(dicom::DicomServer& server, QObject* owner, ServerLog& log, DataBase& database,
                               std::function<bool()> traceMode, std::function<void()> sendComplete = {},
                               std::function<void()> beforeRetrieve = {});

  QueryResponder& query() { return query_; }
  RetrieveResponder& retrieve() { return retrieve_; }
  RemoteAETs& peers() { return peers_; }

 private:
  RemoteAETs peers_;
  QueryResponder query_;
  RetrieveResponder retrieve_;
};

}  // namespace tavren::server
