/*
 * Runs a patient search window: filter fields on top, a results grid below, and a panel shown
 * while an exam loads. A search takes a snapshot of the filters, hands it with the sort order to
 * SearchHisPatients, and appends each row that comes back while events keep flowing, so Stop and
 * Cancel can raise the shared StopRequested flag. The sort order is a string, marker character
 * plus column title, that lives in the header row and in the saved settings between sessions.
 * Opening a row passes a quality check first, then loads the study into the shared viewer. Load
 * and unload work each run once, behind flags.
 */
#include "frmSearchHISPatients.h"

#include "LastNameBox.h"
#include "MouseWheel.h"
#include "SearchPeers.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/FlexGrid.h"
#include "client/core/General.h"
#include "client/core/LogRoutines.h"
#include "client/core/ResultStatus.h"
#include "platform/settings/Settings.h"
#include "platform/ui/ControlNames.h"
#include "platform/ui/FontMap.h"
#include "platform/ui/PackedColour.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tavren::client {

using namespace search;

namespace {

bool hisWheelDisabled() { return Client().Options.value(QStringLiteral("chkDisableMouseWheel")) == 1; }

void hisMessage(const QString& text, QWidget* parent) {
  ui::prompts().message(text.toStdString(), std::string(), ui::MsgIcon::None, parent);
}

bool isEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

}  // namespace

