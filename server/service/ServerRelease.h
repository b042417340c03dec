#pragma once
// The release the archive server runs as, and the one table of the routines that differ by
// release. The program fills the table once at start (server/earlier-releases reads the
// "Release" setting); each routine that an earlier release does its own way asks the table
// first, and an empty entry means the current routine. Nothing else tests the release.
//
// The variants run on the current schema with values bound, like every routine here.

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tavren::db {
class Connection;
class Cursor;
class Dialect;
struct Statement;
}  // namespace tavren::db

namespace tavren::dicom {
class DicomDataSet;
struct DicomAssociationInfo;
struct DicomPresentationContext;
struct DicomStatus;
}  // namespace tavren::dicom

namespace tavren::server {

class DataBase;
class ImageReceiver;
class ServerCore;
class ServerLog;
namespace Utilities {
struct LocationFolders;
}
struct PersonNameParts;

struct ReleaseRoutines {
  // "2014", "2016", "2021"; empty for the current release.
  QString name;

  // ServerLog
  void (*AddLog)(ServerLog& log, const QString& text) = nullptr;
  // patientID: the patient of the image the entry is about, for its Events row (the releases' own
  // entries name none; a refusal names the patient in every release).
  void (*LogError)(ServerLog& log, const QString& text, std::int16_t flag, const QString& patientID) = nullptr;
  // The Events row of LogEvent; true when it was written.
  bool (*LogEvent)(DataBase& db, const QString& description, const QString& patientID,
                   std::int16_t severity) = nullptr;
  // DataBase
  db::Cursor (*ExecuteQuery)(DataBase& db, const db::Statement& statement, std::int16_t& flag) = nullptr;
  // TextHelpers and ArchivePaths
  PersonNameParts (*SplitPersonName)(const std::optional<QString>& name, ServerLog* log) = nullptr;
  QString (*SafeFileName)(const QString& value) = nullptr;
  QString (*QuoteSQL)(const QString& text) = nullptr;
  bool (*MakeFolderPath)(const QString& path) = nullptr;
  QString (*ResolveImageLocation)(const QString& stored, const Utilities::LocationFolders& folders, int currentYear,
                                  ServerLog* log, const std::function<bool(const QString&)>& exists) = nullptr;
  // WhereBuilder: whether a single request value matches with LIKE (the current release: when
  // it holds "*").
  bool (*MatchesWithLike)(const QString& value) = nullptr;
  // HostFramework: how a failed InitHostFramework is reported.
  void (*HostFrameworkFailed)(ServerLog& log, const QString& error) = nullptr;

  // ImageReceiver: the whole receipt of one image (after the listener's own bookkeeping), and
  // the answer to an association request (false rejects it).
  dicom::DicomStatus (*ImageReceived)(ImageReceiver& receiver, ServerCore& core, dicom::DicomDataSet& image) = nullptr;
  bool (*AssociationRequest)(ServerCore& core, const dicom::DicomAssociationInfo& association,
                             std::vector<dicom::DicomPresentationContext>& contexts) = nullptr;

  // "UpdateFields table": the release's own seed rows, set inside the reset's transaction after
  // the standard rows (the migrations always write the standard ones).
  bool (*FieldsReset)(db::Connection& connection, const QString& table, QString* error) = nullptr;

  // Start-up of the main routine and the service window.
  // The service window shows itself at the start of its load, so it is seen while the rest of
  // start-up runs (2014); the current window is shown once loaded.
  bool showsWindowWhileLoading = false;
  // Start-up asks the send queue for a new outgoing connection after listening (2014).
  bool startsNewOutgoing = false;
  bool warnsOfPreviousInstance = true;
  bool readsTransferSyntaxSettings = true;
  bool readsTraceMode = true;
  // The Configuration check and its update question; without it the migrations complete the
  // schema at every start, without asking.
  bool checksSchemaVersion = true;
  // The HIS link's failure message names the file it read.
  bool customDBMessageWithPath = true;
  // The events tab's date box, filled at start-up with the six column widths; without it (2014)
  // start-up widens columns 1 and 4 only.
  bool eventDateBox = true;
  // The receive indicator blinks for every image that arrives, before the stop flag is
  // answered (the current release: only for images that reach their file).
  bool blinksOnEveryImage = false;
  // Every completed action on the listener's connections (a retrieve's send too, failed or
  // not) clears the receive indicator and is logged as "Complete:  action:" + its name.
  bool clearsIndicatorOnEveryAction = false;
  // "Auto-update Study and Patient data" takes a study's new referring physician into its row
  // and files (not in 2014).
  bool autoUpdatesReferringPhysician = true;
  // "DB Update" and "UpdateFields table" on the service window itself (2016), not on the
  // database window that "DB Update..." opens.
  bool dbButtonsOnServiceWindow = false;
  // "Edit Image Details": the current release's status label, frame opened before the viewer is
  // tested, and cached or archived copy rewritten too. Without it (2014) the frame opens only
  // on an image, a successful "Update" closes it, failures go to the error box, and only the
  // image's own file is rewritten.
  bool imageDetailsStatus = true;
  // The events list: the newest rows it shows (0: the current 1000, after the date box), and
  // whether it fills row by row, letting "Stop" end it (then it has no date filter).
  int eventRows = 0;
  bool eventsRowByRow = false;
  // "Delete Study" stops a running list first (the listing flag); the 2014 command leaves it.
  bool deleteStudyStopsListing = true;
  // "Update All Sync Status to Sent" and the two "Update all listed Sync Status..." commands
  // (not in the 2014 release).
  bool syncStatusCommands = true;
};

// The table in force; the current release's (all entries empty) until SetRelease.
const ReleaseRoutines& Release();
void SetRelease(const ReleaseRoutines& routines);

}  // namespace tavren::server
