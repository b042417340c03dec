// The record edits of the maintenance screen: creating and correcting patient, study, series
// and image rows from "Add/Update Data" and the edit column of "Study Info".
#include "EditSupport.h"

#include "platform/dicom/DicomAnswerValues.h"
#include "platform/dicom/IdentityRewrite.h"
#include "platform/dicomcore/Uid.h"
#include "server/service/ServerLog.h"

#include <QTime>

#include <map>
#include <tuple>

namespace tavren::server::admin {

namespace {

// A typed date box as its bound value: a NULL date when the box is empty, nothing when the
// text is no date.
std::optional<QVariant> dateValue(const QString& text) {
  // A null variant that still has the type QDate: it binds as NULL, and callers recognise the
  // empty box with isNull().
  if (text.trimmed().isEmpty()) return QVariant(QMetaType(QMetaType::QDate));
  if (const auto d = TypedDate(text)) return QVariant(*d);
  return std::nullopt;
}

std::optional<QVariant> timeValue(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return QVariant(QMetaType(QMetaType::QTime));
  // The text must fit a format as a whole, and the first fit wins: "14:05" fails the first and
  // fits "H:mm", "2:05 PM" fits "h:mm AP" and becomes 14:05, "140530" fits "HHmmss".
  for (const char* format : {"H:mm:ss", "H:mm", "h:mm:ss AP", "h:mm AP", "HHmmss", "HHmm", "H:mm:ss.zzz"}) {
    const QTime v = QTime::fromString(t, QString::fromLatin1(format));
    if (v.isValid()) return QVariant(v);
  }
  return std::nullopt;
}

// Each typed date and time of a command, read before any statement runs.
struct TypedValues {
  // Values are found by position, in the order of the date() and time() calls. A text that cannot
  // be read adds no value and would shift those after it, so callers test `error` before they take
  // anything out. The first error is the one kept.
  QVariantList values;
  QString error;
  void date(const QString& text) {
    if (const auto v = dateValue(text)) values << *v;
    else if (error.isEmpty()) error = QStringLiteral("Not a date: ") + text;
  }
  void time(const QString& text) {
    if (const auto v = timeValue(text)) values << *v;
    else if (error.isEmpty()) error = QStringLiteral("Not a time: ") + text;
  }
};

// Serves as an existence test for a series; the callers look at whether a row comes back, not at
// the study it names.
db::Statement seriesLookup(const QString& uid) {
  return db::Statement(QStringLiteral("SELECT StudyUID_FKey FROM SeriesTable WHERE SeriesUID = ?"), {uid});
}

using dicom::kNothingChanged;

}  // namespace

// A row that points at a patient, study or series the archive does not hold drops out of every
// query and retrieve: an edit that would leave one is refused, saying which key is missing.
bool Maintenance::referenceHeld(const char* what, const char* table, const char* column, const QString& key,
                                EditOutcome& out) {
  const QString name = QString::fromLatin1(what);
  if (key.trimmed().isEmpty()) {
    out = EditOutcome::Failure(dicom::EmptyKeyProblem(name));
    return false;
  }
  // The lookup has its own outcome, so the caller's `out` is replaced when the key is refused or
  // the query fails and is left alone when the key is held.
  EditOutcome lookup;
  // Table and column become part of the SQL text, so they must be constants of the program, as in
  // the calls below; the typed key is bound as a parameter.
  const bool held = exists(
      db::Statement(QStringLiteral("SELECT %1 FROM %2 WHERE %1 = ?").arg(QLatin1String(column), QLatin1String(table)),
                    {key}),
      lookup);
  if (!lookup.ok) {
    out = lookup;
    return false;
  }
  if (!held) {
    out = EditOutcome::Failure(dicom::UnknownKeyProblem(name, key, QLatin1String(table)));
    return false;
  }
  return true;
}

// Trims the text and takes the first format that fits it whole. With slashes and the year last,
// the month comes first: 3/4 is March 4. A time behind the date is cut off when the date fills
// exactly ten characters, as yyyy-MM-dd does; behind a shorter date the text fits no format and
// gives nothing.
std::optional<QDate> TypedDate(const QString& text) {
  const QString t = text.trimmed();
  // A date and time as a database driver writes it keeps its date.
  const QString day =
      t.size() > 10 && (t.at(10) == QLatin1Char(' ') || t.at(10) == QLatin1Char('T')) ? t.left(10) : t;
  for (const char* format : {"yyyy-MM-dd", "yyyyMMdd", "M/d/yyyy", "yyyy/M/d", "yyyy.M.d"}) {
    const QDate d = QDate::fromString(day, QString::fromLatin1(format));
    if (d.isValid()) return d;
  }
  return std::nullopt;
}

// False means either no row or a failed query, and out.ok tells which. Callers that take false as
// "the key is free" must check out.ok next, or a database error would let the edit go on.
bool Maintenance::exists(const db::Statement& statement, EditOutcome& out) {
  bool ok = false;
  db::Cursor c = query(statement, ok);
  if (!ok) {
    out.ok = false;
    out.message = c.error();
    return false;
  }
  return c.next();
}

// Reports failure into `out` and leaves it untouched on success, so callers set their own closing
// message. A statement that matches no row still succeeds.
bool Maintenance::run(const db::Statement& statement, EditOutcome& out) {
  bool ok = false;
  db::Cursor c = query(statement, ok);
  if (!ok) {
    out.ok = false;
    out.message = c.error();
  }
  return ok;
}

// The shared course of a simple edit: an empty key does nothing, a missing row fails with the
// given text, `allowed` may refuse, and then the change runs. A refusing `allowed` must fill `out`
// itself, since that outcome is returned as it is.
EditOutcome Maintenance::checkedUpdate(const QString& key, const db::Statement& lookup, const char* missing,
                                       const db::Statement& change, const std::function<bool(EditOutcome&)>& allowed) {
  if (key.isEmpty()) return EditOutcome::Nothing();
  EditOutcome out;
  if (!exists(lookup, out)) return out.ok ? EditOutcome::Failure(QString::fromLatin1(missing)) : out;
  if (allowed && !allowed(out)) return out;
  if (run(change, out)) out.message = kDone;
  return out;
}

EditOutcome Maintenance::cmdGenerateStudyUID_Click() {
  return Trapped([&] {
    // Only the box is filled; the study row comes into being with cmdCreateStudyUID_Click.
    txtNewStudyUID = QString::fromStdString(dicom::GenerateUID());
    return EditOutcome::Nothing();
  });
}

// Checks what was typed first, then asks the database, and inserts last, so a refusal at any point
// leaves no row behind.
EditOutcome Maintenance::cmdCreateStudyUID_Click() {
  return Trapped([&] {
    if (txtNewStudyUID.isEmpty()) return EditOutcome::Failure(QStringLiteral("Enter the new Study UID first."));
    if (const QString problem = dicom::UidProblem(QStringLiteral("Study UID"), txtNewStudyUID); !problem.isEmpty())
      return EditOutcome::Failure(problem);
    TypedValues typed;
    typed.date(txtNewStudyDate);
    typed.time(txtNewStudyTime);
    if (!typed.error.isEmpty()) return EditOutcome::Failure(typed.error);
    // The row's values go into the files of the images moved into the study.
    if (const QString problem =
            dicom::ValueProblem(QStringLiteral("Accession Number"), dicom::tags::AccessionNumber, txtNewStudyAccessionNum);
        !problem.isEmpty())
      return EditOutcome::Failure(problem);
    EditOutcome out;
    // Asked before the INSERT so that a UID already in use gets a plain answer instead of a
    // database error.
    if (exists(db::Statement(QStringLiteral("SELECT StudyUID FROM StudyTable WHERE StudyUID = ?"), {txtNewStudyUID}),
               out))
      return EditOutcome::Failure(QStringLiteral("Already Exists"));
    // The lookup also gives false when the query failed; without this test the error would pass
    // for a free UID.
    if (!out.ok) return out;
    if (!referenceHeld("Patient ID", "PatientTable", "PatientID", txtNewStudyPatientID, out)) return out;
    // values.at(0) is the date and at(1) the time, in the order they were read above. An empty box
    // is stored as NULL.
    if (run(db::Statement(QStringLiteral("INSERT INTO StudyTable (StudyUID, PatientID_FKey, StudyDate, StudyTime, "
                                         "AccessionNumber) VALUES (?, ?, ?, ?, ?)"),
                          {txtNewStudyUID, txtNewStudyPatientID, typed.values.at(0), typed.values.at(1),
                           txtNewStudyAccessionNum}),
            out))
      out.message = kDone;
    return out;
  });
}

EditOutcome Maintenance::cmdCreateSeries_Click() {
  return Trapped([&] {
    if (txtNewSeriesUID.isEmpty()) return EditOutcome::Failure(QStringLiteral("Enter the new Series UID first."));
    if (const QString problem = dicom::UidProblem(QStringLiteral("Series UID"), txtNewSeriesUID); !problem.isEmpty())
      return EditOutcome::Failure(problem);
    // The row's values go into the files of the images moved into the series.
    namespace tags = dicom::tags;
    // The tuples point at the boxes, so one loop checks three texts against their own tags; the
    // first problem found ends the command before the database is asked.
    for (const auto& [what, tag, value] :
         {std::tuple{"Modality", tags::Modality, &txtNewSeriesModality},
          std::tuple{"Series Number", tags::SeriesNumber, &txtNewSeriesSeriesNo},
          std::tuple{"Series Description", tags::SeriesDescription, &txtNewSeriesSeriesDesc}})
      if (const QString problem = dicom::ValueProblem(QLatin1String(what), tag, *value); !problem.isEmpty())
        return EditOutcome::Failure(problem);
    EditOutcome out;
    if (exists(db::Statement(QStringLiteral("SELECT SeriesUID FROM SeriesTable WHERE SeriesUID = ?"),
                             {txtNewSeriesUID}),
               out))
      return EditOutcome::Failure(QStringLiteral("Already Exists"));
    if (!out.ok) return out;
    if (!referenceHeld("Study UID", "StudyTable", "StudyUID", txtNewSeriesStudyUID, out)) return out;
    if (run(db::Statement(QStringLiteral("INSERT INTO SeriesTable (SeriesUID, StudyUID_FKey, Modality, SeriesNumber, "
                                         "SeriesDescription) VALUES (?, ?, ?, ?, ?)"),
                          {txtNewSeriesUID, txtNewSeriesStudyUID, txtNewSeriesModality, txtNewSeriesSeriesNo,
                           txtNewSeriesSeriesDesc}),
            out))
      out.message = kDone;
    return out;
  });
}

EditOutcome Maintenance::cmdNewPat_Click() {
  return Trapped([&] {
    if (txtIDNEW.isEmpty()) return EditOutcome::Nothing();
    if (const QString problem = dicom::PatientIdProblem(txtIDNEW); !problem.isEmpty())
      return EditOutcome::Failure(problem);
    // The row's values go into the files of the studies given to the patient.
    if (const QString problem = dicom::PatientBoxesProblem({txtLast, txtFirst, txtMiddle, txtSEX}); !problem.isEmpty())
      return EditOutcome::Failure(problem);
    EditOutcome out;
    if (exists(db::Statement(QStringLiteral("SELECT PatientID FROM PatientTable WHERE PatientID = ?"), {txtIDNEW}),
               out))
      return EditOutcome::Failure(QStringLiteral("Patient exists already."));
    if (!out.ok) return out;
    // Read after the existence check, so an ID already in use is reported before a bad birth date,
    // and still ahead of the INSERT.
    TypedValues typed;
    typed.date(txtBDATE);
    if (!typed.error.isEmpty()) return EditOutcome::Failure(typed.error);
    if (run(db::Statement(QStringLiteral("INSERT INTO PatientTable (PatientID, Name_First, Name_Middle, Name_Last, "
                                         "DateOfBirth, Sex) VALUES (?, ?, ?, ?, ?, ?)"),
                          {txtIDNEW, txtFirst, txtMiddle, txtLast, typed.values.at(0), txtSEX}),
            out))
      out.message = kDone;
    return out;
  });
}

// Enter loads the patient's row into the update boxes, from which cmdUpdatePatient_Click later
// writes it back; other keys and an empty ID do nothing.
EditOutcome Maintenance::txtUpdatePatientID_KeyDown(int KeyCode) {
  return Trapped([&] {
    if (KeyCode != kEnterKey || txtUpdatePatientID.isEmpty()) return EditOutcome::Nothing();
    bool ok = false;
    db::Cursor c = query(db::Statement(QStringLiteral("SELECT Name_Last, Name_First, Name_Middle, DateOfBirth, Sex "
                                                      "FROM PatientTable WHERE PatientID = ?"),
                                       {txtUpdatePatientID}),
                         ok);
    if (!ok) return EditOutcome::Failure(c.error());
    if (!c.next()) return EditOutcome::Failure(QStringLiteral("Patient not found."));
    const auto date = c.date(QStringLiteral("DateOfBirth"));
    txtUpdateLastName = c.text(QStringLiteral("Name_Last"));
    txtUpdateFirstName = c.text(QStringLiteral("Name_First"));
    txtUpdateMiddleName = c.text(QStringLiteral("Name_Middle"));
    // Written in the first format TypedDate tries, so an untouched box reads back as the same
    // date. A NULL date gives an empty box, which is stored as NULL again.
    txtUpdateBdate = date ? date->toString(QStringLiteral("yyyy-MM-dd")) : QString();
    txtUpdateSex = c.text(QStringLiteral("Sex"));
    return EditOutcome::Nothing();
  });
}

// Compares the boxes with the row as it stands now, not as it was when the boxes were loaded, and
// passes the differences for the files and the UPDATE for the row to identityEdit in one call. It
// runs under ArchiveLocked, like the other commands here that end in identityEdit.
EditOutcome Maintenance::cmdUpdatePatient_Click() {
  return Trapped(ArchiveLocked(db_, [&] {
    if (txtUpdatePatientID.isEmpty()) return EditOutcome::Nothing();
    TypedValues typed;
    typed.date(txtUpdateBdate);
    if (!typed.error.isEmpty()) return EditOutcome::Failure(typed.error);
    bool ok = false;
    db::Cursor c = query(db::Statement(QStringLiteral("SELECT Name_Last, Name_First, Name_Middle, Name_Title, "
                                                      "DateOfBirth, Sex FROM PatientTable WHERE PatientID = ?"),
                                       {txtUpdatePatientID}),
                         ok);
    if (!ok) return EditOutcome::Failure(c.error());
    if (!c.next()) return EditOutcome::Failure(QStringLiteral("Patient not found."));
    const QString title = c.text(QStringLiteral("Name_Title"));
    const dicom::PatientBoxes row{c.text(QStringLiteral("Name_Last")), c.text(QStringLiteral("Name_First")),
                                  c.text(QStringLiteral("Name_Middle")), c.text(QStringLiteral("Sex"))};
    // The state before the edit, for the comparison below. The ID is left empty here and in the
    // state after, so it cannot show up as a change.
    const FileValues before =
        PatientValues(QString(), row.last, row.first, row.middle, title, c.date(QStringLiteral("DateOfBirth")), row.sex);
    c = db::Cursor();
    // Empty boxes would blank the name the archive holds for every study of the patient.
    if (txtUpdateLastName.trimmed().isEmpty() && txtUpdateFirstName.trimmed().isEmpty() &&
        txtUpdateMiddleName.trimmed().isEmpty())
      return EditOutcome::Failure(QStringLiteral("The name boxes are empty: type the patient's new name.") +
                                  kNothingChanged);
    if (const QString problem = dicom::PatientBoxesProblem(
            {txtUpdateLastName, txtUpdateFirstName, txtUpdateMiddleName, txtUpdateSex}, row);
        !problem.isEmpty())
      return EditOutcome::Failure(problem);
    const QVariant birth = typed.values.value(0);
    // An emptied birth date box is stored as NULL in the row and compared as "no date" for the
    // files.
    const std::optional<QDate> birthDate = birth.isNull() ? std::nullopt : std::optional<QDate>(birth.toDate());
    // Only what the edit changes goes into the files: the row holds fewer name components than
    // a file (no suffix, the given and middle names in one column where there is a prefix), so
    // each file's own name takes only the parts whose box changed.
    const dicom::NamePartsChange name{row.last,         row.first,          row.middle,
                                      txtUpdateLastName, txtUpdateFirstName, txtUpdateMiddleName};
    // Both states carry the row's own name, so the birth date and the sex are the values that can
    // differ between them; name changes travel separately in `name`. If just the sex goes from F
    // to M, the list holds that one change, and the old and new parts in `name` are equal.
    return identityEdit(
        ImagesOfPatient(txtUpdatePatientID),
        dicom::ChangedValues(before, PatientValues(QString(), row.last, row.first, row.middle, title, birthDate,
                                                   txtUpdateSex)),
        {db::Statement(
            QStringLiteral("UPDATE PatientTable SET Name_First = ?, Name_Middle = ?, Name_Last = ?, "
                           "DateOfBirth = ?, Sex = ? WHERE PatientID = ?"),
            {txtUpdateFirstName, txtUpdateMiddleName, txtUpdateLastName, birth, txtUpdateSex, txtUpdatePatientID})},
        &name);
  }));
}

// The counterpart of txtUpdatePatientID_KeyDown for a study: Enter fills the boxes that
// cmdUpdateStudy2_Click writes back.
EditOutcome Maintenance::txtUpdateStudyUID_KeyDown(int KeyCode) {
  return Trapped([&] {
    if (KeyCode != kEnterKey || txtUpdateStudyUID.isEmpty()) return EditOutcome::Nothing();
    bool ok = false;
    db::Cursor c = query(db::Statement(QStringLiteral("SELECT PatientID_FKey, StudyDate, StudyTime, AccessionNumber, "
                                                      "StudyDescription FROM StudyTable WHERE StudyUID = ?"),
                                       {txtUpdateStudyUID}),
                         ok);
    if (!ok) return EditOutcome::Failure(c.error());
    if (!c.next()) return EditOutcome::Failure(QStringLiteral("Study  not found."));
    const auto date = c.date(QStringLiteral("StudyDate"));
    const auto time = c.time(QStringLiteral("StudyTime"));
    txtUpdateStudyPatientID = c.text(QStringLiteral("PatientID_FKey"));
    txtUpdateStudyDate = date ? date->toString(QStringLiteral("yyyy-MM-dd")) : QString();
    // Matches the first format timeValue tries, so an untouched box is read back without guessing.
    txtUpdateStudyTime = time ? time->toString(QStringLiteral("HH:mm:ss")) : QString();
    txtUpdateStudyAccessionNumber = c.text(QStringLiteral("AccessionNumber"));
    txtUpdateStudyDesc = c.text(QStringLiteral("StudyDescription"));
    return EditOutcome::Nothing();
  });
}

// Gathers what the study's files must take over and hands it to identityEdit together with the row
// change. `fields` is null when just the patient changes. The statement and `fields` are built
// separately by the caller and must come from the same boxes, or the row and the files would end
// up with different values.
EditOutcome Maintenance::moveStudy(const QString& studyUID, const QString& patientID, const db::Statement& change,
                                   const StudyFields* fields) {
  bool ok = false;
  db::Cursor c = query(db::Statement(QStringLiteral("SELECT PatientID_FKey, StudyDate, StudyTime, AccessionNumber, "
                                                    "StudyDescription FROM StudyTable WHERE StudyUID = ?"),
                                     {studyUID}),
                       ok);
  if (!ok) return EditOutcome::Failure(c.error());
  if (!c.next()) return EditOutcome::Failure(QStringLiteral("Study UID not Found"));
  const QString current = c.text(QStringLiteral("PatientID_FKey"));
  // The study's own attributes go into its files where the edit changes them, as a query answers
  // them (dates and times in their DICOM form).
  FileValues values;
  // Two empty optionals are equal, so a date missing before and after is no change. A cleared one
  // goes into the files as an empty value. With 14:05:30 in the row and 14:06 typed, StudyTime
  // becomes "140600".
  if (fields) {
    const auto date = c.date(QStringLiteral("StudyDate"));
    const auto time = c.time(QStringLiteral("StudyTime"));
    if (date != fields->date)
      values.push_back(
          {dicom::tags::StudyDate, fields->date ? fields->date->toString(QStringLiteral("yyyyMMdd")) : QString()});
    if (time != fields->time)
      values.push_back(
          {dicom::tags::StudyTime, fields->time ? fields->time->toString(QStringLiteral("HHmmss")) : QString()});
    for (const auto& [what, tag, column, value] :
         {std::tuple{"Accession Number", dicom::tags::AccessionNumber, "AccessionNumber", &fields->accession},
          std::tuple{"Study Description", dicom::tags::StudyDescription, "StudyDescription", &fields->description}}) {
      // Blanks at the ends make no difference: "A1 " against "A1" leaves the files alone. An
      // unchanged value is not checked either, so an old text that would not pass today does not
      // block an edit of another field.
      if (c.text(QLatin1String(column)).trimmed() == value->trimmed()) continue;
      if (const QString problem = dicom::ValueProblem(QLatin1String(what), tag, *value); !problem.isEmpty())
        return EditOutcome::Failure(problem);
      values.push_back({tag, value->trimmed()});
    }
  }
  // The row's values have been used by now; the cursor is released before the next queries run.
  c = db::Cursor();
  EditOutcome out;
  // Asked even when the patient stays the same: a study that points at a missing patient row can
  // be edited only if a patient that exists is given with it.
  if (!referenceHeld("Patient ID", "PatientTable", "PatientID", patientID, out)) return out;
  // The study's files take the patient's attributes when it changes hands.
  if (patientID != current) {
    // If the patient's row cannot be read, `out` already holds the reason and neither files nor
    // rows have been handed over.
    const auto patient = patientFileValues(patientID, out);
    if (!patient) return out;
    values.insert(values.end(), patient->begin(), patient->end());
  }
  // `values` may be empty, for instance when the typed date, time and texts equal the row's and
  // the patient stays; the row statement is passed on all the same.
  return identityEdit(ImagesOfStudy(studyUID), values, {change});
}

EditOutcome Maintenance::cmdUpdateStudy2_Click() {
  return Trapped(ArchiveLocked(db_, [&] {
    if (txtUpdateStudyUID.isEmpty()) return EditOutcome::Nothing();
    TypedValues typed;
    typed.date(txtUpdateStudyDate);
    typed.time(txtUpdateStudyTime);
    if (!typed.error.isEmpty()) return EditOutcome::Failure(typed.error);
    // Position 0 is the date and 1 the time, as read above. They are bound to the statement as
    // they are, NULL for an empty box.
    const QVariant date = typed.values.value(0), time = typed.values.value(1);
    StudyFields fields;
    // An empty box leaves the optional unset, which moveStudy compares with the row and takes as a
    // value to clear if the row had one.
    if (!date.isNull()) fields.date = date.toDate();
    if (!time.isNull()) fields.time = time.toTime();
    fields.accession = txtUpdateStudyAccessionNumber;
    fields.description = txtUpdateStudyDesc;
    return moveStudy(
        txtUpdateStudyUID, txtUpdateStudyPatientID,
        db::Statement(QStringLiteral("UPDATE StudyTable SET PatientID_FKey = ?, StudyDate = ?, StudyTime = ?, "
                                     "AccessionNumber = ?, StudyDescription = ? WHERE StudyUID = ?"),
                      {txtUpdateStudyPatientID, date, time, txtUpdateStudyAccessionNumber, txtUpdateStudyDesc,
                       txtUpdateStudyUID}),
        &fields);
  }));
}

// Renames a patient to an ID nobody holds; it does not merge two patients. The new ID is looked
// for among the studies and then among the patient rows, because either may hold it without the
// other.
EditOutcome Maintenance::cmdChangeID_Click() {
  return Trapped(ArchiveLocked(db_, [&] {
    if (txtChangeOLDID.isEmpty() || txtChangeNEWID.isEmpty()) return EditOutcome::Nothing();
    // The old ID is found through its studies: a patient row without studies is not found.
    const QString studiesOf = QStringLiteral("SELECT StudyUID FROM StudyTable WHERE PatientID_FKey = ?");
    EditOutcome out;
    // False with out.ok set means that no study carries the old ID; with out.ok cleared the query
    // failed and its own message is returned.
    if (!exists(db::Statement(studiesOf, {txtChangeOLDID}), out))
      return out.ok ? EditOutcome::Failure(QStringLiteral("Patient not Found")) : out;
    if (exists(db::Statement(studiesOf, {txtChangeNEWID}), out)) return EditOutcome::Failure(QStringLiteral("PATIENT ID in use."));
    if (!out.ok) return out;
    // A patient row without studies may hold the new ID: the patient row cannot take it.
    if (exists(
            db::Statement(QStringLiteral("SELECT PatientID FROM PatientTable WHERE PatientID = ?"), {txtChangeNEWID}),
            out))
      return EditOutcome::Failure(
          QStringLiteral("PATIENT ID in use: a patient without studies holds %1 (delete that patient or choose "
                         "another ID).")
              .arg(txtChangeNEWID) +
          kNothingChanged);
    if (!out.ok) return out;
    // The new ID goes into every file of the patient's studies.
    const QString id = txtChangeNEWID;
    if (const QString problem = dicom::PatientIdProblem(id); !problem.isEmpty()) return EditOutcome::Failure(problem);
    // Studies first: a patient row that cannot take the new ID (another row holds it) undoes them.
    return identityEdit(
        ImagesOfPatient(txtChangeOLDID), {{dicom::tags::PatientID, id.trimmed()}},
        {db::Statement(QStringLiteral("UPDATE StudyTable SET PatientID_FKey = ? WHERE PatientID_FKey = ?"),
                       {txtChangeNEWID, txtChangeOLDID}),
         db::Statement(QStringLiteral("UPDATE PatientTable SET PatientID = ? WHERE PatientID = ?"),
                       {txtChangeNEWID, txtChangeOLDID})});
  }));
}

// Gives the study to another patient and changes nothing else of it, so no StudyFields are passed
// and moveStudy compares the patient alone.
EditOutcome Maintenance::cmdUpdateStudy_Click() {
  return Trapped(ArchiveLocked(db_, [&] {
    if (txtStudyUID.isEmpty()) return EditOutcome::Nothing();
    return moveStudy(txtStudyUID, txtNewPATIDforSTUDY,
                     db::Statement(QStringLiteral("UPDATE StudyTable SET PatientID_FKey = ? WHERE StudyUID = ?"),
                                   {txtNewPATIDforSTUDY, txtStudyUID}));
  }));
}

EditOutcome Maintenance::cmdUpdateSeries_Click() {
  // The series' images go with it: their rows and their files take the new UID in the same edit,
  // or an image left on the old UID would drop out of every query and retrieve.
  return Trapped(ArchiveLocked(db_, [&] {
    if (txtSeriesUIDtoUpdate.isEmpty()) return EditOutcome::Nothing();
    EditOutcome out;
    // The old UID must exist before the new one is judged, so a mistyped series is reported as not
    // found whatever the new UID is.
    if (!exists(seriesLookup(txtSeriesUIDtoUpdate), out))
      return out.ok ? EditOutcome::Failure(QStringLiteral("SeriesUID UID not Found")) : out;
    if (const QString problem = dicom::UidProblem(QStringLiteral("Series UID"), txtUpdatesSeriesUID);
        !problem.isEmpty())
      return EditOutcome::Failure(problem);
    // Tested before the lookup of the new UID, which would find the series itself and answer
    // "Already Exists". Nothing needs to change, so no file is touched.
    if (txtUpdatesSeriesUID == txtSeriesUIDtoUpdate) {
      out.message = kDone;
      return out;
    }
    if (exists(seriesLookup(txtUpdatesSeriesUID), out)) return EditOutcome::Failure(QStringLiteral("Already Exists"));
    if (!out.ok) return out;
    // The images are chosen by the old UID, and both statements go into the same call: the series
    // row takes the new UID, then the image rows that point at it follow.
    return identityEdit(
        db::Statement(QStringLiteral("SELECT Filename FROM ImageTable WHERE SeriesUID_FKey = ?"),
                      {txtSeriesUIDtoUpdate}),
        {{dicom::tags::SeriesInstanceUID, txtUpdatesSeriesUID}},
        {db::Statement(QStringLiteral("UPDATE SeriesTable SET SeriesUID = ? WHERE SeriesUID = ?"),
                       {txtUpdatesSeriesUID, txtSeriesUIDtoUpdate}),
         db::Statement(QStringLiteral("UPDATE ImageTable SET SeriesUID_FKey = ? WHERE SeriesUID_FKey = ?"),
                       {txtUpdatesSeriesUID, txtSeriesUIDtoUpdate})});
  }));
}

// Three results: nothing when the query failed, with the reason in `out`; an empty string when
// there is no row or the column is NULL; otherwise the first column as text. Callers can thus
// treat a missing link as an ordinary value.
std::optional<QString> Maintenance::lookUp(const char* sql, const QString& key, EditOutcome& out) {
  bool ok = false;
  db::Cursor c = query(db::Statement(QString::fromLatin1(sql), {key}), ok);
  if (!ok) {
    out = EditOutcome::Failure(c.error());
    return std::nullopt;
  }
  return c.next() ? c.value(0).toString() : QString();
}

// Adds to `values` what files take over when they move to another study: its UID, its own
// attributes and, through patientOfPlace, its patient's. The same study on both sides adds
// nothing. On false the list may be partly filled and must not be used; the reason is in `out`.
bool Maintenance::placeValues(const QString& fromStudy, const QString& toStudy, FileValues& values, EditOutcome& out) {
  if (fromStudy == toStudy) return true;
  values.push_back({dicom::tags::StudyInstanceUID, toStudy});
  // The study's own values too: one study's files carry one accession number, date and
  // description. Its files hold them as the modality gave them (the row's date and time are
  // those of its first image's content); a study without a readable file gives its row's.
  namespace tags = dicom::tags;
  if (const auto held = valuesInFiles(ImagesOfStudy(toStudy), {tags::StudyDate, tags::StudyTime, tags::AccessionNumber,
                                                               tags::StudyID, tags::StudyDescription})) {
    values.insert(values.end(), held->begin(), held->end());
    return patientOfPlace(fromStudy, toStudy, values, out);
  }
  // Reached when the files gave no values. The row is the second choice, and a study without a row
  // adds just its UID and whatever patientOfPlace finds.
  bool ok = false;
  db::Cursor study = query(db::Statement(QStringLiteral("SELECT StudyDate, StudyTime, AccessionNumber, StudyID, "
                                                        "StudyDescription FROM StudyTable WHERE StudyUID = ?"),
                                         {toStudy}),
                           ok);
  if (!ok) {
    out = EditOutcome::Failure(study.error());
    return false;
  }
  if (study.next()) {
    const FileValues own = dicom::StudyFileValues(
        study.date(QStringLiteral("StudyDate")), study.time(QStringLiteral("StudyTime")),
        study.text(QStringLiteral("AccessionNumber")), study.text(QStringLiteral("StudyID")),
        study.text(QStringLiteral("StudyDescription")));
    values.insert(values.end(), own.begin(), own.end());
  }
  study = db::Cursor();
  return patientOfPlace(fromStudy, toStudy, values, out);
}

// The last step of both ways through placeValues: adds the patient's attributes when the two
// studies belong to different patients.
bool Maintenance::patientOfPlace(const QString& fromStudy, const QString& toStudy, FileValues& values,
                                 EditOutcome& out) {
  const char* patientOf = "SELECT PatientID_FKey FROM StudyTable WHERE StudyUID = ?";
  const auto from = lookUp(patientOf, fromStudy, out);
  const auto to = from ? lookUp(patientOf, toStudy, out) : std::nullopt;
  // The second lookup is skipped when the first failed, so this one test covers both, and `out`
  // holds the error of the one that failed.
  if (!to) return false;
  // With the same patient the files already carry the right attributes; a target study that names
  // no patient has none to give.
  if (*from == *to || to->isEmpty()) return true;
  // A study whose patient row is gone gives its UID alone.
  EditOutcome missing;
  // A missing patient row is told from a database error by the text of the message, so this
  // comparison and the wording set in patientFileValues must change together. The separate outcome
  // keeps the tolerated case out of the caller's result.
  if (const auto patient = patientFileValues(*to, missing)) {
    values.insert(values.end(), patient->begin(), patient->end());
  } else if (missing.message != QLatin1String("Patient not found.")) {
    out = missing;
    return false;
  }
  return true;
}

// Adds the target series' modality, number and description for a file that joins it. The UID is
// not among them; cmdUpdateImageSeriesUID_Click adds that itself.
bool Maintenance::seriesValues(const QString& seriesUID, FileValues& values, EditOutcome& out) {
  namespace tags = dicom::tags;
  // One series holds one modality: the series' own values as its files hold them, else as its
  // row has them (an empty column says nothing and leaves the file's own value).
  if (const auto held =
          valuesInFiles(db::Statement(QStringLiteral("SELECT Filename FROM ImageTable WHERE SeriesUID_FKey = ?"),
                                      {seriesUID}),
                        {tags::Modality, tags::SeriesNumber, tags::SeriesDescription})) {
    values.insert(values.end(), held->begin(), held->end());
    return true;
  }
  bool ok = false;
  db::Cursor row = query(db::Statement(QStringLiteral("SELECT Modality, SeriesNumber, SeriesDescription FROM "
                                                      "SeriesTable WHERE SeriesUID = ?"),
                                       {seriesUID}),
                         ok);
  if (!ok) {
    out = EditOutcome::Failure(row.error());
    return false;
  }
  // A series without a row is no error here: nothing is added, and the file keeps its own values.
  if (row.next())
    for (const auto& [tag, column] : {std::pair{tags::Modality, "Modality"}, std::pair{tags::SeriesNumber, "SeriesNumber"},
                                      std::pair{tags::SeriesDescription, "SeriesDescription"}})
      if (const QString v = row.text(QLatin1String(column)).trimmed(); !v.isEmpty()) values.push_back({tag, v});
  return true;
}

// Moves a whole series to another study. The series row alone gets a new key, as the image rows
// point at the series and follow it; the files name the study themselves and take its values
// through placeValues.
EditOutcome Maintenance::cmdUpdateSeriesStudyUID_Click() {
  return Trapped(ArchiveLocked(db_, [&] {
    if (txtSeriesUIDtoUpdate.isEmpty()) return EditOutcome::Nothing();
    EditOutcome out;
    if (!exists(seriesLookup(txtSeriesUIDtoUpdate), out))
      return out.ok ? EditOutcome::Failure(QStringLiteral("SeriesUID UID not Found")) : out;
    if (!referenceHeld("Study UID", "StudyTable", "StudyUID", txtSeriesStudyUID, out)) return out;
    // The series' files take the study's UID, and its patient's attributes when the patient changes.
    const auto from = lookUp("SELECT StudyUID_FKey FROM SeriesTable WHERE SeriesUID = ?", txtSeriesUIDtoUpdate, out);
    FileValues values;
    // placeValues is not reached when the lookup failed; either way `out` already tells why. If
    // the series is in that study already, `values` stays empty.
    if (!from || !placeValues(*from, txtSeriesStudyUID, values, out)) return out;
    return identityEdit(db::Statement(QStringLiteral("SELECT Filename FROM ImageTable WHERE SeriesUID_FKey = ?"),
                                      {txtSeriesUIDtoUpdate}),
                        values,
                        {db::Statement(QStringLiteral("UPDATE SeriesTable SET StudyUID_FKey = ? WHERE SeriesUID = ?"),
                                       {txtSeriesStudyUID, txtSeriesUIDtoUpdate})});
  }));
}

// Moves one image to another series, which may belong to another study and another patient. The
// file's new values are gathered in that order: series, study, patient.
EditOutcome Maintenance::cmdUpdateImageSeriesUID_Click() {
  return Trapped(ArchiveLocked(db_, [&] {
    if (txtInstanceUID.isEmpty()) return EditOutcome::Nothing();
    EditOutcome out;
    if (!exists(imageLookup(txtInstanceUID), out))
      return out.ok ? EditOutcome::Failure(QStringLiteral("InstanceUID UID not Found")) : out;
    if (!referenceHeld("Series UID", "SeriesTable", "SeriesUID", txtImageSeriesUID, out)) return out;
    // The file takes the series' UID, and the study's and patient's where they change with it.
    const char* studyOf = "SELECT StudyUID_FKey FROM SeriesTable WHERE SeriesUID = ?";
    const auto series = lookUp("SELECT SeriesUID_FKey FROM ImageTable WHERE InstanceUID = ?", txtInstanceUID, out);
    // Each lookup runs only if the one before it succeeded, so testing `to` vouches for `series`
    // and `from` as well, and `out` keeps the first error.
    const auto from = series ? lookUp(studyOf, *series, out) : std::nullopt;
    const auto to = from ? lookUp(studyOf, txtImageSeriesUID, out) : std::nullopt;
    if (!to) return out;
    FileValues values;
    // Between two series of one study, the file takes the series UID and the series' own values,
    // and placeValues adds nothing. With the same series on both sides the list stays empty.
    if (*series != txtImageSeriesUID) {
      values.push_back({dicom::tags::SeriesInstanceUID, txtImageSeriesUID});
      if (!seriesValues(txtImageSeriesUID, values, out) || !placeValues(*from, *to, values, out)) return out;
    }
    return identityEdit(
        db::Statement(QStringLiteral("SELECT Filename FROM ImageTable WHERE InstanceUID = ?"), {txtInstanceUID}),
        values,
        {db::Statement(QStringLiteral("UPDATE ImageTable SET SeriesUID_FKey = ? WHERE InstanceUID = ?"),
                       {txtImageSeriesUID, txtInstanceUID})});
  }));
}

// ---------------------------------------------------------------------------------------------
// The boxes and commands by name, for scripts.

QString* Maintenance::EditBox(const QString& controlName) {
  // Maps each box's name to a pointer to member, which is tied to this object when it is looked
  // up. The macro makes the name from the member itself, so the two cannot drift apart; a new box
  // can be reached by name once it is listed here. Names must match exactly, including case.
  const std::map<QString, QString Maintenance::*> boxes = {
#define BOX(name) {QStringLiteral(#name), &Maintenance::name}
      BOX(txtNewStudyUID), BOX(txtNewStudyPatientID), BOX(txtNewStudyDate), BOX(txtNewStudyTime),
      BOX(txtNewStudyAccessionNum), BOX(txtNewSeriesUID), BOX(txtNewSeriesStudyUID), BOX(txtNewSeriesModality),
      BOX(txtNewSeriesSeriesNo), BOX(txtNewSeriesSeriesDesc), BOX(txtIDNEW), BOX(txtLast), BOX(txtFirst),
      BOX(txtMiddle), BOX(txtBDATE), BOX(txtSEX), BOX(txtUpdatePatientID), BOX(txtUpdateLastName),
      BOX(txtUpdateFirstName), BOX(txtUpdateMiddleName), BOX(txtUpdateBdate), BOX(txtUpdateSex),
      BOX(txtUpdateStudyUID), BOX(txtUpdateStudyPatientID), BOX(txtUpdateStudyDate), BOX(txtUpdateStudyTime),
      BOX(txtUpdateStudyAccessionNumber), BOX(txtUpdateStudyDesc), BOX(txtChangeOLDID), BOX(txtChangeNEWID),
      BOX(txtStudyUID), BOX(txtNewPATIDforSTUDY), BOX(txtSeriesUIDtoUpdate), BOX(txtUpdatesSeriesUID),
      BOX(txtSeriesStudyUID), BOX(txtInstanceUID), BOX(txtImageSeriesUID), BOX(txtFileLocation),
      BOX(txtNewDriveLocation), BOX(txtPatName), BOX(txtPatID), BOX(txtPatBdate), BOX(txtStudyDesc),
      BOX(txtAccessionNum), BOX(txtSexUpdate),
#undef BOX
  };
  const auto it = boxes.find(controlName);
  // An unknown name gives a null pointer. Otherwise the pointer leads into this object and is good
  // for as long as the object lives; writing through it sets the text without running a handler.
  return it == boxes.end() ? nullptr : &(this->*(it->second));
}

namespace {

using EditCommand = EditOutcome (Maintenance::*)();

// Built at the first call and shared by all instances, since it holds pointers to members rather
// than bound objects. The commands listed take no argument; the two Enter-key loaders need a key
// code and are kept apart.
const std::map<QString, EditCommand>& editCommands() {
  static const std::map<QString, EditCommand> commands = {
#define COMMAND(name) {QStringLiteral(#name), &Maintenance::name}
      COMMAND(cmdGenerateStudyUID_Click), COMMAND(cmdCreateStudyUID_Click), COMMAND(cmdCreateSeries_Click),
      COMMAND(cmdNewPat_Click),           COMMAND(cmdUpdatePatient_Click),  COMMAND(cmdUpdateStudy2_Click),
      COMMAND(cmdChangeID_Click),         COMMAND(cmdUpdateStudy_Click),    COMMAND(cmdUpdateSeries_Click),
      COMMAND(cmdUpdateSeriesStudyUID_Click), COMMAND(cmdUpdateImageSeriesUID_Click),
#undef COMMAND
  };
  return commands;
}

// RunEditCommand picks these by position, so their order must match the two handlers it calls.
const char* const kLoaders[] = {"txtUpdatePatientID_KeyDown", "txtUpdateStudyUID_KeyDown"};

}  // namespace

// The commands come in the sorted order of the map, followed by the loaders.
QStringList Maintenance::EditCommandNames() {
  QStringList names;
  for (const auto& [name, command] : editCommands()) names << name;
  for (const char* loader : kLoaders) names << QString::fromLatin1(loader);
  return names;
}

// Runs a command on the texts now in the boxes, so a script fills them through EditBox first. No
// value means that the name is unknown, which differs from a command that ran and failed: that one
// returns an outcome.
std::optional<EditOutcome> Maintenance::RunEditCommand(const QString& handler) {
  // The loaders act on Enter alone, so that key is passed for the script.
  if (handler == QLatin1String(kLoaders[0])) return txtUpdatePatientID_KeyDown(kEnterKey);
  if (handler == QLatin1String(kLoaders[1])) return txtUpdateStudyUID_KeyDown(kEnterKey);
  const auto it = editCommands().find(handler);
  if (it == editCommands().end()) return std::nullopt;
  return (this->*(it->second))();
}

}  // namespace tavren::server::admin
