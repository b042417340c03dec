// The doctors' HIS patient search offscreen: its filters over the study list, the sort column
// it shares with the study search, opening under the quality rule through the recording viewer,
// the last-name box and the restored size; and the launcher that opens it for the "Doctor" role.
#include "SearchFixture.h"

#include "client/core/FlexGrid.h"
#include "client/core/FrmMain.h"
#include "client/search/SearchPeers.h"
#include "client/search/frmSearchHISPatients.h"
#include "platform/settings/Settings.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

// Readable failures for the recorded calls.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

using namespace tavren;
using namespace tavren::client;
using namespace tavren::client::search;

using V = std::vector<std::string>;

class HisSearch : public test::SearchFixture {
 protected:
  void SetUp() override {
    SearchFixture::SetUp();
    if (!ready()) return;
    peers_ = std::make_unique<RecordingPeers>();
    peers_->Install();
    addStandardStudies();
    addPatient("P7", "O'BRIEN", "PAT");
    addStudy("S7", "P7", "2024-03-07", "07:30:00", {"CT"}, {"A7", "17", "NECK", {}, {}, {}});
    exec(db::Statement("UPDATE " + table("StudyTable") + " SET RequestNum = ? WHERE StudyUID = ?",
                       {QString("RQ5"), QString("S5")}));
  }
  void TearDown() override {
    peers_.reset();
    SearchFixture::TearDown();
  }

  frmSearchHISPatients* open() {
    auto* w = qobject_cast<frmSearchHISPatients*>(NewForm("frmSearchHISPatients"));
    w->show();
    return w;
  }
  static V listed(frmSearchHISPatients* w) {
    V out;
    for (int r = 1; r < w->fgridPacs->Rows(); ++r)
      out.push_back(w->fgridPacs->TextMatrix(r, hisStudyUID).toStdString());
    return out;
  }
  static int rowOf(frmSearchHISPatients* w, const QString& uid) {
    for (int r = 1; r < w->fgridPacs->Rows(); ++r)
      if (w->fgridPacs->TextMatrix(r, hisStudyUID) == uid) return r;
    ADD_FAILURE() << "not listed: " << uid.toStdString();
    return 1;
  }
  static void key(QWidget* target, Qt::Key k) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
  }
  static QString storedOrder() {
    return QString::fromStdString(GetSetting("TAVRENPACS", "Searching", "OrderByField", "?"));
  }
  static void close(frmSearchHISPatients* w) {
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  std::unique_ptr<RecordingPeers> peers_;
};