// Only builds and wires the widgets. Dates, the saved sort order and the first search wait for
// Form_Load, which the first show event starts.
frmSearchHISPatients::frmSearchHISPatients(QWidget* parent)
    : ClientForm(QStringLiteral("frmSearchHISPatients"), parent) {
  using ui::named;
  setWindowTitle(QStringLiteral("Search HIS Patients"));
  const QFont verdana = ui::FormFont(QStringLiteral("Verdana"), 8, false);

  // Parent of all filter widgets, so Form_Resize can place them as one strip and take the strip's
  // height from its size hint.
  filters_ = new QWidget(this);
  const auto text = [&](const char* name, const char* tip) {
    auto* t = named(new QLineEdit(filters_), name);
    // Tests the first character, so an empty string means no tooltip.
    if (*tip) t->setToolTip(QString::fromLatin1(tip));
    t->setFont(verdana);
    return t;
  };
  txtLastname = text("txtLastname", "");
  txtFirstName = text("txtFirstName", "");
  txtHospNum = text("txtHospNum", "or Request Num");
  txtAccessionNumber = text("txtAccessionNumber", "or Request Num");
  optAll = named(new QRadioButton(QStringLiteral("&All Dates"), filters_), "optAll");
  optSpecified = named(new QRadioButton(QStringLiteral("Sp&ecified Date:"), filters_), "optSpecified");
  optSpecified->setChecked(true);
  dtPickerStart = named(new QDateEdit(filters_), "dtPickerStart");
  chkRange = named(new QCheckBox(QStringLiteral("Range to:"), filters_), "chkRange");
  dtPicker = named(new QDateEdit(filters_), "dtPicker");
  for (QDateEdit* d : {dtPickerStart, dtPicker}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("M/d/yyyy"));
  }
  // Matches the unchecked range box; chkRange_Click keeps the two in step from here on.
  dtPicker->setEnabled(false);
  cmdPrevDay = named(new QPushButton(QStringLiteral("Previous Day"), filters_), "cmdPrevDay");
  Command1 = named(new QPushButton(QStringLiteral("Next Day"), filters_), "Command1");
  btnFilter = named(new QPushButton(QStringLiteral("&Search"), filters_), "btnFilter");
  btnCancel = named(new QPushButton(QStringLiteral("Cancel"), filters_), "btnCancel");
  cmdStop = named(new QPushButton(QStringLiteral("Stop"), filters_), "cmdStop");
  cmdStop->hide();
  lblCount = named(new QLabel(QStringLiteral("0"), filters_), "lblCount");
  for (QWidget* w : std::initializer_list<QWidget*>{optAll, optSpecified, chkRange, btnFilter, btnCancel})
    w->setFont(verdana);

  auto* grid = new QGridLayout(filters_);
  const struct {
    const char* label;
    const char* name;
    QLineEdit* edit;
  } labelled[] = {{"&Last Name:", "lblLastname", txtLastname},
                  {"&First Name:", "lblFirstName", txtFirstName},
                  {"&Hosp Num/Pat.ID:", "lblHospNum", txtHospNum},
                  {"Accession / &Req #:", "lblAccessionNumber", txtAccessionNumber}};
  int row = 0;
  for (const auto& l : labelled) {
    auto* label = named(new QLabel(QString::fromLatin1(l.label), filters_), l.name);
    label->setFont(verdana);
    // The buddy makes the underlined letter of the label move the focus to its edit box.
    label->setBuddy(l.edit);
    grid->addWidget(label, row, 0);
    grid->addWidget(l.edit, row, 1);
    ++row;
  }
  grid->addWidget(optAll, 0, 2);
  grid->addWidget(optSpecified, 1, 2);
  grid->addWidget(dtPickerStart, 1, 3);
  grid->addWidget(chkRange, 2, 2);
  grid->addWidget(dtPicker, 2, 3);
  grid->addWidget(cmdPrevDay, 3, 2);
  grid->addWidget(Command1, 3, 3);
  auto* buttons = new QVBoxLayout;
  for (QWidget* w : std::initializer_list<QWidget*>{lblCount, btnFilter, btnCancel, cmdStop}) buttons->addWidget(w);
  buttons->addStretch();
  grid->addLayout(buttons, 0, 4, 4, 1);
  grid->setColumnStretch(1, 1);

  fgridPacs = named(new FlexGrid(this), "fgridPacs");
  fgridPacs->setSelectionBehavior(QAbstractItemView::SelectRows);
  // The form sees the grid's keys before the table does, which lets eventFilter give Enter, Space
  // and Escape their own meaning.
  fgridPacs->installEventFilter(this);

  fraLoad = named(new QFrame(this), "fraLoad");
  // Without this the panel would not paint the window colour set in its palette.
  fraLoad->setAutoFillBackground(true);
  QPalette load = fraLoad->palette();
  load.setColor(QPalette::Window, QColor(128, 255, 128));
  fraLoad->setPalette(load);
  fraLoad->setCursor(Qt::WaitCursor);
  auto* loading = new QLabel(QStringLiteral("Loading."), fraLoad);
  loading->setFont(ui::FormFont(QStringLiteral("Verdana"), 18, true));
  auto* wait = new QLabel(QStringLiteral("Please wait ..."), fraLoad);
  wait->setFont(ui::FormFont(QStringLiteral("Verdana"), 12, true));
  auto* loadLayout = new QVBoxLayout(fraLoad);
  loadLayout->addWidget(loading);
  loadLayout->addWidget(wait);
  // The panel is in no layout of the form, so it needs its size now; ShowLoading centres it from
  // that size.
  fraLoad->adjustSize();
  fraLoad->hide();

  SetupGrid();
  resize(TwipsToPixels(9375), TwipsToPixels(7065));

  connect(btnFilter, &QPushButton::clicked, this, &frmSearchHISPatients::btnFilter_Click);
  connect(btnCancel, &QPushButton::clicked, this, &frmSearchHISPatients::btnCancel_Click);
  connect(cmdStop, &QPushButton::clicked, this, &frmSearchHISPatients::cmdStop_Click);
  // clicked fires for the user's clicks but not for setChecked, so the option handlers can set
  // each other's buttons without calling one another.
  connect(optAll, &QRadioButton::clicked, this, &frmSearchHISPatients::optAll_Click);
  connect(optSpecified, &QRadioButton::clicked, this, &frmSearchHISPatients::optSpecified_Click);
  connect(chkRange, &QCheckBox::clicked, this, &frmSearchHISPatients::chkRange_Click);
  connect(txtLastname, &QLineEdit::textChanged, this, &frmSearchHISPatients::txtLastname_Change);
  // dateChanged also fires for setDate in code, so the date set in Form_Load can run
  // dtPicker_Change. That is harmless, as both end with Specified Date chosen.
  connect(dtPicker, &QDateEdit::dateChanged, this, &frmSearchHISPatients::dtPicker_Change);
  // "Previous Day" and "Next Day" keep no action.
  connect(fgridPacs->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int col) { fgridPacs_Click(0, col); });
  // The table counts data rows from 0, while the handlers count the header as row 0. A
  // double-click on the first result gives r = 0 and is passed on as row 1.
  connect(fgridPacs, &QTableWidget::cellDoubleClicked, this, [this](int r, int) { fgridPacs_DblClick(r + 1); });
  txtLastname->installEventFilter(this);
  dtPicker->installEventFilter(this);
}

