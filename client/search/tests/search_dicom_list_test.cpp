// The search window listing an archive by DICOM query, against an archive in this process that
// records the query and answers as told.
#include "SearchFixture.h"

#include "client/core/Exam.h"
#include "client/core/FlexGrid.h"
#include "client/search/SearchModel.h"
#include "platform/dicom/DicomDispatcher.h"
#include "platform/dicom/DicomHandlers.h"
#include "platform/dicom/DicomServer.h"
#include "platform/dicom/tests/DicomTestSupport.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include <mutex>

namespace {

using namespace tavren;
using namespace tavren::client;
using namespace tavren::client::search;
namespace Status = tavren::dicom::Status;
using tavren::dicom::DicomTag;

class ListArchive : public dicom::DicomAssociationHandler, public dicom::DicomFindHandler {
 public:
  std::mutex mutex;
  // Status and its text come first, then the matches. As initialised, a query succeeds and lists
  // nothing.
  dicom::DicomFindAnswer answer{{Status::Success, {}}, {}};
  std::vector<dicom::DicomDataSet> requests;

  bool onAssociationRequest(const dicom::DicomAssociationInfo&, std::vector<dicom::DicomPresentationContext>&) override { return true; }
  // The lock is held until the returned copy of the answer has been made, so the recorded request
  // and its answer belong together.
  dicom::DicomFindAnswer onQuery(const dicom::DicomQueryRequest& request) override {
    std::lock_guard<std::mutex> lock(mutex);
    requests.push_back(request.identifier);
    return answer;
  }
  // Hands out a copy, which stays valid when a later query makes the vector grow. Before the first
  // query it is an empty data set, whose strings cannot be told from keys sent without a value.
  dicom::DicomDataSet lastRequest() {
    std::lock_guard<std::mutex> lock(mutex);
    return requests.empty() ? dicom::DicomDataSet() : requests.back();
  }
};

// Builds one match from Study Instance UID and Patient's Name, the two attributes the tests give
// to each study. Anything else goes in `more`, so an attribute left out there is absent from the
// answer rather than empty.
dicom::DicomDataSet listedStudy(const char* uid, const char* name, std::initializer_list<std::pair<DicomTag, const char*>> more = {}) {
  dicom::DicomDataSet d;
  d.setString(0x0020, 0x000D, uid);
  d.setString(0x0010, 0x0010, name);
  for (const auto& [tag, value] : more) d.setString(tag, value);
  return d;
}

class DicomList : public tavren::test::SearchFixture {
 protected:
  void SetUp() override {
    SearchFixture::SetUp();
    // Without a usable fixture the server is not created; server_ stays null, which TearDown
    // checks for.
    if (!ready()) return;
    dicom::DicomServerConfig config;
    config.port = dicom::test::freePort();
    config.aeTitle = "ARCHIVE";
    config.acceptQueriesFromAnyPeer = true;
    server_ = std::make_unique<dicom::DicomServer>(config, dispatcher_);
    // Both roles are filled by the same object, and they are set before listen() so that the first
    // association already finds its handlers.
    server_->setAssociationHandler(&archive_);
    server_->setFindHandler(&archive_);
    std::string error;
    ASSERT_TRUE(server_->listen(&error)) << error;
    ClientState& s = Client();
    s.ActiveRemoteNode = "127.0.0.1";
    s.ActiveRemotePort = QString::number(config.port);
    s.ActiveCallingAE = "TAVREN";
    s.ActiveRemoteAE = "ARCHIVE";
    // 1 makes the window list by DICOM query. The first test sets it back to 0 to get the database
    // filters again.
    s.ActiveDicomStudyList = 1;
  }
  void TearDown() override {
    if (server_) server_->stop();
    SearchFixture::TearDown();
  }
  frmSearchExamAdv* open() {
    auto* w = qobject_cast<frmSearchExamAdv*>(NewForm("frmSearchExamAdv"));
    // Set before show(), so that the queries the tests count and inspect are the ones their own
    // clicks start.
    w->DontAutoSearch = true;
    w->show();
    return w;
  }
  static std::vector<std::string> listedColumn(frmSearchExamAdv* w, int col) {
    std::vector<std::string> out;
    // Row 0 holds the titles, so studies start at row 1 and a grid with titles alone gives an
    // empty vector.
    for (int r = 1; r < w->fgridPacs->Rows(); ++r) out.push_back(w->fgridPacs->TextMatrix(r, col).toStdString());
    return out;
  }

