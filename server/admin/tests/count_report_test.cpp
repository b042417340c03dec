// The image and study count reports: their golden texts, the details, the date boxes and "&Stop",
// on both backends.
#include "AdminTestSupport.h"
#include "server/admin/CountReports.h"
#include "server/query/InstitutionList.h"

#include <gtest/gtest.h>

#include <QTextDocument>

using namespace tavren;
using namespace tavren::server;
using admin::CountReports;

namespace {

// The report puts 11 blanks before an institution line and 21 before a "total for" line.
const QString kBlank11(11, QLatin1Char(' '));
const QString kBlank21(21, QLatin1Char(' '));

// One report column: the text cut or filled with blanks to the width, then a bar. NORTH at width
// 40 becomes NORTH, 35 blanks and the bar, 41 characters in all. The max with 0 keeps the fill
// from going negative when the text is longer than the column.
QString padded(const QString& text, int width) {
  return text.left(width) + QString(std::max<qsizetype>(0, width - text.size()), QLatin1Char(' ')) + QLatin1Char('|');
}

// Adds a count report over the AdminTest database, with the date boxes set to January 2026 and one
// patient, P1, to whom the studies here belong.
class CountReportTest : public test::AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    if (!ready()) return;
    reports = std::make_unique<CountReports>(*database, log);
    reports->txtStartDate = QStringLiteral("01/01/2026");
    reports->txtEndDate = QStringLiteral("01/31/2026");
    patient(QStringLiteral("P1"), QStringLiteral("DOE"), QStringLiteral("ANN"));
  }
  void TearDown() override {
    // The report was built on the database, so it goes before the base class drops that.
    reports.reset();
    AdminTest::TearDown();
  }
  // A study of `images` images on the day, at the institution (NULL for none).
  void studyWithImages(const QString& uid, const QDate& day, const QVariant& institution, int images,
                       const QString& exam = QStringLiteral("CHEST")) {
    study(uid, QStringLiteral("P1"), day);
    // study() writes neither institution nor send status, so an update adds them; it also replaces
    // the fixed CHEST description with the exam.
    exec(QStringLiteral("UPDATE StudyTable SET InstitutionName = ?, StudyDescription = ?, SendStatus = '1' "
                        "WHERE StudyUID = ?"),
         {institution, exam, uid});
    // One series per study, its UID being the study's plus ".1". With images = 0 the series stays
    // empty.
    series(uid + QStringLiteral(".1"), uid, QStringLiteral("CR"));
    for (int i = 1; i <= images; ++i)
      image(uid + QStringLiteral(".1.") + QString::number(i), uid + QStringLiteral(".1"), QString::number(i),
            QStringLiteral("D:\\IMAGES\\x"));
  }
  std::unique_ptr<CountReports> reports;
};

// Checks the layout of one day block: day line, institution line with its count, total line, blank
// line. The same report object then runs again in study mode, with an unreadable end date and with
// an institution filter, so each part starts from the boxes the part before left.
TEST_P(CountReportTest, TwelveImagesOnOneDay) {
  if (!ready()) return;
  studyWithImages(QStringLiteral("1.1"), QDate(2026, 1, 15), QStringLiteral("General Hospital"), 12);
  studyWithImages(QStringLiteral("1.2"), QDate(2026, 2, 15), QStringLiteral("General Hospital"), 3);  // past the end
  const QString expected = QStringLiteral("01/15/2026\r\n") + kBlank11 +
                           padded(QStringLiteral("GENERAL HOSPITAL"), 40) + QStringLiteral("  12\r\n") + kBlank21 +
                           QStringLiteral("total for ") + padded(QStringLiteral("01/15/2026"), 20) +
                           QStringLiteral("  12\r\n\r\n");
  reports->RunCountReport(false);
  EXPECT_EQ(reports->txtRep.toStdString(), expected.toStdString());
  EXPECT_FALSE(reports->Running);

  // Study mode: the study counts 1.
  reports->RunCountReport(true);
  QString study = expected;
  // Changes both counts at once, the institution's and the day's, since replace() takes each
  // match: the 12 images belong to one study.
  study.replace(QStringLiteral("  12\r\n"), QStringLiteral("  1\r\n"));
  EXPECT_EQ(reports->txtRep.toStdString(), study.toStdString());

  // An end box that holds no date adds no condition: the February study joins.
  reports->txtEndDate = QStringLiteral("13/01/2026");
  reports->RunCountReport(false);
  EXPECT_TRUE(reports->txtRep.contains(QStringLiteral("total for ") + padded(QStringLiteral("02/15/2026"), 20) +
                                       QStringLiteral("  3\r\n")))
      << reports->txtRep.toStdString();

  // The institution box narrows it, without regard to case.
  reports->txtEndDate.clear();
  reports->txtInst = QStringLiteral("general hospital");
  reports->RunCountReport(false);
  EXPECT_TRUE(reports->txtRep.contains(QStringLiteral("01/15/2026")));
  EXPECT_TRUE(reports->txtRep.contains(QStringLiteral("02/15/2026")));
  // No study has this institution. Without details there is no header line either, so the text is
  // empty.
  reports->txtInst = QStringLiteral("Other");
  reports->RunCountReport(false);
  EXPECT_TRUE(reports->txtRep.isEmpty());
}