// Covers a form destroyed without being closed; after a normal close the unloaded_ flag turns this
// call into a no-op.
frmSearchHISPatients::~frmSearchHISPatients() { unloading(); }

// Sets columns, widths and titles without touching the data rows, so it can be repeated: the
// constructor, Form_Load and each search call it. The titles are built from OrderByField, so that
// must be up to date first.
void frmSearchHISPatients::SetupGrid() {
  fgridPacs->setCols(kHisColumns);
  if (fgridPacs->Rows() < 1) fgridPacs->setRows(1);
  const HisCells headers = HisHeaderCells(OrderByField);
  // The given widths were made for a narrower font: a shown column is at least as wide as its title.
  const QFontMetrics metrics(fgridPacs->horizontalHeader()->font());
  for (int col = 0; col < kHisColumns; ++col) {
    int width = HisColumnWidths()[col];
    // A width of 0 is left alone, otherwise a hidden column would appear. A title 60 pixels wide
    // gets at least 80 pixels, converted to twips.
    if (width > 0) width = std::max(width, (metrics.horizontalAdvance(HisColumnTitles()[col]) + 20) * kTwipsPerPixel);
    fgridPacs->setColWidth(col, width);
    fgridPacs->setTextMatrix(0, col, headers[col]);
  }
}

// ---- load and unload ----

void frmSearchHISPatients::Form_Load() {
  if (loaded_) return;
  // Set before the work starts, because the search below processes events and a further show event
  // must not begin a second load.
  loaded_ = true;
  dtPickerStart->setDate(QDate::currentDate());
  dtPicker->setDate(QDate::currentDate());
  optSpecified->setChecked(true);
  RestoreFormSize(this);
  // Read before SetupGrid and the first search, since both use it. With nothing saved it is empty,
  // which means no sort column.
  OrderByField = QString::fromStdString(GetSetting("TAVRENPACS", "Searching", "OrderByField", ""));
  SetupGrid();
  txtLastname->setFocus();
  btnFilter_Click();
  if (!hisWheelDisabled()) HookMouseWheel(this);
}

void frmSearchHISPatients::showEvent(QShowEvent* event) {
  ClientForm::showEvent(event);
  if (!loaded_) Form_Load();
}

void frmSearchHISPatients::unloading() {
  // A form that was never loaded must not save, or its empty OrderByField would replace the stored
  // one.
  if (unloaded_ || !loaded_) return;
  unloaded_ = true;
  // The destructor also comes through here, and an exception leaving a destructor would end the
  // program.
  try {
    SaveFormSize(this);
  } catch (const std::exception&) {
  }
  std::string error;
  if (!SaveSetting("TAVRENPACS", "Searching", "OrderByField", OrderByField.toStdString(), &error))
    LogMessage(QStringLiteral("frmSearchHISPatients: ") + QString::fromStdString(error));
  if (!hisWheelDisabled()) UnhookMouseWheel(this);
}

void frmSearchHISPatients::closeEvent(QCloseEvent* event) {
  unloading();
  ClientForm::closeEvent(event);
  UnloadForm(this);
}

void frmSearchHISPatients::resizeEvent(QResizeEvent* event) {
  ClientForm::resizeEvent(event);
  Form_Resize();
}