  // The server holds a pointer to archive_ and uses dispatcher_. Members are destroyed in reverse
  // order, so server_ has to stay declared last to go first.
  ListArchive archive_;
  dicom::DicomSerialDispatcher dispatcher_;
  std::unique_ptr<dicom::DicomServer> server_;
};

using V = std::vector<std::string>;

TEST_P(DicomList, KeysAsTypedAndRowsAsTheDatabaseListShowsThem) {
  // The three answers differ on purpose: the first has a three-part name and its modality in
  // (0008,0060), the second a name without carets and its modality in (0008,0061), the third a
  // non-ASCII name and no modality. The column checks below rely on this order.
  archive_.answer.matches = {
      listedStudy("1.1", "ROE^JANE^Q", {{{0x0010, 0x0020}, "P7"}, {{0x0008, 0x0020}, "20240310"}, {{0x0008, 0x0050}, "A7"},
                                  {{0x0008, 0x0060}, "CT"}, {{0x0008, 0x0080}, "NORTH WING"},
                                  {{0x0008, 0x0090}, "WHO^ANNA"}, {{0x0020, 0x0010}, "11"}, {{0x0010, 0x0040}, "F"}}),
      listedStudy("1.2", "ROEDER", {{{0x0008, 0x0061}, "MR"}}),
      listedStudy("1.3", "MÜLLER^HANS"),
  };
  frmSearchExamAdv* w = open();
  w->txtLastname->setText("ROE*");
  w->txtAccessionNumber->setText("A9");
  w->chkForm->setChecked(true);
  w->chkRange->setChecked(true);
  w->dtPickerStart->setDate(QDate(2024, 3, 10));
  w->dtPicker->setDate(QDate(2024, 3, 20));
  w->btnFilter->click();

  const dicom::DicomDataSet q = archive_.lastRequest();
  EXPECT_EQ(q.getString(0x0008, 0x0052), "STUDY");
  EXPECT_EQ(q.getString(0x0010, 0x0010), "ROE*");
  EXPECT_EQ(q.getString(0x0008, 0x0020), "20240310");  // "From" alone, "To" plays no part
  EXPECT_EQ(q.getString(0x0008, 0x0050), "");           // accession asked for, never matched on
  // A C-FIND asks for an attribute by sending its key without a value. getString() gives an empty
  // string for a missing key as well, so the VR is what shows that the key was sent.
  for (DicomTag returned : {DicomTag{0x0008, 0x0080}, DicomTag{0x0008, 0x0061}, DicomTag{0x0020, 0x0010}})
    EXPECT_FALSE(q.vr(returned).empty()) << returned.group << "," << returned.element;

  EXPECT_EQ(listedColumn(w, colStudyUID), (V{"1.1", "1.2", "1.3"}));
  // Names are split at the carets: ROE^JANE^Q fills last, first and middle name, while ROEDER
  // leaves the other two cells empty.
  EXPECT_EQ(listedColumn(w, colLastName), (V{"ROE", "ROEDER", "MÜLLER"}));
  EXPECT_EQ(listedColumn(w, colFirstName), (V{"JANE", "", "HANS"}));
  EXPECT_EQ(listedColumn(w, colMiddleName), (V{"Q", "", ""}));
  EXPECT_EQ(listedColumn(w, colModality), (V{"CT", "MR", ""}));
  // Dates as the archive sent them; the opening steps read them as the study's day.
  EXPECT_EQ(listedColumn(w, colExamDate)[0], "20240310");
  EXPECT_EQ(w->fgridPacs->TextMatrix(1, colStudyDate).toStdString(), "20240310");
  // Takes the same path as opening a study: the cells of grid row 1 go through FillExamFromCells,
  // which must turn 20240310 into midnight of 10 March 2024.
  Cells cells;
  for (int c = 0; c < kColumns; ++c) cells[c] = w->fgridPacs->TextMatrix(1, c);
  clsExam opened;
  FillExamFromCells(opened, cells);
  EXPECT_EQ(opened.StudyDate, QDateTime(QDate(2024, 3, 10), QTime(0, 0)));
  EXPECT_EQ(w->fgridPacs->TextMatrix(1, colInstitution).trimmed().toStdString(), "NORTH WING");
  EXPECT_EQ(w->fgridPacs->TextMatrix(2, colInstitution).trimmed().toStdString(), "");
  // Unlike the patient's name, the referring physician is shown with its caret, behind the leading
  // blank of that column.
  EXPECT_EQ(w->fgridPacs->TextMatrix(1, colReferring).toStdString(), " WHO^ANNA");
  EXPECT_EQ(w->fgridPacs->TextMatrix(1, colStatus).toStdString(), "");
  EXPECT_EQ(w->lblCount->text().toStdString(), "3");
  EXPECT_FALSE(w->chkCT->isVisible());
  EXPECT_FALSE(w->txtFirstName->isVisible());
  EXPECT_FALSE(w->fraLegend->isVisible());

  // "From" unticked: no date key; a database site shows the filters again.
  w->chkForm->setChecked(false);
  w->btnFilter->click();
  EXPECT_EQ(archive_.lastRequest().getString(0x0008, 0x0020), "");
  Client().ActiveDicomStudyList = 0;
  // The open window does not follow the changed setting by itself here; this call applies it to
  // the filter controls.
  w->SetupDICOMRetrieve();
  EXPECT_TRUE(w->chkCT->isVisible() && w->txtFirstName->isVisible() && w->fraLegend->isVisible());
}

TEST_P(DicomList, UnreachableArchiveAsksAgainUntilCancelled) {
  // Replaces the port from SetUp with another free one on which nothing listens, so that the
  // connection itself fails.
  Client().ActiveRemotePort = QString::number(dicom::test::freePort());
  frmSearchExamAdv* w = open();
  // Both answers are queued before the click, since the click returns only after the last box is
  // closed: failure, OK, second failure, Cancel.
  ui::prompts().queueAnswer("ok");
  ui::prompts().queueAnswer("cancel");
  w->btnFilter->click();
  const QStringList boxes = prompted();
  ASSERT_EQ(boxes.size(), 2);
  for (const QString& text : boxes) {
    EXPECT_TRUE(text.startsWith("Attempt to query remote machine returned error\n")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("\nPlease check the values used for remote node, remote port, remote AET and local AET "
                              "before proceding"))
        << text.toStdString();
  }
  EXPECT_FALSE(w->isVisible());
  EXPECT_TRUE(w->btnFilter->isEnabled());
}

TEST_P(DicomList, StopAndABrokenListKeepTheRowsSoFar) {
  archive_.answer.matches = {listedStudy("2.1", "A"), listedStudy("2.2", "B"), listedStudy("2.3", "C")};
  frmSearchExamAdv* w = open();
  // Raises the stop flag from within the fill, once row 2 is in the grid. 2.1 and 2.2 therefore
  // stay and 2.3 is not added, without a message box.
  QObject::connect(w, &frmSearchExamAdv::RowAdded, w, [](int row) {
    if (row == 2) Client().StopRequested = true;
  });
  w->btnFilter->click();
  EXPECT_EQ(listedColumn(w, colStudyUID), (V{"2.1", "2.2"}));
  EXPECT_TRUE(prompted().isEmpty());

  // The archive fails after two answers: a failed query all the same, with its OK/Cancel box; OK
  // asks again, Cancel hides the window and lists nothing.
  QObject::disconnect(w, &frmSearchExamAdv::RowAdded, w, nullptr);
  archive_.answer = {{Status::UnableToProcess, "disk gone"}, {listedStudy("3.1", "A"), listedStudy("3.2", "B")}, 0, true};
  // Taken after the stopped list, so that the difference further down counts the queries of the
  // failing click alone.
  const std::size_t asked = archive_.requests.size();
  ui::prompts().queueAnswer("ok");
  ui::prompts().queueAnswer("cancel");
  w->btnFilter->click();
  const QStringList boxes = prompted();
  ASSERT_EQ(boxes.size(), 2);
  for (const QString& text : boxes) {
    EXPECT_TRUE(text.startsWith("Attempt to query remote machine returned error\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("disk gone")) << text.toStdString();
  }
  // One query from the click and one from OK; Cancel sends no more.
  EXPECT_EQ(archive_.requests.size(), asked + 2);
  EXPECT_TRUE(listedColumn(w, colStudyUID).empty());
  EXPECT_FALSE(w->isVisible());
}

// The parameter picks the fixture's database. The lists checked here come from the archive, so one
// backend is enough.
INSTANTIATE_TEST_SUITE_P(Search, DicomList, ::testing::Values(db::Backend::SQLite), tavren::test::backendName);

}  // namespace
