// The exam object: its filling from the database, series list, tree nodes, folder names, key
// images and result text.
#include "client/core/Exam.h"
#include "client/core/ClientError.h"
#include "client/core/tests/ClientTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTcpServer>
#include <QTreeWidget>
#include <QTemporaryDir>

using namespace tavren;
using namespace tavren::client;
using db::Statement;

namespace {

// Reaches the list routines a holder never calls.
struct ListExam : clsExam {
  using clsExam::AddSeriesToList;
  using clsExam::ClearSeriesList;
  using clsExam::RetrieveSeriesList;
};

// A loopback port nobody listens on, kept so for the test.
int closedPort() { return tavren::test::reservedPort(); }

// Flattens each node to "key|parent key|text|image", so one comparison checks a whole tree. The
// node order counts too, and a root shows an empty parent between two bars.
QStringList nodeLines(const ExamTreeList& tree) {
  QStringList lines;
  for (const auto& n : tree.nodes()) lines << n.key + '|' + n.parentKey + '|' + n.text + '|' + QString::number(n.image);
  return lines;
}

// Runs on each database backend with two patients, one study each, and three series that all
// belong to study 1.2.3. The tests rely on these exact rows, and on study 1.2.'4 having no series.
class ExamTest : public test::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    // Without a ready backend no row is inserted, so this has to come before the first exec.
    if (!ready()) return;
    const auto patient = "INSERT INTO DICOM.PatientTable (PatientID, Name_Last, Name_First, Name_Middle, DateOfBirth, Sex) "
                         "VALUES (?, ?, ?, ?, ?, ?)";
    exec(Statement(patient, {"12345", "DOE", "JOHN", "A", QDate(1970, 1, 2), "M"}));
    exec(Statement(patient, {"777", "O'NEIL", "MARY", QVariant(), QVariant(), "F"}));
    const auto study = "INSERT INTO DICOM.StudyTable (StudyUID, PatientID_FKey, StudyDate, StudyTime, AccessionNumber, "
                       "StudyID, StudyDescription, InstitutionName, ResultStatus) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
    // The two spaces in "V  PN" are part of the value: GetExamInfo must hand the status back
    // unchanged.
    exec(Statement(study, {"1.2.3", "12345", QDate(2016, 3, 7), QTime(10, 20, 30), "ACC1", "S1", "CHEST", "CITY HOSPITAL",
                           "V  PN"}));
    // A quote in the UID is only a value; no date, time, institution or series.
    exec(Statement(study, {"1.2.'4", "777", QVariant(), QVariant(), QVariant(), QVariant(), "HEAD", QVariant(), QVariant()}));
    const auto series = "INSERT INTO DICOM.SeriesTable (SeriesUID, StudyUID_FKey, Modality, SeriesNumber, SeriesDescription) "
                        "VALUES (?, ?, ?, ?, ?)";
    // The numbers go in as 10, 9, x, and as text they would also sort 10, 9, x. The expected order
    // x, 9, 10 can thus come neither from insertion order nor from a text sort.
    exec(Statement(series, {"1.2.3.10", "1.2.3", "MR", "10", "AXIAL"}));
    exec(Statement(series, {"1.2.3.9", "1.2.3", "CT", "9", QVariant()}));
    exec(Statement(series, {"1.2.3.x", "1.2.3", QVariant(), "x", "SCOUT"}));
  }
};