TEST_P(HisSearch, Filters) {
  if (!ready()) return;
  frmSearchHISPatients* w = open();
  // Today's studies at load: none of the fixture's.
  EXPECT_TRUE(listed(w).empty());
  EXPECT_TRUE(w->optSpecified->isChecked());
  EXPECT_EQ(w->lblCount->text(), "0");

  struct Case {
    const char *last, *first, *hosp, *acc;
    bool all;
    const char *start, *end;  // end: "Range to:" ticked
    V expected;
  };
  const Case cases[] = {
      {"smi", "", "", "", true, "", "", {"S5", "S3", "S3", "S1"}},  // a prefix in any case; S3 has two series
      {"SMITH", "jo", "", "", true, "", "", {"S5", "S1"}},
      {"", "", "P2", "", true, "", "", {"S2"}},
      {"", "", "P", "", true, "", "", {}},  // the hospital number is exact
      {"", "", "", "A3", true, "", "", {"S3", "S3"}},
      {"", "", "", "a", true, "", "", {}},  // so is the accession
      {"", "", "", "", false, "2024-03-11", "", {"S2"}},
      {"", "", "", "", false, "2024-03-10", "2024-03-12", {"S3", "S3", "S2", "S1"}},
      {"SMI", "", "", "", false, "2024-03-10", "", {"S1"}},
      {"O'BRIEN", "", "", "", true, "", "", {"S7"}},
      {"x' OR '1'='1", "", "", "", true, "", "", {}},
      {"SMIT_", "", "", "", true, "", "", {"S5", "S3", "S3", "S1"}},  // "_" and "%" as in the study search
      {"%BRIEN", "", "", "", true, "", "", {"S7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.last) + "|" + c.first + "|" + c.hosp + "|" + c.acc + "|" + c.start + "|" + c.end);
    w->txtLastname->setText(c.last);  // a name selects "All Dates"
    w->txtFirstName->setText(c.first);
    w->txtHospNum->setText(c.hosp);
    w->txtAccessionNumber->setText(c.acc);
    if (c.all) {
      EXPECT_TRUE(w->optAll->isChecked() || !*c.last);
      w->optAll->click();
    } else {
      w->optSpecified->click();
      w->dtPickerStart->setDate(QDate::fromString(c.start, Qt::ISODate));
      w->chkRange->setChecked(*c.end != 0);
      w->chkRange_Click();
      if (*c.end) w->dtPicker->setDate(QDate::fromString(c.end, Qt::ISODate));
    }
    EXPECT_EQ(w->optSpecified->isChecked(), !c.all);
    w->btnFilter->click();
    EXPECT_EQ(listed(w), c.expected);
    EXPECT_EQ(w->lblCount->text(), QString::number(c.expected.size()));
  }

  // A row's 18 cells: the status named and painted, the request number in the hidden "Exam".
  for (QLineEdit* t : {w->txtLastname, w->txtFirstName, w->txtHospNum, w->txtAccessionNumber}) t->clear();
  w->txtHospNum->setText("P1");
  w->optAll->click();
  w->btnFilter->click();
  ASSERT_EQ(listed(w), (V{"S5", "S1"}));
  QStringList cells;
  for (int c = 0; c < kHisColumns; ++c) cells << w->fgridPacs->TextMatrix(1, c);
  EXPECT_EQ(cells, (QStringList{"Verified", "V    ", "15", "S5", "A5", "P1", "SMITH", "JOHN", "Q", "5/6/1970", "M",
                                "RQ5", "ABDOMEN", "3/13/2024", "3/13/2024 8:00 AM", "US", "3/13/2024", " "}));
  w->fgridPacs->setRow(1);
  w->fgridPacs->setCol(hisStatus);
  EXPECT_NE(w->fgridPacs->CellBackColor(), 0);
  for (int c = 0; c < kHisColumns; ++c)
    EXPECT_EQ(w->fgridPacs->ColWidth(c) == 0, c == hisExamNo || c == hisStudyUID || c == hisExam || c == hisExamDate ||
                                                  c == hisModality || c == hisStudyDate)
        << c;

  // The date choices and the end-date picker.
  w->txtLastname->clear();
  w->optSpecified->click();
  EXPECT_FALSE(w->optAll->isChecked());
  w->optAll->click();
  EXPECT_FALSE(w->optSpecified->isChecked());
  key(w->dtPicker, Qt::Key_Up);
  EXPECT_TRUE(w->optSpecified->isChecked());
  w->optAll->click();
  w->dtPicker->setDate(QDate(2024, 1, 2));
  EXPECT_TRUE(w->optSpecified->isChecked());
  w->chkRange->click();
  EXPECT_TRUE(w->dtPicker->isEnabled());
  w->chkRange->click();
  EXPECT_FALSE(w->dtPicker->isEnabled());

  // Stop ends the list after the row in hand.
  w->txtHospNum->clear();
  w->optAll->click();
  QTimer::singleShot(0, w->cmdStop, &QPushButton::click);
  w->btnFilter->click();
  EXPECT_EQ(listed(w).size(), 1u);
  EXPECT_EQ(w->lblCount->text(), "1");
  EXPECT_TRUE(w->cmdStop->isHidden());
  close(w);
}

TEST_P(HisSearch, SortColumn) {
  if (!ready()) return;
  const auto store = [](const char* v) { ASSERT_TRUE(SaveSetting("TAVRENPACS", "Searching", "OrderByField", v)); };
  const auto listAll = [](frmSearchHISPatients* w) {
    w->optAll->click();
    w->btnFilter->click();
  };

  // A stored title of this grid marks its header at load and sorts by it.
  store("<Exam Date Time");
  frmSearchHISPatients* w = open();
  EXPECT_EQ(w->fgridPacs->TextMatrix(0, hisExamDateTime), "<Exam Date Time");
  listAll(w);
  EXPECT_EQ(listed(w), (V{"S7", "S6", "S4", "S1", "S2", "S3", "S3", "S5"}));
  close(w);
  EXPECT_EQ(storedOrder(), "<Exam Date Time");

  // A title of the study search's grid only: nothing marked, the default order, written back.
  store("<Accession Num.");
  w = open();
  for (int c = 0; c < kHisColumns; ++c) EXPECT_EQ(w->fgridPacs->TextMatrix(0, c).at(0), ' ') << c;
  listAll(w);
  EXPECT_EQ(listed(w), (V{"S5", "S3", "S3", "S2", "S1", "S4", "S6", "S7"}));
  close(w);
  EXPECT_EQ(storedOrder(), "<Accession Num.");

  // Three clicks on one header: "<", ">", none; the marker leaves the header that had it.
  store("<Exam Date Time");
  w = open();
  listAll(w);
  QHeaderView* header = w->fgridPacs->horizontalHeader();
  const auto clickHeader = [&](int col) {
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(col) + 5, 5));
  };
  clickHeader(hisLastName);
  EXPECT_EQ(w->fgridPacs->TextMatrix(0, hisLastName), "<Last Name");
  EXPECT_EQ(w->fgridPacs->TextMatrix(0, hisExamDateTime), " Exam Date Time");
  EXPECT_EQ(listed(w).front(), "S4");  // AB*C first
  EXPECT_EQ(w->OrderByField, "<Last Name");
  clickHeader(hisLastName);
  EXPECT_EQ(w->fgridPacs->TextMatrix(0, hisLastName), ">Last Name");
  EXPECT_EQ(listed(w).front(), "S3");  // smits last in byte order, first descending
  clickHeader(hisLastName);
  EXPECT_EQ(w->fgridPacs->TextMatrix(0, hisLastName), " Last Name");
  EXPECT_EQ(w->OrderByField, "");
  EXPECT_EQ(listed(w).front(), "S5");
  // A double-click on the header row sorts again but opens nothing.
  QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(hisSex) + 5, 5));
  EXPECT_TRUE(peers_->calls.isEmpty());
  clickHeader(hisSex);
  clickHeader(hisSex);
  clickHeader(hisSex);
  close(w);
  EXPECT_EQ(storedOrder(), "");
}