// Both studies fall on one day, which shows two institution groups under one day line with a
// common total. The 25-character exam must come out cut to 20: ABDOMEN AND PELVIS W.
TEST_P(CountReportTest, DetailsNoNameAndCutColumns) {
  if (!ready()) return;
  const QString exam = QStringLiteral("ABDOMEN AND PELVIS WITH C");  // 25 characters
  studyWithImages(QStringLiteral("1.1"), QDate(2026, 1, 10), QVariant(QMetaType(QMetaType::QString)), 2, exam);
  studyWithImages(QStringLiteral("1.2"), QDate(2026, 1, 10), QStringLiteral("North"), 1);
  reports->chkDetails = true;
  reports->RunCountReport(false);
  const QStringList lines = reports->txtRep.split(QStringLiteral("\r\n"));
  QString header;
  for (const char* c : {"InstitutionName", "PatientID", "AccessionNumber", "Pat Name", "Exam Name", "Count", "SendStatus"})
    header += padded(QString::fromLatin1(c), 20);
  // Stops the test when lines are missing, since the checks below index up to lines[10].
  ASSERT_GE(lines.size(), 12);
  EXPECT_EQ(lines[0], header);
  EXPECT_EQ(lines[1], "01/10/2026");
  // The study without institution: its detail line, then "(no name)".
  EXPECT_EQ(lines[2].toStdString(), (padded(QString(), 20) + padded(QStringLiteral("P1"), 20) +
                                     padded(QStringLiteral("A1.1"), 20) + padded(QStringLiteral("DOE, ANN"), 20) +
                                     padded(exam.left(20), 20) + padded(QStringLiteral("2"), 20) +
                                     padded(QStringLiteral("1"), 20))
                                        .toStdString());
  EXPECT_EQ(lines[3], kBlank11 + padded(QStringLiteral("(no name)"), 40) + QStringLiteral("  2"));
  EXPECT_EQ(lines[4], QString());
  EXPECT_TRUE(lines[5].startsWith(padded(QStringLiteral("NORTH"), 20)));
  EXPECT_EQ(lines[6], kBlank11 + padded(QStringLiteral("NORTH"), 40) + QStringLiteral("  1"));
  EXPECT_EQ(lines[7], QString());
  EXPECT_EQ(lines[8], QLatin1Char(' ') + QString(71, QLatin1Char('-')));
  EXPECT_EQ(lines[9], QString());
  // The day total spans both groups: 2 + 1 images.
  EXPECT_EQ(lines[10], kBlank21 + QStringLiteral("total for ") + padded(QStringLiteral("01/10/2026"), 20) +
                           QStringLiteral("  3"));
}

// Clearing Running from the DoEvents callback takes the place of the button. What was counted up
// to then must still be printed, with its institution line and day total.
TEST_P(CountReportTest, StopPrintsTheSubtotalsInProgress) {
  if (!ready()) return;
  studyWithImages(QStringLiteral("1.1"), QDate(2026, 1, 5), QStringLiteral("North"), 4);
  studyWithImages(QStringLiteral("1.2"), QDate(2026, 1, 6), QStringLiteral("North"), 5);
  int rows = 0;
  // "&Stop" pressed while the first study's row lets the window run.
  reports->DoEvents = [&] {
    // The counter goes up only while Running is set, and the second such call clears it. The
    // expected text holds the 4 images of the first day and none of the second day's 5.
    if (reports->Running && ++rows == 2) reports->Running = false;
  };
  reports->RunCountReport(false);
  EXPECT_EQ(reports->txtRep.toStdString(),
            ("01/05/2026\r\n" + kBlank11 + padded(QStringLiteral("NORTH"), 40) + "  4\r\n" + kBlank21 + "total for " +
             padded(QStringLiteral("01/05/2026"), 20) + "  4\r\n\r\n")
                .toStdString());

  // No matching studies: nothing but the header line.
  reports->DoEvents = {};
  // Both boxes name one day without a study. Details are turned on because an empty report without
  // them has no line at all, as the first test shows.
  reports->txtStartDate = reports->txtEndDate = QStringLiteral("06/01/2026");
  reports->chkDetails = true;
  reports->RunCountReport(false);
  EXPECT_EQ(reports->txtRep.count(QStringLiteral("\r\n")), 1);
}