TEST_P(ExamTest, GetExamInfoFillsFromTheStudyThePatientAndTheFirstSeriesByNumber) {
  clsExam exam;
  exam.StudyUID = "1.2.3";
  exam.GetExamInfo();
  // "x" sorts as 0, before 9 and 10: it has no modality, so the default stands.
  EXPECT_EQ(exam.Modality, "DefModality");
  EXPECT_EQ(exam.PatientName(), "DOE, JOHN A");
  EXPECT_EQ(exam.StudyDate, QDateTime(QDate(2016, 3, 7), QTime(10, 20, 30)));
  // Age carries the birth date, month first and without leading zeros: 1970-01-02 gives
  // "1/2/1970".
  EXPECT_EQ(exam.Age, "1/2/1970");
  EXPECT_EQ(exam.Institution, "CITY HOSPITAL");
  EXPECT_EQ(exam.ExamName, "CHEST");
  EXPECT_EQ(exam.StudyID, "S1");
  EXPECT_EQ(exam.AccessionNum, "ACC1");
  EXPECT_EQ(exam.ResultStatus, "V  PN");
  EXPECT_EQ(exam.Sex, "M");

  // With "x" gone, number 9 comes first and brings CT. A text sort would put "10" first and give
  // MR.
  exec(Statement("DELETE FROM DICOM.SeriesTable WHERE SeriesUID = ?", {"1.2.3.x"}));
  exam.GetExamInfo();
  EXPECT_EQ(exam.Modality, "CT");

  // The same exam object moves to a study without series, date or institution.
  exam.StudyUID = "1.2.'4";
  // The refill has to overwrite what the first study left behind: with no series, Modality must
  // fall from CT back to the default and not keep the old value.
  exam.GetExamInfo();
  // The space before the middle name stays even when that name is NULL, hence the trailing blank.
  EXPECT_EQ(exam.PatientName(), "O'NEIL, MARY ");
  EXPECT_EQ(exam.PatientID, "777");
  EXPECT_EQ(exam.Age, "");
  EXPECT_EQ(exam.Modality, "DefModality");
  EXPECT_EQ(exam.Institution, "DefInstitution");
  EXPECT_EQ(exam.AccessionNum, "");
  EXPECT_EQ(exam.StudyDate, clsExam::ZeroDate());

  // An unknown study changes nothing; neither does the no-database mode, which sends nothing.
  exam.StudyUID = "9.9";
  exam.GetExamInfo();
  // Still the patient of the previous study: when no row is found, the fields are left alone and
  // not blanked.
  EXPECT_EQ(exam.PatientID, "777");
  Client().NoDatabaseMode = 1;
  Client().DBConnection = nullptr;
  exam.StudyUID = "1.2.3";
  exam.GetExamInfo();
  // Study 1.2.3 exists, so a read that went ahead would have turned this into 12345.
  EXPECT_EQ(exam.PatientID, "777");
  EXPECT_EQ(exam.GetResult("1.2.3"), "");
}

TEST_P(ExamTest, SeriesListFromTheDatabaseInNumberOrderWithTheirNodes) {
  ExamTreeList tree;
  ListExam exam;
  exam.myTreeView = &tree;
  exam.StudyUID = "1.2.3";
  exam.GetExamInfo();
  // The order matters: GetExamInfo supplies the texts, then the patient node, then the study node
  // under it, and only then the listing, which hangs its series under the study.
  exam.AddPatTree(exam.PatientID, exam.PatientName());
  exam.AddStudyTree(exam.StudyUID, exam.PatientID, exam.ExamName, clsExam::DateText(exam.StudyDate.date()));
  exam.LoadgrdSeries();
  // An ASSERT, because the row reads below throw when the list is shorter.
  ASSERT_EQ(exam.SeriesCount(), 3);
  // Rows and columns both count from 1. The columns are UID, description, number and modality, and
  // a NULL column reads as empty text.
  EXPECT_EQ(exam.SeriesListItem(1, 3), "x");
  EXPECT_EQ(exam.SeriesListItem(1, 4), "");
  EXPECT_EQ(exam.SeriesListItem(2, 1), "1.2.3.9");
  EXPECT_EQ(exam.SeriesListItem(2, 2), "");
  EXPECT_EQ(exam.SeriesListItem(3, 3), "10");
  // The listing leaves SeriesUID on the last series it read.
  EXPECT_EQ(exam.SeriesUID, "1.2.3.10");
  EXPECT_THROW(exam.SeriesListItem(4, 1), ClientError);
  // A series text is modality, "SERIES", number and description. Missing parts keep their spaces:
  // no modality gives " SERIES x SCOUT", no description gives "CT SERIES 9 ".
  EXPECT_EQ(nodeLines(tree), (QStringList{"PAT 12345||DOE, JOHN A 12345|1", "STU 1.2.3|PAT 12345|3/7/2016 CHEST|2",
                                          "SER 1.2.3.x|STU 1.2.3| SERIES x SCOUT|3",
                                          "SER 1.2.3.9|STU 1.2.3|CT SERIES 9 |3",
                                          "SER 1.2.3.10|STU 1.2.3|MR SERIES 10 AXIAL|3"}));
  // Adding the series nodes must not move the selection away from the study.
  EXPECT_EQ(tree.selected(), "STU 1.2.3");

  // Listed again: the list is rebuilt, the nodes stay one each. A stop request made before a
  // listing without the progress window lists nothing.
  exam.LoadgrdSeries();
  EXPECT_EQ(exam.SeriesCount(), 3);
  // One patient, one study and three series make five; a second set of series nodes would make
  // eight.
  EXPECT_EQ(tree.nodes().size(), 5);
  // Emptied first, so that a count of 0 below proves the stopped listing added nothing.
  exam.ClearSeriesList();
  Client().StopRequested = true;
  exam.RetrieveSeriesList();
  EXPECT_EQ(exam.SeriesCount(), 0);
}

