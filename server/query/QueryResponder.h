#pragma once
// Answers C-FIND at patient, study, series and image level from the DICOM database. The
// Fields table says which request attribute is matched against which column and which column
// answers it; every request value is bound, never written into the statement. A requested key
// the index has no column for is answered from a stored file of the matched entity.

#include "QueryContext.h"
#include "platform/dicom/DicomHandlers.h"

#include <QSet>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace tavren::db {
class Cursor;
}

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
  // Requested keys the index left empty, answered from a stored file of the matched entity: which
  // ones, and the file or the entity, noted while the matches are read; the files are found and
  // read once every match is in, as a second statement on the connection would cut the first
  // short on some databases.
  struct FileFill {
    std::size_t response = 0;
    std::vector<std::pair<uint16_t, uint16_t>> missing;
    QString stored;             // the image's file, at the image level
    const char* key = nullptr;  // above it, a file of the entity with this key column ...
    QString value;              // ... and value
  };
  static std::optional<FileFill> planFromStoredFile(const dicom::DicomDataSet& response,
                                                    const dicom::DicomDataSet& request, const QString& word,
                                                    const db::Cursor& row, const QSet<QString>& columns);
  void fillFromStoredFile(dicom::DicomDataSet& response, const FileFill& fill);

  QueryContext ctx_;
};

}  // namespace tavren::server
