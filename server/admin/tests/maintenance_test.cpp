// The study browser over a seeded archive on both backends: the filters, the sort marks, the
// "Study Info" selection and the attribute dump.
#include "AdminTestSupport.h"
#include "platform/dicom/DicomDataSet.h"
#include "server/admin/DumpDataSet.h"

#include <gtest/gtest.h>

#include <QFile>

#include <functional>

using namespace tavren;
using namespace tavren::server;
using admin::Maintenance;

namespace {

// The seed gives every filter something to accept and something to reject: three patients and four
// studies, of which 1.3 has two series and 1.4 has none. Leaving SetUp early doesn't end a test,
// so each body asks ready() again before it touches the model.
class BrowserTest : public test::AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    if (!ready()) return;
    // The three surnames are close on purpose: O'NEIL and ONEILL differ at the second character,
    // so a quote or a pattern character in the filter picks one and not the other.
    patient(QStringLiteral("P1"), QStringLiteral("O'NEIL"));
    patient(QStringLiteral("P2"), QStringLiteral("SMITH"), QStringLiteral("BOB"));
    patient(QStringLiteral("P3"), QStringLiteral("ONEILL"));
    study(QStringLiteral("1.1"), QStringLiteral("P1"), QDate(2026, 3, 1));
    series(QStringLiteral("1.1.1"), QStringLiteral("1.1"), QStringLiteral("CR"));
    // The last argument is the interpretation status, which the grid shows in column 1. "R" here
    // and "O" on study 1.4 keep both of P2's studies out of the pending filter.
    study(QStringLiteral("1.2"), QStringLiteral("P2"), QDate(2026, 3, 5), QStringLiteral("R"));
    series(QStringLiteral("1.2.1"), QStringLiteral("1.2"), QStringLiteral("MR"));
    study(QStringLiteral("1.3"), QStringLiteral("P3"), QDate(2026, 3, 10), QStringLiteral(""));
    series(QStringLiteral("1.3.1"), QStringLiteral("1.3"), QStringLiteral("CT"));
    series(QStringLiteral("1.3.2"), QStringLiteral("1.3"), QStringLiteral("SR"), QStringLiteral("2"));
    study(QStringLiteral("1.4"), QStringLiteral("P2"), QDate(2026, 3, 1), QStringLiteral("O"));  // no series
  }
  // The Study UID and modality of each listed row, in grid order.
  QStringList listed() {
    // Row 0 holds the captions, so the data starts at 1. A study has one row for each series: 1.3
    // yields "1.3/CT" and "1.3/SR", while 1.4 without a series still yields "1.4/".
    QStringList out;
    for (int r = 1; r < model->fgridPacs.rowCount(); ++r)
      out << model->fgridPacs.cell(r, 3) + QLatin1Char('/') + model->fgridPacs.cell(r, 16);
    return out;
  }
};

