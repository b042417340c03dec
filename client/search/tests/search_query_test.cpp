// The study list query on both databases, the status cell, the sort key and the width list.
#include "SearchFixture.h"

#include "client/search/SearchModel.h"

#include <QGuiApplication>
#include <QPalette>

namespace {

using namespace tavren;
using namespace tavren::client::search;

// Runs SearchModel against the standard studies on each backend in test::allBackends() and checks
// which studies come back, in what order and with what cell texts. uids() carries most of it: it
// sets filters and sort key on a fresh model and collects the Study UID of each row SearchDatabase
// passes to its callback. Client().StopRequested is shared by the whole process and ends a fill,
// so it has to be false before a search that should run to its end. The StudyListCells tests need
// no database and cover the status cell, column widths, header clicks and the text for an empty
// list.
class StudyListQuery : public test::SearchFixture {};

// Keeps the UIDs in the order the rows arrive, duplicates included, so callers can check sorting
// as well as selection. A failed search is reported here, against the caller's filters.
std::vector<std::string> uids(const SearchFilters& f, const QString& sortKey = {}) {
  SearchModel m;
  m.filters = f;
  m.sortKey = sortKey;
  std::vector<std::string> out;
  // A flag left over from an earlier stop would cut the list short.
  client::Client().StopRequested = false;
  EXPECT_TRUE(m.SearchDatabase([&](const Cells& c, const QVariant&) { out.push_back(c[colStudyUID].toStdString()); }));
  return out;
}

// Switches "From" off, so that a case which sets no date is not limited to a single day.
SearchFilters none() {
  SearchFilters f;
  f.from = false;
  return f;
}

TEST_P(StudyListQuery, FilterSetsListTheirStudies) {
  if (!ready()) return;
  addStandardStudies();
  using V = std::vector<std::string>;
  // `set` changes a filter that starts out as none(), so a case lists just the conditions it is
  // about.
  struct Case {
    const char* name;
    std::function<void(SearchFilters&)> set;
    V expected;  // in the listed order
  };
  // Looks a modality box up by its control name, which keeps the cases independent of the order of
  // ModalityBoxes().
  const auto box = [](const char* control) {
    for (int i = 0; i < kModalityBoxes; ++i)
      if (QLatin1String(ModalityBoxes()[i].control) == QLatin1String(control)) return i;
    return -1;
  };
  // The date cases fit together: S1 is from 10 March and S2 from 11 March, S4 and S6 fall on or
  // before 9 March, and S3 and S5 are later than the range. Text typed by the user is matched with
  // SQL wildcards, so _ and % stand for other letters while * does not, unlike in a DICOM query.
  // The last case must be taken as a mere name that nobody has.
  const Case cases[] = {
      // No box and no date: everything, newest first, the CT+SR study once per modality.
      {"no condition", [](SearchFilters&) {}, V{"S5", "S3", "S3", "S2", "S1", "S4", "S6"}},
      {"CR lists DX too", [&](SearchFilters& f) { f.modality[box("chkCR")] = true; }, V{"S2", "S1"}},
      {"CT once", [&](SearchFilters& f) { f.modality[box("chkCT")] = true; }, V{"S3"}},
      {"From alone is that day",
       [](SearchFilters& f) { f.from = true, f.fromDate = QDate(2024, 3, 10); }, V{"S1"}},
      {"From and To a range",
       [](SearchFilters& f) { f.from = f.to = true, f.fromDate = QDate(2024, 3, 10), f.toDate = QDate(2024, 3, 11); },
       V{"S2", "S1"}},
      {"To alone a bound", [](SearchFilters& f) { f.to = true, f.toDate = QDate(2024, 3, 9); }, V{"S4", "S6"}},
      {"pending: no result or not verified first", [](SearchFilters& f) { f.pendingResult = true; },
       V{"S3", "S3", "S1", "S4", "S6"}},
      {"prefix in any case", [](SearchFilters& f) { f.lastName = "smi"; }, V{"S5", "S3", "S3", "S1"}},
      {"first and middle names are prefixes", [](SearchFilters& f) { f.firstName = "jo", f.middleName = "q"; },
       V{"S5", "S1"}},
      {"an apostrophe is a letter", [](SearchFilters& f) { f.lastName = "o'neil"; }, V{"S2"}},
      {"_ is a wildcard", [](SearchFilters& f) { f.lastName = "SM_TH"; }, V{"S5", "S1"}},
      {"% is a wildcard", [](SearchFilters& f) { f.lastName = "%ITH"; }, V{"S5", "S1"}},
      {"* only matches itself", [](SearchFilters& f) { f.lastName = "AB*"; }, V{"S4"}},
      {"patient ID without case or trailing blanks", [](SearchFilters& f) { f.hospNum = "p1  "; }, V{"S5", "S1"}},
      {"accession exact", [](SearchFilters& f) { f.accession = "a2"; }, V{"S2"}},
      {"study number exact", [](SearchFilters& f) { f.studyNo = "11"; }, V{"S1"}},
      {"description contains", [](SearchFilters& f) { f.studyDesc = "hest"; }, V{"S1"}},
      {"institution", [](SearchFilters& f) { f.institution = "north wing"; }, V{"S2"}},
      {"radiologist", [](SearchFilters& f) { f.radiologistId = "DR1"; }, V{"S2"}},
      {"injection is a name", [](SearchFilters& f) { f.lastName = "x'); DELETE FROM StudyTable; --"; }, V{}},
  };
  for (const Case& c : cases) {
    SearchFilters f = none();
    c.set(f);
    EXPECT_EQ(uids(f), c.expected) << c.name;
  }
  // The table still holds its six studies after the last case. The unfiltered list has seven rows
  // because S3 appears twice there.
  auto count = conn_->exec(db::Statement("SELECT COUNT(*) AS n FROM " + table("StudyTable")));
  ASSERT_TRUE(count.next());
  EXPECT_EQ(count.value("n").toInt(), 6);
}

TEST_P(StudyListQuery, SortKeysAndTheRowLimit) {
  if (!ready()) return;
  addStandardStudies();
  // Exactly the default order reversed, S6 being the oldest study.
  EXPECT_EQ(uids(none(), "<Exam Date Time"), (std::vector<std::string>{"S6", "S4", "S1", "S2", "S3", "S3", "S5"}));
  EXPECT_EQ(uids(none(), ">Accession Num.").front(), "S6");
  SearchFilters byDate = none();
  byDate.sortByDate = true;
  // S6 in front means that this option lists the oldest first, where the default order starts with
  // S5.
  EXPECT_EQ(uids(byDate, ">Last Name").front(), "S6");  // markers are ignored with Sort by Date
  // Titles without a column of their own keep the default order.
  for (const char* key : {"<Room", ">Room", "< ", "<Nonsense", "*Last Name"})
    EXPECT_EQ(uids(none(), key), uids(none())) << key;

  // The cells of a row as the grid shows them.
  SearchModel m;
  m.filters = none();
  m.filters.accession = "A2";
  std::vector<Cells> rows;
  EXPECT_TRUE(m.SearchDatabase([&](const Cells& c, const QVariant&) { rows.push_back(c); }));
  ASSERT_EQ(rows.size(), 1u);
  // Hours, days and months have no leading zero. The next checks include blanks exactly:
  // referring, radiologist, institution and room start with one, so a cell without a room is a
  // single blank and not empty.
  EXPECT_EQ(rows[0][colExamDateTime], "3/11/2024 9:05 AM");
  EXPECT_EQ(rows[0][colExamDate], "3/11/2024");
  EXPECT_EQ(rows[0][colLastName], "O'NEIL");
  EXPECT_EQ(rows[0][colReferring], " WHO,  ANNA  B. DR  ");
  EXPECT_EQ(rows[0][colRadiologist], " HOUSE, GREG");
  EXPECT_EQ(rows[0][colInstitution], " NORTH WING");
  EXPECT_EQ(rows[0][colRoom], " ");

  // More than 1000 matching studies give 1000 rows.
  addPatient("P9", "MANY", "STUDIES");
  ASSERT_TRUE(conn_->transaction());
  // Five studies over the limit, with one modality each so that a study gives one row. The filter
  // on P9 below keeps the standard studies out of the count.
  for (int i = 0; i < 1005; ++i) addStudy(QString("B%1").arg(i), "P9", "2023-01-01", "08:00:00", {"CT"});
  ASSERT_TRUE(conn_->commit());
  SearchFilters many = none();
  many.hospNum = "P9";
  EXPECT_EQ(uids(many).size(), 1000u);
}

TEST_P(StudyListQuery, FailureIsLoggedAndStopEndsTheFill) {
  if (!ready()) return;
  addStandardStudies();
  SearchModel m;
  m.filters = none();
  int rows = 0;
  client::Client().StopRequested = false;
  // The comparison is false on the first row and true on the second, which sets the flag in the
  // middle of the fill. Of seven possible rows two arrive, and the search still returns true:
  // being stopped is not a failure.
  EXPECT_TRUE(m.SearchDatabase([&](const Cells&, const QVariant&) { client::Client().StopRequested = ++rows == 2; }));
  EXPECT_EQ(rows, 2);
  // The model searches over this same connection, so closing it makes the next search fail. It is
  // not opened again, so this has to stay the last part of the test.
  conn_->close();
  client::Client().StopRequested = false;
  EXPECT_FALSE(m.SearchDatabase([&](const Cells&, const QVariant&) {}));
  ASSERT_FALSE(logLines().isEmpty());
  EXPECT_TRUE(logLines().first().startsWith("Cannot search ")) << logLines().first().toStdString();
  EXPECT_TRUE(logLines().first().contains("SELECT DISTINCT")) << logLines().first().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Search, StudyListQuery, test::allBackends(), test::backendName);

TEST(StudyListCells, StatusCellTable) {
  // The palette read on the next line belongs to the application object, which must exist by then.
  test::ensureApplication();
  const QColor face = QGuiApplication::palette().color(QPalette::Button);
  // The code is read by position. In "V  PN" the first character gives "Verified", P in the fourth
  // adds "+P" and N in the fifth adds " REVISED". Blanks give an empty cell painted in the button
  // colour, whereas a null code or an unknown letter leaves the cell unpainted, the latter with
  // "?".
  struct Case {
    QVariant code;
    const char* text;
    bool painted;
    QColor colour;
  } cases[] = {
      {QString("V  P "), "Verified+P", true, QColor(0xAF, 0xC4, 0xF3)},
      {QString("O   N"), "Reported REVISED", true, QColor(0xFF, 0x80, 0xFF)},
      {QString("V  PN"), "Verified+P REVISED", true, QColor(0xAF, 0xC4, 0xF3)},
      {QString("R    "), "Read", true, QColor(0xC0, 0xC0, 0x00)},
      {QString("     "), "", true, face},
      {QVariant(), "", false, QColor()},
      {QString("X    "), "?", false, QColor()},
  };
  for (const Case& c : cases) {
    const StatusCell cell = StatusCellOf(c.code);
    EXPECT_EQ(cell.text, c.text) << c.code.toString().toStdString();
    EXPECT_EQ(cell.painted, c.painted) << c.code.toString().toStdString();
    // The colour of an unpainted cell is not part of the contract checked here.
    if (c.painted) {
      EXPECT_EQ(cell.colour.rgb(), c.colour.rgb()) << c.code.toString().toStdString();
    }
  }
}

TEST(StudyListCells, WidthListsAndMarkers) {
  auto w = ParseColumnWidths("100,200");
  EXPECT_EQ(w[0], 100);
  EXPECT_EQ(w[1], 200);
  EXPECT_EQ(w[2], 0);  // fewer than 24 hide the rest
  QStringList many;
  // Gives the widths 10, 20 up to 260, two more than there are columns, so 250 and 260 are the
  // ones left over.
  for (int i = 1; i <= 26; ++i) many << QString::number(i * 10);
  w = ParseColumnWidths(many.join(","));
  EXPECT_EQ(w[0], 250);  // the 25th starts over at column 0
  EXPECT_EQ(w[1], 260);
  // The 30 from the first pass is gone too: after starting over, columns that get no new width are
  // 0.
  EXPECT_EQ(w[2], 0);
  std::array<int, kColumns> defaults = DefaultColumnWidths();
  // Formatting and parsing must be inverse to each other, or saved widths would change on reading;
  // column 7 stands for the rest.
  EXPECT_EQ(ParseColumnWidths(FormatColumnWidths(defaults))[7], 2300);

  // Three clicks cycle a column: ascending, descending, none.
  SearchModel m;
  // Takes the title as now shown and returns the next one. Its first character is the marker, a
  // blank when unsorted, so the returned cell is passed in again for the next click.
  QString cell = m.ClickHeader(" Last Name");
  EXPECT_EQ(cell, "<Last Name");
  EXPECT_EQ(m.sortKey, "<Last Name");
  EXPECT_EQ(m.HeaderCells()[colLastName], "<Last Name");
  EXPECT_EQ(m.HeaderCells()[colFirstName], " First Name");
  cell = m.ClickHeader(cell);
  EXPECT_EQ(m.sortKey, ">Last Name");
  cell = m.ClickHeader(cell);
  EXPECT_EQ(cell, " Last Name");
  EXPECT_TRUE(m.sortKey.isEmpty());
}

// The dates an empty list names are the ones the statement searched.
TEST(StudyListCells, NoStudiesNamesTheDatesSearched) {
  const QDate march1(2024, 3, 1), march5(2024, 3, 5);
  // Both dates are filled in for all four cases below, so the text has to follow the two flags and
  // leave out a date whose box is not ticked.
  const struct {
    bool from, to;
    const char* text;
  } cases[] = {{true, false, "No studies found on 3/1/2024."},
               {true, true, "No studies found from 3/1/2024 to 3/5/2024."},
               {false, true, "No studies found up to 3/5/2024."},
               {false, false, "No studies found of any date."}};
  for (const auto& c : cases) {
    SearchFilters f;
    f.from = c.from;
    f.to = c.to;
    f.fromDate = march1;
    f.toDate = march5;
    EXPECT_EQ(NoStudiesText(f), c.text);
  }
}

}  // namespace