TEST_P(ExamTest, KeyImagesKeepOneRowPerSeriesAndResultTextIsReadByUid) {
  clsExam exam;
  exam.SeriesUID = "1.2.'9";
  // Loading a series that has no row must clear this text, or the marks of one series would show
  // up on the next.
  exam.KeyImages = "stale";
  exam.LoadKeyImages();
  EXPECT_EQ(exam.KeyImages, "");
  // The first pass creates the row and the other two must replace it. The empty text comes last,
  // so it is what the row holds when it is read directly below.
  for (const char* text : {"|3||12|", "|3|", ""}) {
    exam.KeyImages = QString::fromLatin1(text);
    exam.SaveKeyImages();
    // A fresh object, so the text can only have come from the database and not from the exam that
    // saved it.
    clsExam reader;
    reader.SeriesUID = "1.2.'9";
    reader.LoadKeyImages();
    EXPECT_EQ(reader.KeyImages, text);
  }
  // MAX lets the count and the text come back in one row. It skips NULLs, so a list stored as NULL
  // would come back as NULL here.
  auto rows = conn_->exec(Statement("SELECT COUNT(*), MAX(KeyImages) FROM DICOM.KeyImages WHERE SeriesUID = ?", {"1.2.'9"}));
  ASSERT_TRUE(rows.next());
  EXPECT_EQ(rows.value(0).toInt(), 1);
  EXPECT_FALSE(rows.value(1).isNull());  // the empty list is empty text, not NULL
  EXPECT_TRUE(logLines().isEmpty()) << LogWindowText().toStdString();

  EXPECT_EQ(exam.GetResult("1.2.3"), "");
  const auto insert = "INSERT INTO DICOM.tblExamResult (StudyUID, Modality, exam_result) VALUES (?, ?, ?)";
  exec(Statement(insert, {"1.2.'4", "CT", "No acute findings, it's clear."}));
  // A result row whose text is NULL must read the same as no row at all: empty text.
  exec(Statement(insert, {"1.2.3", "CT", QVariant()}));
  // GetResult takes the study from its argument but the modality from the exam, so Modality has to
  // be set before the call.
  exam.Modality = "CT";
  EXPECT_EQ(exam.GetResult("1.2.'4"), "No acute findings, it's clear.");
  EXPECT_EQ(exam.GetResult("1.2.3"), "");
  // The study's MR exam has no result of its own: the CT one is not its.
  exam.Modality = "MR";
  EXPECT_EQ(exam.GetResult("1.2.'4"), "");
}

TEST_P(ExamTest, SeriesQueryRefusedOrUnreachableIsLoggedAndListsNothing) {
  ExamTreeList tree;
  clsExam exam;
  exam.myTreeView = &tree;
  exam.StudyUID = "1.2.3";
  // Switches the listing from the database to a query of the remote node. The database does hold
  // three series for this study, so the 0 below also shows that the listing does not fall back to
  // it.
  Client().ActiveDicomRetrieve = 1;
  Client().ActiveRemoteNode = "127.0.0.1";
  Client().ActiveRemotePort = QString::number(closedPort());
  Client().ActiveCallingAE = "TAVREN";
  Client().ActiveRemoteAE = "ARCHIVE";
  exam.LoadgrdSeries();
  EXPECT_EQ(exam.SeriesCount(), 0);
  EXPECT_TRUE(LogWindowText().contains("association failed")) << LogWindowText().toStdString();
}

// Repeats the TEST_P cases above for each backend; the ExamFolders tests below are TEST_F and run
// once, without a database.
INSTANTIATE_TEST_SUITE_P(Db, ExamTest, test::allBackends(), test::backendName);

// Folder names and tree nodes need only the client settings, so this fixture sets the two roots
// and opens no database.
class ExamFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ensureApplication();
    test::ClientTest::resetClient();
    client::RegisterCoreForms();
    Client().Settings.txtLocalFolder = "/data/SavedImages/";
    Client().CacheFolderUsed = "/cache";
  }
  // Client() is shared by all tests, so changed folders must not leak into the next one.
  void TearDown() override { test::ClientTest::resetClient(); }
};