TEST_P(HisSearch, OpeningAndTheQualityRule) {
  if (!ready()) return;
  frmSearchHISPatients* w = open();
  w->optAll->click();
  w->btnFilter->click();
  bool loadingShown = false;
  peers_->sink = [&](const QString& line) {
    if (line.startsWith("LoadData")) loadingShown = w->fraLoad->isVisible();
  };
  const auto setCode = [&](const char* uid, const QVariant& code) {
    exec(db::Statement("UPDATE " + table("StudyTable") + " SET ResultStatus = ? WHERE StudyUID = ?",
                       {code, QString(uid)}));
  };
  const auto select = [&](const char* uid) {
    w->fgridPacs->setCurrentCell(rowOf(w, uid) - 1, hisLastName);
    w->fgridPacs->setRow(rowOf(w, uid));
  };

  // Without the rule a double-click opens the row in the shared viewer behind the Loading frame.
  select("S2");
  emit w->fgridPacs->cellDoubleClicked(rowOf(w, "S2") - 1, hisLastName);
  EXPECT_EQ(peers_->calls, QStringList{"LoadData S2"});
  EXPECT_TRUE(loadingShown);
  EXPECT_FALSE(w->fraLoad->isVisible());
  EXPECT_TRUE(peers_->shared()->isVisible());
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(w->fgridPacs->isEnabled());

  // With the rule: Enter and Space are refused like a double-click.
  Client().Options.setValue("chkQAOnly", 1);
  Client().QAOnlyMode = true;
  struct Case {
    const char* code;  // nullptr: no status
    const char* message;
  } cases[] = {{"VQ   ", nullptr},
               {"VQV  ", "Image VOID."},
               {"R    ", "Image not yet Quality Approved."},
               {nullptr, "Image not yet Quality Approved."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code ? c.code : "(none)");
    setCode("S1", c.code ? QVariant(QString(c.code)) : QVariant());
    for (Qt::Key k : {Qt::Key_Return, Qt::Key_Space}) {
      peers_->calls.clear();
      const auto before = prompted().size();
      select("S1");
      key(w->fgridPacs, k);
      EXPECT_EQ(peers_->calls, c.message ? QStringList{} : QStringList{"LoadData S1"});
      EXPECT_EQ(prompted().mid(before), c.message ? QStringList{c.message} : QStringList{});
    }
  }
  // Only for studies the shell's OpenImage asked for.
  Client().QAOnlyMode = false;
  peers_->calls.clear();
  select("S1");
  w->OpenExam();
  EXPECT_EQ(peers_->calls, QStringList{"LoadData S1"});
  close(w);
}

