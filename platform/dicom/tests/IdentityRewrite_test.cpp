// What record edits write into the stored files: the values they refuse with the reason, the name
// a file takes when one part of the index's name changes, and a name whose other component groups
// keep their bytes.
#include "DicomDataSet.h"
#include "DicomTestSupport.h"
#include "IdentityRewrite.h"

#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

using namespace tavren::dicom;
using namespace tavren::dicom::test;

namespace {

// Each refusal names its reason and says that nothing changed; a value the attribute holds
// passes, its length counted in characters.
TEST(IdentityRewrite, ValuesNoAttributeCanHoldAreRefusedWithTheReason) {
  const QString greek64 = QString(64, QChar(0x03A3));
  const struct {
    DicomTag tag;
    QString value;
    const char* reason;  // nullptr: taken
  } cases[] = {
      {tags::AccessionNumber, QStringLiteral("X\\Y"), "\"X\\Y\" cannot be the v: it holds \"\\\", which would make it two values."},
      {tags::AccessionNumber, QStringLiteral("12345678901234567"), "it holds at most 16 characters, not 17."},
      {tags::AccessionNumber, QStringLiteral("1234567890123456"), nullptr},
      {tags::StudyDescription, QString(70, QLatin1Char('D')), "it holds at most 64 characters, not 70."},
      {tags::StudyDescription, greek64, nullptr},
      {tags::StudyDescription, QStringLiteral("Tab\tBell\a"), "\"Tab\\x09Bell\\x07\" cannot be the v: it holds a control character (\\x09)"},
      {tags::StudyDescription, QStringLiteral("  CHEST PA  "), nullptr},
      {tags::PatientSex, QStringLiteral("XYZ"), "it is M, F, O or empty."},
      {tags::PatientSex, QStringLiteral("m"), "it is M, F, O or empty."},
      {tags::PatientSex, QStringLiteral("O"), nullptr},
      {tags::PatientSex, QString(), nullptr},
      {tags::Modality, QStringLiteral("mr"), "a code holds only upper-case letters"},
      {tags::Modality, QStringLiteral("MR"), nullptr},
      {tags::SeriesNumber, QStringLiteral("4a"), "it is a whole number."},
      {tags::SeriesNumber, QStringLiteral("-3"), nullptr},
      {tags::PatientName, QStringLiteral("A^B^C^D^E^F"), "a component group has at most five components."},
      {tags::PatientName, QStringLiteral("A=B=C=D"), "a name has at most three component groups."},
      {tags::PatientName, QString(65, QLatin1Char('N')), "a component group holds at most 64 characters, not 65."},
      {tags::PatientName, QStringLiteral("DOE^JOHN^Q^DR^JR=山田^太郎=やまだ^たろう"), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.toStdString());
    const QString problem = ValueProblem(QStringLiteral("v"), c.tag, c.value);
    if (!c.reason) {
      EXPECT_EQ(problem, QString());
      continue;
    }
    EXPECT_TRUE(problem.contains(QString::fromUtf8(c.reason))) << problem.toStdString();
    EXPECT_TRUE(problem.endsWith(QStringLiteral(" Nothing was changed."))) << problem.toStdString();
  }
}

// A name box takes no "^" or "=" (they would add components or groups), except the groups the row
// gave it, kept as they were; an unchanged box is taken whatever it holds.
TEST(IdentityRewrite, NameBoxesTakeOneComponent) {
  const QString groups = QStringLiteral("Dr=山田^太郎");
  const struct {
    QString value, before;
    const char* reason;  // nullptr: taken
  } cases[] = {
      {QStringLiteral("B\\AD"), QStringLiteral("BAD"), "it holds \"\\\""},
      {QStringLiteral("A^B"), QStringLiteral("AB"), "it holds \"^\" or \"=\""},
      {QStringLiteral("A=B"), QString(), "it holds \"^\" or \"=\""},
      {QStringLiteral("Prof=山田^太郎"), groups, nullptr},
      {QStringLiteral("Dr=鈴木^太郎"), groups, "it holds \"^\" or \"=\""},
      {groups, groups, nullptr},
      {QStringLiteral("A^B"), QStringLiteral("A^B"), nullptr},
      {QString(65, QLatin1Char('N')), QString(), "it holds at most 64 characters, not 65."},
      {QStringLiteral("ÑANDÚ"), QString(), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.toStdString());
    const QString problem = NamePartProblem(QStringLiteral("Last name"), c.value, c.before);
    if (c.reason) EXPECT_TRUE(problem.contains(QString::fromUtf8(c.reason))) << problem.toStdString();
    else EXPECT_EQ(problem, QString());
  }
  // A new patient's boxes, and its sex; an edit asks only what changed.
  EXPECT_TRUE(PatientBoxesProblem({QStringLiteral("Zed"), QStringLiteral("A\\B"), {}, {}}).contains(
      QStringLiteral("cannot be the First name")));
  EXPECT_TRUE(PatientBoxesProblem({QStringLiteral("Zed"), {}, {}, QStringLiteral("XYZ")}).contains(
      QStringLiteral("cannot be the Sex")));
  EXPECT_EQ(PatientBoxesProblem({QStringLiteral("Zed"), {}, {}, QStringLiteral("U")},
                                PatientBoxes{QStringLiteral("Zed"), {}, {}, QStringLiteral("U")}),
            QString());
}

// The index splits a name into fewer columns than a file holds: a changed column takes its
// component of each file's own name, and nothing else of it.
TEST(IdentityRewrite, ANameChangeTakesOnlyTheComponentsWhoseColumnChanged) {
  struct Columns {
    const char *last, *first, *middle;
  };
  const Columns doe{"DOE", "JOHN Q", "DR"};
  const Columns ivan{"Ñandú", "Zoë Ł", "Dr=山田^太郎"};
  const struct {
    const char* file;
    Columns before, after;
    const char* taken;
  } cases[] = {
      {"DOE^JOHN^Q^DR^JR", doe, {"SMITH", "JOHN Q", "DR"}, "SMITH^JOHN^Q^DR^JR"},
      {"DOE^JOHN^Q^DR^JR", doe, {"DOE", "JANE Q", "DR"}, "DOE^JANE^Q^DR^JR"},
      {"DOE^JOHN^Q^DR^JR", doe, {"DOE", "JOHN R", "DR"}, "DOE^JOHN^R^DR^JR"},
      // The given-name box shows the middle name too: the words it no longer holds go.
      {"DOE^JOHN^Q^DR^JR", doe, {"DOE", "JANE", "DR"}, "DOE^JANE^^DR^JR"},
      {"DOE^JOHN^Q^DR^JR", doe, {"DOE", "JOHN", "DR"}, "DOE^JOHN^^DR^JR"},
      {"DOE^JOHN^Q^DR^JR", doe, {"DOE", "Q", "DR"}, "DOE^^Q^DR^JR"},
      {"DOE^JOHN^Q^DR^JR", doe, {"DOE", "", "DR"}, "DOE^^^DR^JR"},
      {"DOE^JOHN^Q^DR^JR", doe, {"DOE", "JOHN Q", ""}, "DOE^JOHN^Q^^JR"},
      {"O'NEIL^MARY ANN^Ç^MRS^PHD", {"O'NEIL", "MARY ANN Ç", "MRS"}, {"O'NEIL", "MARY", "MRS"}, "O'NEIL^MARY^^MRS^PHD"},
      {"O'NEIL^MARY ANN^Ç^MRS^PHD", {"O'NEIL", "MARY ANN Ç", "MRS"}, {"O'NEIL", "MARY ANN", "MRS"},
       "O'NEIL^MARY ANN^^MRS^PHD"},
      {"DOE^JOHN^Q^DR^JR", doe, {"DOE", "JOHN Q", "PROF"}, "DOE^JOHN^Q^PROF^JR"},
      {"DOE^JOHN^Q^DR^JR", doe, doe, "DOE^JOHN^Q^DR^JR"},
      {"Παπαδόπουλος^Γιώργος^Κ^Δρ^Υ", {"Παπαδόπουλος", "Γιώργος Κ", "Δρ"}, {"Παπαδόπουλος", "Ελένη", "Δρ"},
       "Παπαδόπουλος^Ελένη^^Δρ^Υ"},
      {"Ñandú^Zoë^Ł^Dr^Jr=山田^太郎", ivan, {"Ελλάδα", "Zoë Ł", "Dr=山田^太郎"}, "Ελλάδα^Zoë^Ł^Dr^Jr=山田^太郎"},
      {"Ñandú^Zoë^Ł^Dr^Jr=山田^太郎", ivan, {"Ñandú", "Zoë Ł", "Prof=山田^太郎"}, "Ñandú^Zoë^Ł^Prof^Jr=山田^太郎"},
      {"ROE^ANN^MAE", {"ROE", "ANN", "MAE"}, {"ROE", "ANN", "B"}, "ROE^ANN^B"},
      {"ROE^ANN^MAE", {"ROE", "ANN", "MAE"}, {"ROE", "JO", "MAE"}, "ROE^JO^MAE"},
      {"Yamada^Tarou=山田^太郎=やまだ^たろう", {"Yamada", "Tarou=山田^太郎=やまだ^たろう", ""},
       {"Suzuki", "Tarou=山田^太郎=やまだ^たろう", ""}, "Suzuki^Tarou=山田^太郎=やまだ^たろう"},
      {"DOE", {"DOE", "", ""}, {"DOE", "JOHN", ""}, "DOE^JOHN"},
      // Groups dropped from the box they were shown in go from the files, whatever else changed.
      {"Suzuki^Ichiro^K^Mr^III=鈴木^一郎=すずき^いちろう", {"Suzuki", "Ichiro K", "Mr=鈴木^一郎=すずき^いちろう"},
       {"Suzuki", "Ichiro K", "Mr"}, "Suzuki^Ichiro^K^Mr^III"},
      {"Suzuki^Ichiro^K^Mr^III=鈴木^一郎", {"Suzuki", "Ichiro K", "Mr=鈴木^一郎"}, {"Sato", "Ichiro K", "Mr"},
       "Sato^Ichiro^K^Mr^III"},
      // A name not in components takes the columns, in components.
      {"ROE, ANNA", {"ROE", "ANNA", ""}, {"SMITH", "ANNA", ""}, "SMITH^ANNA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " -> " + c.taken);
    const NamePartsChange change{QString::fromUtf8(c.before.last),  QString::fromUtf8(c.before.first),
                                 QString::fromUtf8(c.before.middle), QString::fromUtf8(c.after.last),
                                 QString::fromUtf8(c.after.first),  QString::fromUtf8(c.after.middle)};
    EXPECT_EQ(change.appliedTo(QString::fromUtf8(c.file)).toStdString(), c.taken);
    EXPECT_EQ(change.changes(), std::string(c.file) != c.taken);
  }
}

// The first group of a name changes in the file's own character set; the bytes of the others stay
// as the file holds them, also where a JIS X 0208 character's bytes hold "=".
TEST(IdentityRewrite, ANamesOtherGroupsKeepTheirBytes) {
  const struct {
    const char* held;   // the name's bytes in ISO 2022 IR 87
    const char* taken;  // the name set, in UTF-8
    const char* bytes;  // what the file then holds; nullptr: refused (setString serves)
  } cases[] = {
      // A redundant escape an encoder would not write.
      {"Yamada^Tarou=\x1b(B\x1b$B;3ED\x1b(B^\x1b$BB@O:\x1b(B", "Suzuki^Tarou=山田^太郎",
       "Suzuki^Tarou=\x1b(B\x1b$B;3ED\x1b(B^\x1b$BB@O:\x1b(B"},
      {"\x1b$B=*\x1b(B^Tarou=\x1b$B;3ED\x1b(B", "終^Jirou=山田", "\x1b$B=*\x1b(B^Jirou=\x1b$B;3ED\x1b(B"},
      {"Yamada^Tarou=\x1b$B;3ED\x1b(B", "Yamada^Tarou=鈴木", nullptr},
      {"Yamada^Tarou", "Suzuki^Tarou", nullptr},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.taken);
    const std::string path = dir.file("jp.dcm"), out = dir.file("out.dcm");
    writeTestImage(path, TestImage{});
    {
      DcmFileFormat file;
      ASSERT_TRUE(file.loadFile(path.c_str()).good());
      file.getDataset()->putAndInsertString(DCM_SpecificCharacterSet, "\\ISO 2022 IR 87");
      file.getDataset()->putAndInsertString(DCM_PatientName, c.held);
      ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
    }
    DicomDataSet ds;
    ASSERT_TRUE(ds.readFile(path));
    const std::string before = ds.getString(tags::PatientName);
    EXPECT_EQ(ds.setNameKeepingGroups(tags::PatientName, c.taken), c.bytes != nullptr);
    if (!c.bytes) {
      EXPECT_EQ(ds.getString(tags::PatientName), before);
      continue;
    }
    ASSERT_TRUE(ds.writeFile(out, TransferSyntax::ExplicitLittleEndian));
    DcmFileFormat back;
    ASSERT_TRUE(back.loadFile(out.c_str()).good());
    OFString charset, name;
    back.getDataset()->findAndGetOFStringArray(DCM_SpecificCharacterSet, charset);
    back.getDataset()->findAndGetOFStringArray(DCM_PatientName, name);
    EXPECT_EQ(std::string(charset.c_str()), "\\ISO 2022 IR 87");
    EXPECT_EQ(std::string(name.c_str()), c.bytes);
    DicomDataSet reread;
    ASSERT_TRUE(reread.readFile(out));
    EXPECT_EQ(reread.getString(tags::PatientName), c.taken);
  }
}

}  // namespace
