// Edits of a patient's or a study's identity reach the stored files (and their cached copies) along
// with the rows, so that what a retrieve sends agrees with what a query answers; a file that
// cannot be rewritten, or a row change that fails, leaves rows and files as they were.
#include "AdminTestSupport.h"
#include "platform/dicom/DicomDataSet.h"
#include "platform/dicom/IdentityEdit.h"
#include "platform/files/Folders.h"
#include "platform/testing/UnwritableFolder.h"
#include "server/core/ArchiveFile.h"
#include "server/core/tests/ServerTestSupport.h"
#include "server/settings/ServerSettings.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QJsonArray>

#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

using namespace tavren;
using namespace tavren::server;
namespace fs = std::filesystem;

namespace {

std::string fileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class IdentityEditTest : public test::AdminTest {
 protected:
  void SetUp() override {
    test::app();
    AdminTest::SetUp();
    if (!ready()) return;
    const fs::path sample = "/usr/lib/python3/dist-packages/pydicom/data/test_files/CT_small.dcm";
    if (!fs::exists(sample) || !test::haveTool(QStringLiteral("dcmcjpeg")) ||
        !test::haveTool(QStringLiteral("dcmdump")))
      TAVREN_MISSING_TOOL() << "pydicom's samples or the DCMTK tools are not installed";
    serverSettings().load();
    serverSettings().changeText(Setting::txtDrive, "D:\\");
    serverSettings().changeText(Setting::txtCache, "C:\\CACHE\\");
    serverSettings().changeText(Setting::txtArchive, "");
    year = QString::number(QDate::currentDate().year());
    folder = folders_.data() / "drives" / "D" / "IMAGES" / year.toStdString() / "CT";
    cached = folders_.data() / "drives" / "C" / "CACHE" / "IMAGES" / year.toStdString() / "CT" / "a.dcm";
    fs::create_directories(folder);
    fs::create_directories(cached.parent_path());
    // A JPEG lossless image: its pixels must come back as they were.
    ASSERT_EQ(test::runTool(QStringLiteral("dcmcjpeg"), {QStringLiteral("+el"), QString::fromStdString(sample.string()),
                                                         QString::fromStdString((folder / "a.dcm").string())})
                  .exitCode,
              0);
    fs::copy_file(folder / "a.dcm", folder / "b.dcm");
    fs::copy_file(folder / "a.dcm", cached);
    patient(QStringLiteral("P1"), QStringLiteral("ROE"));
    patient(QStringLiteral("P2"), QStringLiteral("DOE"));
    patient(QStringLiteral("P3"), QStringLiteral("LEE"));  // no studies
    study(QStringLiteral("1.1"), QStringLiteral("P1"), QDate::currentDate());
    series(QStringLiteral("1.1.1"), QStringLiteral("1.1"), QStringLiteral("CT"));
    for (const char* n : {"a", "b"})
      image(QStringLiteral("1.1.1.") + QLatin1String(n), QStringLiteral("1.1.1"), QLatin1String(n), stored(n));
    // A row whose file is gone does not stop the edit.
    image(QStringLiteral("1.1.1.c"), QStringLiteral("1.1.1"), QStringLiteral("3"), stored("c"));
  }
  void TearDown() override {
    if (ready()) serverSettings().changeText(Setting::txtCache, "");
    AdminTest::TearDown();
  }
  QString stored(const char* name) {
    return QStringLiteral("D:\\IMAGES\\%1\\CT\\%2.dcm").arg(year, QLatin1String(name));
  }
  std::vector<fs::path> files() const { return {folder / "a.dcm", folder / "b.dcm", cached}; }
  // The patient's four attributes as a file carries them.
  static std::string patientOf(const fs::path& file) {
    dicom::DicomDataSet ds;
    if (!ds.readFile(file.string())) return "<unreadable>";
    return ds.getString(dicom::tags::PatientID) + "|" + ds.getString(dicom::tags::PatientName) + "|" +
           ds.getString(dicom::tags::PatientBirthDate) + "|" + ds.getString(dicom::tags::PatientSex);
  }
  // The data set's dump without the patient's attributes: what an identity edit must leave alone
  // (the file meta header names the program that wrote the file, and changes with it).
  static QStringList restOf(const fs::path& file) {
    QStringList kept;
    const QString dump = test::runTool(QStringLiteral("dcmdump"), {QString::fromStdString(file.string())}).output;
    for (const QString& line : dump.split(QLatin1Char('\n')))
      if (!line.startsWith(QLatin1String("(0010,")) && !line.startsWith(QLatin1String("(0002,"))) kept << line;
    return kept;
  }
  // Files the edits left beside the images (temporaries), by name.
  QStringList leftovers() const {
    QStringList out;
    for (const fs::path& dir : {folder, cached.parent_path()})
      for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".tmp") != std::string::npos)
          out << QString::fromStdString(e.path().string());
    return out;
  }

  // The file system's immutable flag (root may set it); false where it cannot be set.
  static bool setImmutable(const fs::path& file, bool on) { return test::SetImmutable(file, on); }

  QString year;
  fs::path folder, cached;
};