TEST_P(BrowserTest, FiltersSelectTheStudies) {
  if (!ready()) return;
  struct Case {
    const char* name;
    std::function<void(admin::StudyFilter&)> set;
    QStringList expected;  // sorted
  };
  // Ticked modalities add up rather than narrow each other, and typed text matches whatever its
  // case. "O_N" finds O'NEIL because the underscore stands for one character, here the quote;
  // ONEILL has E in third place and stays out. The text with OR in it is searched for as a name,
  // so it finds no row.
  const Case cases[] = {
      {"no box", [](auto&) {}, {"1.1/CR", "1.2/MR", "1.3/CT", "1.3/SR", "1.4/"}},
      {"CR and MR", [](auto& f) { f.CR = f.MR = true; }, {"1.1/CR", "1.2/MR"}},
      {"Other", [](auto& f) { f.OtherModality = QStringLiteral("SR"); }, {"1.3/SR"}},
      {"one day",
       [](auto& f) {
         // With Range left off, Start alone names the day: 1 March keeps studies 1.1 and 1.4.
         f.AllDates = false;
         f.Start = QDate(2026, 3, 1);
       },
       {"1.1/CR", "1.4/"}},
      {"range, both ends",
       [](auto& f) {
         // Both limits belong to the range: studies of 1 March and of 5 March are listed, the one
         // of 10 March is not.
         f.AllDates = false;
         f.Range = true;
         f.Start = QDate(2026, 3, 1);
         f.End = QDate(2026, 3, 5);
       },
       {"1.1/CR", "1.2/MR", "1.4/"}},
      {"last-name prefix with a quote", [](auto& f) { f.Lastname = QStringLiteral("o'neil"); }, {"1.1/CR"}},
      {"last-name prefix", [](auto& f) { f.Lastname = QStringLiteral("ONE"); }, {"1.3/CT", "1.3/SR"}},
      {"typed pattern character", [](auto& f) { f.Lastname = QStringLiteral("O_N"); }, {"1.1/CR"}},
      {"injection finds nothing", [](auto& f) { f.Lastname = QStringLiteral("x' OR '1'='1"); }, {}},
      {"first name", [](auto& f) { f.FirstName = QStringLiteral("bo"); }, {"1.2/MR", "1.4/"}},
      {"pending interpretation", [](auto& f) { f.NoResult = true; }, {"1.1/CR", "1.3/CT", "1.3/SR"}},
      {"patient ID", [](auto& f) { f.HospNum = QStringLiteral("p2"); }, {"1.2/MR", "1.4/"}},
      {"accession", [](auto& f) { f.AccessionNumber = QStringLiteral("A1.3"); }, {"1.3/CT", "1.3/SR"}},
      {"study number", [](auto& f) { f.FileNum = QStringLiteral("S1.2"); }, {"1.2/MR"}},
  };
  for (const Case& c : cases) {
    // The model is shared by all cases, so a fresh filter keeps the boxes of one case out of the
    // next. AllDates is set before the case runs, which lets the date cases switch it off again.
    model->filter = admin::StudyFilter{};
    model->filter.AllDates = true;
    c.set(model->filter);
    model->Search_Exam(true);
    QStringList got = listed();
    // Studies 1.1 and 1.4 share a date, so their order in the grid is not relied on; sorting makes
    // the comparison independent of it.
    got.sort();
    EXPECT_EQ(got, c.expected) << c.name;
    // The label counts rows, not studies: without any box it shows 5 for the four studies.
    EXPECT_EQ(model->lblCount, QString::number(c.expected.size())) << c.name;
    EXPECT_FALSE(model->Loading);
  }
  // Other entries in the error log are tolerated, but none may contain "db execute".
  EXPECT_TRUE(log.errorText().isEmpty() || !log.errorText().contains(QStringLiteral("db execute")))
      << log.errorText().toStdString();
}

TEST_P(BrowserTest, RowsCarryTheColumnsNewestFirst) {
  if (!ready()) return;
  model->filter.AllDates = true;
  model->filter.CR = model->filter.MR = true;
  model->Search_Exam(false);
  // Two rows and the caption row. This has to be an ASSERT, since rows.front() below needs a row
  // to exist.
  ASSERT_EQ(model->fgridPacs.rowCount(), 3);
  EXPECT_EQ(model->fgridPacs.captions.size(), 23);
  // The leading blank is the place of the sort mark, which SortStudyGridByColumn replaces with "<"
  // or ">".
  EXPECT_EQ(model->fgridPacs.captions.at(6), " Last Name");
  EXPECT_EQ(model->fgridPacs.widths.at(15), 2300);
  // The rows list leaves out the captions, so its front is grid row 1 and cell(2, 3) further down
  // is its second entry.
  const QStringList& row = model->fgridPacs.rows.front();  // 5 March before 1 March
  ASSERT_EQ(row.size(), 23);
  EXPECT_EQ(row.at(1), "R");
  EXPECT_EQ(row.at(5), "P2");
  EXPECT_EQ(row.at(6), "SMITH");
  EXPECT_EQ(row.at(9), "1970-05-17");
  EXPECT_EQ(row.at(14), "3/05/2026 12:00 AM");
  EXPECT_EQ(row.at(15), "2026-03-05 10:30:00");
  EXPECT_EQ(row.at(16), "MR");
  EXPECT_EQ(model->fgridPacs.cell(2, 3), "1.1");
}

TEST_P(BrowserTest, AThousandStudiesAtMost) {
  if (!ready()) return;
  {
    // One transaction covers all the inserts, and the block ends it before the search starts.
    db::Transaction t(db());
    for (int i = 0; i < 1001; ++i)
      study(QStringLiteral("9.%1").arg(i), QStringLiteral("P1"), QDate(2025, 1, 1).addDays(i % 300));
    ASSERT_TRUE(t.commit());
  }
  model->filter.AllDates = true;
  // The prefix selects P1 alone, who now has 1001 new studies and the seeded 1.1. That makes 1002
  // rows to find, of which 1000 are listed and counted.
  model->filter.Lastname = QStringLiteral("O'");
  model->Search_Exam(true);
  EXPECT_EQ(model->fgridPacs.rowCount() - 1, 1000);
  EXPECT_EQ(model->lblCount, "1000");
}

