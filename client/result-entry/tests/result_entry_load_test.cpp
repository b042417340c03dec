// The load's decisions without a window: user type, mode, lock, Save Draft, hidden buttons, focus.

#include "ResultEntryFixture.h"

#include "client/result-entry/ResultEntryLoad.h"

#include <gtest/gtest.h>

namespace tavren::test {
namespace {

using namespace client::resultentry;

// TEST_P needs a suite class of its own; the instantiation at the end runs its tests once for each
// backend.
class ResultEntryLoadTest : public ResultEntryFixture {};

// In these rows, a radiologist on status O or V is locked out wholly when the setting is on and
// another user, E02, edited last. Turning the setting off or having no last editor lifts that. A
// technologist on O or V loses only the interpretation, whoever edited last. Status F and an empty
// status lock nothing for a technologist and keep Save Draft enabled.
TEST_P(ResultEntryLoadTest, UserTypeModeAndLocks) {
  struct Case {
    bool doctor;
    const char* status;
    const char* lastEditor;
    int sameRadiologist;
    const char* mode;
    LockLevel lock;
    bool draft;
    bool otherSaves;  // "Save Details only", "Save to PACS" and "Save to RIS"
  } cases[] = {
      {true, "", "E02", 1, "NEW RESULT", LockLevel::None, true, true},
      {false, "", "E02", 1, "NEW RESULT", LockLevel::None, true, true},
      {true, "O", "E01", 1, "EDIT RESULT", LockLevel::None, false, true},
      {true, "O", "E02", 1, "Can only be edit by:E02.", LockLevel::Whole, false, false},
      {true, "V", "E02", 1, "Can only be edit by:E02.", LockLevel::Whole, false, false},
      {true, "V", "E02", 0, "EDIT RESULT", LockLevel::None, false, true},
      {true, "V", "", 1, "EDIT RESULT", LockLevel::None, false, true},
      {false, "O", "E01", 1, "EDIT RESULT", LockLevel::Interpretation, false, false},
      {false, "V", "E02", 0, "EDIT RESULT", LockLevel::Interpretation, false, false},
      {false, "F", "E02", 1, "EDIT RESULT", LockLevel::None, true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    // Every row gets a study of its own, so status and results can't carry over. The trace shows n
    // before it is raised: trace 0 belongs to the study ending in .1.
    const QString uid = QStringLiteral("1.2.56.9.%1").arg(++n);
    addStudy(uid, "ACC1", "CR");
    setStatus(QString::fromLatin1(c.status), uid);
    // A row without a status stores no result, so its last editor never reaches the database.
    if (*c.status)
      addResult("CR", {{"exam_result", "Normal."}, {"by_updated", c.lastEditor}}, uid);
    // The DoctorID alone makes the user a radiologist here; an empty one gives a technologist.
    client::Client().DoctorID = c.doctor ? QStringLiteral("D01") : QString();
    client::Client().Settings.OnlySameUserCanEdit = c.sameRadiologist;
    auto exam = std::make_shared<client::clsExam>();
    exam->StudyUID = uid;
    exam->GetExamInfo();
    ControlsState controls;
    EntryState state;
    ResultEntryLoad load(exam, image_, controls, {}, state);
    ASSERT_TRUE(load.Run());
    // The checks read the state after both steps, Run first and then AfterShow.
    load.AfterShow();
    EXPECT_EQ(controls.Text("lblUserType"), c.doctor ? "Radiologist" : "Technologist");
    EXPECT_EQ(controls.Text("lblMode"), c.mode);
    EXPECT_EQ(state.lock, c.lock);
    EXPECT_EQ(controls.Enabled("btnSave(2)"), c.draft);
    EXPECT_EQ(controls.Visible("btnSave(1)"), c.doctor);
    EXPECT_EQ(controls.Visible("btnSave(3)"), c.doctor);
    EXPECT_EQ(controls.Locked("txtInterpret"), c.lock != LockLevel::None);
    const bool whole = c.lock == LockLevel::Whole;
    for (const char* b : {"btnSave(1)", "btnSave(3)", "btnSave(4)", "cmdNormal(0)", "cmdNormal(1)", "btnExamCode",
                          "chkQuickTemplate", "btnRadID"})
      if (c.doctor) {
        // These buttons are checked only for radiologists, and only the whole lock disables them.
        EXPECT_EQ(controls.Enabled(b), !whole) << b;
      }
    // Unlike the buttons above, these are also disabled by the interpretation lock.
    for (const char* b : {"btnSave(5)", "btnSave(7)", "cmdSavetoRIS"}) EXPECT_EQ(controls.Enabled(b), c.otherSaves) << b;
    EXPECT_EQ(controls.Locked("txtRadID"), whole);
    EXPECT_EQ(state.focus, c.lock == LockLevel::None ? "txtInterpret" : "btnCancel");
  }
}

TEST_P(ResultEntryLoadTest, ResidentTitleTakesTheResidentBox) {
  client::Client().DoctorID = QStringLiteral("R01");
  client::Client().DoctorTitle = QStringLiteral("Senior resident");
  auto exam = std::make_shared<client::clsExam>();
  exam->StudyUID = kEntryStudy;
  exam->GetExamInfo();
  ControlsState controls;
  EntryState state;
  QStringList lookups;
  // The hook notes the box's text at the moment of the call, so the check below also proves that
  // the ID was filled in before the lookup ran. It holds controls by reference, so controls has to
  // outlive the load.
  ResultEntryLoad load(exam, image_, controls, {[&](const QString& box) { lookups << box + "=" + controls.Text(box); }},
                       state);
  ASSERT_TRUE(load.Run());
  EXPECT_EQ(controls.Text("txtResidentID"), "R01");
  EXPECT_EQ(controls.Text("txtRadID"), "");
  EXPECT_TRUE(lookups.contains("txtResidentID=R01")) << lookups.join(", ").toStdString();
  client::Client().DoctorTitle = QStringLiteral("MD");
  client::Client().DoctorID = QStringLiteral("D01");
  // Fresh controls and state keep the resident's ID from the first load out of these checks.
  ControlsState other;
  EntryState otherState;
  ResultEntryLoad second(exam, image_, other, {}, otherState);
  ASSERT_TRUE(second.Run());
  EXPECT_EQ(other.Text("txtRadID"), "D01");
  EXPECT_EQ(other.Text("txtResidentID"), "");
}

TEST_P(ResultEntryLoadTest, ThePhotoIsAskedForThePatientOnlyWithTheOption) {
  auto exam = std::make_shared<client::clsExam>();
  exam->StudyUID = kEntryStudy;
  exam->GetExamInfo();
  for (int option : {0, 1}) {
    client::Client().Settings.chkShowPatientPhoto = option;
    ControlsState controls;
    EntryState state;
    QStringList asked;
    EntryHooks hooks;
    hooks.photo = [&](const QString& id) { asked << id; };
    ResultEntryLoad load(exam, image_, controls, hooks, state);
    ASSERT_TRUE(load.Run());
    // Comparing whole lists also fixes the number of requests: exactly one with the option, none
    // without.
    EXPECT_EQ(asked, option == 1 ? QStringList{controls.Text("txtPatientID")} : QStringList{});
    if (option == 1) {
      // Without this, an empty patient ID on both sides would satisfy the comparison above.
      EXPECT_FALSE(asked.value(0).isEmpty());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, ResultEntryLoadTest, allBackends(), backendName);

}  // namespace
}  // namespace tavren::test
