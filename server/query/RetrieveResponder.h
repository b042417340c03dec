#pragma once
// Answers C-MOVE and C-GET with the stored files of the identified patient, study, series or
// image, found through ImageRetrievalView and the location rules (cache, archive, moved drive).
// A move goes only to a destination registered in RemoteAETs. The files are sent under the
// archive lock, held shared (ArchiveSendHold): an edit of their identity waits for the send.

#include "QueryContext.h"
#include "RemoteAETs.h"
#include "platform/dicom/DicomHandlers.h"

#include <QString>
#include <QStringList>

namespace tavren::server {

class RetrieveResponder : public dicom::DicomMoveHandler, public dicom::DicomGetHandler {
 public:
  static constexpr int kMaxFiles = 999;

  RetrieveResponder(QueryContext context, RemoteAETs& peers) : ctx_(std::move(context)), peers_(peers) {}

  dicom::DicomRetrieveAnswer onMove(const dicom::DicomRetrieveRequest& request) override;
  dicom::DicomRetrieveAnswer onGet(const dicom::DicomRetrieveRequest& request) override;
  void onRetrieveComplete(const dicom::DicomRetrieveOutcome&) override {
    if (ctx_.sendComplete) ctx_.sendComplete();
  }

  // The files of a retrieve, in sending order, resolved to where they lie now (an image found
  // nowhere gives a path that does not exist, so it counts as a failed sub-operation). Files
  // past the cap are counted in `beyondCap`. `instances`, where given, gets the SOP Instance UID
  // of each, those past the cap included. False (with the reason) for an unknown level or a
  // failed query.
  bool SendRetrievedImages(const dicom::DicomRetrieveRequest& request, QStringList& files, int& beyondCap,
                           QString* error, QStringList* instances = nullptr);

  // Where the image of a stored Filename lies now (location rules, drive map); empty when the
  // text would leave its drive root.
  static QString StoredFileOnDisk(const QString& stored, ServerLog* log);

 private:
  dicom::DicomRetrieveAnswer answer(const dicom::DicomRetrieveRequest& request, bool move);

  QueryContext ctx_;
  RemoteAETs& peers_;
};

}  // namespace tavren::server
