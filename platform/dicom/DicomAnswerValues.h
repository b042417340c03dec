#pragma once

// Values the suite's query and worklist answers build themselves: the Study Instance UID of an
// order, a person name as it goes out, and every text cut to what its attribute holds.

#include "DicomDataSet.h"
#include "DicomTags.h"

#include <QString>
#include <QStringList>

#include <string>
#include <string_view>
#include <vector>

namespace tavren::dicom {

// True for a UID as DICOM writes one: at most 64 characters, components of digits separated by
// ".", none empty and none with a leading zero.
bool DicomIsValidUID(std::string_view text);

// A UID under the suite's root that `seed` always gives: the root, `branch`, then the seed's digest
// component cut to fit 64 characters. The same seed gets the same UID at every query and after
// every restart; a root too long to leave room for the digest gets a new UID.
std::string DicomDerivedUID(std::string_view branch, const std::string& seed);

// True for a UID that belongs to a registered root: valid, its first arc 0, 1 or 2 and at least
// four components. Queue numbers ("1001") and short dotted values ("1.2.3") pass the syntax but
// belong to nobody and repeat from site to site and day to day.
bool DicomIsFullUID(std::string_view text);

// The Study Instance UID a worklist answers for an order: its accession number where that is a
// full UID (the hospital system made it under its own root); otherwise one derived under the
// suite's root from the accession number and `patient` (the patient's ID, or what tells the
// patient apart where there is none), so that one order keeps one UID from query to query and two
// patients never share one. An order without an accession number gets one derived from
// `orderSeed`, which must tell the order from every other one.
std::string DicomOrderStudyUID(const std::string& accession, const std::string& patient, const std::string& orderSeed);

// A person name as an answer carries it: trailing empty components of each component group and
// trailing empty groups dropped, so "DOE^JOHN^^^" goes out as "DOE^JOHN" and "^^^^" as empty.
// Empty components inside the name keep their place ("DOE^^^Q" stays).
QString DicomAnswerName(const QString& name);

// A text taken from an order source as one DICOM value: a character that would split the value
// (a backslash, the value delimiter) or that a value cannot hold (a control character) becomes a
// blank, so the value goes out whole as one value.
QString DicomValueText(const QString& text);
// The same for one component of a person name, where "^" (between components) and "=" (between
// component groups) would split it as well.
QString DicomNameComponent(const QString& text);
// A person name built from an order source's own columns, one column a component in the order
// given (family, given, middle, prefix, suffix; or an ID first where a source puts one there):
// each component cleaned by DicomNameComponent and trimmed, so no character of a column opens
// another component, group or value; then as DicomAnswerName gives it.
QString DicomPersonName(const QStringList& components);

// A failure's text as an Error Comment holds it: at most 64 characters, cut between words,
// without a separator left dangling at its end.
QString DicomErrorCommentText(const QString& text);

// The most bytes one value of the attribute holds, by the value representation the data
// dictionary gives it (a person name: each of its component groups); 0 where the representation
// sets no bound (UT, UC, UR, a tag the dictionary does not know). The reference checkers count
// the bytes of the value as written, so a name of 64 Greek letters in UTF-8 (128 bytes) does not
// fit.
int DicomMaxValueLength(DicomTag tag);

// `text` as one value of the attribute holds it, counted in bytes of the answer's character set
// (`latin1`: ISO_IR 100, one byte a character; else UTF-8): trailing blanks (the padding a
// reader ignores) dropped, then cut on a character boundary, never inside a character; a person
// name is cut group by group and loses the empty trailing components the cut leaves. A text that
// fits comes back as it is. `cut` says whether characters were dropped.
QString DicomFitValue(DicomTag tag, const QString& text, bool latin1, bool* cut = nullptr);

// One value DicomFitAnswer cut.
struct DicomValueCut {
  DicomTag tag;
  bool inItem = false;  // in an item of a sequence
  qsizetype bytes = 0;  // what the value took
  int limit = 0;        // what the attribute holds
  bool emptied = false;  // a number that a cut would turn into another one went out empty
};
// Cuts every text value of a finished answer, its sequences' items included, to what its
// attribute holds in the character set the answer declares (DicomFitValue); each value of a
// multi-valued element on its own. An Accession Number is never cut: one that does not fit (a
// full UID, which the order's Study Instance UID carries; see DicomOrderIdentityProblem) goes out
// empty. Says which values it cut, for the log.
std::vector<DicomValueCut> DicomFitAnswer(DicomDataSet& answer);
// "(0010,0010) of 127 bytes cut to the 64 the attribute holds", for the log.
QString DicomValueCutText(const DicomValueCut& cut);

// Why an order cannot go to a modality: its accession number or patient ID is longer than its
// attribute holds (in UTF-8, the longest form an answer writes it in). Cut, it would file the
// images under another order's or patient's number, so such an order is not offered at all.
// Empty for an order whose numbers fit; blanks around a number do not count. Where the answer's
// Study Instance UID is the accession number whenever that is a full UID (`accessionIsStudyUid`:
// DicomOrderStudyUID), a full UID of any length is no problem: the order goes out with that UID
// and an empty Accession Number (DicomFitAnswer), so the hospital's UID still names the study.
QString DicomOrderIdentityProblem(const QString& accession, const QString& patientId,
                                  bool accessionIsStudyUid = false);
// Why an order names no patient a modality can file images under: no Patient ID (the archive
// refuses every image without one) or no name (`name` as answered: blanks and carets alone are
// none). Empty for an order that names its patient.
QString DicomOrderPatientProblem(const QString& patientId, const QString& name);

}  // namespace tavren::dicom
