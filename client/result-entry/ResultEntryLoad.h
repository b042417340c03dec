#pragma once
// The load of a result entry window, without widgets: it reads the study, its patient and its
// stored result in one statement, reconciles the exam with the image, compares the result with
// the HIS, and decides the user type, the mode text (lblMode), the lock, the warnings and where
// the focus starts. It writes what it decides into the window's named controls (EntryControls)
// and keeps the window's own state here.
//
// The doctor code lookups, the pickers they open and the window's image viewer are the window's:
// the load calls them through EntryHooks.

#include "CustomDBLink.h"
#include "EntryControls.h"
#include "ResultSave.h"
#include "SecondOpinion.h"

#include "client/core/Exam.h"
#include "client/imaging/DicomImage.h"
#include "platform/dicom/DicomTags.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace tavren::client::resultentry {

enum class UserType { Radiologist, Technologist };
enum class LockLevel { None, Interpretation, Whole };

QString UserTypeName(UserType type);
QString LockLevelName(LockLevel level);

// lblResultStatus: the name of the five-character status code, on its colour.
void ShowResultStatus(EntryControls& c, const QString& status);

// What the load asks of its window.
struct EntryHooks {
  // The lost-focus lookup of a code box ("txtAttDocID", "txtRefDocID", "txtResidentID", "txtRadID").
  std::function<void(const QString& box)> lookup;
  // The stored photo of the identification number into picPhoto; a failure costs the photo only.
  std::function<void(const QString& idNumber)> photo;
};

// The window's state for its lifetime (besides its controls).
struct EntryState {
  bool loading = false;
  bool secondOpinion = false;
  // The four referring-name boxes joined as loaded; the save compares the boxes with it.
  QString referringAtLoad;
  // The stored result as loaded (and as each save of this window left it): a save over a result
  // another user changed since is refused.
  ResultStamp stamp;
  // The second opinion of that row as loaded (and as this window's own save left it).
  SecondOpinionText secondOpinionAtLoad;
  QString RadSon;
  UserType userType = UserType::Technologist;
  LockLevel lock = LockLevel::None;
  bool warnings = false;
  // The control the focus starts on: "cmdCloseWarnings", "btnCancel" or "txtInterpret".
  QString focus;
  std::unique_ptr<clsCustomDB> customDB;
};

// Names of the warnings panel's labels, in the panel's order.
const QStringList& WarningLabels();

// The join the save compares the referring physician by.
QString ReferringJoin(const EntryControls& c);

class ResultEntryLoad {
 public:
  ResultEntryLoad(ExamPtr exam, std::shared_ptr<DicomImage> image, EntryControls& controls, EntryHooks hooks,
                  EntryState& state);

  // The load up to the showing of the window (steps before it). False when the study has no row
  // ("Study data not found." shown); throws ClientError when a statement or a routine fails.
  bool Run();
  // After the window is shown: the warnings panel when the HIS link is active and a warning was
  // raised, else the initial focus. Sets state.focus.
  void AfterShow();
  // The initial focus without warnings: btnCancel when the interpretation is locked, else the
  // interpretation box.
  static QString InitialFocus(const EntryState& state);

 private:
  QString Attr(std::uint16_t group, std::uint16_t element) const;
  QString Attr(dicom::DicomTag tag) const { return Attr(tag.group, tag.element); }
  void LoadOptions();
  void SetUserType();
  void FromImage(const QString& dateOfBirth);
  void Findings(bool on, const QVariant& findings, const QVariant& significant, const QVariant& conclusion,
                const QVariant& tags);
  void HisRequest();
  void HisResult();
  void StatusAndLocks(const QString& lastEditBy);
  void LockInterpretation();
  void LockWhole();
  void Lookup(const char* box);

  ExamPtr exam_;
  std::shared_ptr<DicomImage> image_;
  EntryControls& c_;
  EntryHooks hooks_;
  EntryState& s_;
};

}  // namespace tavren::client::resultentry