TEST_F(ExamFolders, PathsFollowTheNamingTableAndStayUnderTheirRoots) {
  clsExam exam;
  exam.PatientID = "12345";
  exam.StudyUID = "1.2.3";
  exam.SeriesUID = "1.2.3.4";
  exam.SeriesNum = "2";
  exam.Modality = "CT";
  exam.Institution = "CITY HOSPITAL";
  exam.StudyDate = QDateTime(QDate(2016, 3, 7), QTime(8, 0));
  // The folder is last^first^middle, then "_-_" and the ID. With no name set, only the two carets
  // remain.
  EXPECT_EQ(exam.GetPatientFolder(), "/data/SavedImages/PAT ^^_-_12345");
  // Dots of a UID become underscores in the folder name.
  EXPECT_EQ(exam.GetStudyFolder(), "/data/SavedImages/PAT ^^_-_12345/STU 1_2_3");
  EXPECT_EQ(exam.GetSeriesFolder(), "/data/SavedImages/PAT ^^_-_12345/STU 1_2_3/SER 1_2_3_4");
  // Cache levels are year, institution, modality, month_day_year without leading zeros, and
  // patient ID.
  EXPECT_EQ(exam.CachePatientFolder(), "/cache/IMAGES/2016/CITY_HOSPITAL/CT/3_7_2016/12345");
  EXPECT_EQ(exam.CacheStudyFolder(), "/cache/IMAGES/2016/CITY_HOSPITAL/CT/3_7_2016/12345/1_2_3");
  // The cache names a series folder by SeriesNum, here 2, while the local folder above uses the
  // series UID.
  EXPECT_EQ(exam.CacheSeriesFolder(), "/cache/IMAGES/2016/CITY_HOSPITAL/CT/3_7_2016/12345/1_2_3/2");

  // Each row gives the inputs and the two expected folders. An empty institution leaves an empty
  // level ("2016//CT"), a row with dated false keeps the default date and lands under 1899, and
  // the 52-letter institution is cut to 50.
  const struct {
    const char *last, *first, *middle, *id, *institution;
    bool dated;
    const char *patient, *cache;
  } cases[] = {
      {"DOE", "JOHN", "A", "12345", "CITY HOSPITAL", true, "PAT DOE^JOHN^A_-_12345",
       "2016/CITY_HOSPITAL/CT/3_7_2016/12345"},
      // An ID that SafeName changes carries a digest of itself: no other ID meets it in one folder.
      {"", "", "", "../../etc", "A/B\\C", true, "PAT ^^_-_____etc 74ccf3c5", "2016/AB/C/CT/3_7_2016/____etc"},
      // A "\\" in an ID is no folder level inside another patient's folder.
      {"", "", "", "..\\..\\x", "", false, "PAT ^^_-_______x baaa9aba", "1899//CT/12_30_1899/__/__/x"},
      {"EPSILON", "EVE", "", "P184/E", "", true, "PAT EPSILON^EVE^_-_P184E 9b7b6693", "2016//CT/3_7_2016/P184E"},
      {"EPSILON", "EVE", "", "P184E", "", true, "PAT EPSILON^EVE^_-_P184E", "2016//CT/3_7_2016/P184E"},
      {"EPSILON", "EVE", "", "P184.E", "", true, "PAT EPSILON^EVE^_-_P184_E 83fa2bcc", "2016//CT/3_7_2016/P184_E"},
      {"EPSILON", "EVE", "", "P184_E", "", true, "PAT EPSILON^EVE^_-_P184_E", "2016//CT/3_7_2016/P184_E"},
      {"O'NEIL", "", "", "O'NEIL 7", "", true, "PAT O_NEIL^^_-_O_NEIL_7 08ba77d0", "2016//CT/3_7_2016/O_NEIL_7"},
      {"", "", "", "1", "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ", true, "PAT ^^_-_1",
       "2016/ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWX/CT/3_7_2016/1"},
  };
  for (const auto& c : cases) {
    clsExam e;
    e.Name_Last = c.last, e.Name_First = c.first, e.Name_Middle = c.middle, e.PatientID = c.id;
    e.Institution = c.institution;
    e.Modality = "CT";
    if (c.dated) e.StudyDate = QDateTime(QDate(2016, 3, 7), QTime(0, 0));
    EXPECT_EQ(e.GetPatientFolder(), QStringLiteral("/data/SavedImages/") + c.patient) << c.id;
    EXPECT_EQ(e.CachePatientFolder(), QStringLiteral("/cache/IMAGES/") + c.cache) << c.id;
    // cleanPath resolves any ".." first, so a path that climbed out of the root would fail the
    // prefix check.
    EXPECT_TRUE(QDir::cleanPath(e.GetSeriesFolder()).startsWith("/data/SavedImages/"));
    // Each folder is its own patient's, and no other ID of the table is taken for it.
    for (const auto& other : cases)
      EXPECT_EQ(clsExam::IsPatientFolderOf(c.patient, other.id), QString(other.id) == c.id) << c.patient << " " << other.id;
  }

  // No cache folder: no cache paths at all, and the log says why.
  Client().CacheFolderUsed.clear();
  // The exam still has all the fields that gave full paths above, so the empty result comes from
  // the missing root alone.
  EXPECT_EQ(exam.CachePatientFolder(), "");
  EXPECT_EQ(exam.CacheSeriesFolder(), "");
  EXPECT_TRUE(LogWindowText().contains("No cache folder is set"));
}

