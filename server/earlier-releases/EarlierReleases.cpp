/*
 * Turns the text of the release setting into a table of routines and switches, and puts that table
 * in force. The text is trimmed and matched to one of three builders; with no match, a default
 * table with an empty name stands for the current release. SelectRelease installs the table and
 * stores a sentence about the choice, which ReleaseNotice returns later. CaptionSuffix reads the
 * installed table instead.
 */
#include "EarlierReleases.h"

#include "EarlierRoutines.h"
#include "server/settings/ServerSettingKeys.h"

namespace tavren::server::EarlierReleases {

namespace {

// Holds the one text that SelectRelease writes and ReleaseNotice reads; as a function-local static
// it is built on first use.
QString& notice() {
  static QString text;
  return text;
}

ReleaseRoutines routines2014() {
  ReleaseRoutines r;
  // A non-empty name marks an earlier release: DescribeSetting and CaptionSuffix both test it.
  r.name = QStringLiteral("2014");
  r.AddLog = &Release2014::AddLog;
  r.LogError = &Release2014::LogError;
  r.LogEvent = &Release2014::LogEvent;
  r.ExecuteQuery = &Release2014::ExecuteQuery;
  r.SplitPersonName = &Release2014::SplitPersonName;
  r.SafeFileName = &Release2014::SafeFileName;
  r.QuoteSQL = &Release2014::QuoteSQL;
  r.MakeFolderPath = &Release2014::MakeFolderPath;
  r.ResolveImageLocation = &Release2014::ResolveImageLocation;
  r.MatchesWithLike = &Release2014::MatchesWithLike;
  r.HostFrameworkFailed = &Release2014::HostFrameworkFailed;
  r.ImageReceived = &Release2014::ImageReceived;
  r.AssociationRequest = &Release2014::AssociationRequest;
  r.warnsOfPreviousInstance = false;
  r.readsTransferSyntaxSettings = false;
  r.imageDetailsStatus = false;
  r.autoUpdatesReferringPhysician = false;
  r.readsTraceMode = false;
  r.checksSchemaVersion = false;
  r.customDBMessageWithPath = false;
  r.eventDateBox = false;
  r.eventRows = 100;
  r.eventsRowByRow = true;
  r.clearsIndicatorOnEveryAction = true;
  r.showsWindowWhileLoading = true;
  r.startsNewOutgoing = true;
  r.deleteStudyStopsListing = false;
  r.syncStatusCommands = false;
  return r;
}

ReleaseRoutines routines2016() {
  ReleaseRoutines r;
  r.name = QStringLiteral("2016");
  // Release2016 takes AddLog, LogEvent, SplitPersonName and MakeFolderPath from Release2014 by
  // using-declarations, so changing one of those changes both releases.
  r.AddLog = &Release2016::AddLog;
  r.LogError = &Release2016::LogError;
  r.LogEvent = &Release2016::LogEvent;
  r.ExecuteQuery = &Release2016::ExecuteQuery;
  r.SplitPersonName = &Release2016::SplitPersonName;
  r.MakeFolderPath = &Release2016::MakeFolderPath;
  r.ResolveImageLocation = &Release2016::ResolveImageLocation;
  r.FieldsReset = &Release2016::FieldsReset;
  r.warnsOfPreviousInstance = false;
  r.blinksOnEveryImage = true;
  r.dbButtonsOnServiceWindow = true;
  return r;
}

ReleaseRoutines routines2021() {
  ReleaseRoutines r;
  r.name = QStringLiteral("2021");
  // AddLog is left unset, so the log box keeps the current release's length rule.
  r.LogError = &Release2021::LogError;
  r.LogEvent = &Release2021::LogEvent;
  r.SplitPersonName = &Release2021::SplitPersonName;
  return r;
}

}  // namespace

QString ReadReleaseSetting() { return QString::fromStdString(readServerKey(ServerKey::Release)); }

ReleaseRoutines RoutinesFor(const QString& setting) {
  // " 2014 " selects 2014, while "2015" or "2014a" falls through to the default table.
  const QString name = setting.trimmed();
  if (name == QLatin1String("2014")) return routines2014();
  if (name == QLatin1String("2016")) return routines2016();
  if (name == QLatin1String("2021")) return routines2021();
  return {};
}

QString DescribeSetting(const QString& setting) {
  const ReleaseRoutines r = RoutinesFor(setting);
  if (!r.name.isEmpty())
    return QStringLiteral("Running as the %1 release (setting \"Release\" in PACS.ini, section SERVER).").arg(r.name);
  if (setting.trimmed().isEmpty()) return QStringLiteral("Running as the current release.");
  // The text as stored, shortened: it only says why the setting was passed over.
  return QStringLiteral("Running as the current release: the setting \"Release\" (PACS.ini, section SERVER) holds "
                        "\"%1\", which is not 2014, 2016 or 2021.")
      .arg(setting.left(40));
}

void SelectRelease(const QString& setting) {
  // Replaces the whole table, so an empty setting brings back the current release; ScopedRelease
  // relies on this.
  SetRelease(RoutinesFor(setting));
  notice() = DescribeSetting(setting);
}

// DescribeSetting never returns an empty text, so an empty notice means SelectRelease has not run
// yet.
QString ReleaseNotice() { return notice().isEmpty() ? DescribeSetting(QString()) : notice(); }

QString CaptionSuffix() {
  return Release().name.isEmpty() ? QString() : QStringLiteral(" (%1 release)").arg(Release().name);
}

}  // namespace tavren::server::EarlierReleases
