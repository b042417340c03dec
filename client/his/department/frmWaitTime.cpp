/*
 * Fills the waiting-time list and its averages. A refresh turns the check boxes and dates into
 * filters, reads the whole study query into memory, closes the cursor, and then takes the studies
 * one by one: HIS request check, filters, lapses in minutes, averages, grid line and colour. The
 * override cursor, the running sum and count and the cache of radiologists' names belong to one
 * refresh, while the HIS object is kept between refreshes. Events are processed after each listed
 * study, so Stop can raise the client's shared flag, which the loop reads before the next one.
 * Header clicks sort the filled grid, and the output buttons pass the grids on as text or HTML.
 */
#include "frmWaitTime.h"

#include "WaitTime.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/DbRoutines.h"
#include "client/core/FlexGrid.h"
#include "client/core/General.h"
#include "client/result-entry/CustomDBLink.h"
#include "platform/settings/Settings.h"
#include "platform/text/VbRuntime.h"
#include "platform/ui/FontMap.h"
#include "platform/ui/PackedColour.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <vector>

namespace tavren::client {

// One row of the study query, read once: NULLs stay visible where the steps test them.
class WaitStudyRow {
 public:
  QString requestNum, hospNum, modality, patientName, studyDesc, referring, radiologistId;
  QVariant status, technologist;
  // Left invalid when the study lacks a date or a time, so the steps test isValid() here and not
  // an empty optional.
  QDateTime imageTime;
  std::optional<QDateTime> resultTime;
};

namespace {

void cannotSearch(const QString& why, QWidget* parent) {
  ui::prompts().message((QStringLiteral("Cannot search ") + why).toStdString(), std::string(), ui::MsgIcon::None,
                        parent);
}

// Twelve-hour text in the C locale, the same on each workstation: 14:05 gives "02:05 pm". A
// missing or invalid time gives an empty cell.
QString timeText(const std::optional<QDateTime>& t) {
  return t && t->isValid() ? QLocale::c().toString(*t, QStringLiteral("hh:mm ap")) : QString();
}

QCheckBox* box(QWidget* parent, const char* name, const QString& caption, bool checked) {
  auto* b = new QCheckBox(caption, parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setChecked(checked);
  return b;
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(QString::fromLatin1(name));
  return b;
}

// These grids have no header row, which is why a refresh empties them with setRows(0) while the
// study grid goes back to 1.
FlexGrid* averageGrid(QWidget* parent, const char* name) {
  auto* g = new FlexGrid(parent);
  g->setObjectName(QString::fromLatin1(name));
  g->setFixedRows(0);
  g->setCols(6);
  return g;
}

QLabel* label(QWidget* parent, const QString& caption, long bgr = 0) {
  auto* l = new QLabel(caption, parent);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  // A colour of 0 means "leave the normal text colour", so black cannot be asked for through this
  // parameter.
  if (bgr) l->setStyleSheet(QStringLiteral("color: %1;").arg(ui::ColourOfPacked(std::uint32_t(bgr)).name()));
  return l;
}

// A filled circle of the legend.
QLabel* dot(QWidget* parent, long bgr) {
  auto* l = new QLabel(parent);
  l->setFixedSize(12, 12);
  l->setStyleSheet(QStringLiteral("background: %1; border-radius: 6px;").arg(ui::ColourOfPacked(std::uint32_t(bgr)).name()));
  return l;
}

// Both halves are required. A date without a time is not taken as midnight, which would put a
// false number of minutes into the lapses.
std::optional<QDateTime> imageTimeOf(const db::Cursor& c) {
  const auto day = c.date(QStringLiteral("StudyDateS"));
  const auto at = c.time(QStringLiteral("StudyTimeS"));
  if (!day || !at) return std::nullopt;
  return QDateTime(*day, *at);
}

}  // namespace

frmWaitTime::frmWaitTime(QWidget* parent) : ClientForm(QStringLiteral("frmWaitTime"), parent) {
  setWindowTitle(QStringLiteral("Wait Time"));
  PlaceTwips(this, 0, 0, 15855, 9270);

  const int xs[] = {240, 1035, 1800, 2475, 3240, 3960, 4680, 5355, 6075};
  const QString captions[] = {QStringLiteral("&CR"), QStringLiteral("M&G"), QStringLiteral("C&T"),
                              QStringLiteral("&MR"), QStringLiteral("&US"), QStringLiteral("&NM"),
                              QStringLiteral("&XC"), QStringLiteral("RF"),  QStringLiteral("EN")};
  // The addresses of the members, so that the loop can store each new box in its own field. One
  // index runs through xs, captions, this array and WaitTimeModalityBoxes(), and Form_Load and
  // cmdRefresh_Click list the boxes in the same order again. A box added or moved in one place
  // must be moved in all of them, or a box gets another modality's caption, saved setting or
  // filter codes.
  QCheckBox** boxes[] = {&chkCR, &chkMG, &chkCT, &chkMR, &chkUS, &chkNM, &chkXC, &chkRF, &chkEN};
  for (int i = 0; i < kWaitModalityBoxes; ++i) {
    const WaitModalityBox& m = WaitTimeModalityBoxes()[i];
    *boxes[i] = box(this, m.control, captions[i], false);
    (*boxes[i])->setToolTip(QString::fromLatin1(m.tip));
    PlaceTwips(*boxes[i], xs[i], 120, 735, 255);
  }

  fraDate = new QGroupBox(QStringLiteral("Study Date"), this);
  fraDate->setObjectName(QStringLiteral("fraDate"));
  PlaceTwips(fraDate, 240, 480, 3135, 1575);
  chkForm = box(fraDate, "chkForm", QStringLiteral("From:"), true);
  PlaceTwips(chkForm, 120, 300, 1095, 255);
  dtPickerStart = new QDateEdit(fraDate);
  dtPickerStart->setObjectName(QStringLiteral("dtPickerStart"));
  dtPickerStart->setCalendarPopup(true);
  PlaceTwips(dtPickerStart, 1320, 240, 1695, 315);
  chkRange = box(fraDate, "chkRange", QStringLiteral("Range to:"), false);
  PlaceTwips(chkRange, 120, 720, 1095, 255);
  dtPicker = new QDateEdit(fraDate);
  dtPicker->setObjectName(QStringLiteral("dtPicker"));
  dtPicker->setCalendarPopup(true);
  PlaceTwips(dtPicker, 1320, 660, 1695, 315);
  cmdToday = button(fraDate, "cmdToday", QStringLiteral("Today"));
  PlaceTwips(cmdToday, 1320, 1080, 795, 375);
  cmdYesterDay = button(fraDate, "cmdYesterDay", QStringLiteral("Yesterday"));
  PlaceTwips(cmdYesterDay, 2160, 1080, 855, 375);

  chkOutPatients = box(this, "chkOutPatients", QStringLiteral("Out-Patients"), true);
  PlaceTwips(chkOutPatients, 3480, 600, 3300, 255);
  chkInPatients = box(this, "chkInPatients", QStringLiteral("In-Patients"), true);
  PlaceTwips(chkInPatients, 3480, 840, 3300, 255);
  chkOver2Hrs = box(this, "chkOver2Hrs", QStringLiteral("Over 2hrs"), false);
  PlaceTwips(chkOver2Hrs, 3480, 1080, 3300, 255);
  chkPendingOnly = box(this, "chkPendingOnly", QStringLiteral("Pending Results Only"), false);
  PlaceTwips(chkPendingOnly, 3480, 1320, 3300, 255);
  chkExclude5 = box(this, "chkExclude5", QStringLiteral("Exclude 5pm to 7am from Average"), true);
  PlaceTwips(chkExclude5, 3480, 1560, 3300, 255);

  cmdRefresh = button(this, "cmdRefresh", QStringLiteral("&Refresh"));
  cmdRefresh->setDefault(true);
  PlaceTwips(cmdRefresh, 6840, 120, 1215, 375);
  cmdStop = button(this, "cmdStop", QStringLiteral("&Stop"));
  PlaceTwips(cmdStop, 6840, 600, 1215, 375);
  cmdOutText = button(this, "cmdOutText", QStringLiteral("Output Text"));
  PlaceTwips(cmdOutText, 6840, 1080, 1215, 375);
  cmdOutHTML = button(this, "cmdOutHTML", QStringLiteral("Output HTML"));
  PlaceTwips(cmdOutHTML, 6840, 1560, 1215, 375);

  PlaceTwips(label(this, QStringLiteral("Radiologist Average:")), 8280, 480, 3255, 255);
  grdAverage = averageGrid(this, "grdAverage");
  PlaceTwips(grdAverage, 8280, 720, 3255, 1455);
  PlaceTwips(label(this, QStringLiteral("Technologist Average:")), 11640, 480, 3255, 255);
  grdTechA = averageGrid(this, "grdTechA");
  PlaceTwips(grdTechA, 11640, 720, 3255, 1455);
  auto* averageOf = label(this, QStringLiteral("Average of Total:"));
  averageOf->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  PlaceTwips(averageOf, 10920, 120, 1935, 315);
  lblAverage = new QLabel(QStringLiteral("Average"), this);
  lblAverage->setObjectName(QStringLiteral("lblAverage"));
  lblAverage->setFrameShape(QFrame::Box);
  lblAverage->setAlignment(Qt::AlignCenter);
  PlaceTwips(lblAverage, 12960, 120, 1215, 315);

  // The legend, one row: each colour as a dot and its words.
  int x = 240;
  // Places a widget at x and moves x past it with a gap of 60 twips. "Legend:" starts at 240 and
  // is 795 wide, so the first dot stands at 1095; the dot moves x on by 240, and its words start
  // at 1335.
  const auto legend = [&](QWidget* w, int width) {
    PlaceTwips(w, x, 1920, width, 255);
    x += width + 60;
  };
  legend(label(this, QStringLiteral("Legend:")), 795);
  QLabel* d1 = dot(this, 0x000000C0);
  PlaceTwips(d1, x, 1965, 180, 180), x += 240;
  legend(label(this, QStringLiteral("No Request#"), 0x000000C0), 1500);
  QLabel* d2 = dot(this, 0x00C000C0);
  PlaceTwips(d2, x, 1965, 180, 180), x += 240;
  legend(label(this, QStringLiteral("Possible Incorrect Req#"), 0x00C000C0), 2800);
  QLabel* d3 = dot(this, kWaitYellow);
  PlaceTwips(d3, x, 1965, 180, 180), x += 240;
  legend(label(this, QStringLiteral("Over 2hrs"), kWaitYellow), 1100);
  legend(label(this, QStringLiteral("3hrs"), kWaitDarkYellow), 615);

  fgridPacs = new FlexGrid(this);
  fgridPacs->setObjectName(QStringLiteral("fgridPacs"));
  PlaceTwips(fgridPacs, 120, 2280, 14655, 6495);

  connect(cmdRefresh, &QPushButton::clicked, this, &frmWaitTime::cmdRefresh_Click);
  connect(cmdStop, &QPushButton::clicked, this, &frmWaitTime::cmdStop_Click);
  connect(cmdToday, &QPushButton::clicked, this, &frmWaitTime::cmdToday_Click);
  connect(cmdYesterDay, &QPushButton::clicked, this, &frmWaitTime::cmdYesterDay_Click);
  connect(chkRange, &QCheckBox::toggled, this, &frmWaitTime::chkRange_Click);
  connect(cmdOutText, &QPushButton::clicked, this, &frmWaitTime::cmdOutText_Click);
  connect(cmdOutHTML, &QPushButton::clicked, this, &frmWaitTime::cmdOutHTML_Click);
  // Kept in a replaceable function, so a caller can catch the path without starting a browser; an
  // empty function opens nothing.
  OpenInBrowser = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
  // MouseCol has to be set before the handler runs, because ChangeSortOrder2 takes no argument and
  // reads the clicked column from there.
  connect(fgridPacs->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int col) {
    MouseCol = col;
    fgridPacs_MouseUp();
  });
  // Comes last, since it fills the pickers, boxes and grids created above.
  Form_Load();
}

// Defined here and not in the header, where clsCustomDB is only declared: the unique_ptr needs the
// complete type to delete it.
frmWaitTime::~frmWaitTime() = default;

void frmWaitTime::Form_Load() {
  dtPickerStart->setDate(QDate::currentDate());
  dtPicker->setDate(QDate::currentDate());
  InitGrids();
  // Qt scrolls the grids with the wheel itself; no hook is needed.
  QCheckBox* boxes[] = {chkCR, chkMG, chkCT, chkMR, chkUS, chkNM, chkXC, chkRF, chkEN};
  for (int i = 0; i < kWaitModalityBoxes; ++i) {
    const QString key = WaitTimeBoxKey(WaitTimeModalityBoxes()[i].control);
    // A box starts checked only if its saved setting reads as the number 1. With no setting the
    // default is empty text, which Val turns into 0, so the box stays clear.
    boxes[i]->setChecked(vb::Val(GetSetting("PACS", "Main", key.toStdString(), "")) == 1);
  }
  fgridPacs->setRows(1);
  setWindowState(windowState() | Qt::WindowMaximized);
}

void frmWaitTime::InitGrids() {
  fgridPacs->setCols(kWaitColumns);
  const auto& columns = WaitTimeColumns();
  // Column 0 and the columns after 18 get no title; the last cell of a line is the sort key built
  // in studySteps.
  for (int c = 1; c <= 18; ++c) fgridPacs->setTextMatrix(0, c, QString::fromLatin1(columns[c].header));
  // A column is at least as wide as its title in the font the grid shows it in.
  const QFontMetrics titles = fgridPacs->horizontalHeader()->fontMetrics();
  for (int c = 0; c < kWaitColumns; ++c) {
    // The title is measured without its outer blanks because its first character is only the place
    // for the sort mark. A column of declared width 500 whose title needs 620 becomes 620; one
    // declared with 0 stays at 0 and so hidden.
    const int fits = PixelsToTwips(titles.horizontalAdvance(QString::fromLatin1(columns[c].header).trimmed()) + 12);
    fgridPacs->setColWidth(c, columns[c].width > 0 ? std::max(columns[c].width, fits) : 0);
  }
  for (FlexGrid* g : {grdAverage, grdTechA}) {
    const int widths[] = {1500, 500, 500, 500};
    for (int c = 0; c < 4; ++c) g->setColWidth(c, widths[c]);
  }
}

void frmWaitTime::resizeEvent(QResizeEvent* event) {
  ClientForm::resizeEvent(event);
  Form_Resize();
}

// The grid keeps its top left corner and takes the rest of the window less a margin of 600 twips.
// When nothing would be left it keeps its last size instead of getting a negative one.
void frmWaitTime::Form_Resize() {
  const int w = width() - TwipsToPixels(600);
  const int h = height() - fgridPacs->y() - TwipsToPixels(600);
  if (w > 0 && h > 0) fgridPacs->resize(w, h);
}

void frmWaitTime::chkRange_Click() {
  dtPicker->setEnabled(chkRange->isChecked());
}

void frmWaitTime::cmdToday_Click() {
  chkForm->setChecked(true);
  chkRange->setChecked(false);
  dtPickerStart->setDate(QDate::currentDate());
}

void frmWaitTime::cmdYesterDay_Click() {
  chkForm->setChecked(true);
  chkRange->setChecked(true);
  // The pickers hold dates only: "yesterday" is the calendar day before today.
  dtPickerStart->setDate(QDate::currentDate().addDays(-1));
  dtPicker->setDate(QDate::currentDate());
}

// Only raises the flag. The refresh ends before its next study, and the lines already listed stay.
void frmWaitTime::cmdStop_Click() { Client().StopRequested = true; }

// Colours the name cell alone, not the whole line. It works through the grid's current cell, so it
// also moves the current row and column.
void frmWaitTime::SetRowColor(int Row, long Color) {
  fgridPacs->setRow(Row);
  fgridPacs->setCol(kWaitNameColumn);
  fgridPacs->setCellBackColor(Color);
}

// Asks the database once per id and refresh. A failed lookup is cached too, as an empty name, so
// its message appears once and not again for each study of that radiologist.
QString frmWaitTime::radiologistName(const QString& id) {
  if (id.isEmpty()) return {};
  if (const auto it = radiologists_.constFind(id); it != radiologists_.constEnd()) return *it;
  QString name, error;
  if (!ReadRadiologistName(id, &name, &error)) searchFailed(QStringLiteral("the radiologists' names"), error);
  radiologists_.insert(id, name);
  return name;
}

void frmWaitTime::searchFailed(const QString& what, const QString& why) {
  cannotSearch(why, this);
  if (RefreshError.isEmpty()) RefreshError = what + QStringLiteral(" could not be read: ") + why;
}

void frmWaitTime::cmdRefresh_Click() {
  // A press while the list is being filled would start a second refresh inside the first.
  if (refreshing_) return;
  refreshing_ = true;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  fgridPacs->setRows(1);
  grdAverage->setRows(0);
  grdTechA->setRows(0);
  lblAverage->setText(QString());
  sum_ = 0;
  count_ = 0;
  radiologists_.clear();
  // Made at the first refresh and kept for the later ones. studySteps dereferences it without a
  // test, so this must stay ahead of the loop.
  if (!customDB_) customDB_ = resultentry::CustomDB().create();

  WaitTimeFilters f;
  QCheckBox* boxes[] = {chkCR, chkMG, chkCT, chkMR, chkUS, chkNM, chkXC, chkRF, chkEN};
  for (int i = 0; i < kWaitModalityBoxes; ++i)
    if (boxes[i]->isChecked()) f.modalities << WaitTimeBoxCodes(WaitTimeModalityBoxes()[i].control);
  f.from = chkForm->isChecked();
  f.to = chkRange->isChecked();
  f.fromDate = dtPickerStart->date();
  f.toDate = dtPicker->date();

  // Cleared at the start, or a Stop pressed after the last refresh had ended would stop this one
  // before its first study.
  Client().StopRequested = false;
  RefreshError.clear();
  try {
    db::Connection* connection = Client().DBConnection;
    if (!connection) throw ClientError(QStringLiteral("The database is not connected."));
    db::Cursor c = RunOnClient(BuildWaitTimeStatement(f, connection->dialect()));
    if (!c.ok()) throw ClientError(c.error());
    // The rows are read first, as a client-side cursor would hold them: the HIS lookups of each
    // study run on the same connection.
    std::vector<WaitStudyRow> rows;
    while (c.next()) {
      WaitStudyRow& row = rows.emplace_back();
      row.requestNum = c.text(QStringLiteral("RequestNum"));
      row.hospNum = c.text(QStringLiteral("HospNum"));
      row.modality = c.text(QStringLiteral("Modality"));
      row.status = c.value(QStringLiteral("ResultStatus"));
      row.technologist = c.value(QStringLiteral("Technologist"));
      // With either half of the name NULL the cell stays blank rather than showing half a name and
      // a comma.
      if (!c.isNull(QStringLiteral("LastName")) && !c.isNull(QStringLiteral("FirstName")))
        row.patientName = c.text(QStringLiteral("LastName")) + QStringLiteral(", ") + c.text(QStringLiteral("FirstName"));
      row.studyDesc = c.text(QStringLiteral("StudyDesc"));
      row.imageTime = imageTimeOf(c).value_or(QDateTime());
      row.resultTime = c.dateTime(QStringLiteral("ResultTime"));
      row.radiologistId = c.text(QStringLiteral("RadId"));
      row.referring = WaitTimeReferringText(c.value(QStringLiteral("RefLast")), c.value(QStringLiteral("RefFirst")),
                                            c.value(QStringLiteral("RefMiddle")), c.value(QStringLiteral("RefTitle")));
    }
    // The loop above ends in the same way at the last row and at a read error; this test tells
    // them apart. After an error none of the rows already read is listed.
    if (!c.ok()) throw ClientError(c.error());
    // Releases the cursor before the lookups below use the same connection.
    c = {};
    for (const WaitStudyRow& row : rows) {
      if (Client().StopRequested) break;
      studySteps(row);
    }
  } catch (const std::exception& e) {
    searchFailed(QStringLiteral("the studies"), ErrorDescription(e));
  }
  // Runs after a stop or a caught failure as well, so a partial list is sorted too, and the cursor
  // and the refresh guard are then reset.
  fgridPacs->SortGeneric(kWaitSortKeyColumn, true);
  QApplication::restoreOverrideCursor();
  refreshing_ = false;
}

// Returns early for a study that a filter excludes; otherwise it adds one line. The order matters:
// the HIS check supplies the patient type for the in- and out-patient filter and the registration
// time for the lapses, and the line must exist before it can be coloured.
void frmWaitTime::studySteps(const WaitStudyRow& row) {
  resultentry::clsCustomDB& his = *customDB_;
  // Every study starts from its own values: nothing of the study before reaches its line.
  his.RequestNum = row.requestNum;
  his.PatientID.clear();
  his.Modality.clear();
  his.RequestWarnings.clear();
  his.INOUTPatType.clear();
  his.Regdate.clear();
  his.ResultDate.clear();
  his.Radiologist.clear();
  his.IDNum.clear();
  his.Dates = {};
  QString patType, radiologist;
  std::optional<QDateTime> regTime, resultTime;
  // Reused for three lapses in turn. Registered 08:00, imaged 08:40 and resulted 10:30 gives 40,
  // then 110, then 150 for the total.
  int minutes = 0;

  const QString status = row.status.isNull() ? QString() : row.status.toString();
  // Pending Only drops a status containing V and keeps a NULL one, for which status is empty text.
  // Without it the test turns round: V is kept and a NULL status is dropped.
  if (chkPendingOnly->isChecked() ? status.contains(QLatin1Char('V')) : row.status.isNull()) return;

  if (his.RequestNum.isEmpty()) {
    his.RequestWarnings = QStringLiteral("No ReqNum");
  } else {
    his.PatientID = row.hospNum;
    his.Modality = row.modality;
    // A failed check is reported but does not end the study or the refresh.
    try {
      his.CheckRequest();
    } catch (const std::exception& e) {
      searchFailed(QStringLiteral("the HIS request ") + his.RequestNum, ErrorDescription(e));
    }
    // With a warning the type stays empty, and the filter below lets an empty type through, so
    // studies with a missing or doubtful request are listed whatever the patient boxes say. A type
    // other than IN or OUT is dropped.
    if (his.RequestWarnings.isEmpty()) patType = his.INOUTPatType;
  }

  if (patType == QLatin1String("IN")) {
    if (!chkInPatients->isChecked()) return;
  } else if (patType == QLatin1String("OUT")) {
    if (!chkOutPatients->isChecked()) return;
  } else if (!patType.isEmpty()) {
    return;
  }

  // A time the lapse needs is missing: the lapse is left out (the study is still listed) and each
  // step left out says why, as a lookup that failed does.
  const QString study = row.requestNum.isEmpty() ? QStringLiteral("patient ") + row.hospNum
                                                 : QStringLiteral("request ") + row.requestNum;
  // Shows the message only. RefreshError is left alone, as it is kept for queries that failed.
  const auto missing = [&](const QString& what) { cannotSearch(study + QStringLiteral(": ") + what, this); };
  const bool exclude5 = chkExclude5->isChecked();
  if (his.RequestWarnings.isEmpty()) {
    regTime = his.Dates.Regdate;
    resultTime = his.Dates.ResultDate;
    radiologist = his.Radiologist;
    const bool registered = regTime && regTime->isValid();
    if (registered && row.imageTime.isValid()) {
      minutes = WholeMinutes(*regTime, row.imageTime);
      // A lapse of 1000 minutes or more stays out of the technologist's average but is still shown
      // in the line.
      if (minutes < 1000 && !row.technologist.isNull())
        AddToAverage(*grdTechA, row.technologist.toString(), QString::number(minutes), *regTime, exclude5);
    } else if (Client().CustomDBType == 1) {
      // Only the own HIS gives registration times; without it no study has one to miss.
      if (!registered) {
        missing(QStringLiteral("the HIS gives no registration time, so no minutes to the image"));
        missing(QStringLiteral("the HIS gives no registration time, so no sample for the technologist's average"));
      } else {
        missing(QStringLiteral("the study has no image time, so no minutes from registration to the image"));
      }
    }
  }

  // The study's own result time takes precedence over the one from the HIS, and so does the
  // radiologist's name below; the HIS values remain where the study has none.
  if (row.resultTime && row.resultTime->isValid()) resultTime = row.resultTime;
  if (const QString name = radiologistName(row.radiologistId); !name.isEmpty()) radiologist = name;

  const bool hasReg = regTime && regTime->isValid();
  const bool hasResult = resultTime && resultTime->isValid();
  QStringList cells;
  cells.reserve(kWaitColumns);
  // The cells are appended in column order, starting with the empty column 0, so a cell added or
  // left out shifts all those after it.
  cells << QString() << row.requestNum << row.hospNum << status << row.modality << row.patientName << patType
        << (hasReg ? QLocale::c().toString(*regTime, QStringLiteral("MM/dd")) : QString()) << timeText(regTime)
        << timeText(row.imageTime.isValid() ? std::optional(row.imageTime) : std::nullopt) << FormatMinutes(minutes)
        << (row.technologist.isNull() ? QString() : row.technologist.toString()) << timeText(resultTime);
  QString resultLapse;
  if (hasResult) {
    if (row.imageTime.isValid()) minutes = WholeMinutes(row.imageTime, *resultTime);
    else missing(QStringLiteral("the study has no image time, so no minutes from the image to the result"));
    resultLapse = FormatMinutes(minutes);
  }
  cells << resultLapse << radiologist;
  QString totalText;
  // Without both ends the total counts as 0 and its cell stays blank, which also makes Over 2hrs
  // drop the study.
  if (!hasResult || !hasReg) {
    minutes = 0;
  } else {
    minutes = WholeMinutes(*regTime, *resultTime);
    totalText = FormatMinutes(minutes);
    if (minutes < 1400) AddToAverage(*grdAverage, radiologist, QString::number(minutes), *regTime, exclude5);
  }
  cells << totalText;
  const int total = minutes;
  // The technologist's and radiologist's averages have taken their samples by now, so they include
  // studies hidden here. The overall average is updated further down and covers listed studies
  // only.
  if (chkOver2Hrs->isChecked() && total < 120) return;

  // The last cell is the registration time with the year first and a fixed width, so sorting it as
  // text gives time order; it is empty without a registration time.
  cells << row.studyDesc << row.referring << his.IDNum
        << (hasReg ? QLocale::c().toString(*regTime, QStringLiteral("yyyyMMddHHmmss")) : QString());
  fgridPacs->AddItem(cells.join(QLatin1Char('\t')));
  const int line = fgridPacs->Rows() - 1;

  const WaitTotalClass kind = ClassifyTotal(total);
  if (kind.counted) {
    sum_ += total;
    ++count_;
    // The cast keeps the fraction: totals of 150 and 95 give 122.5, where whole-number division
    // would give 122.
    lblAverage->setText(FormatHashDecimals(double(sum_) / count_, 2));
  }
  if (kind.colour) SetRowColor(line, kind.colour);
  // Set after the colour for the total, so red wins when a study has both a long wait and a
  // request problem.
  if (!his.RequestWarnings.isEmpty() || his.RequestNum.isEmpty()) SetRowColor(line, kWaitRed);
  // Lets the grid repaint and a click on Stop arrive while the refresh is still running.
  QCoreApplication::processEvents();
}

void frmWaitTime::fgridPacs_MouseUp() { ChangeSortOrder2(); }

// The first character of a title holds the sort state. Clicks on one column go from blank to ">"
// (descending), then to "<" (ascending), then back to blank, which also sorts ascending.
void frmWaitTime::ChangeSortOrder2() {
  const int col = MouseCol;
  if (col < 0 || col >= fgridPacs->Cols()) return;
  // Read before the loop, which blanks the mark of every titled column, the clicked one included;
  // its old mark decides the next state.
  QString kept = fgridPacs->TextMatrix(0, col);
  for (int c = 0; c < fgridPacs->Cols(); ++c) {
    QString t = fgridPacs->TextMatrix(0, c);
    if (t.isEmpty()) continue;
    t[0] = QLatin1Char(' ');
    fgridPacs->setTextMatrix(0, c, t);
  }
  if (fgridPacs->Rows() > 1) fgridPacs->setCol(col);
  bool ascending = true;
  // An untitled column gets one blank, so that there is a first character to read and replace.
  if (kept.isEmpty()) kept = QStringLiteral(" ");
  if (kept[0] == QLatin1Char('>')) {
    kept[0] = QLatin1Char('<');
  } else if (kept[0] == QLatin1Char('<')) {
    kept[0] = QLatin1Char(' ');
  } else {
    kept[0] = QLatin1Char('>');
    ascending = false;
  }
  fgridPacs->setTextMatrix(0, col, kept);
  fgridPacs->SortGeneric(fgridPacs->Col(), ascending);
}

// The grids go out one after another, so a failure in one leaves out those after it, and the
// reason is shown.
void frmWaitTime::cmdOutText_Click() {
  try {
    GridToLogText(*fgridPacs);
    GridToLogText(*grdAverage);
    GridToLogText(*grdTechA);
  } catch (const std::exception& e) {
    ui::prompts().message(ErrorDescription(e).toStdString(), std::string(), ui::MsgIcon::None, this);
  }
}

void frmWaitTime::cmdOutHTML_Click() {
  // Only the path of the study grid's file is kept, and it is opened after all three calls have
  // run.
  LastHtmlPath = GridToHTML(*fgridPacs, false);
  GridToHTML(*grdAverage, true);
  GridToHTML(*grdTechA, true);
  if (OpenInBrowser) OpenInBrowser(LastHtmlPath);
}

QJsonObject frmWaitTime::scriptState() const {
  QJsonArray lines;
  // Starts at 1 to skip the header. The cells include columns of width 0, so a script sees more
  // than the screen shows.
  for (int r = 1; r < fgridPacs->Rows(); ++r) {
    QStringList cells;
    for (int c = 0; c < fgridPacs->Cols(); ++c) cells << fgridPacs->TextMatrix(r, c);
    lines.append(cells.join(QLatin1Char('\t')));
  }
  return {{QStringLiteral("lines"), lines}, {QStringLiteral("average"), lblAverage->text()}};
}

frmWaitTimeMonitor::frmWaitTimeMonitor(QWidget* parent) : ClientForm(QStringLiteral("frmWaitTimeMonitor"), parent) {
  setWindowTitle(QStringLiteral("Wait Time Monitor"));
  // Qt paints a style sheet background on a plain QWidget subclass only with this attribute. The
  // selector names the window itself, so the black does not spread to the widgets inside it.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#frmWaitTimeMonitor { background: black; }"));
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  fgridPacs = new FlexGrid(this);
  fgridPacs->setObjectName(QStringLiteral("fgridPacs"));
  PlaceTwips(fgridPacs, 120, 1200, 14655, 6495);
  Frame1 = new QGroupBox(this);
  Frame1->setObjectName(QStringLiteral("Frame1"));
  PlaceTwips(Frame1, 120, 120, 3135, 975);
  dtPickerStart = new QDateEdit(QDate::currentDate(), Frame1);
  dtPickerStart->setObjectName(QStringLiteral("dtPickerStart"));
  PlaceTwips(dtPickerStart, 120, 120, 1695, 315);
  dtPicker = new QDateEdit(QDate::currentDate(), Frame1);
  dtPicker->setObjectName(QStringLiteral("dtPicker"));
  PlaceTwips(dtPicker, 120, 540, 1695, 315);
  setWindowState(windowState() | Qt::WindowMaximized);
}

// Has to run before either window is asked for by its name; each call of a factory function makes
// a new window without a parent.
void RegisterWaitTimeForms() {
  RegisterFormType(QStringLiteral("frmWaitTime"), [] { return new frmWaitTime; });
  RegisterFormType(QStringLiteral("frmWaitTimeMonitor"), [] { return new frmWaitTimeMonitor; });
}

}  // namespace tavren::client