TEST_F(ExamFolders, ListingInCacheModeMakesTheStudyAndSeriesFoldersAndReadsThemBack) {
  QTemporaryDir dir;
  Client().Settings.txtLocalFolder = dir.path();
  clsExam exam;
  exam.PatientID = "12345";
  exam.StudyUID = "1.2.3";
  // mkpath also creates the study folder, which the plain file below needs. Neither that file nor
  // the hidden folder may be listed, which leaves two of the four entries.
  for (const char* series : {"SER 1_2_3_9", "SER 1_2_3_10", ".hidden"})
    QDir().mkpath(exam.GetStudyFolder() + '/' + series);
  QFile(exam.GetStudyFolder() + "/SER file").open(QIODevice::WriteOnly);
  exam.SeriesRetrieveCache();
  ASSERT_EQ(exam.SeriesCount(), 2);
  // The folders come in name order, so 10 precedes 9, unlike the database listing. The UID is the
  // folder name without "SER " and keeps its underscores, since the dots cannot be told back from
  // them.
  EXPECT_EQ(exam.SeriesListItem(1, 1), "1_2_3_10");
  EXPECT_EQ(exam.SeriesListItem(2, 1), "1_2_3_9");
  // Unlike the database listing, this one leaves SeriesUID untouched.
  EXPECT_EQ(exam.SeriesUID, "");
}

TEST_F(ExamFolders, TreeNodesAreAddedOnceAndNeedTheirParent) {
  clsExam exam;
  EXPECT_FALSE(exam.NodeExists("PAT 1"));
  EXPECT_THROW(exam.AddPatTree("1", "A"), ClientError);  // no tree
  ExamTreeList tree;
  exam.myTreeView = &tree;
  exam.StudyUID = "1.2";
  // A series node takes its parent from exam.StudyUID, not from an argument. "STU 1.2" is not in
  // the tree yet, so the call throws and adds nothing.
  EXPECT_THROW(exam.AddSeriesTree("1.2.1", "D", "1", "CT"), ClientError);
  EXPECT_THROW(exam.AddStudyTree("1.2", "1", "D", "1/1/2000"), ClientError);
  EXPECT_TRUE(tree.nodes().isEmpty());
  exam.AddPatTree("1", "DOE, JOHN ");
  // The key "PAT 1" is already there, so the first text stays and the new one is dropped without
  // an error.
  exam.AddPatTree("1", "other");
  exam.AddStudyTree("1.2", "1", "CHEST", "1/1/2000");
  exam.AddStudyTree("1.2", "1", "again", "2/2/2000");
  exam.AddSeriesTree("1.2.1", "AX", "1", "CT");
  exam.AddSeriesTree("1.2.1", "AX", "1", "CT");
  EXPECT_EQ(nodeLines(tree), (QStringList{"PAT 1||DOE, JOHN  1|1", "STU 1.2|PAT 1|1/1/2000 CHEST|2",
                                          "SER 1.2.1|STU 1.2|CT SERIES 1 AX|3"}));
  EXPECT_FALSE(tree.nodes()[1].expanded);

  // The window's tree holds the same nodes.
  QTreeWidget widget;
  // The adapter puts a real QTreeWidget behind the same interface, so the exam only needs its
  // pointer switched.
  ExamTreeWidget adapter(&widget);
  exam.myTreeView = &adapter;
  exam.AddPatTree("1", "DOE");
  exam.AddStudyTree("1.2", "1", "CHEST", "1/1/2000");
  exam.AddSeriesTree("1.2.1", "AX", "1", "CT");
  exam.AddSeriesTree("1.2.1", "AX", "1", "CT");
  ASSERT_EQ(widget.topLevelItemCount(), 1);
  ASSERT_EQ(widget.topLevelItem(0)->childCount(), 1);
  EXPECT_EQ(widget.topLevelItem(0)->child(0)->childCount(), 1);
  // The study stays the current item after its series are added, as in the plain list.
  EXPECT_EQ(widget.currentItem(), widget.topLevelItem(0)->child(0));
}

