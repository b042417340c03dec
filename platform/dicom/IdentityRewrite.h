#pragma once
// Edits of an archive index that change a patient's, a study's or a series' identity take the
// stored image files along, so that what a retrieve sends agrees with what a query answers. The
// files go in two steps around the index change: `prepare` writes each file whole, with the new
// values, under a temporary name in its own folder; the caller then changes its rows (in one
// transaction) and either `commit`s, renaming the files into place, or `discard`s them when the
// rows did not change. A file that cannot be read or written stops the preparation and discards
// what was prepared, so the caller can refuse the whole edit with nothing changed.
//
// Also here: the checks such edits share, whose texts end in " Nothing was changed.".

#include "DicomTags.h"
#include "platform/files/ListedTemporary.h"

#include <QDate>
#include <QTime>
#include <QString>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace tavren::dicom {

// Attribute values an identity edit writes into the files it touches.
using FileValues = std::vector<std::pair<DicomTag, QString>>;

// A patient's attributes as a query answers them: the name parts trimmed and joined by "^", the
// birth date as a DICOM date. The Patient ID is left out when `id` is null.
FileValues PatientFileValues(const QString& id, const QString& last, const QString& first, const QString& middle,
                             const QString& title, const std::optional<QDate>& birth, const QString& sex);

// A study's own attributes as a query answers them: Study Date and Time in their DICOM form,
// Accession Number, Study ID, Study Description (empty where the row has none).
FileValues StudyFileValues(const std::optional<QDate>& date, const std::optional<QTime>& time, const QString& accession,
                           const QString& studyID, const QString& description);

// The values of `after` that differ from those `before` gives the same attribute: an edit writes
// only what it changes, so that the files keep every other value as they hold it.
FileValues ChangedValues(const FileValues& before, const FileValues& after);

// A change of a patient's name as the index splits it into columns (family, given and middle
// name; the receipt puts a name prefix in the middle column and the given and middle names in
// the given one, keeps no suffix, and appends the ideographic and phonetic groups to the last
// column it fills). A file's own name holds more than the columns do, so each file takes only the
// components whose column changed, in its own alphabetic group (the given and middle names
// both from a given-name column that holds both); its other components and its other groups stay
// as it holds them, unless the column that showed the groups no longer does: then they go.
struct NamePartsChange {
  QString last, first, middle;           // the columns before the edit
  QString newLast, newFirst, newMiddle;  // and after it
  bool changes() const;
  // The name a file holding `name` takes.
  QString appliedTo(const QString& name) const;
};

inline const QString kNothingChanged = QStringLiteral(" Nothing was changed.");

// Why a new UID cannot be taken (`what` names it, e.g. "Study UID"); empty when it can: a query
// must be able to ask for it and a file to carry it.
QString UidProblem(const QString& what, const QString& uid);
// Why a Patient ID cannot be taken; empty when it can: not blank, at most 64 characters, no "\" and
// no control character.
QString PatientIdProblem(const QString& id);
// Why a typed value cannot go into the attribute `tag` of the files (`what` names it, e.g. "Study
// Description"); empty when it can: one value (no "\"), no control character, at most as many
// characters as the attribute's value representation holds (a person name: each component
// group, of at most five components, at most three groups), and for a code string the characters
// it allows (the patient's sex: M, F, O or empty).
QString ValueProblem(const QString& what, DicomTag tag, const QString& value);
// Why the text of one name box (`what`, e.g. "family name") cannot go into a person name; empty
// when it can: no "^" or "=", which would add components or groups, and what ValueProblem asks.
// A box that still holds `before` (what the row gave it) is taken as it is, and a changed one may
// keep the component groups `before` ends with.
QString NamePartProblem(const QString& what, const QString& value, const QString& before = QString());
// A patient's name boxes and sex as an edit gives them.
struct PatientBoxes {
  QString last, first, middle, sex;
};
// The first problem of them (NamePartProblem, ValueProblem; a new patient's whole name too),
// `before` holding what the row gave the boxes (none for a new patient): only what changed is
// asked; empty when there is none.
QString PatientBoxesProblem(const PatientBoxes& boxes, const std::optional<PatientBoxes>& before = std::nullopt);
// A row pointing at a patient, study or series the index does not hold drops out of every query:
// the refusal for an empty key, and for one `table` does not hold.
QString EmptyKeyProblem(const QString& what);
QString UnknownKeyProblem(const QString& what, const QString& key, const QString& table);

class FileRewrite {
 public:
  FileRewrite() = default;
  FileRewrite(const FileRewrite&) = delete;
  FileRewrite& operator=(const FileRewrite&) = delete;
  // Temporaries not put in place (an edit that stopped on the way) go.
  ~FileRewrite() { discard(); }

  // Writes `file` with `values` (and the name `name` makes of the file's own, when given) under a
  // temporary name beside it, unless it carries them already or was prepared before (by its real
  // path). Only the values the file does not carry yet are set; every other element keeps its
  // bytes, and a person name whose other component groups stay keeps theirs. False, with "The
  // file F cannot be rewritten: why. Nothing was changed." in `error`, when it cannot be read,
  // changed or written in its own transfer syntax; everything prepared is then discarded.
  bool prepare(const std::filesystem::path& file, const FileValues& values, QString& error,
               const NamePartsChange* name = nullptr);
  // Removes the temporaries.
  void discard();
  // Renames the prepared files into place (`afterEach` told after each); returns those that still
  // carry their old values.
  std::vector<std::filesystem::path> commit(const std::function<void()>& afterEach = {});
  size_t pending() const { return pending_.size(); }

  // Temporaries from here on are named by the file's name and `suffix` (recorded before they
  // are written, see IdentityEdit), flushed to disk, and one that cannot be renamed into place
  // stays for whoever finishes the edit.
  void nameTemporaries(std::string suffix) { suffix_ = std::move(suffix); }
  // Whether `file` (as given to prepare) already carries `values`: nothing when it cannot be read.
  static std::optional<bool> carries(const std::filesystem::path& file, const FileValues& values,
                                     const NamePartsChange* name = nullptr);

  // What prepare found of one file (by the path given to it), for the record of the rewrite: the
  // file's identity when it was read, its temporary's (empty when the file carried its values
  // already), and the values it takes. Nothing for a file not prepared.
  struct Prepared {
    std::string original, temporary;
    FileValues values;
  };
  const Prepared* prepared(const std::filesystem::path& file) const;

 private:
  struct Pending {
    std::filesystem::path file, temp;
    std::unique_ptr<files::ListedTemporary> listed;
  };
  std::vector<Pending> pending_;
  std::map<std::filesystem::path, Prepared> seen_;  // by real path
  std::string suffix_;
};

// A file's identity on disk (its inode, size and the time it was last written, to the nanosecond): a
// file written or replaced since has another one. Empty when it cannot be read; the device is
// left out, as a folder mounted on another host keeps the rest.
std::string FileIdentity(const std::filesystem::path& file);

}  // namespace tavren::dicom