TEST_P(HisSearch, LastNameBoxAndWindowSize) {
  if (!ready()) return;
  for (const char* k : {"Width", "Height"})
    ASSERT_TRUE(SaveSetting("PACS", "WindowSize", std::string("Search HIS Patients ") + k, "4000"));
  frmSearchHISPatients* w = open();
  EXPECT_NEAR(PixelsToTwips(w->width()), 10000, 15);
  EXPECT_NEAR(PixelsToTwips(w->height()), 6000, 15);
  EXPECT_NEAR(PixelsToTwips(w->fgridPacs->width()), PixelsToTwips(w->width()) - 350, 15);

  QTest::keyClicks(w->txtLastname, "smi");
  EXPECT_EQ(w->txtLastname->text(), "SMI");
  EXPECT_TRUE(w->optAll->isChecked());
  // Enter in the box searches even after a Stop.
  Client().StopRequested = true;
  key(w->txtLastname, Qt::Key_Return);
  EXPECT_EQ(listed(w), (V{"S5", "S3", "S3", "S1"}));
  QTest::mouseClick(w->txtLastname, Qt::LeftButton);
  EXPECT_TRUE(w->txtLastname->text().isEmpty());
  // Esc in the box cancels: the window goes and the stop flag is up.
  Client().StopRequested = false;
  key(w->txtLastname, Qt::Key_Escape);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(Client().StopRequested);
  EXPECT_EQ(LoadedDefaultForm("frmSearchHISPatients"), nullptr);
  EXPECT_NEAR(std::stod(GetSetting("PACS", "WindowSize", "Search HIS Patients Width", "0")), 10000, 15);
}

TEST_P(HisSearch, TheDoctorsLauncherOpensIt) {
  if (!ready()) return;
  Client().ViewerType = "Doctor";
  auto* main = qobject_cast<frmMain*>(DefaultForm("frmMain"));
  ASSERT_TRUE(main);
  main->sbtnView_Click();
  QWidget* his = LoadedDefaultForm("frmSearchHISPatients");
  ASSERT_TRUE(his);
  EXPECT_TRUE(his->isVisible());
  EXPECT_EQ(LoadedDefaultForm("frmSearchExamAdv"), nullptr);
}

// A list that could not be read says so, never a count of none.
TEST_P(HisSearch, ASearchThatCannotReadTheListSaysSo) {
  if (!ready()) return;
  frmSearchHISPatients* w = open();
  EXPECT_EQ(w->lblCount->text(), "0");
  conn_->close();
  w->optAll->click();
  w->btnFilter->click();
  EXPECT_TRUE(listed(w).empty());
  EXPECT_EQ(w->lblCount->text(), "Cannot search");
  close(w);
}

INSTANTIATE_TEST_SUITE_P(Search, HisSearch, test::allBackends(), test::backendName);

}  // namespace
