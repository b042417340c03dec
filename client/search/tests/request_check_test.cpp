// The study search's request-number check with a fake HIS link: the request cells' colours, the
// turnaround report in the "Info" window, the saved result that takes the HIS's place, unreadable
// times, and closing the report in the middle of a run.
#include "SearchFixture.h"

#include "client/admin/AdminForms.h"
#include "client/core/FlexGrid.h"
#include "client/search/RequestCheck.h"

#include <QCheckBox>
#include <QImage>
#include <QPushButton>

#include <map>

namespace {

using namespace tavren;
using namespace tavren::client;
using namespace tavren::client::search;

class RequestCheck : public test::SearchFixture {
 protected:
  void SetUp() override {
    SearchFixture::SetUp();
    if (!ready()) return;
    RegisterAdminForms();
    Client().CustomDBType = 1;
    // The request numbers name what the fake HIS answers.
    addPatient("H1", "SMITH", "JO,HN");
    addPatient("H2", "DOE", "JANE");
    const struct {
      const char *uid, *patient, *time, *request;
    } studies[] = {{"U1", "H1", "08:40:00", nullptr}, {"U2", "H2", "08:41:00", "NOTFOUND"},
                   {"U3", "H1", "08:45:00", "OK"},    {"U4", "H2", "08:48:00", "EARLY"},
                   {"U5", "H1", "08:49:00", "SAVED"}, {"U6", "H2", "08:50:00", "BADDATE"}};
    for (const auto& s : studies)
      addStudy(s.uid, s.patient, "2024-03-10", s.time, {"CR"},
               {s.request ? QString(s.request) : QString(), {}, {}, {}, {}, {}});
    exec(db::Statement(
        "INSERT INTO " + table("tbCoDoctor", "build_file") + " (DoctorID, LastName, FirstName) VALUES (?, ?, ?)",
        {QString("DR9"), QString("HOUSE"), QString("GREG")}));
    exec(db::Statement("INSERT INTO " + table("tblExamResult") +
                           " (StudyUID, Modality, technologist, date_updated, radiologist_id) VALUES (?, ?, ?, ?, ?)",
                       {QString("U5"), QString("CR"), QString("LOCALTECH"),
                        QDateTime(QDate(2024, 3, 10), QTime(11, 30)), QString("DR9")}));
    // A result of another modality of U3's study is not its CR exam's: the HIS's values stand.
    exec(db::Statement("INSERT INTO " + table("tblExamResult") +
                           " (StudyUID, Modality, technologist, date_updated, radiologist_id) VALUES (?, ?, ?, ?, ?)",
                       {QString("U3"), QString("CT"), QString("CTTECH"),
                        QDateTime(QDate(2024, 3, 10), QTime(9, 0)), QString("DR9")}));
    SetRequestLink([this] {
      ++links_;
      return RequestChecker([this](HisRequestCheck& r) {
        asked_ << r.RequestNum + "|" + r.PatientID + "|" + r.Modality;
        if (onAsk_) onAsk_(r.RequestNum);
        if (r.RequestNum == "NOTFOUND") {
          r.RequestWarnings = "Request NOT found for NOTFOUND";
          return;
        }
        r.Modality = "XRAY";
        r.INOUTPatType = "OUT";
        r.Regdate = r.RequestNum == "BADDATE" ? "32/13/2020" : "3/10/2024 8:00:00 AM";
        r.ResultDate = r.RequestNum == "EARLY" ? "3/10/2024 8:30:00 AM" : "3/10/2024 10:00:00 AM";
        r.Technologist = "HISTECH";
        r.Radiologist = "HOUSE, GREG DR9";
      });
    });
  }
  void TearDown() override {
    SetRequestLink({});
    SearchFixture::TearDown();
  }

  frmSearchExamAdv* listAll() {
    auto* w = qobject_cast<frmSearchExamAdv*>(NewForm("frmSearchExamAdv"));
    w->show();
    w->chkForm->setChecked(false);
    w->chkForm_Click();
    w->chkSortByDate->setChecked(true);
    w->btnFilter_Click();
    return w;
  }
  static QVariant colour(frmSearchExamAdv* w, int row) {
    return w->fgridPacs->model()->index(row - 1, colAccession).data(kRequestColourRole);
  }
  static FlexGrid* report() {
    QWidget* info = LoadedDefaultForm("frmTempGrid");
    return info ? info->findChild<FlexGrid*>("Grid1") : nullptr;
  }
  static QStringList reportRow(int row) {
    QStringList cells;
    for (int c = 0; c < kReportColumns; ++c) cells << report()->TextMatrix(row, c);
    return cells;
  }

