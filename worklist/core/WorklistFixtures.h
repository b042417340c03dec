#pragma once
// Orders for checks, demos and the bench: the order-source fixture schemas filled with x-ray
// orders of one day in every source (the first for DOE^JOHN, the second a cash patient). A
// Caldmoor request's accession identifier (pemeid) is "P" and its number.

#include "platform/db/Connection.h"

#include <QDate>
#include <QString>

namespace tavren::worklist {

// Makes the fixture schemas and adds `orders` orders per source on `day`, or spread evenly
// over `days` days from it (order i on day i % days).
bool writeOrderFixtures(db::Connection& connection, int orders, const QDate& day, QString* error, int days = 1);

// Opens (making them when missing) the embedded databases in `folder` with every logical
// database of the fixtures.
std::unique_ptr<db::Connection> openFixtureFolder(const QString& folder, QString* error);

// Writes DBServer.txt, HOMIS.txt, CALDMOOR.txt and PALVANE.txt into configDir, each reaching
// the fixtures in `folder`.
bool writeFixtureConnectionFiles(const QString& folder, const QString& configDir, QString* error);

}  // namespace tavren::worklist