// A group that counts nothing gets no subtotal line: a day whose studies hold no numbered image
// shows its day line alone, in the text report and the printed one.
TEST_P(CountReportTest, AGroupThatCountsNothingHasNoSubtotal) {
  if (!ready()) return;
  // With 0 images the study and series rows exist but no image row does, so the report meets the
  // study and counts nothing for it.
  studyWithImages(QStringLiteral("1.1"), QDate(2026, 1, 5), QStringLiteral("North"), 0);
  studyWithImages(QStringLiteral("1.2"), QDate(2026, 1, 6), QStringLiteral("South"), 0);
  studyWithImages(QStringLiteral("1.3"), QDate(2026, 1, 6), QStringLiteral("North"), 2);
  reports->RunCountReport(false);
  // South shares 01/06/2026 with North but has no image, so it leaves no line even inside a day
  // that has a total.
  EXPECT_EQ(reports->txtRep.toStdString(),
            ("01/05/2026\r\n01/06/2026\r\n" + kBlank11 + padded(QStringLiteral("NORTH"), 40) + "  2\r\n" + kBlank21 +
             "total for " + padded(QStringLiteral("01/06/2026"), 20) + "  2\r\n\r\n")
                .toStdString());

  const auto document = reports->ImageCountDocument();
  ASSERT_TRUE(document);
  const QString printed = document->toPlainText();
  EXPECT_TRUE(printed.contains(QStringLiteral("total for 01/06/2026: 2"))) << printed.toStdString();
  // "NORTH: 0" could only come from 01/05/2026, whose one study is empty; North on the next day
  // counts 2.
  for (const char* absent : {"NORTH: 0", "SOUTH", "total for 01/05/2026"})
    EXPECT_FALSE(printed.contains(QString::fromLatin1(absent))) << absent << "\n" << printed.toStdString();
}

// The report counts the image rows that hold an Instance Number: rows without one (an RT Dose or
// RT Plan row written without it) are left out.
TEST_P(CountReportTest, ObjectsWithoutAnInstanceNumberAreNotCounted) {
  if (!ready()) return;
  studyWithImages(QStringLiteral("1.1"), QDate(2026, 1, 5), QStringLiteral("North"), 2);
  studyWithImages(QStringLiteral("1.2"), QDate(2026, 1, 6), QStringLiteral("North"), 1);
  // Unnumbered rows to add to each series. They bring the first study to 2 + 5 rows and the second
  // to 1 + 1, so a report that counted all rows would say 7 and 2 instead of 2 and 1.
  const std::pair<const char*, int> unnumbered[] = {{"1.1.1", 5}, {"1.2.1", 1}};
  for (const auto& [seriesUID, n] : unnumbered)
    for (int i = 1; i <= n; ++i)
      exec(QStringLiteral("INSERT INTO ImageTable (InstanceUID, SeriesUID_FKey, Filename) VALUES (?, ?, 'D:\\IMAGES\\x')"),
           {QLatin1String(seriesUID) + QStringLiteral(".9") + QString::number(i), QLatin1String(seriesUID)});
  reports->RunCountReport(false);
  QString expected;
  for (const auto& [day, total] : {std::pair<const char*, const char*>{"01/05/2026", "2"}, {"01/06/2026", "1"}})
    expected += QLatin1String(day) + QStringLiteral("\r\n") + kBlank11 + padded(QStringLiteral("NORTH"), 40) +
                QStringLiteral("  ") + QLatin1String(total) + QStringLiteral("\r\n") + kBlank21 +
                QStringLiteral("total for ") + padded(QLatin1String(day), 20) + QStringLiteral("  ") +
                QLatin1String(total) + QStringLiteral("\r\n\r\n");
  EXPECT_EQ(reports->txtRep.toStdString(), expected.toStdString());
  const auto document = reports->ImageCountDocument();
  ASSERT_TRUE(document);
  // The total over both days is 2 + 1, with the 6 unnumbered rows left out.
  EXPECT_TRUE(document->toPlainText().contains(QStringLiteral("Total: 3"))) << document->toPlainText().toStdString();
}

TEST_P(CountReportTest, FormLoadFillsTheDatesAndTheInstitutions) {
  if (!ready()) return;
  // The list is reached through static calls and can outlive a test. It is reset here so that
  // names loaded earlier do not hide the new rows, and again below so that North and South do not
  // reach later tests.
  InstitutionList::reset();
  exec(QStringLiteral("INSERT INTO InstitutionTable (ID, Name) VALUES (1, 'North')"));
  exec(QStringLiteral("INSERT INTO InstitutionTable (ID, Name) VALUES (2, 'South')"));
  reports->Form_Load();
  EXPECT_EQ(reports->lstInst, (QStringList{QStringLiteral("North"), QStringLiteral("South")}));
  EXPECT_EQ(reports->txtEndDate, QDate::currentDate().toString(QStringLiteral("MM/dd/yyyy")));
  EXPECT_EQ(reports->txtStartDate, QDate::currentDate().addMonths(-1).toString(QStringLiteral("MM/dd/yyyy")));
  InstitutionList::reset();
  // The month is read first: 13 is no month and gives a null date, while 2/3/2026 is February 3,
  // accepted without leading zeros.
  EXPECT_EQ(CountReports::TypedReportDate(QStringLiteral("13/01/2026")), QDate());
  EXPECT_EQ(CountReports::TypedReportDate(QStringLiteral("2/3/2026")), QDate(2026, 2, 3));
}

INSTANTIATE_TEST_SUITE_P(Db, CountReportTest, test::allBackends(), test::backendName);

}  // namespace