  QStringList asked_;
  int links_ = 0;
  std::function<void(const QString&)> onAsk_;
};

TEST_P(RequestCheck, ColoursAndReport) {
  if (!ready()) return;
  frmSearchExamAdv* w = listAll();
  ASSERT_EQ(w->fgridPacs->Rows(), 7);
  EXPECT_FALSE(w->cmdCheckRequestNum->isHidden());
  w->cmdCheckRequestNum->click();

  // Rows in date order U1..U6: no number and refused are red, the rest blue.
  const QColor red(255, 0, 0), blue(0, 0, 255);
  const QColor expected[] = {red, red, blue, blue, blue, blue};
  for (int r = 1; r <= 6; ++r) EXPECT_EQ(colour(w, r).value<QColor>(), expected[r - 1]) << r;
  EXPECT_EQ(asked_, (QStringList{"NOTFOUND|H2|CR", "OK|H1|CR", "EARLY|H2|CR", "SAVED|H1|CR", "BADDATE|H2|CR"}));

  ASSERT_TRUE(report());
  EXPECT_TRUE(report()->window()->isVisible());
  ASSERT_EQ(report()->Rows(), 5);
  EXPECT_EQ(reportRow(0), (QStringList{"", " Modality", " Patient", " OPD/IP", " Register/Request Time ", " Image Time",
                                       " Time lapsed (Img)", " Tech", " Result Time", " Time lapsed (Result)",
                                       " Radiologist", " Total time lasped "}));
  EXPECT_EQ(report()->ColWidth(0), 0);
  EXPECT_NEAR(report()->ColWidth(3), 888, 15);
  // Registration 08:00, images 08:45, result 10:00 from the HIS; the comma of the first name a blank.
  EXPECT_EQ(reportRow(1), (QStringList{"", "XRAY", "SMITH JO HN", "OUT", "3/10/2024 8:00:00 AM", "08:45 am", "45mins",
                                       "HISTECH", "10:00 am", "75mins ", "HOUSE  GREG DR9", "120mins "}));
  // A result before the images leaves the images-to-result minutes empty.
  EXPECT_EQ(reportRow(2), (QStringList{"", "XRAY", "DOE JANE", "OUT", "3/10/2024 8:00:00 AM", "08:48 am", "48mins",
                                       "HISTECH", "08:30 am", "", "HOUSE  GREG DR9", "30mins "}));
  // A saved result supplies technologist, result time and radiologist.
  EXPECT_EQ(reportRow(3), (QStringList{"", "XRAY", "SMITH JO HN", "OUT", "3/10/2024 8:00:00 AM", "08:49 am", "49mins",
                                       "LOCALTECH", "11:30 am", "161mins ", "HOUSE  GREG DR9", "210mins "}));
  // A registration that reads as no date leaves its minutes empty.
  EXPECT_EQ(reportRow(4), (QStringList{"", "XRAY", "DOE JANE", "OUT", "32/13/2020", "08:50 am", "", "HISTECH",
                                       "10:00 am", "70mins ", "HOUSE  GREG DR9", ""}));

  // The colours stay through row changes and marks; the link object stays for the next run.
  w->ClickRow(3, Qt::NoModifier);
  w->ClickRow(5, Qt::ShiftModifier);
  w->fgridPacs->setCurrentCell(0, 2);
  for (int r = 1; r <= 6; ++r) EXPECT_EQ(colour(w, r).value<QColor>(), expected[r - 1]) << r;
  // They are drawn over the current row's selection and the marks.
  const QImage shown = w->fgridPacs->viewport()->grab().toImage();
  for (int r : {1, 4}) {
    const QRect cell = w->fgridPacs->visualRect(w->fgridPacs->model()->index(r - 1, colAccession));
    EXPECT_EQ(shown.pixelColor(cell.right() - 4, cell.center().y()), expected[r - 1]) << r;
  }
  w->cmdCheckRequestNum->click();
  EXPECT_EQ(links_, 1);
  EXPECT_EQ(report()->Rows(), 5);
  // A new load starts without them.
  w->btnFilter_Click();
  EXPECT_FALSE(colour(w, 3).isValid());
}

TEST_P(RequestCheck, ClosingTheReportStopsTheRun) {
  if (!ready()) return;
  frmSearchExamAdv* w = listAll();
  onAsk_ = [](const QString& request) {
    if (request == "EARLY") report()->window()->close();
  };
  w->cmdCheckRequestNum->click();
  EXPECT_EQ(asked_, (QStringList{"NOTFOUND|H2|CR", "OK|H1|CR", "EARLY|H2|CR"}));
  EXPECT_FALSE(colour(w, 5).isValid());
  EXPECT_TRUE(Client().StopRequested);
}

TEST_P(RequestCheck, TheButtonNeedsTheOwnHisAndADatabase) {
  if (!ready()) return;
  const struct {
    int type, noDatabase;
    bool shown;
  } cases[] = {{1, 0, true}, {0, 0, false}, {2, 0, false}, {1, 1, false}};
  for (const auto& c : cases) {
    Client().CustomDBType = c.type;
    Client().NoDatabaseMode = c.noDatabase;
    auto* w = qobject_cast<frmSearchExamAdv*>(NewForm("frmSearchExamAdv"));
    w->DontAutoSearch = true;
    w->Form_Load();
    EXPECT_EQ(!w->cmdCheckRequestNum->isHidden(), c.shown) << c.type << " " << c.noDatabase;
    UnloadForm(w);
  }
}

TEST(RequestTimes, MinuteBoundariesAndReadableTimes) {
  const auto at = [](const char* text) { return *RequestTime(QString(text)); };
  // Minute boundaries crossed, not elapsed minutes.
  EXPECT_EQ(MinuteBoundaries(at("3/10/2024 8:00:59 AM"), at("3/10/2024 8:01:00 AM")), 1);
  EXPECT_EQ(MinuteBoundaries(at("3/10/2024 8:00:00 AM"), at("3/10/2024 8:00:59 AM")), 0);
  EXPECT_EQ(MinuteBoundaries(at("3/10/2024 11:59 PM"), at("3/11/2024 12:01 AM")), 2);
  EXPECT_EQ(MinuteBoundaries(at("3/10/2024 9:00 AM"), at("3/10/2024 8:00 AM")), -60);
  for (const char* bad : {"32/13/2020", "", "soon", "13/45/2024 8:00 AM"})
    EXPECT_FALSE(RequestTime(QString(bad))) << bad;
  EXPECT_TRUE(RequestTime(QString("2024-03-10 08:45:00")));
  EXPECT_EQ(TimeOfDayText(QString("3/10/2024 1:05:00 PM")), "01:05 pm");
  EXPECT_EQ(TimeOfDayText(QString("32/13/2020")), "32/13/2020");
}

INSTANTIATE_TEST_SUITE_P(Search, RequestCheck, test::allBackends(), test::backendName);

}  // namespace