void frmSearchHISPatients::Form_Resize() {
  // The resize call below can raise another resize event. The nested call returns here, and the
  // outer one goes on to lay out with the new size.
  if (resizing_) return;
  resizing_ = true;
  try {
    if (!isMinimized() && !isMaximized()) {
      int w = PixelsToTwips(width()), h = PixelsToTwips(height());
      // Too small a size jumps to a default, not to the limit: 4000 twips wide becomes 10000, and
      // 4000 high becomes 6000. Sizes of 5000 or more stay as they are.
      if (w < 5000) w = 10000;
      if (h < 5000) h = 6000;
      if (w != PixelsToTwips(width()) || h != PixelsToTwips(height())) resize(TwipsToPixels(w), TwipsToPixels(h));
    }
    filters_->setGeometry(0, 0, width(), filters_->sizeHint().height());
    const int top = PixelsToTwips(filters_->height());
    // With the left edge at 120, taking off 350 leaves 230 twips free on the right; 500 stay free
    // below the grid.
    const int gridWidth = PixelsToTwips(width()) - 350, gridHeight = PixelsToTwips(height()) - top - 500;
    if (gridWidth > 0 && gridHeight > 0) PlaceTwips(fgridPacs, 120, top, gridWidth, gridHeight);
  } catch (const std::exception&) {
  }
  resizing_ = false;
}

// ---- filters ----

HisSearchFilters frmSearchHISPatients::Filters() const {
  // Text is passed as typed, without trimming. Both dates are filled in even when allDates is set
  // or range is off, so the flags must be read along with them.
  HisSearchFilters f;
  f.lastName = txtLastname->text();
  f.firstName = txtFirstName->text();
  f.hospNum = txtHospNum->text();
  f.accession = txtAccessionNumber->text();
  f.allDates = optAll->isChecked();
  f.start = dtPickerStart->date();
  f.range = chkRange->isChecked();
  f.end = dtPicker->date();
  return f;
}

void frmSearchHISPatients::optAll_Click() { optSpecified->setChecked(!optAll->isChecked()); }

void frmSearchHISPatients::optSpecified_Click() {
  if (optSpecified->isChecked()) {
    optAll->setChecked(false);
    dtPickerStart->setFocus();
  } else {
    optAll->setChecked(true);
  }
}

void frmSearchHISPatients::chkRange_Click() { dtPicker->setEnabled(chkRange->isChecked()); }

void frmSearchHISPatients::txtLastname_Change() {
  // A name search is not tied to one day. Qt unchecks the other button, as both share a parent,
  // and clearing the box again leaves All Dates chosen.
  if (!txtLastname->text().isEmpty()) optAll->setChecked(true);
}

void frmSearchHISPatients::dtPicker_Change() {
  // This button must be checked first: Qt ignores a request to uncheck the checked button of an
  // exclusive pair, so the next line alone would do nothing.
  optSpecified->setChecked(true);
  optAll->setChecked(false);
}

// ---- the search ----

void frmSearchHISPatients::btnFilter_Click() {
  // Search_Exam catches standard exceptions itself, so the cursor set here is restored after a
  // failed search too.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  Client().StopRequested = false;
  Search_Exam(false);
  QApplication::restoreOverrideCursor();
}

void frmSearchHISPatients::btnCancel_Click() {
  Client().StopRequested = true;
  close();
}

// Reached during a search because the row callback processes events. It just raises the flag; the
// next search clears it.
void frmSearchHISPatients::cmdStop_Click() { Client().StopRequested = true; }