TEST_P(IdentityEditTest, ChangeOfPatientIDReachesEveryFileAndItsCachedCopy) {
  if (!ready()) return;
  const QStringList rest = restOf(folder / "a.dcm");
  // A rewritten file keeps its mode.
  fs::permissions(folder / "a.dcm", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  bool cleared = false;  // the receive path's remembered study is checked again
  model->ClearLastStoredStudy = [&] { cleared = true; };
  model->txtChangeOLDID = QStringLiteral("P1");
  model->txtChangeNEWID = QStringLiteral("P1X");
  const admin::EditOutcome out = model->cmdChangeID_Click();
  EXPECT_EQ(out.message, "DONE.");
  EXPECT_TRUE(cleared);
  EXPECT_TRUE(out.ok);
  ASSERT_EQ(out.skipped.size(), 1);
  EXPECT_TRUE(out.skipped[0].contains(stored("c"))) << out.skipped[0].toStdString();
  for (const fs::path& f : files()) {
    dicom::DicomDataSet ds;
    ASSERT_TRUE(ds.readFile(f.string())) << f;
    EXPECT_EQ(ds.getString(dicom::tags::PatientID), "P1X") << f;
    EXPECT_EQ(restOf(f).join(QLatin1Char('\n')).toStdString(), rest.join(QLatin1Char('\n')).toStdString())
        << f;  // the name, the syntax and the pixels as they were
  }
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM StudyTable WHERE PatientID_FKey = 'P1X'")), 1);
  EXPECT_EQ(fs::status(folder / "a.dcm").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(leftovers(), QStringList());
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM PendingFileRewrites")), 0);
}

TEST_P(IdentityEditTest, PatientEditsAndStudyMovesCarryThePatientsAttributes) {
  if (!ready()) return;
  model->txtUpdatePatientID = QStringLiteral("P1");
  model->txtUpdateLastName = QStringLiteral("ROE");
  model->txtUpdateFirstName = QStringLiteral("MARY");
  model->txtUpdateBdate = QStringLiteral("1980-01-02");
  model->txtUpdateSex = QStringLiteral("M");
  EXPECT_EQ(model->cmdUpdatePatient_Click().message, "DONE.");
  const std::string sampleID = [&] {
    dicom::DicomDataSet ds;
    return ds.readFile((folder / "b.dcm").string()) ? ds.getString(dicom::tags::PatientID) : std::string();
  }();
  // Only the given name's box changed: each file keeps its own family name (the sample's, which
  // the row's does not match).
  for (const fs::path& f : files()) EXPECT_EQ(patientOf(f), sampleID + "|CompressedSamples^MARY|19800102|M") << f;

  // The study changes hands: its files take the other patient's four attributes.
  model->txtStudyUID = QStringLiteral("1.1");
  model->txtNewPATIDforSTUDY = QStringLiteral("P2");
  EXPECT_EQ(model->cmdUpdateStudy_Click().message, "DONE.");
  for (const fs::path& f : files()) EXPECT_EQ(patientOf(f), "P2|DOE^ANN|19700517|F") << f;

  // The frame's "Update Study" with the values it loaded leaves the files as they are; the values
  // it changes go into them.
  const std::string before = fileBytes(folder / "a.dcm");
  model->txtUpdateStudyUID = QStringLiteral("1.1");
  model->txtUpdateStudyUID_KeyDown(admin::Maintenance::kEnterKey);
  EXPECT_EQ(model->txtUpdateStudyPatientID, "P2");
  EXPECT_EQ(model->cmdUpdateStudy2_Click().message, "DONE.");
  EXPECT_EQ(fileBytes(folder / "a.dcm"), before);
  const auto study = [](const fs::path& file) {
    dicom::DicomDataSet ds;
    if (!ds.readFile(file.string())) return std::string("<unreadable>");
    return ds.getString(dicom::tags::StudyDate) + "|" + ds.getString(dicom::tags::StudyTime) + "|" +
           ds.getString(dicom::tags::AccessionNumber) + "|" + ds.getString(dicom::tags::StudyDescription);
  };
  const std::string date = study(folder / "a.dcm").substr(0, 8);
  model->txtUpdateStudyTime = QStringLiteral("14:05");
  model->txtUpdateStudyAccessionNumber = QStringLiteral("ACC-9");
  model->txtUpdateStudyDesc = QStringLiteral("CHEST PA");
  EXPECT_EQ(model->cmdUpdateStudy2_Click().message, "DONE.");
  for (const fs::path& f : files()) EXPECT_EQ(study(f), date + "|140500|ACC-9|CHEST PA") << f;
  model->txtUpdateStudyPatientID = QStringLiteral("P1");
  EXPECT_EQ(model->cmdUpdateStudy2_Click().message, "DONE.");
  for (const fs::path& f : files()) EXPECT_EQ(patientOf(f), "P1|ROE^MARY|19800102|M") << f;
  EXPECT_EQ(leftovers(), QStringList());
}

// A series or an image moved to another study or series: its files take the UIDs of their new
// place, and the patient's attributes where the patient changes with it.
TEST_P(IdentityEditTest, MovedSeriesAndImagesCarryTheirNewPlace) {
  if (!ready()) return;
  study(QStringLiteral("2.1"), QStringLiteral("P2"), QDate::currentDate());
  series(QStringLiteral("2.1.1"), QStringLiteral("2.1"), QStringLiteral("CT"));
  const auto place = [](const fs::path& file) {
    dicom::DicomDataSet ds;
    if (!ds.readFile(file.string())) return std::string("<unreadable>");
    return ds.getString(dicom::tags::StudyInstanceUID) + "|" + ds.getString(dicom::tags::SeriesInstanceUID) + "|" +
           ds.getString(dicom::tags::PatientID);
  };
  const std::string a = place(folder / "a.dcm");
  // A moved file carries its new study's own values, as a query answers them.
  exec(QStringLiteral("UPDATE StudyTable SET StudyDescription = 'ABDOMEN', StudyTime = ? WHERE StudyUID = '2.1'"),
       {QTime(8, 15, 30)});
  const auto studyOf = [](const fs::path& file) {
    dicom::DicomDataSet ds;
    if (!ds.readFile(file.string())) return std::string("<unreadable>");
    return ds.getString(dicom::tags::AccessionNumber) + "|" + ds.getString(dicom::tags::StudyID) + "|" +
           ds.getString(dicom::tags::StudyDate) + "|" + ds.getString(dicom::tags::StudyTime) + "|" +
           ds.getString(dicom::tags::StudyDescription);
  };
  const std::string moved =
      "A2.1|S2.1|" + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")).toStdString() + "|081530|ABDOMEN";
  model->txtInstanceUID = QStringLiteral("1.1.1.b");
  model->txtImageSeriesUID = QStringLiteral("2.1.1");
  EXPECT_EQ(model->cmdUpdateImageSeriesUID_Click().message, "DONE.");
  EXPECT_EQ(place(folder / "b.dcm"), "2.1|2.1.1|P2");
  EXPECT_EQ(patientOf(folder / "b.dcm"), "P2|DOE^ANN|19700517|F");
  EXPECT_EQ(studyOf(folder / "b.dcm"), moved);
  EXPECT_EQ(place(folder / "a.dcm"), a);

  model->txtSeriesUIDtoUpdate = QStringLiteral("1.1.1");
  model->txtSeriesStudyUID = QStringLiteral("2.1");
  EXPECT_EQ(model->cmdUpdateSeriesStudyUID_Click().message, "DONE.");
  for (const fs::path& f : files()) EXPECT_EQ(studyOf(f), moved) << f;
  EXPECT_EQ(place(folder / "a.dcm").substr(0, 4), "2.1|");
  EXPECT_EQ(place(cached).substr(0, 4), "2.1|");
  EXPECT_EQ(patientOf(folder / "a.dcm"), "P2|DOE^ANN|19700517|F");
  EXPECT_EQ(place(folder / "b.dcm"), "2.1|2.1.1|P2");
  EXPECT_EQ(leftovers(), QStringList());

  // A series given another UID: its files (and their cached copy) carry it.
  model->txtSeriesUIDtoUpdate = QStringLiteral("1.1.1");
  model->txtUpdatesSeriesUID = QStringLiteral("1.1.7");
  EXPECT_EQ(model->cmdUpdateSeries_Click().message, "DONE.");
  EXPECT_EQ(place(folder / "a.dcm"), "2.1|1.1.7|P2");
  EXPECT_EQ(place(cached), "2.1|1.1.7|P2");
  EXPECT_EQ(place(folder / "b.dcm"), "2.1|2.1.1|P2");
  EXPECT_EQ(leftovers(), QStringList());
}

// An edit writes only the values it changes, each in the file's own character set: a new sex
// leaves every name as its file holds it (components the row has no column for, a Japanese name
// the row's name would not fit), a new birth date leaves a Cyrillic file's texts in their set.
TEST_P(IdentityEditTest, AnEditLeavesEveryValueItDoesNotChangeByteForByte) {
  if (!ready()) return;
  exec(QStringLiteral("INSERT INTO PatientTable (PatientID, Name_Last, Name_First, Name_Middle, DateOfBirth, Sex) "
                      "VALUES ('P7', 'ИВАНОВ', 'ИВАН', 'Q', ?, 'F')"),
       {QDate(1970, 5, 17)});
  study(QStringLiteral("7.1"), QStringLiteral("P7"), QDate::currentDate());
  series(QStringLiteral("7.1.1"), QStringLiteral("7.1"), QStringLiteral("CT"));
  const struct {
    const char* file;
    QJsonValue charset;
    const char* name;
    const char* description;
  } kinds[] = {
      {"latin", QStringLiteral("ISO_IR 100"), "DOE^JOHN^Q^DR^JR", "KÖRPER"},
      {"japanese", QJsonArray{QString(), QStringLiteral("ISO 2022 IR 87")}, "Yamada^Tarou=山田^太郎=やまだ^たろう",
       "胸部"},
      {"cyrillic", QStringLiteral("ISO_IR 144"), "ИВАНОВ^ИВАН^^Д-Р", "ОТДЕЛЕНИЕ"},
      {"greek", QStringLiteral("ISO_IR 126"), "ΠΑΠΑΣ^ΓΙΑΝΝΗΣ", "ΘΩΡΑΚΑΣ"},
      {"chinese", QStringLiteral("GB18030"), "Wang^XiaoDong=王^小东", "胸部"},
  };
  std::vector<test::ImageRecipe> recipes;
  int n = 0;
  for (const auto& k : kinds) {
    QJsonObject o;
    o[QStringLiteral("PatientID")] = QStringLiteral("P7");
    o[QStringLiteral("SpecificCharacterSet")] = k.charset;
    o[QStringLiteral("PatientName")] = QString::fromUtf8(k.name);
    o[QStringLiteral("StudyDescription")] = QString::fromUtf8(k.description);
    o[QStringLiteral("StudyInstanceUID")] = QStringLiteral("7.1");
    o[QStringLiteral("SeriesInstanceUID")] = QStringLiteral("7.1.1");
    recipes.push_back({folder / (std::string(k.file) + ".dcm"), o, {}, true});
    ++n;
    image(QStringLiteral("7.1.1.%1").arg(n), QStringLiteral("7.1.1"), QString::number(n), stored(k.file));
  }
  ASSERT_TRUE(test::makeImages(recipes, folders_.root())) << "pydicom is not available";
  // Every element's dump but the meta header's and the one named.
  const auto dumpWithout = [](const fs::path& file, const char* tag) {
    QStringList kept;
    const QString dump = test::runTool(QStringLiteral("dcmdump"), {QString::fromStdString(file.string())}).output;
    for (const QString& line : dump.split(QLatin1Char('\n')))
      if (!line.startsWith(QLatin1String("(0002,")) && !line.startsWith(QLatin1String(tag))) kept << line;
    return kept.join(QLatin1Char('\n')).toStdString();
  };
  std::map<std::string, std::string> before;
  for (const auto& k : kinds) before[k.file] = dumpWithout(folder / (std::string(k.file) + ".dcm"), "(0010,0040)");

  model->txtUpdatePatientID = QStringLiteral("P7");
  model->txtUpdatePatientID_KeyDown(admin::Maintenance::kEnterKey);
  model->txtUpdateSex = QStringLiteral("M");
  admin::EditOutcome out = model->cmdUpdatePatient_Click();
  EXPECT_EQ(out.message, "DONE.");
  for (const auto& k : kinds) {
    const fs::path file = folder / (std::string(k.file) + ".dcm");
    EXPECT_EQ(dumpWithout(file, "(0010,0040)"), before[k.file]) << k.file;
    dicom::DicomDataSet ds;
    ASSERT_TRUE(ds.readFile(file.string()));
    EXPECT_EQ(ds.getString(dicom::tags::PatientSex), "M") << k.file;
    EXPECT_EQ(ds.getString(dicom::tags::PatientName), k.name) << k.file;
    before[k.file] = dumpWithout(file, "(0010,0030)");
  }
  model->txtUpdateBdate = QStringLiteral("1981-02-03");
  out = model->cmdUpdatePatient_Click();
  EXPECT_EQ(out.message, "DONE.");
  for (const auto& k : kinds) {
    const fs::path file = folder / (std::string(k.file) + ".dcm");
    EXPECT_EQ(dumpWithout(file, "(0010,0030)"), before[k.file]) << k.file;
    dicom::DicomDataSet ds;
    ASSERT_TRUE(ds.readFile(file.string()));
    EXPECT_EQ(ds.getString(dicom::tags::PatientBirthDate), "19810203") << k.file;
  }
}

// "Update Patient" changing one box of the name: each file takes that component alone, in its own
// name's alphabetic group (the row holds no suffix, and keeps the given and middle names in one
// column where there is a prefix: that box's words are both names); every other element and name
// group stays as the file has it, unless the box the groups were shown in lost them.
TEST_P(IdentityEditTest, ANameEditChangesOnlyTheComponentOfItsBox) {
  if (!ready()) return;
  const struct {
    const char* id;
    QJsonValue charset;
    const char* name;                   // the file's
    const char *last, *first, *middle;  // the row's, as the receipt splits the name
    const char* box;                    // the box changed
    const char* value;
    const char* taken;
  } cases[] = {
      {"P71", QStringLiteral("ISO_IR 100"), "DOE^JOHN^Q^DR^JR", "DOE", "JOHN Q", "DR", "txtUpdateLastName", "SMITH",
       "SMITH^JOHN^Q^DR^JR"},
      {"P72", QStringLiteral("ISO_IR 192"), "Ñandú^Zoë^Ł^Dr^Jr=山田^太郎", "Ñandú", "Zoë Ł", "Dr=山田^太郎",
       "txtUpdateLastName", "Ελλάδα", "Ελλάδα^Zoë^Ł^Dr^Jr=山田^太郎"},
      {"P73", QJsonArray{QString(), QStringLiteral("ISO 2022 IR 87")}, "Yamada^Tarou=山田^太郎=やまだ^たろう", "Yamada",
       "Tarou=山田^太郎=やまだ^たろう", "", "txtUpdateLastName", "Suzuki", "Suzuki^Tarou=山田^太郎=やまだ^たろう"},
      {"P74", QStringLiteral("ISO_IR 126"), "Παπαδόπουλος^Γιώργος^Κ^Δρ^Υ", "Παπαδόπουλος", "Γιώργος Κ", "Δρ",
       "txtUpdateFirstName", "Ελένη", "Παπαδόπουλος^Ελένη^^Δρ^Υ"},
      // The groups the box showed, taken out of it.
      {"P75", QStringLiteral("ISO_IR 192"), "Ñandú^Zoë^Ł^Dr^Jr=山田^太郎", "Ñandú", "Zoë Ł", "Dr=山田^太郎",
       "txtUpdateMiddleName", "Dr", "Ñandú^Zoë^Ł^Dr^Jr"},
  };
  const auto dumpWithoutName = [](const fs::path& file) {
    QStringList kept;
    const QString dump = test::runTool(QStringLiteral("dcmdump"), {QString::fromStdString(file.string())}).output;
    for (const QString& line : dump.split(QLatin1Char('\n')))
      if (!line.startsWith(QLatin1String("(0002,")) && !line.startsWith(QLatin1String("(0010,0010)"))) kept << line;
    return kept.join(QLatin1Char('\n')).toStdString();
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const QString id = QString::fromLatin1(c.id), study = QStringLiteral("7.%1").arg(++n);
    exec(QStringLiteral("INSERT INTO PatientTable (PatientID, Name_Last, Name_First, Name_Middle, Sex) VALUES (?, ?, ?, ?, 'F')"),
         {id, QString::fromUtf8(c.last), QString::fromUtf8(c.first), QString::fromUtf8(c.middle)});
    this->study(study, id, QDate::currentDate());
    series(study + QStringLiteral(".1"), study, QStringLiteral("CT"));
    QJsonObject o;
    o[QStringLiteral("PatientID")] = id;
    o[QStringLiteral("SpecificCharacterSet")] = c.charset;
    o[QStringLiteral("PatientName")] = QString::fromUtf8(c.name);
    o[QStringLiteral("StudyInstanceUID")] = study;
    o[QStringLiteral("SeriesInstanceUID")] = study + QStringLiteral(".1");
    const fs::path file = folder / (std::string(c.id) + ".dcm");
    ASSERT_TRUE(test::makeImages({{file, o, {}, true}}, folders_.root())) << "pydicom is not available";
    image(study + QStringLiteral(".1.1"), study + QStringLiteral(".1"), QStringLiteral("1"), stored(c.id));
    const std::string rest = dumpWithoutName(file);

    model->txtUpdatePatientID = id;
    model->txtUpdatePatientID_KeyDown(admin::Maintenance::kEnterKey);
    *model->EditBox(QString::fromLatin1(c.box)) = QString::fromUtf8(c.value);
    EXPECT_EQ(model->cmdUpdatePatient_Click().message, "DONE.");
    dicom::DicomDataSet ds;
    ASSERT_TRUE(ds.readFile(file.string()));
    EXPECT_EQ(ds.getString(dicom::tags::PatientName), c.taken);
    EXPECT_EQ(dumpWithoutName(file), rest);
  }
  // A box within its length whose name, with the file's other components, outgrows the group.
  const std::string before = fileBytes(folder / "P71.dcm");
  model->txtUpdatePatientID = QStringLiteral("P71");
  model->txtUpdatePatientID_KeyDown(admin::Maintenance::kEnterKey);
  model->txtUpdateFirstName = QString(60, QLatin1Char('G')) + QStringLiteral(" Q");
  const admin::EditOutcome out = model->cmdUpdatePatient_Click();
  EXPECT_FALSE(out.ok);
  EXPECT_TRUE(out.message.contains(QStringLiteral("does not fit the attribute")) &&
              out.message.endsWith(QStringLiteral("Nothing was changed.")))
      << out.message.toStdString();
  EXPECT_EQ(fileBytes(folder / "P71.dcm"), before);
  EXPECT_EQ(leftovers(), QStringList());
}

// A series or an image moved into a study that holds files takes that study's values as its files
// hold them (the row's date and time are its first image's content date and time); an image moved
// into another series takes that series' modality, number and description; a study moved to a
// patient that holds files takes the name as they hold it (the row's columns lack the suffix).
TEST_P(IdentityEditTest, MovedFilesTakeTheValuesTheFilesOfTheirNewPlaceHold) {
  if (!ready()) return;
  patient(QStringLiteral("P8"), QStringLiteral("DOE"), QStringLiteral("JOHN Q"));
  study(QStringLiteral("8.1"), QStringLiteral("P8"), QDate(2022, 2, 3), {}, QTime(9, 0));
  series(QStringLiteral("8.1.1"), QStringLiteral("8.1"), QStringLiteral("MR"));
  QJsonObject o;
  o[QStringLiteral("PatientID")] = QStringLiteral("P8");
  o[QStringLiteral("PatientName")] = QStringLiteral("DOE^JOHN^Q^DR^JR");
  o[QStringLiteral("StudyInstanceUID")] = QStringLiteral("8.1");
  o[QStringLiteral("SeriesInstanceUID")] = QStringLiteral("8.1.1");
  o[QStringLiteral("StudyDate")] = QStringLiteral("20220202");
  o[QStringLiteral("StudyTime")] = QStringLiteral("080000");
  o[QStringLiteral("Modality")] = QStringLiteral("MR");
  o[QStringLiteral("SeriesNumber")] = QStringLiteral("5");
  o[QStringLiteral("SeriesDescription")] = QStringLiteral("AX T2");
  ASSERT_TRUE(test::makeImages({{folder / "t.dcm", o, {}, true}}, folders_.root())) << "pydicom is not available";
  image(QStringLiteral("8.1.1.1"), QStringLiteral("8.1.1"), QStringLiteral("1"), stored("t"));
  const auto held = [](const fs::path& file, const std::vector<dicom::DicomTag>& tags) {
    dicom::DicomDataSet ds;
    if (!ds.readFile(file.string())) return std::string("<unreadable>");
    std::string out;
    for (const dicom::DicomTag& t : tags) out += ds.getString(t) + "|";
    return out;
  };
  namespace tags = dicom::tags;
  const std::vector<dicom::DicomTag> studyTags{tags::StudyInstanceUID, tags::StudyDate, tags::StudyTime,
                                               tags::PatientName};
  const std::vector<dicom::DicomTag> seriesTags{tags::Modality, tags::SeriesNumber, tags::SeriesDescription};
  const std::string target = "8.1|20220202|080000|DOE^JOHN^Q^DR^JR|";

  model->txtInstanceUID = QStringLiteral("1.1.1.b");
  model->txtImageSeriesUID = QStringLiteral("8.1.1");
  EXPECT_EQ(model->cmdUpdateImageSeriesUID_Click().message, "DONE.");
  EXPECT_EQ(held(folder / "b.dcm", studyTags), target);
  EXPECT_EQ(held(folder / "b.dcm", seriesTags), "MR|5|AX T2|");

  const std::string ownSeries = held(folder / "a.dcm", seriesTags);
  model->txtSeriesUIDtoUpdate = QStringLiteral("1.1.1");
  model->txtSeriesStudyUID = QStringLiteral("8.1");
  EXPECT_EQ(model->cmdUpdateSeriesStudyUID_Click().message, "DONE.");
  for (const fs::path& f : {folder / "a.dcm", cached}) {
    EXPECT_EQ(held(f, studyTags), target) << f;
    EXPECT_EQ(held(f, seriesTags), ownSeries) << f;  // the series moved whole
  }

  // A study given to a patient whose files hold a name the row splits.
  study(QStringLiteral("9.1"), QStringLiteral("P1"), QDate::currentDate());
  series(QStringLiteral("9.1.1"), QStringLiteral("9.1"), QStringLiteral("CT"));
  fs::copy_file(folder / "b.dcm", folder / "n.dcm");
  image(QStringLiteral("9.1.1.1"), QStringLiteral("9.1.1"), QStringLiteral("1"), stored("n"));
  model->txtStudyUID = QStringLiteral("9.1");
  model->txtNewPATIDforSTUDY = QStringLiteral("P2");
  EXPECT_EQ(model->cmdUpdateStudy_Click().message, "DONE.");
  model->txtNewPATIDforSTUDY = QStringLiteral("P8");
  EXPECT_EQ(model->cmdUpdateStudy_Click().message, "DONE.");
  EXPECT_EQ(patientOf(folder / "n.dcm"), "P8|DOE^JOHN^Q^DR^JR|19700101|M");
  EXPECT_EQ(leftovers(), QStringList());
}

TEST_P(IdentityEditTest, AFileThatCannotBeRewrittenOrARowThatCannotChangeLeavesEverything) {
  if (!ready()) return;
  const std::string a = fileBytes(folder / "a.dcm");
  { std::ofstream(folder / "b.dcm", std::ios::binary | std::ios::trunc) << "not an image"; }
  model->txtChangeOLDID = QStringLiteral("P1");
  model->txtChangeNEWID = QStringLiteral("P1X");
  admin::EditOutcome out = model->cmdChangeID_Click();
  EXPECT_FALSE(out.ok);
  EXPECT_TRUE(out.message.startsWith(QStringLiteral("The file "))) << out.message.toStdString();
  EXPECT_TRUE(out.message.contains(QStringLiteral("b.dcm"))) << out.message.toStdString();
  EXPECT_TRUE(out.message.endsWith(QStringLiteral("Nothing was changed."))) << out.message.toStdString();
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM StudyTable WHERE PatientID_FKey = 'P1'")), 1);
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM PatientTable WHERE PatientID = 'P1'")), 1);
  EXPECT_EQ(fileBytes(folder / "a.dcm"), a);
  EXPECT_EQ(leftovers(), QStringList());

  // A file that can be read but not replaced (immutable) is found before any row changes.
  fs::copy_file(cached, folder / "b.dcm", fs::copy_options::overwrite_existing);
  if (setImmutable(folder / "b.dcm", true)) {
    out = model->cmdChangeID_Click();
    setImmutable(folder / "b.dcm", false);
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(out.message.contains(QStringLiteral("b.dcm cannot be rewritten: it is immutable. Nothing was changed.")))
        << out.message.toStdString();
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM PatientTable WHERE PatientID = 'P1'")), 1);
    EXPECT_EQ(fileBytes(folder / "a.dcm"), a);
    EXPECT_EQ(leftovers(), QStringList());
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM PendingFileRewrites")), 0);
  }

  // P3's row holds the new ID: the patient row cannot take it, the studies go back, and so do
  // the files prepared for it.
  fs::copy_file(cached, folder / "b.dcm", fs::copy_options::overwrite_existing);
  model->txtChangeNEWID = QStringLiteral("P3");
  out = model->cmdChangeID_Click();
  EXPECT_FALSE(out.ok);
  EXPECT_NE(out.message, "DONE.");
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM StudyTable WHERE PatientID_FKey = 'P1'")), 1);
  for (const fs::path& f : files()) EXPECT_EQ(fileBytes(f), a) << f;
  EXPECT_EQ(leftovers(), QStringList());
}

// The tool runs the same commands: the refusal is a failure with its reason, the change reaches
// the stored files.
TEST_P(IdentityEditTest, SrvtoolEditRefusesAndRewritesAsTheWindowDoes) {
  if (!ready()) return;
  if (GetParam() != db::Backend::SQLite) GTEST_SKIP() << "the tool's verbs run once, on SQLite";
  const QString tool = QStringLiteral(TAVREN_BINARY_DIR "/bin/srvtool");
  if (!QFileInfo::exists(tool)) TAVREN_MISSING_TOOL() << "srvtool is not built";
  test::writeConnectionFile(folders_.config(), settings_);
  auto r = test::runTool(tool, {QStringLiteral("edit"), QStringLiteral("cmdUpdateStudy_Click"),
                                QStringLiteral("txtStudyUID=1.1"), QStringLiteral("txtNewPATIDforSTUDY=NOBODY")});
  EXPECT_EQ(r.exitCode, 1) << r.output.toStdString();
  EXPECT_TRUE(r.output.contains(QStringLiteral("Patient ID NOBODY not found in PatientTable. Nothing was changed.")))
      << r.output.toStdString();
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM StudyTable WHERE PatientID_FKey = 'P1'")), 1);

  // A handler edit does not take is told with the ones it takes, and the verb that repairs paths;
  // "edit --help" lists them too.
  for (const QStringList& args : {QStringList{QStringLiteral("edit"), QStringLiteral("cmdUpdateLocation_Click")},
                                  QStringList{QStringLiteral("edit"), QStringLiteral("--help")}}) {
    r = test::runTool(tool, args);
    EXPECT_EQ(r.exitCode, args.last() == QLatin1String("--help") ? 0 : 2) << r.output.toStdString();
    for (const QString& name : admin::Maintenance::EditCommandNames())
      EXPECT_TRUE(r.output.contains(name)) << name.toStdString() << " in " << r.output.toStdString();
    EXPECT_TRUE(r.output.contains(QStringLiteral("repair-paths"))) << r.output.toStdString();
  }

  // An empty key box does nothing, which the tool does not report as done.
  r = test::runTool(tool,
                    {QStringLiteral("edit"), QStringLiteral("cmdChangeID_Click"), QStringLiteral("txtChangeOLDID=P1")});
  EXPECT_EQ(r.exitCode, 1) << r.output.toStdString();
  EXPECT_TRUE(r.output.contains(QStringLiteral("srvtool: cmdChangeID_Click did nothing: its key box is empty")))
      << r.output.toStdString();

  // A header edit with no box given changes nothing: no file written, no edit counted (which
  // would send the image on again).
  const std::string before = fileBytes(folder / "a.dcm");
  const auto edits = dicom::IdentityEditCount(db());
  r = test::runTool(tool, {QStringLiteral("edit-header"), QStringLiteral("1.1.1.a")});
  EXPECT_EQ(r.exitCode, 1) << r.output.toStdString();
  EXPECT_TRUE(r.output.contains(QStringLiteral("srvtool: edit-header did nothing: no box was given")))
      << r.output.toStdString();
  EXPECT_FALSE(r.output.contains(QStringLiteral("Updated."))) << r.output.toStdString();
  EXPECT_EQ(fileBytes(folder / "a.dcm"), before);
  // A box that is not one of the header's is named with those it takes; nothing is written.
  r = test::runTool(tool, {QStringLiteral("edit-header"), QStringLiteral("1.1.1.a"), QStringLiteral("txtLast=ROE")});
  EXPECT_EQ(r.exitCode, 2) << r.output.toStdString();
  EXPECT_TRUE(r.output.contains(QStringLiteral("srvtool: no header box txtLast=ROE; edit-header takes txtPatName txtPatID "
                                               "txtPatBdate txtStudyDesc txtAccessionNum txtSexUpdate")))
      << r.output.toStdString();
  EXPECT_EQ(fileBytes(folder / "a.dcm"), before);
  EXPECT_EQ(dicom::IdentityEditCount(db()), edits);

  r = test::runTool(tool, {QStringLiteral("edit"), QStringLiteral("cmdChangeID_Click"),
                           QStringLiteral("txtChangeOLDID=P1"), QStringLiteral("txtChangeNEWID=P1X")});
  EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
  EXPECT_TRUE(r.output.contains(QStringLiteral("DONE."))) << r.output.toStdString();
  EXPECT_EQ(patientOf(folder / "a.dcm").substr(0, 4), "P1X|");
  EXPECT_EQ(patientOf(folder / "b.dcm").substr(0, 4), "P1X|");

  // Boxes not given keep the row's values: a new first name leaves the birth date and sex, in the
  // row and in the files (which hold their own).
  r = test::runTool(tool, {QStringLiteral("edit"), QStringLiteral("cmdUpdatePatient_Click"),
                           QStringLiteral("txtUpdatePatientID=P1X"), QStringLiteral("txtUpdateFirstName=MARY")});
  EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
  EXPECT_EQ(patientOf(folder / "a.dcm"), "P1X|CompressedSamples^MARY||O");
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM PatientTable WHERE PatientID = 'P1X' AND Sex = 'F' AND "
                                 "DateOfBirth IS NOT NULL")),
            1);
  r = test::runTool(tool, {QStringLiteral("edit"), QStringLiteral("cmdUpdateStudy2_Click"),
                           QStringLiteral("txtUpdateStudyUID=1.1"), QStringLiteral("txtUpdateStudyDesc=CHEST PA")});
  EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM StudyTable WHERE StudyUID = '1.1' AND PatientID_FKey = 'P1X' "
                                 "AND StudyDate IS NOT NULL AND AccessionNumber = 'A1.1'")),
            1);
}

