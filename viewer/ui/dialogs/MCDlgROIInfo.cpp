/*
 * Lists selection statistics in a six-column table shared by two dialogs, one for the kept
 * selections of the current frame and one for the current selections of the frames. Each dialog
 * builds its controls, fills the list from the document and selects the first row. The actions of
 * the first dialog use the selected row as the document's index, change the document, then refresh
 * the list or the swatch to match. Two program-wide hooks carry those changes to the main window.
 * The protected constructors only build, leaving the derived class to add controls and start the
 * filling.
 */
#include "viewer/ui/dialogs/MCDlgROIInfo.h"

#include "platform/ui/HelpService.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/ui/annotations/MCColorDialog.h"
#include "viewer/view/MCSelection.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <string>

namespace tavren::ui {

namespace {

// Holds the hook in a function-local static, so it is constructed on first use whichever file's
// start-up code asks first. The reference lets the setter replace it.
std::function<void()>& RedrawHook() {
  static std::function<void()> hook;
  return hook;
}

std::function<void()>& ToolStateHook() {
  static std::function<void()> hook;
  return hook;
}

// OnHelp() turns these into decimal text: 0x2013F becomes "131391" and 0x201A3 becomes "131491".
constexpr int kROIInfoHelp = 0x2013F;
constexpr int kSelectionInfoHelp = 0x201A3;

// The selection's own pixels; one without an outline has none.
std::int32_t SelectedPixels(const view::MCSelection& selection) {
  return selection.m_pPoints.empty() ? 0 : selection.m_nSelected;
}

// Filling a list can take a while on large frames.
class StatisticsWaitCursor {
 public:
  // Qt stacks override cursors, so each one set must be restored once. The destructor does that on
  // every way out of FillList(), the early return included.
  StatisticsWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~StatisticsWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  // A copy would restore the cursor a second time for a single set.
  StatisticsWaitCursor(const StatisticsWaitCursor&) = delete;
  StatisticsWaitCursor& operator=(const StatisticsWaitCursor&) = delete;
};

QPushButton* StatisticsButton(QDialogButtonBox* box, const char* text, const char* id,
                              QDialogButtonBox::ButtonRole role) {
  QPushButton* b = box->addButton(QString::fromLatin1(text), role);
  b->setObjectName(QString::fromLatin1(id));
  // Push buttons in a dialog are auto-default, and the focused one would take the Enter key.
  // Switching that off leaves Enter to "Close", the default button.
  b->setAutoDefault(false);
  return b;
}

}  // namespace

void RedrawActiveView() {
  // Calling an empty std::function throws, so the hook is tested first. The same holds for
  // RefreshToolState().
  if (RedrawHook()) RedrawHook()();
}

void SetRedrawActiveView(std::function<void()> redraw) { RedrawHook() = std::move(redraw); }

void RefreshToolState() {
  if (ToolStateHook()) ToolStateHook()();
}

void SetRefreshToolState(std::function<void()> refresh) { ToolStateHook() = std::move(refresh); }

// ---- The swatch

MCROIColorSwatch::MCROIColorSwatch(std::function<std::optional<std::uint32_t>()> color, QWidget* parent)
    : QPushButton(parent), m_color(std::move(color)) {
  setObjectName(QStringLiteral("1050"));
  setAutoDefault(false);
  setFixedSize(40, 22);
}

// Asks for the colour on every paint and keeps no copy, so after a change of row or colour the
// dialog only has to call update().
void MCROIColorSwatch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // A missing callback and a callback with no colour to give both end in the button face.
  const std::optional<std::uint32_t> c = m_color ? m_color() : std::nullopt;
  p.fillRect(rect(), c ? viewer::ColorFromRef(*c) : palette().color(QPalette::Button));
  p.setPen(palette().color(QPalette::Dark));
  // A one-pixel outline is drawn one pixel beyond the rectangle's width and height. Shrinking 40
  // by 22 to 39 by 21 keeps the right and bottom edges inside the widget.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// ---- The list

QTableWidget* MCSelectionStatisticsList::Create(const char* firstHeader, int width, QWidget* parent) {
  auto* list = new QTableWidget(0, 6, parent);
  list->setObjectName(QStringLiteral("1255"));
  list->setHorizontalHeaderLabels(
      {QString::fromLatin1(firstHeader), "Voxels", "Min Value", "Max Value", "Mean Value", "Std Deviation"});
  list->verticalHeader()->hide();
  list->horizontalHeader()->setSectionsClickable(false);
  list->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setShowGrid(true);
  // Rows must stay in the order they were added, because the ROI dialog uses the row as the index
  // of the kept selection.
  list->setSortingEnabled(false);
  list->setColumnWidth(0, 50);
  for (int c = 1; c < 6; ++c) list->setColumnWidth(c, width);
  // The column widths plus 24 pixels: a width of 90 gives 50 + 450 + 24 = 524.
  list->setMinimumSize(50 + 5 * width + 24, 260);
  return list;
}

void MCSelectionStatisticsList::AddRow(QTableWidget* list, viewer::CZeltoDICOMDoc* doc, std::int32_t number,
                                       std::int32_t position, std::int32_t pixels, const view::MCSelection* selection) {
  // Figures in the C locale whatever the user's: a point before the decimals.
  const QString cells[6] = {
      QString::number(number),
      QString::number(pixels),
      QString::number(static_cast<double>(doc->GetFrameSelectionMin(position, selection)), 'f', 2),
      QString::number(static_cast<double>(doc->GetFrameSelectionMax(position, selection)), 'f', 2),
      QString::number(doc->GetFrameSelectionMean(position, selection), 'f', 2),
      QString::number(doc->GetFrameSelectionStdDev(position, selection), 'f', 2)};
  // The count before the insertion is the index of the new last row.
  const int row = list->rowCount();
  list->insertRow(row);
  for (int c = 0; c < 6; ++c) {
    auto* item = new QTableWidgetItem(cells[c]);
    item->setTextAlignment(Qt::AlignCenter);
    // The table takes ownership of the item and deletes it when the row goes.
    list->setItem(row, c, item);
  }
}

// Selection is by single whole rows, so the first selected item gives the row for all of them. -1
// means that no row is selected.
int MCSelectionStatisticsList::SelectedRow(const QTableWidget* list) {
  const QList<QTableWidgetItem*> items = list->selectedItems();
  return items.isEmpty() ? -1 : items.front()->row();
}

// Does nothing on an empty list. Otherwise the selection change reaches OnItemChangedList() in the
// ROI dialog, which updates the buttons and the swatch.
void MCSelectionStatisticsList::SelectFirstRow(QTableWidget* list) {
  if (list->rowCount() == 0) return;
  list->setCurrentCell(0, 0);
  list->selectRow(0);
  list->setFocus();
}

// ---- ROI Info

MCDlgROIInfo::MCDlgROIInfo(viewer::CZeltoDICOMDoc* doc, QWidget* parent) : QDialog(parent), m_pDocument(doc) {
  // Build() must come first, since OnInitDialog() fills the list and sets the buttons it creates.
  Build(90);
  OnInitDialog();
}

MCDlgROIInfo::MCDlgROIInfo(viewer::CZeltoDICOMDoc* doc, int columnWidth, QWidget* parent)
    : QDialog(parent), m_pDocument(doc) {
  Build(columnWidth);
}

void MCDlgROIInfo::Build(int columnWidth) {
  setObjectName(QStringLiteral("MCDlgROIInfo"));
  setWindowTitle(QStringLiteral("ROI Info"));
  auto* top = new QVBoxLayout(this);
  m_wndList = MCSelectionStatisticsList::Create("ROI", columnWidth, this);
  top->addWidget(m_wndList);
  auto* actions = new QHBoxLayout;
  auto* box = new QDialogButtonBox(this);
  m_btnRemove = StatisticsButton(box, "Remove", "1003", QDialogButtonBox::ActionRole);
  m_btnRemoveAll = StatisticsButton(box, "Remove All", "1337", QDialogButtonBox::ActionRole);
  m_btnSetSelection = StatisticsButton(box, "Set as selection", "1341", QDialogButtonBox::ActionRole);
  m_btnChangeColor = StatisticsButton(box, "Change Color...", "1004", QDialogButtonBox::ActionRole);
  actions->addWidget(box);
  // The swatch looks up the selected row when it paints, so it follows the list without being told
  // a colour.
  m_btnColor = new MCROIColorSwatch(
      [this]() -> std::optional<std::uint32_t> {
        const view::MCSelection* s = SelectedRoi();
        return s ? std::optional<std::uint32_t>(s->m_crColor) : std::nullopt;
      },
      this);
  actions->addWidget(m_btnColor);
  actions->addStretch();
  top->addLayout(actions);
  m_pStrip = new QVBoxLayout;
  top->addLayout(m_pStrip);
  auto* closing = new QDialogButtonBox(this);
  m_btnClose = StatisticsButton(closing, "Close", "1", QDialogButtonBox::AcceptRole);
  m_btnClose->setDefault(true);
  m_btnHelp = StatisticsButton(closing, "Help...", "1367", QDialogButtonBox::HelpRole);
  top->addWidget(closing);
  connect(m_btnRemove, &QPushButton::clicked, this, &MCDlgROIInfo::OnRemove);
  connect(m_btnRemoveAll, &QPushButton::clicked, this, &MCDlgROIInfo::OnRemoveAll);
  connect(m_btnSetSelection, &QPushButton::clicked, this, &MCDlgROIInfo::OnSetAsSelection);
  connect(m_btnChangeColor, &QPushButton::clicked, this, &MCDlgROIInfo::OnChangeColor);
  connect(m_btnColor, &QPushButton::clicked, this, &MCDlgROIInfo::OnColorSwatch);
  connect(m_btnClose, &QPushButton::clicked, this, &MCDlgROIInfo::accept);
  connect(m_btnHelp, &QPushButton::clicked, this, &MCDlgROIInfo::OnHelp);
  // Selection changes by mouse or keyboard arrive here; the connection below adds clicks on a row
  // that is already selected.
  connect(m_wndList, &QTableWidget::itemSelectionChanged, this, &MCDlgROIInfo::OnItemChangedList);
  connect(m_wndList, &QTableWidget::cellClicked, this, &MCDlgROIInfo::OnItemChangedList);
}

void MCDlgROIInfo::OnInitDialog() {
  FillList();
  MCSelectionStatisticsList::SelectFirstRow(m_wndList);
  const bool rows = m_wndList->rowCount() > 0;
  m_btnRemove->setEnabled(rows);
  m_btnChangeColor->setEnabled(rows);
  m_btnSetSelection->setEnabled(rows);
  // Needed after the selection: FillList() also updates the buttons, but at that point no row is
  // selected yet.
  OnUpdateButtons();
}

// Rebuilds the whole list from the document. The new rows start unselected, so the row buttons are
// off afterwards until a row is chosen.
void MCDlgROIInfo::FillList() {
  StatisticsWaitCursor wait;
  // Clearing the rows would otherwise report selection changes from a half-built list. As the
  // handler stays silent, OnUpdateButtons() is called by hand at the end.
  const QSignalBlocker quiet(m_wndList);
  m_wndList->setRowCount(0);
  if (m_pDocument && m_pDocument->GetFrameCount() > 0) {
    for (std::int32_t k = 0; k < m_pDocument->GetRoiCount(); ++k) {
      // Every statistic first makes the current frame a visible one.
      const std::int32_t position = m_pDocument->GetCurrentFrameIndex();
      const view::MCSelection* kept = m_pDocument->GetFrameRoi(position, k);
      if (!kept) continue;
      // Numbers shown start at 1 while the document's index starts at 0: k = 0 is listed as 1.
      MCSelectionStatisticsList::AddRow(m_wndList, m_pDocument, k + 1, position, kept->m_nSelected, kept);
    }
  }
  OnUpdateButtons();
}

// Uses the selected row directly as the document's index. `row` is set even when the result is
// null, to -1 if nothing is selected. A result that is not null also means that m_pDocument is
// set, which the callers rely on.
const view::MCSelection* MCDlgROIInfo::SelectedRoi(int* row) const {
  const int r = MCSelectionStatisticsList::SelectedRow(m_wndList);
  if (row) *row = r;
  const view::MCSelection* kept = nullptr;
  if (r < 0 || !m_pDocument || !m_pDocument->GetRoi(r, kept)) return nullptr;
  return kept;
}

void MCDlgROIInfo::OnUpdateButtons() {
  const bool selected = MCSelectionStatisticsList::SelectedRow(m_wndList) >= 0;
  m_btnRemove->setEnabled(selected);
  m_btnChangeColor->setEnabled(selected);
  m_btnSetSelection->setEnabled(selected);
  // Depends on the rows alone, so "Remove All" works with no row selected.
  m_btnRemoveAll->setEnabled(m_wndList->rowCount() > 0);
}

void MCDlgROIInfo::OnItemChangedList() {
  OnUpdateButtons();
  // The swatch's colour belongs to the selected row, so it has to repaint when the row changes.
  m_btnColor->update();
}

void MCDlgROIInfo::OnRemove() {
  const int row = MCSelectionStatisticsList::SelectedRow(m_wndList);
  if (row < 0 || !m_pDocument) return;
  m_pDocument->DeleteRoi(row);
  // The list is refilled instead of dropping one row, so the numbers again come from the
  // document's indices.
  FillList();
  RedrawActiveView();
  m_btnColor->update();
}

void MCDlgROIInfo::OnRemoveAll() {
  if (!m_pDocument) return;
  m_pDocument->DeleteAllRois();
  FillList();
  RedrawActiveView();
  m_btnColor->update();
}

// Starts the colour dialog from the present colour and changes nothing if it is cancelled. The
// list is not refilled, as no column shows the colour, and so the row stays selected.
void MCDlgROIInfo::OnChangeColor() {
  int row = -1;
  const view::MCSelection* kept = SelectedRoi(&row);
  if (!kept) return;
  viewer::MCColorDialog dialog(kept->m_crColor, this);
  if (!dialog.DoModal()) return;
  m_pDocument->SetRoiColor(row, dialog.GetColor());
  RedrawActiveView();
  m_btnColor->update();
}

// The swatch is not disabled with the row buttons; without a selected row OnChangeColor() simply
// returns.
void MCDlgROIInfo::OnColorSwatch() { OnChangeColor(); }

void MCDlgROIInfo::OnSetAsSelection() {
  int row = -1;
  const view::MCSelection* kept = SelectedRoi(&row);
  viewer::CZeltoDICOMDoc* d = m_pDocument;
  // The document is used only when `kept` is set, so a null document ends at the test below, as
  // does a frame without an item.
  imaging::MCImageItem* item = kept ? d->GetFrameItem(d->GetCurrentFrameIndex()) : nullptr;
  if (!item) return;
  item->scaledSelection.reset();
  // A kept selection of 4 pixels or fewer is not copied (the selection is left empty); it is
  // removed all the same.
  item->selection.Assign(kept);
  // Comes after Assign(), which still reads `kept`; the pointer must not be used once the entry is
  // deleted.
  d->DeleteRoi(row);
  if (d->GetView()) RefreshToolState();
  FillList();
  m_btnColor->update();
}

void MCDlgROIInfo::OnHelp() { help().show(std::to_string(kROIInfoHelp), this); }

// ---- Selection Info

MCDlgSelectionInfo::MCDlgSelectionInfo(viewer::CZeltoDICOMDoc* doc, QWidget* parent)
    : QDialog(parent), m_pDocument(doc) {
  Build(90);
  // During construction a virtual call reaches this class's own CurrentFrameOnly(), so this
  // constructor lists every frame that has selected pixels.
  OnInitDialog();
}

// Leaves out OnInitDialog(). A derived class calls it from its own constructor, where its override
// of CurrentFrameOnly() is already in effect.
MCDlgSelectionInfo::MCDlgSelectionInfo(viewer::CZeltoDICOMDoc* doc, int columnWidth, QWidget* parent)
    : QDialog(parent), m_pDocument(doc) {
  Build(columnWidth);
}

// This list only informs: there are no row actions, so its selection signals are not connected.
void MCDlgSelectionInfo::Build(int columnWidth) {
  setObjectName(QStringLiteral("MCDlgSelectionInfo"));
  setWindowTitle(QStringLiteral("Selection Info"));
  auto* top = new QVBoxLayout(this);
  m_wndList = MCSelectionStatisticsList::Create("Frame", columnWidth, this);
  top->addWidget(m_wndList);
  m_pStrip = new QVBoxLayout;
  top->addLayout(m_pStrip);
  auto* closing = new QDialogButtonBox(this);
  m_btnClose = StatisticsButton(closing, "Close", "1", QDialogButtonBox::AcceptRole);
  m_btnClose->setDefault(true);
  m_btnHelp = StatisticsButton(closing, "Help...", "1367", QDialogButtonBox::HelpRole);
  top->addWidget(closing);
  connect(m_btnClose, &QPushButton::clicked, this, &MCDlgSelectionInfo::accept);
  connect(m_btnHelp, &QPushButton::clicked, this, &MCDlgSelectionInfo::OnHelp);
}

void MCDlgSelectionInfo::OnInitDialog() {
  FillList();
  MCSelectionStatisticsList::SelectFirstRow(m_wndList);
}

// Builds the list from a half-open range of frames. The rows are cleared before the document is
// tested, so a null document leaves an empty list.
void MCDlgSelectionInfo::FillList() {
  StatisticsWaitCursor wait;
  m_wndList->setRowCount(0);
  if (!m_pDocument) return;
  std::int32_t first = 0, last = m_pDocument->GetFrameCount();
  // With the current frame at 4 the range becomes 4 to 5, giving at most one row, numbered 5.
  // Without frames `last` stays 0 and the loop does not run.
  if (CurrentFrameOnly() && last > 0) {
    first = m_pDocument->GetCurrentFrameIndex();
    last = first + 1;
  }
  // In the document's frame order, hidden frames too.
  for (std::int32_t i = first; i < last; ++i) {
    const imaging::MCImageItem* item = m_pDocument->GetFrameItem(i);
    // A frame without an item counts as 0 pixels and is skipped by the next test, so `item` is not
    // null where its selection is passed on.
    const std::int32_t pixels = item ? SelectedPixels(item->selection) : 0;
    if (pixels == 0) continue;
    MCSelectionStatisticsList::AddRow(m_wndList, m_pDocument, i + 1, i, pixels, &item->selection);
  }
}

void MCDlgSelectionInfo::OnHelp() { help().show(std::to_string(kSelectionInfoHelp), this); }

}  // namespace tavren::ui