void frmSearchHISPatients::Search_Exam(bool AutoRefresh) {
  (void)AutoRefresh;
  // Events handled between rows can bring another Enter or header click. A second search would
  // empty the grid while the first is still filling it.
  if (searching_) return;
  searching_ = true;
  ClientState& s = Client();
  // Enter in the last-name box comes here without the Search button, which would clear it.
  s.StopRequested = false;
  bool searched = false;
  try {
    // Keeps just the header row, which drops the results of the previous search.
    fgridPacs->setRows(1);
    SetupGrid();
    cmdStop->show();
    // Called once per found row. The cells are joined with tabs in column order, so no cell may
    // hold a tab of its own.
    searched = SearchHisPatients(Filters(), OrderByField, [this](const HisCells& cells, const QVariant& code) {
      QStringList row;
      for (const QString& c : cells) row << c;
      fgridPacs->AddItem(row.join(QLatin1Char('\t')));
      // The new row is the last one. Rows counts the header, so after the first result it is 2 and
      // r is 1.
      const int r = fgridPacs->Rows() - 1;
      if (!cells[hisStatus].isEmpty()) {
        const StatusCell cell = StatusCellOf(code);
        fgridPacs->setTextMatrix(r, hisStatus, cell.text);
        // The back colour goes to the current cell, so the position is moved there and then put
        // back. Otherwise each arriving result would shift the row that OpenExam reads.
        const int keepRow = fgridPacs->Row(), keepCol = fgridPacs->Col();
        fgridPacs->setRow(r);
        fgridPacs->setCol(hisStatus);
        fgridPacs->setCellBackColor(cell.painted ? long(ui::PackedOfColour(cell.colour)) : 0);
        fgridPacs->setRow(keepRow);
        fgridPacs->setCol(keepCol);
      }
      // Lets the grid repaint and a click on Stop be delivered between rows.
      QCoreApplication::processEvents();
    });
  } catch (const std::exception& e) {
    // searched is still false here, since the assignment never finished; rows added before the
    // failure stay in the grid.
    LogMessage(QStringLiteral("Search_Exam ") + ErrorDescription(e));
  }
  cmdStop->hide();
  // A list that could not be read says so, not that it holds nothing (the log says why).
  lblCount->setText(searched ? QString::number(fgridPacs->Rows() - 1) : QStringLiteral("Cannot search"));
  searching_ = false;
}

// ---- the grid ----

void frmSearchHISPatients::fgridPacs_Click(int row, int col) {
  // Only the header row sorts; any other row or an unknown column is ignored.
  if (row != 0 || col < 0 || col >= kHisColumns) return;
  try {
    // Must be read before the loop below, which resets every title to a blank marker so that one
    // column at most carries a sort.
    OrderByField = fgridPacs->TextMatrix(0, col);
    for (int i = 0; i < kHisColumns; ++i) fgridPacs->setTextMatrix(0, i, QLatin1Char(' ') + HisColumnTitles()[i]);
    if (fgridPacs->Rows() > 1) fgridPacs->setCol(col);
    const QString title = OrderByField.mid(1);
    // The first character is the current marker and the rest is the title. From " Name" the title
    // is "Name" and the blank is exchanged for the next marker. When the next marker is blank
    // again, OrderByField becomes empty and the list is unsorted.
    const QChar marker = OrderByField.isEmpty() ? QChar(QLatin1Char(' ')) : NextSortMarker(OrderByField.at(0));
    OrderByField = marker == QLatin1Char(' ') ? QString() : marker + title;
    fgridPacs->setTextMatrix(0, col, marker + title);
  } catch (const std::exception& e) {
    LogMessage(QStringLiteral("fgridPacs_Click ") + ErrorDescription(e));
  }
  // The rows are not sorted in place; the search runs again with the new order.
  Search_Exam(false);
}

void frmSearchHISPatients::fgridPacs_DblClick(int row) {
  // The row number only screens out the header. OpenExam works on the grid's current row.
  if (row < 1) return;
  OpenExam();
}

void frmSearchHISPatients::OpenExam() {
  const int row = fgridPacs->Row();
  // Row 0 is the header, so an empty list has nothing to open.
  if (row < 1 || row >= fgridPacs->Rows()) return;
  ClientState& s = Client();
  // The rule applies only when the option is on and the client is in this mode as well.
  if (s.Options.value(QStringLiteral("chkQAOnly")) == 1 && s.QAOnlyMode) {
    // Stays empty if the status lookup throws, and the rule is then asked with the empty code.
    QString code;
    try {
      code = GetResultStatus(fgridPacs->TextMatrix(row, hisStudyUID));
    } catch (const std::exception& e) {
      LogMessage(QStringLiteral("OpenExam ") + ErrorDescription(e));
    }
    if (const QString refusal = QualityRuleRefusal(code); !refusal.isEmpty()) {
      hisMessage(refusal, this);
      return;
    }
  }
  // Showing the loading panel processes events, so an enabled grid could take a second
  // double-click or Enter and start another open inside this one.
  fgridPacs->setEnabled(false);
  OpenCurrentRow();
  fgridPacs->setEnabled(true);
}

