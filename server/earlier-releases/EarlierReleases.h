#pragma once
// The archive server's earlier releases (2014, 2016, 2021). The suite ships one server; the
// setting "Release" (PACS.ini, section SERVER) makes it run as one of them. The choice is read
// once at start and fills the release table of server/service/ServerRelease.h with the
// variants of EarlierRoutines.h; every routine not named there stays the current one. An
// earlier release runs on the current schema, with every value bound.
//
//   EarlierReleases::SelectRelease(EarlierReleases::ReadReleaseSetting());
//   log.AddLogDirect(EarlierReleases::ReleaseNotice());

#include "server/service/ServerRelease.h"

#include <QString>

namespace tavren::server::EarlierReleases {

// The releases the setting can name.
inline constexpr const char* kReleases[] = {"2014", "2016", "2021"};

// The stored "Release" setting as it stands.
QString ReadReleaseSetting();
// The table for a setting's text: a known release (blanks around it ignored), else the current
// release's (all entries empty).
ReleaseRoutines RoutinesFor(const QString& setting);
// Puts the table for the setting in force and keeps what the log says about it.
void SelectRelease(const QString& setting);
// One line saying which release runs, and why when the setting names none.
QString ReleaseNotice();
QString DescribeSetting(const QString& setting);
// " (2014 release)" after the window's caption; empty for the current release.
QString CaptionSuffix();

}  // namespace tavren::server::EarlierReleases