TEST_F(ExamFolders, CopyObjectCopiesTheHoldersMembersAndNothingElse) {
  ExamTreeList tree;
  // ListExam is needed to fill the series lists directly; b gets a row of its own to show that the
  // copy leaves it in place.
  ListExam a, b;
  a.StudyDate = QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5));
  a.Name_First = "F", a.Name_Middle = "M", a.Name_Last = "L", a.Sex = "F", a.Age = "1/1/1990", a.PatientID = "P";
  a.RevenueID = "R", a.ExamName = "E", a.ExamAndSeriesName = "ES", a.StudyID = "S", a.StudyUID = "1.2";
  a.SeriesNum = "3", a.SeriesDesc = "SD", a.SeriesUID = "1.2.3", a.LinkHospNum = "LH", a.LinkPatName = "LP";
  a.AccessionNum = "A", a.RegNum = "RN", a.Modality = "CT", a.ImageCount = 7, a.ResultStatus = "V", a.HMO = "H";
  a.MyfrmResultEntryDisplayed = a.MyfrmTechEntryDisplayed = true, a.Institution = "I";
  a.KeyImages = "|1|", a.myTreeView = &tree, a.ErrCode = "err", a.IsCached = true, a.AlreadyExists = true;
  a.AddSeriesToList("1.2.3", "", "3", "CT");
  b.KeyImages = "|9|";
  b.AddSeriesToList("9.9", "", "1", "MR");
  // Copies from the first argument to the second; the object it is called on is just an empty
  // temporary.
  clsExam().CopyObject(a, b);
  EXPECT_EQ(b.PatientName(), "L, F M");
  EXPECT_EQ(b.StudyDate, a.StudyDate);
  for (const auto& [got, want] : std::initializer_list<std::pair<QString, QString>>{
           {b.Age, "1/1/1990"}, {b.PatientID, "P"}, {b.RevenueID, "R"}, {b.ExamName, "E"}, {b.ExamAndSeriesName, "ES"},
           {b.StudyID, "S"}, {b.StudyUID, "1.2"}, {b.SeriesNum, "3"}, {b.SeriesDesc, "SD"}, {b.SeriesUID, "1.2.3"},
           {b.LinkHospNum, "LH"}, {b.LinkPatName, "LP"}, {b.AccessionNum, "A"}, {b.RegNum, "RN"}, {b.Modality, "CT"},
           {b.ResultStatus, "V"}, {b.HMO, "H"}, {b.Institution, "I"}, {b.Sex, "F"}})
    EXPECT_EQ(got, want);
  EXPECT_EQ(b.ImageCount, 7);
  EXPECT_TRUE(b.MyfrmResultEntryDisplayed && b.MyfrmTechEntryDisplayed);
  // Key images, tree, error text, cache flags and series list stay with their own exam: b keeps
  // what it had before the copy.
  EXPECT_EQ(b.KeyImages, "|9|");
  EXPECT_EQ(b.myTreeView, nullptr);
  EXPECT_EQ(b.ErrCode, "");
  EXPECT_FALSE(b.IsCached || b.AlreadyExists);
  ASSERT_EQ(b.SeriesCount(), 1);
  EXPECT_EQ(b.SeriesListItem(1, 1), "9.9");

  // A new exam: the empty name and an empty list.
  ListExam fresh;
  // The fixed ", " and " " remain around three empty names: a comma and two spaces.
  EXPECT_EQ(fresh.PatientName(), ",  ");
  EXPECT_EQ(fresh.SeriesCount(), 0);
  EXPECT_THROW(fresh.SeriesListItem(1, 1), ClientError);
  for (const char* n : {"a", "b", "c"}) fresh.AddSeriesToList(n, "", QString::fromLatin1(n) + "#", "");
  EXPECT_EQ(fresh.SeriesListItem(2, 3), "b#");
  // Row 2 exists, but the columns end at 4, so a bad column throws just as a bad row does.
  EXPECT_THROW(fresh.SeriesListItem(2, 5), ClientError);
  fresh.ClearSeriesList();
  EXPECT_EQ(fresh.SeriesCount(), 0);
}

}  // namespace