void frmSearchHISPatients::ShowLoading(bool on) {
  if (on) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    fraLoad->move((width() - fraLoad->width()) / 2, (height() - fraLoad->height()) / 2);
    fraLoad->raise();
    fraLoad->show();
    // Gives the panel a chance to paint before the load that follows keeps the thread busy.
    QCoreApplication::processEvents();
  } else {
    // OpenCurrentRow may switch the panel off twice, so the cursor is restored only if an override
    // is still set.
    if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    fraLoad->hide();
  }
}

void frmSearchHISPatients::OpenCurrentRow() {
  ShowLoading(true);
  try {
    const QString uid = fgridPacs->TextMatrix(fgridPacs->Row(), hisStudyUID).trimmed();
    if (ExamViewer* viewer = SharedViewer()) {
      viewer->LoadData(uid);
      // Done before the viewer comes to the front, so it does not open under a wait cursor. The
      // call at the end covers a missing viewer and a failed load.
      ShowLoading(false);
      if (QWidget* window = viewer->Window()) {
        window->show();
        window->activateWindow();
        window->setFocus();
      }
    }
  } catch (const std::exception& e) {
    LogMessage(QStringLiteral("OpenCurrentRow ") + ErrorDescription(e));
  }
  ShowLoading(false);
}

bool frmSearchHISPatients::MouseWheel(int MouseKeys, int Rotation, int Xpos, int Ypos) {
  return FormMouseWheel(this, MouseKeys, Rotation, Xpos, Ypos);
}

// ---- keys and mouse ----

void frmSearchHISPatients::keyPressEvent(QKeyEvent* event) {
  // Search is the default button and Cancel the cancel button.
  if (isEnter(event->key())) {
    // Keys that the focused widget leaves unhandled arrive here, such as Enter in the first-name
    // box. The last-name box, the end date and the grid are served earlier, in eventFilter.
    btnFilter_Click();
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    btnCancel_Click();
    return;
  }
  ClientForm::keyPressEvent(event);
}

bool frmSearchHISPatients::eventFilter(QObject* watched, QEvent* event) {
  if (watched == txtLastname) {
    // Enter here can go straight to Search_Exam, past btnFilter_Click, which is why Search_Exam
    // clears the stop flag itself.
    if (LastNameBoxEvent(txtLastname, event, [this] { Search_Exam(false); }, [this] { btnCancel_Click(); })) return true;
  } else if (watched == dtPicker && event->type() == QEvent::KeyPress) {
    // Any key in the end date selects Specified Date, even if the date stays the same. Enter then
    // moves on to the Search button without starting a search.
    dtPicker_Change();
    if (isEnter(static_cast<QKeyEvent*>(event)->key())) {
      btnFilter->setFocus();
      return true;
    }
  } else if (watched == fgridPacs && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // The quality rule holds on the keys as on a double-click.
    if (isEnter(key) || key == Qt::Key_Space) {
      OpenExam();
      // Returning true ends the event here; passed on, Enter could reach keyPressEvent and start a
      // new search.
      return true;
    }
    if (key == Qt::Key_Escape) {
      btnCancel_Click();
      return true;
    }
  }
  return ClientForm::eventFilter(watched, event);
}

QJsonObject frmSearchHISPatients::scriptState() const {
  // Row 0 of the output is the header with its sort marker, so a list of 3 results gives 4 rows.
  // The count is the label's text and can therefore read "Cannot search" instead of a number.
  QJsonArray rows;
  for (int r = 0; r < fgridPacs->Rows(); ++r) {
    QStringList cells;
    for (int c = 0; c < kHisColumns; ++c) cells << fgridPacs->TextMatrix(r, c);
    rows.append(cells.join(QLatin1Char('\t')));
  }
  return {{QStringLiteral("rows"), rows},
          {QStringLiteral("OrderByField"), OrderByField},
          {QStringLiteral("count"), lblCount->text()}};
}

void RegisterHisSearchForm() {
  // Registers a factory, not a form: each call of the lambda makes a new form without a parent.
  RegisterFormType(QStringLiteral("frmSearchHISPatients"), [] { return new frmSearchHISPatients; });
}

}  // namespace tavren::client
