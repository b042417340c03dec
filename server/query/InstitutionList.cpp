#include "InstitutionList.h"

#include "server/service/Database.h"

namespace tavren::server {

namespace {
std::vector<Institution> g_list;
bool g_loaded = false;
}  // namespace

const std::vector<Institution>& InstitutionList::LoadInstitutionList(DataBase& database) {
  if (g_loaded) return g_list;
  db::Cursor c = database.ExecuteQuery(db::Statement("SELECT ID, Name FROM InstitutionTable ORDER BY ID"));
  g_list.clear();
  while (c.ok() && c.next()) g_list.push_back({c.text(QStringLiteral("id")), c.text(QStringLiteral("Name"))});
  if (g_list.empty()) g_list.push_back({});
  // A table that could not be read is tried again at the next call.
  g_loaded = c.ok();
  return g_list;
}

bool InstitutionList::loaded() { return g_loaded; }

void InstitutionList::reset() {
  g_list.clear();
  g_loaded = false;
}

}  // namespace tavren::server