TEST_P(BrowserTest, DoubleClickFillsStudyInfo) {
  if (!ready()) return;
  // The numbers 10, 9 and "scout" are inserted out of order. Sorted as text, 10 would come before
  // 9; the grid is expected to give scout, 9, 10.
  image(QStringLiteral("1.3.1.1"), QStringLiteral("1.3.1"), QStringLiteral("10"), QStringLiteral("D:\\missing\\a.dcm"));
  image(QStringLiteral("1.3.1.2"), QStringLiteral("1.3.1"), QStringLiteral("9"), QStringLiteral("D:\\missing\\b.dcm"));
  image(QStringLiteral("1.3.1.3"), QStringLiteral("1.3.1"), QStringLiteral("scout"), QStringLiteral("D:\\IMAGES\\2026\\CT\\c.dcm"));
  model->filter.AllDates = true;
  model->filter.CT = true;
  model->Search_Exam(true);
  // The double click works on the selected row, so Row is set first. The CT filter leaves series
  // 1.3.1 as the only row.
  model->fgridPacs.Row = 1;
  model->fgridPacs_DblClick();
  EXPECT_EQ(model->txtStudyUID, "1.3");
  EXPECT_EQ(model->txtNewPATIDforSTUDY, "P3");
  EXPECT_EQ(model->txtUpdateStudyUID, "1.3");
  ASSERT_EQ(model->GridSeries.rowCount(), 3);
  EXPECT_EQ(model->GridSeries.captions.at(0), "SeriesUID");
  // The first series is taken: its boxes and its images, the non-numeric number first.
  const QString first = model->GridSeries.cell(1, 0);
  EXPECT_EQ(model->txtSeriesUIDtoUpdate, first);
  EXPECT_EQ(model->txtSeriesStudyUID, "1.3");
  // The order of the two series is not assumed: the test looks up which row holds 1.3.1, the one
  // with images, before clicking it.
  model->GridSeries.Row = model->GridSeries.cell(1, 0) == "1.3.1" ? 1 : 2;
  model->GridSeries_Click();
  EXPECT_EQ(model->txtSeriesUID, "1.3.1");
  EXPECT_EQ(model->txtImageSeriesUID, "1.3.1");
  ASSERT_EQ(model->GridImages.rowCount(), 4);
  EXPECT_EQ(model->GridImages.cell(1, 2), "scout");
  EXPECT_EQ(model->GridImages.cell(2, 2), "9");
  EXPECT_EQ(model->GridImages.cell(3, 2), "10");
  // The first image is shown: its boxes are filled although its file cannot be read.
  EXPECT_EQ(model->txtInstanceUID, "1.3.1.3");
  EXPECT_EQ(model->txtFileLocation, "D:\\IMAGES\\2026\\CT\\c.dcm");
  EXPECT_TRUE(model->Picture.isNull());
  EXPECT_TRUE(model->AttributeList.isEmpty());
  // Row 3 is the image numbered 10, which was inserted first as 1.3.1.1.
  model->GridImages.Row = 3;
  model->ShowSelectedImage();
  EXPECT_EQ(model->txtInstanceUID, "1.3.1.1");

  // Count mode only counts.
  model->CountImagesOnly = true;
  // The grid held three images until now, so the check for no data row also shows that counting
  // empties it.
  model->LoadImageGrid();
  EXPECT_EQ(model->ImageCount, 3);
  EXPECT_EQ(model->SentImageCount, 0);
  EXPECT_FALSE(model->GridImages.hasDataRow());
  // Count mode leaves the image grid empty by itself, so it must be off for the next check to say
  // something about the study.
  model->CountImagesOnly = false;

  // A study without series leaves both lists empty.
  model->txtStudyUID = QStringLiteral("1.4");
  model->LoadSeriesGrid();
  EXPECT_FALSE(model->GridSeries.hasDataRow());
  EXPECT_FALSE(model->GridImages.hasDataRow());
  EXPECT_TRUE(model->txtInstanceUID.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Db, BrowserTest, test::allBackends(), test::backendName);

TEST(StudyGridSort, MarksCycleAndNumbersCompareAsNumbers) {
  ServerLog log;
  DataBase database(log);
  Maintenance m(database, log);
  m.SetupStudyGrid();
  // Sorted as text these would come out as 10, 100, 2, 9, so the expected orders hold only for a
  // numeric comparison.
  for (const char* n : {"9", "10", "100", "2"}) {
    QStringList row;
    // Each row gets as many cells as there are captions, because column 5 is sorted later too.
    for (int i = 0; i < 23; ++i) row << QString();
    row[2] = QString::fromLatin1(n);
    m.fgridPacs.rows.push_back(row);
  }
  auto column = [&] {
    QStringList out;
    for (const auto& r : m.fgridPacs.rows) out << r.at(2);
    return out;
  };
  m.SortStudyGridByColumn(2);
  EXPECT_EQ(m.fgridPacs.captions.at(2), "<Exam No.");
  EXPECT_EQ(column(), QStringList({"100", "10", "9", "2"}));
  m.SortStudyGridByColumn(2);
  EXPECT_EQ(m.fgridPacs.captions.at(2), ">Exam No.");
  EXPECT_EQ(column(), QStringList({"2", "9", "10", "100"}));
  // The front cell changes from 2 to 50, which breaks the ascending order. The third click removes
  // the mark but still sorts ascending, giving 9, 10, 50, 100.
  m.fgridPacs.rows.front()[2] = QStringLiteral("50");
  m.SortStudyGridByColumn(2);
  EXPECT_EQ(m.fgridPacs.captions.at(2), " Exam No.");
  EXPECT_EQ(column(), QStringList({"9", "10", "50", "100"}));
  // Another column's click takes the mark away from this one.
  m.SortStudyGridByColumn(2);
  m.SortStudyGridByColumn(5);
  EXPECT_EQ(m.fgridPacs.captions.at(2), " Exam No.");
  EXPECT_EQ(m.fgridPacs.captions.at(5), "<Patient ID");

  Maintenance::RemoveGridRow(m.fgridPacs, 9);  // ignored
  // Four rows and the captions make five; the count of 4 afterwards shows that only this call
  // removed a row.
  Maintenance::RemoveGridRow(m.fgridPacs, 1);
  EXPECT_EQ(m.fgridPacs.rowCount(), 4);
}

TEST(DumpDataSet, SequencesArraysAndPixelData) {
  dicom::DicomDataSet ds;
  ds.setString(0x0008, 0x0060, "CT");
  // The backslash separates the values of a DICOM attribute, so this is two numbers. The attribute
  // is set before (0018,1310) but dumped after it, since the dump follows tag order.
  ds.setString(0x0028, 0x0030, "0.5\\0.25");
  dicom::DicomDataSet item;
  item.setString(0x0008, 0x0100, "T-04000");
  ds.addItem(0x0008, 0x2218, item);
  dicom::DicomDataSet nested;
  nested.setString(0x0008, 0x0104, "Chest");
  dicom::DicomDataSet second;
  second.addItem(0x0008, 0x2220, nested);
  // Adding to the same tag again appends an item, hence "Sequence of 2 items". This second item
  // holds a sequence of its own to reach the second level.
  ds.addItem(0x0008, 0x2218, second);
  QStringList many;
  for (int i = 0; i < 40; ++i) many << QString::number(i);
  ds.setString(0x0018, 0x1310, many.join(QLatin1Char('\\')).toStdString());
  QString out;
  Utilities::DumpDataSet(out, QString(), ds);
  // Each level puts one more ">" before its lines, and a dashed line stands before the first item
  // and after every item. Names are padded or cut to 30 characters, which is why one ends in
  // "Seque". Two values are written out, forty are summed up in one line.
  const QString golden = QStringLiteral(
      "(0008,0060) : Modality                      : CT\n"
      "(0008,2218) : Anatomic Region Sequence      : Sequence of 2 items:\n"
      ">---------------\n"
      ">(0008,0100) : Code Value                    : T-04000\n"
      ">---------------\n"
      ">(0008,2220) : Anatomic Region Modifier Seque: Sequence of 1 items:\n"
      ">>---------------\n"
      ">>(0008,0104) : Code Meaning                  : Chest\n"
      ">>---------------\n"
      ">---------------\n"
      "(0018,1310) : Acquisition Matrix            : Multiple values :\n"
      "              Array of 39 elements\n"
      "(0028,0030) : Pixel Spacing                 : Multiple values :\n"
      "              0.5 : 0.25\n");
  EXPECT_EQ(out.toStdString(), golden.toStdString());
  // HexWord keeps the low 16 bits, so 0x1FFFF loses its leading 1, and it pads to four digits.
  EXPECT_EQ(Utilities::HexWord(0x1FFFF), "FFFF");
  EXPECT_EQ(Utilities::HexWord(16), "0010");
}

}  // namespace

namespace {

// A sample with nested sequences, multi-valued and empty attributes against its dump on record.
TEST(DumpDataSet, SampleFileMatchesItsGoldenText) {
  const std::string sample = "/usr/lib/python3/dist-packages/pydicom/data/test_files/SC_rgb_dcmtk_+eb+cr.dcm";
  dicom::DicomDataSet ds;
  if (!ds.readFile(sample)) TAVREN_MISSING_TOOL() << "pydicom's sample files are not installed";
  QFile golden(QStringLiteral(TAVREN_SOURCE_DIR "/server/admin/tests/sc_rgb_dump.txt"));
  // Opened without text mode, so line ends reach the comparison as they are stored.
  ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
  QString out;
  Utilities::DumpDataSet(out, QString(), ds);
  EXPECT_EQ(out.toStdString(), QString::fromUtf8(golden.readAll()).toStdString());
}

}  // namespace
