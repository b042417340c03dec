#pragma once
// Answers C-FIND at patient, study, series and image level from the DICOM database. The
// Fields table says which request attribute is matched against which column and which column
// answers it; every request value is bound, never written into the statement. An answer is
// built from the index alone: the mapped keys, the keys matched on and the keys an index column
// of the level holds; any other requested key comes back empty, and no stored file is opened,
// so a query costs the same whether the archive's files are at hand or not.

#include "QueryContext.h"
#include "platform/dicom/DicomHandlers.h"

#include <QString>

#include <utility>

namespace tavren::server {

class QueryResponder : public dicom::DicomFindHandler {
 public:
  static constexpr int kMaxResponses = 800;

  explicit QueryResponder(QueryContext context) : ctx_(std::move(context)) {}

  dicom::DicomFindAnswer onQuery(const dicom::DicomQueryRequest& request) override;

  // The level word: the request's level, at study level extended by the query root
  // ("STUDYPATIENT", "STUDYSTUDY"). Empty for a level this server does not answer.
  static QString LevelWord(const std::string& level, const std::string& root);

 private:
  dicom::DicomFindAnswer answer(const dicom::DicomQueryRequest& request);

  QueryContext ctx_;
};

}  // namespace tavren::server
