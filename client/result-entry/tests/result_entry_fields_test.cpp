// The doctor, radiologist, resident and technologist fields of result entry.

#include "client/result-entry/ResultEntryFields.h"

#include "client/core/tests/ClientTestSupport.h"

#include <gtest/gtest.h>

namespace tavren::test {
namespace {

using namespace client::resultentry;

// A lookup's changes as "box=text" lines in a fixed order, for compact expectations.
QString describe(const FieldUpdate& u) {
  // An unset field adds nothing, while a field set to empty text adds its name and an equals sign.
  // That keeps "left alone" apart from "cleared": clearing both attending boxes reads
  // "txtAttDocID= | txtAttDocName=". The order follows the add calls below, so a new field belongs
  // at the same place in the expected strings.
  QStringList out;
  auto add = [&](const char* name, const std::optional<QString>& v) {
    if (v) out << QString::fromLatin1(name) + QLatin1Char('=') + *v;
  };
  add("txtAttDocID", u.txtAttDocID);
  add("txtAttDocName", u.txtAttDocName);
  add("txtRefDocNameL", u.txtRefDocNameL);
  add("txtRefDocNameF", u.txtRefDocNameF);
  add("txtRefDocNameM", u.txtRefDocNameM);
  add("txtRefDocNameT", u.txtRefDocNameT);
  add("txtRadID", u.txtRadID);
  add("txtRadName", u.txtRadName);
  add("lblRadSon", u.lblRadSon);
  add("RadSon", u.RadSon);
  add("txtResidentName", u.txtResidentName);
  add("docSearch", u.docSearch);
  add("radSearch", u.radSearch);
  if (u.open != Picker::None) out << QStringLiteral("open ") + PickerButton(u.open);
  if (u.failed) out << QStringLiteral("failed");
  return out.join(QStringLiteral(" | "));
}

// Fills the doctor and specialisation tables anew for each test on each database backend. The rows
// differ in what the lookups have to cope with: missing name parts, an apostrophe, an inactive
// status, and flags that are Y, N, empty or null.
class ResultEntryFieldsTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    // A skip or failed assertion in the base SetUp leaves only that function, so this one has to
    // check for itself before it uses the connection.
    if (!ready()) return;
    const QVariant null;
    // DoctorID, LastName, FirstName, MiddleName, Title, Status, Radiologist, Sonologist, the
    // two specialisations.
    const QVariantList doctors[] = {
        {"D01", "Rossi", "Anna", "B", "MD", "I", "Y", "Y", "S1", "S2"},
        {"D02", "Tan", "Lee", null, null, "A", null, null, null, null},
        {"D03", "O'Neil", null, "C", "DR", "A", "N", "Y", "S2", null},
        {"D04", null, "Solo", "E", "MD", "A", "Y", "", null, "S1"},
        {"res7", "Cruz", "Ria", "F", "Resident", "A", null, null, null, null},
    };
    // The values are bound and not written into the statement, so O'Neil needs no escaping.
    for (const QVariantList& row : doctors)
      exec(db::Statement(QStringLiteral("INSERT INTO %1 (DoctorID, LastName, FirstName, MiddleName, Title, Status, "
                                        "Radiologist, Sonologist, SpecializationID, SpecializationID2) "
                                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                             .arg(conn_->dialect().table("build_file", "tbCoDoctor")),
                         row));
    for (const auto& [id, name] : {std::pair{"S1", "Neuro"}, std::pair{"S2", "Body"}})
      exec(db::Statement(QStringLiteral("INSERT INTO %1 (SpecializationID, Specialization) VALUES (?, ?)")
                             .arg(conn_->dialect().table("build_file", "tbcospecialization")),
                         {id, name}));
  }
};

// The four lookups share one signature, so a single table drives them all. D03 shows how names are
// joined: last name, comma and blank, an empty first name, another blank and the middle name give
// "O'Neil,  C" with two blanks. D02 has no middle name and ends without a blank. D01 is inactive,
// but only the attending lookup marks it.
TEST_P(ResultEntryFieldsTest, Lookups) {
  struct Case {
    FieldUpdate (*lookup)(const QString&);
    const char* code;
    const char* want;
  } cases[] = {
      // Attending: the mark for an inactive doctor; missing name parts join as empty text.
      {AttendingLookup, "D01", "txtAttDocName=Rossi, Anna B (Inactive)"},
      {AttendingLookup, "D02", "txtAttDocName=Tan, Lee"},
      {AttendingLookup, "D03", "txtAttDocName=O'Neil,  C"},
      {AttendingLookup, "d02 ", "txtAttDocName=Tan, Lee"},  // codes match without case or trailing blanks
      {AttendingLookup, "ZZ9", "txtAttDocID= | txtAttDocName= | docSearch=ZZ9 | open btnAttDocID"},
      {AttendingLookup, "O'1", "txtAttDocID= | txtAttDocName= | docSearch=O'1 | open btnAttDocID"},
      {AttendingLookup, "  ", ""},
      // Referring: the four parts as stored, no status mark; an unknown code stays in its box.
      {ReferringLookup, "D01", "txtRefDocNameL=Rossi | txtRefDocNameF=Anna | txtRefDocNameM=B | txtRefDocNameT=MD"},
      {ReferringLookup, "D02", "txtRefDocNameL=Tan | txtRefDocNameF=Lee | txtRefDocNameM= | txtRefDocNameT="},
      {ReferringLookup, "ZZ9",
       "txtRefDocNameL= | txtRefDocNameF= | txtRefDocNameM= | txtRefDocNameT= | open btnRefDocID"},
      {ReferringLookup, "", ""},
      // Radiologist: name, label and qualification; an unknown code presets the picker only.
      {RadiologistLookup, "D01",
       "txtRadName=Rossi, Anna B | lblRadSon= Radio./ Sono.: | RadSon= Radio./ Sono. sp.Neuro sp.Body"},
      {RadiologistLookup, "D02", "txtRadName=Tan, Lee | lblRadSon=: | RadSon="},
      {RadiologistLookup, "D03", "txtRadName=O'Neil,  C | lblRadSon=Sono.: | RadSon=Sono. sp.Body"},
      // The second specialisation counts only after a first one.
      {RadiologistLookup, "D04", "txtRadName=, Solo E | lblRadSon= Radio.: | RadSon= Radio."},
      {RadiologistLookup, "ZZ9", "txtRadID= | txtRadName= | radSearch=ZZ9"},
      {RadiologistLookup, " ", ""},
      // Resident: the doctor's contact name with the code; unknown or empty codes clear it.
      {ResidentLookup, "res7", "txtResidentName=Cruz, Ria F res7"},
      {ResidentLookup, "ZZ9", "txtResidentName="},
      {ResidentLookup, "", "txtResidentName="},
  };
  for (const Case& c : cases) {
    const FieldUpdate u = c.lookup(QString::fromLatin1(c.code));
    EXPECT_EQ(describe(u), QString::fromLatin1(c.want)) << '"' << c.code << '"';
    // A lookup counts as a change exactly when something is expected of it. A blank attending code
    // changes nothing, whereas an empty resident code does, because it clears the name.
    EXPECT_EQ(u.changed(), *c.want != '\0') << c.code;
  }
}

TEST_P(ResultEntryFieldsTest, AFailedLookupIsLoggedAndChangesNothing) {
  // The doctor's row is still there and only the specialisation query can fail. The lookup must
  // then report failure alone, without a half-filled name or label.
  exec(db::Statement(QStringLiteral("DROP TABLE %1").arg(conn_->dialect().table("build_file", "tbcospecialization"))));
  const FieldUpdate rad = RadiologistLookup(QStringLiteral("D01"));
  EXPECT_EQ(describe(rad), QStringLiteral("failed"));
  EXPECT_FALSE(rad.changed());
  ASSERT_FALSE(logLines().isEmpty());
  // The log's newest line comes first, so front() is the entry of the lookup that failed last.
  EXPECT_TRUE(logLines().front().startsWith(QStringLiteral("txtRadID_LostFocus: "))) << logLines().front().toStdString();

  const qsizetype logged = logLines().size();
  // The lookups take no connection argument; closing this one makes the next two fail at their
  // first query.
  conn_->close();
  EXPECT_EQ(describe(AttendingLookup(QStringLiteral("D01"))), QStringLiteral("failed"));
  EXPECT_EQ(describe(ReferringLookup(QStringLiteral("D01"))), QStringLiteral("failed"));
  EXPECT_TRUE(logLines().front().startsWith(QStringLiteral("txtRefDocID_LostFocus: ")));
  // One line for each failed lookup, attending and referring, and none besides.
  EXPECT_EQ(logLines().size(), logged + 2);
}

// Repeats the tests of this fixture on each backend; the plain TESTs below use no database and run
// once.
INSTANTIATE_TEST_SUITE_P(Db, ResultEntryFieldsTest, allBackends(), backendName);

// Only the value 1 makes the name compulsory here; 0 and 2 let an empty one through. With 1,
// blanks count as empty and "TECH" is refused in exactly that spelling, while "tech" passes.
TEST(ResultEntryTechnologist, CheckBeforeSaving) {
  struct Case {
    int require;
    const char* name;
    bool ok;
  } cases[] = {
      {1, "Ana Tech", true}, {1, "", false},       {1, "   ", false},     {1, "TECH", false},
      {1, "tech", true},     {0, "", true},         {0, "TECH", true},     {2, "", true},
  };
  for (const Case& c : cases) {
    // The transcript has to start empty for each case, since it is compared as a whole below.
    scriptedPrompts();
    client::Client().Settings.RequireTechnologist = c.require;
    EXPECT_EQ(CheckTechnologist(QString::fromLatin1(c.name)), c.ok) << c.require << " \"" << c.name << '"';
    QStringList shown;
    for (const auto& r : ui::prompts().transcript()) shown << QString::fromStdString(r.text);
    // A refusal shows its message once, and an accepted name shows nothing.
    EXPECT_EQ(shown, c.ok ? QStringList() : QStringList{QStringLiteral("Please enter the Technologist.")})
        << c.require << " \"" << c.name << '"';
  }
  // The client settings are shared by the whole process; without the reset the last case's value 2
  // would reach later tests.
  client::ResetClientState();
}

// Key 13 is Enter and 9 is Tab. On the four code boxes a blank code opens the picker and keeps the
// focus where it is. A filled referring or attending code moves on to the next box, while a filled
// radiologist or resident code leaves the key unhandled. When the first save button is hidden,
// Enter in txtRadName goes to btnSave(2) instead of btnSave(1).
TEST(ResultEntryFieldKeys, EnterTabAndCase) {
  struct Case {
    FieldBox box;
    int key;
    const char* text;
    bool saveHidden;
    bool handled;
    Picker open;
    const char* focus;
  } cases[] = {
      {FieldBox::txtRefDocID, 13, " ", false, true, Picker::RefDoc, ""},
      {FieldBox::txtRefDocID, 9, "D01", false, true, Picker::None, "txtAttDocID"},
      {FieldBox::txtAttDocID, 9, "", false, true, Picker::AttDoc, ""},
      {FieldBox::txtAttDocID, 13, "D01", false, true, Picker::None, "txtTechName"},
      {FieldBox::txtRadID, 13, "", false, true, Picker::Rad, ""},
      {FieldBox::txtRadID, 13, "D01", false, false, Picker::None, ""},
      {FieldBox::txtResidentID, 9, "  ", false, true, Picker::Resident, ""},
      {FieldBox::txtResidentID, 9, "res7", false, false, Picker::None, ""},
      {FieldBox::txtRadName, 13, "", false, true, Picker::None, "btnSave(1)"},
      {FieldBox::txtRadName, 13, "", true, true, Picker::None, "btnSave(2)"},
      {FieldBox::txtRadName, 9, "", false, false, Picker::None, ""},
      {FieldBox::txtRoom, 13, "", false, true, Picker::None, "txtInterpret"},
      {FieldBox::txtRoom, 9, "", false, false, Picker::None, ""},
      {FieldBox::txtTechName, 13, "x", false, true, Picker::None, "txtInterpret"},
      {FieldBox::txtRefDocID, 'a', "", false, false, Picker::None, ""},
  };
  for (const Case& c : cases) {
    const KeyOutcome k = FieldKeyPress(c.box, c.key, QString::fromLatin1(c.text), c.saveHidden);
    // Adds the case to each failure message, since the three checks below do not say which row
    // they belong to.
    SCOPED_TRACE(::testing::Message() << int(c.box) << " key " << c.key << " \"" << c.text << '"');
    EXPECT_EQ(k.handled, c.handled);
    EXPECT_EQ(k.open, c.open);
    EXPECT_EQ(k.focus, QString::fromLatin1(c.focus));
  }

  // Typed text becomes upper case in these boxes, accented letters included; digits stay.
  for (FieldBox box : {FieldBox::txtRefDocID, FieldBox::txtAttDocID, FieldBox::txtRadID, FieldBox::txtRadName,
                       FieldBox::txtRoom})
    EXPECT_EQ(TypedText(box, QStringLiteral("ab1é")), QStringLiteral("AB1É"));
  // These two keep the case as typed, so a code such as res7 stays as it is stored.
  for (FieldBox box : {FieldBox::txtResidentID, FieldBox::txtTechName})
    EXPECT_EQ(TypedText(box, QStringLiteral("res7")), QStringLiteral("res7"));
}

// A code of blanks counts as cleared, but a single letter already keeps the name.
TEST(ResultEntryFieldKeys, RadiologistCodeClearedClearsTheName) {
  EXPECT_TRUE(RadIdChangeClearsName(QString()));
  EXPECT_TRUE(RadIdChangeClearsName(QStringLiteral("  ")));
  EXPECT_FALSE(RadIdChangeClearsName(QStringLiteral("D")));
}

// The stored text is looked at first: any text means no default doctor. Then the title decides,
// with "resident" found anywhere in it and in any case, so "senior RESIDENT md" goes to the
// resident box. Other titles go to the radiologist box. A box that is already filled is not
// overwritten, and a resident is not passed on to the other one.
TEST(ResultEntryDefaultDoctor, ResidentsGetTheResidentBox) {
  using B = DefaultDoctor::Box;
  struct Case {
    const char* text;
    const char* resident;
    const char* rad;
    const char* id;
    const char* title;
    B box;
  } cases[] = {
      {"", "", "", "R1", "Resident", B::txtResidentID},
      {"", "", "", "R1", "senior RESIDENT md", B::txtResidentID},
      {"", "D9", "", "R1", "Resident", B::None},  // the resident box is taken; a resident is no radiologist
      {"", "", "", "D1", "MD", B::txtRadID},
      {"", "", "D9", "D1", "MD", B::None},
      {"seen", "", "", "D1", "MD", B::None},      // a stored text keeps its doctors
      {"seen", "", "", "R1", "Resident", B::None},
      {"", "", "", "", "", B::None},             // no doctor logged in
  };
  for (const Case& c : cases) {
    const DefaultDoctor d = DefaultDoctorFor(QString::fromLatin1(c.text), QString::fromLatin1(c.resident),
                                             QString::fromLatin1(c.rad), QString::fromLatin1(c.id),
                                             QString::fromLatin1(c.title));
    EXPECT_EQ(d.box, c.box) << c.text << "|" << c.resident << "|" << c.rad << "|" << c.title;
    // The code is filled in only together with a box; with None it stays empty even though a
    // doctor's ID was passed.
    EXPECT_EQ(d.code, c.box == B::None ? QString() : QString::fromLatin1(c.id));
  }
}

}  // namespace
}  // namespace tavren::test
