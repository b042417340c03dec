#pragma once
// The doctor, radiologist, resident and technologist fields of the result entry window, without
// widgets: the key rules of the code boxes, the lookups a code box runs when it loses the focus,
// the default doctor of a new result and the technologist check before a save. Each routine says
// what the window must change or open; the window applies that to its boxes and pickers
// (frmSelectDoc, frmSelectRad).
//
// Lookups run on the logged-in user's connection (Client().DBConnection) with the code bound;
// a code matches the doctor table without regard to case and trailing blanks. A lookup whose
// statement fails logs the failure and changes nothing.

#include <QString>

#include <optional>

namespace tavren::client::resultentry {

// The picker a code box asks for, named after the button whose click opens it.
enum class Picker {
  None,
  RefDoc,    // btnRefDocID: the doctor picker, for the referring physician
  AttDoc,    // btnAttDocID: the doctor picker, for the attending physician
  Rad,       // btnRadID: the radiologist picker, for the radiologist
  Resident,  // cmdResident: the radiologist picker, for the resident
};
// "btnRefDocID", "btnAttDocID", "btnRadID", "cmdResident"; "" for None.
QString PickerButton(Picker picker);

// What a lookup changes. Every box that is set gets that text; the others stay as they are.
// Nothing set (changed() false) means the boxes stay as they were.
struct FieldUpdate {
  std::optional<QString> txtAttDocID, txtAttDocName;
  std::optional<QString> txtRefDocID;
  std::optional<QString> txtRefDocNameL, txtRefDocNameF, txtRefDocNameM, txtRefDocNameT;
  std::optional<QString> txtRadID, txtRadName;
  std::optional<QString> lblRadSon;  // the caption of the radiologist's label
  std::optional<QString> RadSon;     // the window's radiologist qualification text
  std::optional<QString> txtResidentID, txtResidentName;
  // The search text the next doctor (frmSelectDoc) or radiologist (frmSelectRad) picker starts
  // with: the window sets the picker's valSearch to it.
  std::optional<QString> docSearch, radSearch;
  // The picker to open after applying the above (its button's click); None opens nothing.
  Picker open = Picker::None;
  // The statement failed (and was logged); nothing else is set.
  bool failed = false;

  bool changed() const;
};

// txtAttDocID_LostFocus. Empty trimmed code: no change. A doctor: txtAttDocName = the trimmed
// "LAST, FIRST MIDDLE" (a missing part as empty text), " (Inactive)" appended for Status "I".
// No doctor: docSearch = the code, txtAttDocID and txtAttDocName cleared, open AttDoc.
FieldUpdate AttendingLookup(const QString& code);
// txtRefDocID_LostFocus. Empty trimmed code: no change. A doctor: the four name boxes get
// LastName, FirstName, MiddleName and Title (missing as empty text); the status is not read.
// No doctor: the four name boxes cleared, the code kept, open RefDoc.
FieldUpdate ReferringLookup(const QString& code);
// txtRadID_LostFocus. Empty trimmed code: no change. A doctor: txtRadName = the trimmed full name,
// RadSon rebuilt (" Radio." for Radiologist "Y"; "/ " when something precedes, then "Sono." for
// Sonologist "Y"; " sp." and each specialisation) and lblRadSon = RadSon before the
// specialisations + ":". No doctor: radSearch = the code, txtRadID and txtRadName cleared, RadSon
// and the label kept, no picker.
FieldUpdate RadiologistLookup(const QString& code);
// txtResidentID_LostFocus: txtResidentName = GetDoctorContact of the code ("LAST, FIRST MIDDLE
// CODE", or "" for an empty or unknown code, or when the statement fails: GetDoctorContact logs
// that itself). Opens nothing.
FieldUpdate ResidentLookup(const QString& code);

// A picker's choice as the boxes it fills; each replaces what the boxes held. The referring
// doctor comes with his name parts, the attending doctor with the full name only; a radiologist
// brings the qualification text printed with the result, a resident does not touch it.
FieldUpdate ReferringChoice(const QString& docCode, const QString& last, const QString& first, const QString& middle,
                            const QString& title);
FieldUpdate AttendingChoice(const QString& docCode, const QString& docName);
FieldUpdate RadiologistChoice(const QString& radCode, const QString& radName, const QString& radSon);
FieldUpdate ResidentChoice(const QString& radCode, const QString& radName);

// The radiologist qualification text and the label of a doctor row, as RadiologistLookup builds
// them (missing values as empty text).
struct RadSonText {
  QString RadSon;
  QString lblRadSon;
};
RadSonText BuildRadSon(const QString& radiologist, const QString& sonologist, const QString& sp1,
                       const QString& sp2);

// txtRadID_Change: whether txtRadName is cleared (the trimmed code became empty).
bool RadIdChangeClearsName(const QString& code);

// The boxes with key rules.
enum class FieldBox { txtRefDocID, txtAttDocID, txtRadID, txtResidentID, txtRadName, txtRoom, txtTechName };

// What a key pressed in one of the boxes does.
struct KeyOutcome {
  bool handled = false;     // the key was used: the window swallows it
  Picker open = Picker::None;
  QString focus;            // the control that takes the focus ("txtAttDocID", "btnSave(2)"), or ""
};
// Enter (13) or Tab (9) in a box: a code box with an empty trimmed code opens its picker; a
// referring code moves on to txtAttDocID, an attending code to txtTechName. Enter alone in
// txtRoom and txtTechName goes to txtInterpret, in txtRadName to "btnSave(1)" ("&Save"), or to
// "btnSave(2)" ("Save &Draft") when "&Save" is hidden. Any other key: nothing.
KeyOutcome FieldKeyPress(FieldBox box, int keyAscii, const QString& boxText, bool saveHidden);
// Whether typed characters become upper case in the box (all but txtResidentID and txtTechName).
bool TypesUpperCase(FieldBox box);
// The typed text as the box receives it.
QString TypedText(FieldBox box, const QString& typed);

// The doctor box a new text starts with the user's doctor code in (the load's default): the
// resident box when the interpretation and the resident code are empty and the user's doctor
// title holds "RESIDENT" in any case, else the radiologist box when the interpretation and the
// radiologist code are empty. The window puts the code in and runs that box's lookup.
struct DefaultDoctor {
  enum class Box { None, txtResidentID, txtRadID } box = Box::None;
  QString code;
};
DefaultDoctor DefaultDoctorFor(const QString& interpretationText, const QString& residentId,
                               const QString& radId, const QString& doctorId, const QString& doctorTitle);

// CheckTechnologist: true when the setting RequireTechnologist is not 1 or txtTechName holds a
// name. A blank name shows "Please enter the Technologist." with the critical icon, the
// placeholder "TECH" the same text in a plain box; then false, and the window puts the focus on
// txtTechName. The setting is the client's (Client().Settings.RequireTechnologist).
bool CheckTechnologist(const QString& techName);

}  // namespace tavren::client::resultentry
