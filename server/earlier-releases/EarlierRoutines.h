#pragma once
// The routines of the earlier releases that differ from the current ones, each under the name
// of the routine it stands in for. A release's table (EarlierReleases.h) points at them; they
// are called through the current routines' names, so a variant that calls another routine
// gets that release's choice too.

#include "server/service/ServerLog.h"
#include "server/service/TextHelpers.h"

#include "platform/db/Connection.h"
#include "platform/dicom/DicomTypes.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace tavren::server {

class DataBase;
class ImageReceiver;
class ServerCore;
namespace Utilities {
struct LocationFolders;
}

// The 2014 and 2016 log and error boxes are never cut by the server's own rule; they keep
// their newest megabyte of characters so that a long run cannot exhaust the memory.
inline constexpr qsizetype kEarlierBoxBound = qsizetype(1) << 20;

namespace Release2014 {
// Event and error logging
void AddLog(ServerLog& log, const QString& text);
void LogError(ServerLog& log, const QString& text, std::int16_t flag, const QString& patientID);
bool LogEvent(DataBase& db, const QString& description, const QString& patientID, std::int16_t severity);
// Database access: a failed statement is logged, the connection reopened, the statement run
// once more.
db::Cursor ExecuteQuery(DataBase& db, const db::Statement& statement, std::int16_t& flag);
db::Cursor RetryExecute(DataBase& db, const db::Statement& statement, std::int16_t& flag);
// Person names (the 2016 release's too)
PersonNameParts SplitPersonName(const std::optional<QString>& name, ServerLog* log);
// Start-up and text helpers
QString SafeFileName(const QString& value);
QString QuoteSQL(const QString& text);
bool MakeFolderPath(const QString& path);
bool MatchesWithLike(const QString& value);
QString ResolveImageLocation(const QString& stored, const Utilities::LocationFolders& folders, int currentYear, ServerLog* log,
                             const std::function<bool(const QString&)>& exists);
void HostFrameworkFailed(ServerLog& log, const QString& error);
// Receiving: the whole receipt of one image, and the association by its abstract syntaxes.
dicom::DicomStatus ImageReceived(ImageReceiver& receiver, ServerCore& core, dicom::DicomDataSet& image);
bool AssociationRequest(ServerCore& core, const dicom::DicomAssociationInfo& association,
                        std::vector<dicom::DicomPresentationContext>& contexts);
}  // namespace Release2014

namespace Release2016 {
using Release2014::AddLog;
using Release2014::LogEvent;
using Release2014::MakeFolderPath;
using Release2014::RetryExecute;
using Release2014::SplitPersonName;
void LogError(ServerLog& log, const QString& text, std::int16_t flag, const QString& patientID);
db::Cursor ExecuteQuery(DataBase& db, const db::Statement& statement, std::int16_t& flag);
QString ResolveImageLocation(const QString& stored, const Utilities::LocationFolders& folders, int currentYear, ServerLog* log,
                             const std::function<bool(const QString&)>& exists);
// "UpdateFields table": StudyTime (FieldID 3) seeded as a date field.
bool FieldsReset(db::Connection& connection, const QString& table, QString* error);
}  // namespace Release2016

namespace Release2021 {
void LogError(ServerLog& log, const QString& text, std::int16_t flag, const QString& patientID);
bool LogEvent(DataBase& db, const QString& description, const QString& patientID, std::int16_t severity);
PersonNameParts SplitPersonName(const std::optional<QString>& name, ServerLog* log);
}  // namespace Release2021

}  // namespace tavren::server
