#pragma once
// The institutions of InstitutionTable, read once per program run for the reports window.

#include <QString>

#include <vector>

namespace tavren::server {

class DataBase;

struct Institution {
  QString id;
  QString name;
};

class InstitutionList {
 public:
  // Reads the table on the first call only; an empty table gives one empty entry.
  static const std::vector<Institution>& LoadInstitutionList(DataBase& database);
  static bool loaded();
  // Forgets the list (a new program run, in tests).
  static void reset();
};

}  // namespace tavren::server
