#pragma once
// What the HIS link window decides without widgets: which modalities it links, how a typed
// request date reads, the request list's conditions over the HIS link's request SELECT, and the
// two updates of the DICOM database. Every value is bound: a name keeps "%" and "_" as the
// wildcards they always were, while quotes and everything else are plain characters.

#include "platform/db/Connection.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavren::client::hislink {

// The modalities the window links (the empty text among them).
bool ModalityAccepted(const QString& modality);
QString IncompatibleModalityMessage(const QString& modality);
// The DICOM Modality defined terms as the window lists them, "CR = Computed Radiography" first.
QStringList ModalityTerms();

// A typed request date: month/day/year with an optional time of day ("h:mm[:ss]" with AM/PM, or
// 24-hour). Nothing when the text is no such date.
std::optional<QDateTime> RequestDate(const QString& text);
// The study date as the window shows it: the date, with the time of day when it has one; empty
// for an exam without a study date.
QString StudyDateText(const QDateTime& studyDate);
// "mm/dd/yyyy" of the study date text (for "use" beside "Study Date:"); empty when it is none.
QString StudyDayText(const QString& studyDateText);
// The last name less one trailing comma.
QString WithoutTrailingComma(const QString& name);
// The first word of a name (up to its first blank).
QString FirstWord(const QString& name);

// The criteria of a list search; a text holding only blanks is no criterion.
struct RequestCriteria {
  QString hospNum, lastName, firstName;
  std::optional<QDateTime> from;  // the 24 hours from this moment
};
// How many times the "Warning" is due: once per name criterion beside a hospital number.
int NameWarnings(const RequestCriteria& criteria);
// The request SELECT limited to one request number (nothing else applies then).
db::Statement RequestByNumber(db::Statement select, const QString& requestNum);
// The request SELECT with the list search's conditions, in the window's order, sorted by last name.
db::Statement RequestSearch(db::Statement select, const RequestCriteria& criteria, const db::Dialect& dialect);
// A typed name as the LIKE pattern of "starts with": wildcards kept, "\" plain.
QString NamePattern(const QString& typed);

// What the window read of the study when it opened: its accession number and its series'
// modalities (sorted, comma-separated). `found` is false for a study the archive does not hold.
struct StudyLinkState {
  bool found = false;
  QString accession, modalities;
};
// Throws ClientError when a statement fails.
StudyLinkState ReadStudyLinkState(db::Connection& connection, const QString& studyUID);
// The study's accession number changed since the window read `loaded`: what a refused update says.
QString AccessionChangedText(const QString& now);

// The two updates of the window, on the DICOM database. Each is an identity edit of the workstation
// (WorkstationIdentityEdit): every stored file of the study takes the new value with the rows,
// whole or not at all also across a crash, so that what a retrieve sends agrees with what a query
// answers; a file the workstation cannot reach or rewrite, or a value no file can hold, refuses the
// update and nothing changes. Each is refused, with nothing changed, for a study the archive does
// not hold and, with the state the window read (`loaded`), for a study another workstation changed
// since. Empty when done, else the reason; `note` gets what was left to the archive servers.

// "Update Study": the study row and its files take the accession number.
QString UpdateStudyAccession(db::Connection& connection, const QString& studyUID, const QString& accession,
                             const std::optional<QString>& loaded = std::nullopt, QString* note = nullptr);

// "&Update Modality": every series of the study and its files take the modality, and the study's
// result (one row per study and modality, read and printed by the study's modality) follows it with
// its history, so the result is not left under the old one. Also refused for a study with results
// under two modalities (one would have to give way). `loadedModalities`: StudyLinkState::modalities
// as the window read it.
QString UpdateStudyModality(db::Connection& connection, const QString& studyUID, const QString& modality,
                            const std::optional<QString>& loadedModalities = std::nullopt, QString* note = nullptr);

}  // namespace tavren::client::hislink