// A program killed after writing a recorded rewrite's temporaries and before the commit of its
// rows (the receipt's auto-update) leaves them listed: the next start removes those of a rewrite
// that has no record, and puts in place those of one whose record says its rows changed.
TEST_P(IdentityEditTest, TemporariesOfARewriteKilledBeforeItsCommitGoAtTheNextStart) {
  if (!ready()) return;
  const auto temporariesOf = [&](qint64 edit) {
    std::vector<fs::path> temps;
    for (const fs::path& f : files()) {
      temps.push_back(fs::path(f.string() + dicom::IdentityEditSuffix(edit)));
      std::ofstream(temps.back()) << "half written";
    }
    return temps;
  };
  FinishInterruptedEdits(*database);  // as every program at its start: the record's tables
  // Killed before the commit: its number and rows rolled back with it, nothing recorded.
  QString error;
  ASSERT_TRUE(db().transaction());
  const auto killed = dicom::BeginRecordedRewrite(db(), error);
  ASSERT_TRUE(killed) << error.toStdString();
  db().rollback();
  const std::vector<fs::path> orphans = temporariesOf(*killed);
  ASSERT_EQ(dicom::NoteRewriteTemporaries(*killed, orphans), QString());
  const dicom::FinishedEdits undone = FinishInterruptedEdits(*database);
  EXPECT_EQ(undone.undone, static_cast<int>(orphans.size())) << undone.report().toStdString();
  EXPECT_EQ(leftovers().join(u' ').toStdString(), "");
  EXPECT_EQ(fileBytes(folder / "a.dcm").substr(128, 4), "DICM");

  // Killed after it: the record puts the temporaries in place, and the list is cleared too.
  ASSERT_TRUE(db().transaction());
  const auto committed = dicom::BeginRecordedRewrite(db(), error);
  ASSERT_TRUE(committed) << error.toStdString();
  const std::vector<fs::path> due = temporariesOf(*committed);
  ASSERT_EQ(dicom::NoteRewriteTemporaries(*committed, due), QString());
  ASSERT_EQ(dicom::RecordRewrite(db(), *committed, {{stored("a"), stored("a")}}), QString());
  ASSERT_TRUE(db().commit());
  const dicom::FinishedEdits finished = FinishInterruptedEdits(*database);
  EXPECT_EQ(finished.finished, 1) << finished.report().toStdString();
  EXPECT_EQ(fileBytes(folder / "a.dcm"), "half written");
  EXPECT_FALSE(fs::exists(files::dataDir() / "rewrite-temporaries.pending"));
  // The others were not recorded: they are left to the list, which is gone; remove them here.
  for (const fs::path& t : due) fs::remove(t);
}

INSTANTIATE_TEST_SUITE_P(Db, IdentityEditTest, test::allBackends(), test::backendName);

}  // namespace
