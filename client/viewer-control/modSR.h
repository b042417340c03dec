#pragma once
// modSR: a structured report's content tree as indented plain text, one line per item it can
// print, CR LF line ends. Widget-free, so the developer tool prints what the window shows.

#include "client/imaging/DicomAttributes.h"

#include <QString>

#include <cstdint>

namespace tavren::client::modSR {

// Appends `line` indented by `level` blanks for levels 1 to 5, unindented at any other level.
void AppendSRLine(QString& text, const QString& line, std::int16_t level);

// Appends the lines of one content item and its descendants at `level`, children one deeper:
// CONTAINER (its name, then its children; none without a concept name), CODE, TEXT, IMAGE,
// PNAME, and DATE, TIME and DATETIME as "name : value". Value types compare case-sensitively;
// other types print nothing. An item missing a sequence it needs is passed over. The depth needs
// no bound here: the reader refuses files that nest deeper than it allows.
void AppendSRContent(const DicomAttributes& item, QString& text, std::int16_t level);

// The whole report: each item of the object's own Content Sequence at level 1.
QString ReportText(const DicomAttributes& object);

}  // namespace tavren::client::modSR
