/*
 * Works out what the doctor, radiologist, resident and technologist boxes should do after a
 * lookup, a picker choice or a key press. Lookups and choices return a FieldUpdate and key presses
 * a KeyOutcome, so nothing here touches a widget; the caller applies the result. Three of the
 * lookups share one doctor query and one failure path, while the resident lookup relies on
 * GetDoctorContact. The technologist check is the exception to the pattern, as it shows its prompt
 * itself.
 */
#include "ResultEntryFields.h"

#include "client/core/ClientState.h"
#include "client/core/DbRoutines.h"
#include "client/core/LogRoutines.h"
#include "platform/db/Connection.h"
#include "platform/ui/PromptService.h"

namespace tavren::client::resultentry {

namespace {

constexpr int kFieldKeyEnter = 13;
constexpr int kFieldKeyTab = 9;

// Without a connection the SQLite dialect stands in, so the statement text can still be built and
// the null pointer is never followed.
db::Dialect fieldsDialect() {
  const db::Connection* c = Client().DBConnection;
  return c ? c->dialect() : db::Dialect(db::Backend::SQLite);
}

// The doctor row of a code, or a failed cursor that the caller logs under its routine's name.
db::Cursor fieldsDoctorRow(const QString& columns, const QString& joins, const QString& code) {
  const db::Dialect d = fieldsDialect();
  // The four parts go in through one arg() call, which replaces all markers in a single pass, so a
  // percent sign inside one part is not taken for a marker. The code itself is never pasted into
  // the SQL; it travels as the bound value.
  return RunOnClient(db::Statement(QStringLiteral("SELECT %1 FROM %2 doc%3 WHERE %4")
                                       .arg(columns, ClientTable("build_file", "tbCoDoctor"), joins,
                                            d.textEquals(QStringLiteral("doc.DoctorID"))),
                                   {db::Dialect::textValue(code)}));
}

// The returned update has only failed set, so changed() stays false and the boxes keep their
// contents. The routine name passed in serves only as the prefix of the log line.
FieldUpdate fieldsFailedLookup(const char* routine, const QString& error) {
  LogMessage(QString::fromLatin1(routine) + QStringLiteral(": ") + error);
  FieldUpdate u;
  u.failed = true;
  return u;
}

}  // namespace

QString PickerButton(Picker picker) {
  switch (picker) {
    case Picker::RefDoc:
      return QStringLiteral("btnRefDocID");
    case Picker::AttDoc:
      return QStringLiteral("btnAttDocID");
    case Picker::Rad:
      return QStringLiteral("btnRadID");
    case Picker::Resident:
      return QStringLiteral("cmdResident");
    case Picker::None:
      break;
  }
  return {};
}

// Tests whether each optional is set, not whether its text is non-empty: a box to be cleared holds
// an engaged empty string and counts as a change. The failed flag is left out on purpose of the
// caller's apply step, and a new field must be added here to be noticed.
bool FieldUpdate::changed() const {
  return txtAttDocID || txtAttDocName || txtRefDocID || txtRefDocNameL || txtRefDocNameF || txtRefDocNameM || txtRefDocNameT ||
         txtRadID || txtRadName || lblRadSon || RadSon || txtResidentID || txtResidentName || docSearch || radSearch ||
         open != Picker::None;
}

FieldUpdate AttendingLookup(const QString& code) {
  FieldUpdate u;
  if (code.trimmed().isEmpty()) return u;
  auto row = fieldsDoctorRow(QStringLiteral("doc.LastName, doc.FirstName, doc.MiddleName, doc.DoctorID, doc.Status"), {}, code);
  if (!row.ok()) return fieldsFailedLookup("txtAttDocID_LostFocus", row.error());
  if (!row.next()) {
    // The search text keeps the code as typed, untrimmed. It has to be carried separately because
    // the code box is emptied in the same update.
    u.docSearch = code;
    u.txtAttDocID = QString();
    u.txtAttDocName = QString();
    u.open = Picker::AttDoc;
    return u;
  }
  QString name = JoinName(row.text(QStringLiteral("LastName")), row.text(QStringLiteral("FirstName")),
                          row.text(QStringLiteral("MiddleName")));
  // The suffix becomes part of the name text itself, so whatever reads txtAttDocName later sees it
  // too.
  if (row.text(QStringLiteral("Status")) == QStringLiteral("I")) name += QStringLiteral(" (Inactive)");
  u.txtAttDocName = name;
  return u;
}

FieldUpdate ReferringLookup(const QString& code) {
  FieldUpdate u;
  if (code.trimmed().isEmpty()) return u;
  auto row = fieldsDoctorRow(QStringLiteral("doc.LastName, doc.FirstName, doc.MiddleName, doc.Title, doc.DoctorID"), {}, code);
  if (!row.ok()) return fieldsFailedLookup("txtRefDocID_LostFocus", row.error());
  // A missing doctor is not an early return here: the same four assignments run either way, and
  // part() supplies empty strings that clear the name boxes. txtRefDocID is left unset, so the
  // typed code stays while the picker opens.
  const bool found = row.next();
  // Without a row every part is cleared (text() of no row would be empty anyway, but say so).
  auto part = [&](const char* column) { return found ? row.text(QString::fromLatin1(column)) : QString(); };
  u.txtRefDocNameL = part("LastName");
  u.txtRefDocNameF = part("FirstName");
  u.txtRefDocNameM = part("MiddleName");
  u.txtRefDocNameT = part("Title");
  if (!found) u.open = Picker::RefDoc;
  return u;
}

FieldUpdate ReferringChoice(const QString& docCode, const QString& last, const QString& first, const QString& middle,
                            const QString& title) {
  FieldUpdate u;
  u.txtRefDocID = docCode;
  u.txtRefDocNameL = last;
  u.txtRefDocNameF = first;
  u.txtRefDocNameM = middle;
  u.txtRefDocNameT = title;
  return u;
}

FieldUpdate AttendingChoice(const QString& docCode, const QString& docName) {
  FieldUpdate u;
  u.txtAttDocID = docCode;
  u.txtAttDocName = docName;
  return u;
}

// Sets RadSon but not lblRadSon, so applying a choice leaves the label as it was;
// RadiologistLookup sets both.
FieldUpdate RadiologistChoice(const QString& radCode, const QString& radName, const QString& radSon) {
  FieldUpdate u;
  u.txtRadID = radCode;
  u.txtRadName = radName;
  u.RadSon = radSon;
  return u;
}

FieldUpdate ResidentChoice(const QString& radCode, const QString& radName) {
  FieldUpdate u;
  u.txtResidentID = radCode;
  u.txtResidentName = radName;
  return u;
}

// The label is taken before the specialisations are added, so the order of the steps matters. With
// Y, Y, "CT" and "MRI" the text is " Radio./ Sono. sp.CT sp.MRI" and the label " Radio./ Sono.:".
// With neither flag the label is just ":". The second specialisation is used only when the first
// is present.
RadSonText BuildRadSon(const QString& radiologist, const QString& sonologist, const QString& sp1,
                       const QString& sp2) {
  RadSonText t;
  if (radiologist == QStringLiteral("Y")) t.RadSon += QStringLiteral(" Radio.");
  if (sonologist == QStringLiteral("Y")) {
    if (!t.RadSon.isEmpty()) t.RadSon += QStringLiteral("/ ");
    t.RadSon += QStringLiteral("Sono.");
  }
  t.lblRadSon = t.RadSon + QLatin1Char(':');
  if (!sp1.isEmpty()) {
    t.RadSon += QStringLiteral(" sp.") + sp1;
    if (!sp2.isEmpty()) t.RadSon += QStringLiteral(" sp.") + sp2;
  }
  return t;
}

FieldUpdate RadiologistLookup(const QString& code) {
  FieldUpdate u;
  if (code.trimmed().isEmpty()) return u;
  const QString specs = ClientTable("build_file", "tbcospecialization");
  // The specialisation table is joined twice, once for each ID column, and the aliases SP1 and SP2
  // keep the two equally named columns apart. Outer joins keep a doctor who has no specialisation;
  // an inner join would make him look unknown.
  auto row = fieldsDoctorRow(QStringLiteral("doc.LastName, doc.FirstName, doc.MiddleName, doc.DoctorID, doc.Radiologist, "
                                      "doc.Sonologist, spec.Specialization AS SP1, spec2.Specialization AS SP2"),
                       QStringLiteral(" LEFT OUTER JOIN %1 spec ON doc.SpecializationID = spec.SpecializationID"
                                      " LEFT OUTER JOIN %1 spec2 ON doc.SpecializationID2 = spec2.SpecializationID")
                           .arg(specs),
                       code);
  if (!row.ok()) return fieldsFailedLookup("txtRadID_LostFocus", row.error());
  if (!row.next()) {
    u.radSearch = code;
    u.txtRadID = QString();
    u.txtRadName = QString();
    return u;
  }
  u.txtRadName = JoinName(row.text(QStringLiteral("LastName")), row.text(QStringLiteral("FirstName")),
                          row.text(QStringLiteral("MiddleName")));
  const RadSonText t = BuildRadSon(row.text(QStringLiteral("Radiologist")), row.text(QStringLiteral("Sonologist")),
                                   row.text(QStringLiteral("SP1")), row.text(QStringLiteral("SP2")));
  u.RadSon = t.RadSon;
  u.lblRadSon = t.lblRadSon;
  return u;
}

// The name is set on every call, so an empty result clears the old name instead of leaving it
// beside a new code. The failed flag is never raised here.
FieldUpdate ResidentLookup(const QString& code) {
  FieldUpdate u;
  QString email, cellPhone;
  u.txtResidentName = GetDoctorContact(code, email, cellPhone);
  return u;
}

bool RadIdChangeClearsName(const QString& code) { return code.trimmed().isEmpty(); }

// Starts from an outcome that does nothing and lets the rule of the box fill it in, so an
// unhandled key stays with the caller. In txtRadID, Enter on an empty box opens the radiologist
// picker, but with a code present the null next target leaves the key unhandled. Tab matters only
// to the code boxes.
KeyOutcome FieldKeyPress(FieldBox box, int keyAscii, const QString& boxText, bool saveHidden) {
  KeyOutcome k;
  const bool enter = keyAscii == kFieldKeyEnter;
  const bool enterOrTab = enter || keyAscii == kFieldKeyTab;
  const bool blank = boxText.trimmed().isEmpty();
  // A code box's Enter or Tab: an empty code asks for its picker, a code moves on (or stays).
  auto codeBox = [&](Picker picker, const char* next) {
    if (!enterOrTab) return;
    if (blank) {
      k.handled = true;
      k.open = picker;
    } else if (next) {
      k.handled = true;
      k.focus = QString::fromLatin1(next);
    }
  };
  auto enterTo = [&](const QString& target) {
    if (!enter) return;
    k.handled = true;
    k.focus = target;
  };
  switch (box) {
    case FieldBox::txtRefDocID:
      codeBox(Picker::RefDoc, "txtAttDocID");
      break;
    case FieldBox::txtAttDocID:
      codeBox(Picker::AttDoc, "txtTechName");
      break;
    case FieldBox::txtRadID:
      codeBox(Picker::Rad, nullptr);
      break;
    case FieldBox::txtResidentID:
      codeBox(Picker::Resident, nullptr);
      break;
    case FieldBox::txtRadName:
      enterTo(saveHidden ? QStringLiteral("btnSave(2)") : QStringLiteral("btnSave(1)"));
      break;
    case FieldBox::txtRoom:
    case FieldBox::txtTechName:
      enterTo(QStringLiteral("txtInterpret"));
      break;
  }
  return k;
}

bool TypesUpperCase(FieldBox box) { return box != FieldBox::txtResidentID && box != FieldBox::txtTechName; }

QString TypedText(FieldBox box, const QString& typed) { return TypesUpperCase(box) ? typed.toUpper() : typed; }

// Picks at most one box, and fills in the code only when a box was picked. A resident whose code
// is already entered gets no default at all; the radiologist box is not tried for him. The
// interpretation is not trimmed, so even a single blank counts as existing text and prevents the
// default.
DefaultDoctor DefaultDoctorFor(const QString& interpretationText, const QString& residentId, const QString& radId,
                               const QString& doctorId, const QString& doctorTitle) {
  DefaultDoctor d;
  if (doctorId.isEmpty() || !interpretationText.isEmpty()) return d;
  const bool resident = doctorTitle.contains(QStringLiteral("RESIDENT"), Qt::CaseInsensitive);
  if (resident && residentId.isEmpty()) d.box = DefaultDoctor::Box::txtResidentID;
  if (!resident && radId.isEmpty()) d.box = DefaultDoctor::Box::txtRadID;
  if (d.box != DefaultDoctor::Box::None) d.code = doctorId;
  return d;
}

bool CheckTechnologist(const QString& techName) {
  // Tested first, so a site that does not require a technologist never sees a prompt.
  if (Client().Settings.RequireTechnologist != 1) return true;
  static const QString prompt = QStringLiteral("Please enter the Technologist.");
  if (!IsFilled(techName.trimmed(), prompt)) return false;
  // "TECH" is the placeholder operator a modality may write; it names nobody.
  if (techName == QStringLiteral("TECH")) {
    ui::prompts().message(prompt.toStdString());
    return false;
  }
  return true;
}

}  // namespace tavren::client::resultentry
