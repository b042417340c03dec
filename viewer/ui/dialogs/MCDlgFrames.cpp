/*
 * Two dialogs edit the same frame order table, whose entries pair a frame index with a visible
 * flag for one position. The first collects visibility choices in m_Items and writes them on OK.
 * The second moves rows whose text carries the frame number, and on OK reads those texts back into
 * the index fields. Both constructors run OnInitDialog, and exec returns -1 if that found nothing
 * to edit. The sort dialog also makes the clicked frame current in the document, which feeds the
 * preview.
 */
#include "viewer/ui/dialogs/MCDlgFrames.h"

#include "platform/ui/HelpService.h"
#include "platform/ui/PromptService.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/MCImageList.h"
#include "viewer/ui/controls/MCDragDropListCtrl.h"
#include "viewer/ui/controls/MCEditTag.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tavren::ui {

namespace {

constexpr int kFrameListId = 1159;
// These two texts are the stored values as well as what the user sees: accept compares against
// kInvisible to get the flag back.
const QString kInvisible = QStringLiteral("Invisible");
const QString kVisible = QStringLiteral("Visible");

QPushButton* AddHelpButton(QDialogButtonBox* buttons) {
  auto* help = buttons->addButton(QStringLiteral("Help..."), QDialogButtonBox::HelpRole);
  help->setObjectName(QStringLiteral("1367"));
  return help;
}

// The preview is an owner-drawn button: the current frame scaled down (never up) into it.
class FramePreview : public QLabel {
 public:
  FramePreview(viewer::CZeltoDICOMDoc* doc, QWidget* parent) : QLabel(parent), doc_(doc) {
    setObjectName(QStringLiteral("1059"));
    setMinimumSize(160, 160);
    setEnabled(false);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    // The image is fetched at each paint, so an update() is enough to show a newly chosen frame.
    const QImage* image = doc_ ? doc_->GetCurrentGdiplusBitmap() : nullptr;
    if (!image || image->isNull()) return;
    // Leaves a pixel free on each side. In a 160 x 160 label a 512 x 256 image gets min(158 / 512,
    // 158 / 256, 1), about 0.309, and is drawn 158 x 79; a 64 x 64 image keeps its size.
    const double scale = std::min({(width() - 2) / static_cast<double>(image->width()),
                                   (height() - 2) / static_cast<double>(image->height()), 1.0});
    // Reached when the label is no more than 2 pixels wide or high, where nothing is left to draw
    // in.
    if (scale <= 0) return;
    const QSizeF size(image->width() * scale, image->height() * scale);
    const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, *image);
  }

 private:
  viewer::CZeltoDICOMDoc* doc_;
};

}  // namespace

// Index 0 gives "Frame: 0001". Four digits are the minimum, so 10000 and above just get wider.
// FrameNumberOfRow must be able to read this text, as the sort dialog keeps the number nowhere
// else.
QString FrameRowText(std::int32_t frameIndex) {
  return QStringLiteral("Frame: %1").arg(frameIndex + 1, 4, 10, QLatin1Char('0'));
}

std::int32_t FrameNumberOfRow(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^Frame: *(\\d+)"));
  const QRegularExpressionMatch m = pattern.match(text);
  // "Frame: 0012" gives 12, which is index 11. The result 0 cannot be a real frame number, so it
  // can stand for text that does not match; toInt also returns 0 for a number too large for an
  // int.
  return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// ---- Show - Hide Frames

MCDlgShowFrames::MCDlgShowFrames(viewer::CZeltoDICOMDoc* doc, viewer::MCImageList* list, QWidget* parent)
    : QDialog(parent), m_pDoc(doc), m_pList(list) {
  setObjectName(QStringLiteral("MCDlgShowFrames"));
  setWindowTitle(QStringLiteral("Show - Hide Frames"));
  auto* top = new QVBoxLayout(this);
  m_wndList = new MCPropertyListBox(this);
  m_wndList->setObjectName(QString::number(kFrameListId));
  m_wndList->setMinimumSize(260, 240);
  top->addWidget(m_wndList);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
  QPushButton* help = AddHelpButton(buttons);
  top->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &MCDlgShowFrames::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &MCDlgShowFrames::reject);
  connect(help, &QPushButton::clicked, this, &MCDlgShowFrames::OnHelp);
  // Filled at once so that a script's answers find the rows before the dialog shows.
  m_bInitDone = OnInitDialog();
}

bool MCDlgShowFrames::OnInitDialog() {
  if (!m_pDoc || !m_pList || m_pList->order.empty()) return false;
  viewer::MCImageList& l = *m_pList;
  // The current position must exist and be visible before it is selected below. The move acts on
  // the shared list at once and is not undone by Cancel.
  if (l.currentFrame >= l.order.size() || !l.order[l.currentFrame].visible) l.GoToFirstVisibleFrame();
  m_Items.clear();
  // Entry p of m_Items describes position p of the order table, and accept relies on that pairing.
  for (const viewer::MCFrameOrderEntry& e : l.order)
    m_Items.push_back({FrameRowText(e.index), e.visible ? kVisible : kInvisible, MCPropertyItem::kChoice,
                       kInvisible + '|' + kVisible + '|'});
  m_wndList->SetItems(&m_Items);
  m_wndList->setCurrentRow(static_cast<int>(l.currentFrame));
  return true;
}

int MCDlgShowFrames::exec() {
  if (!m_bInitDone) return -1;
  return QDialog::exec();
}

void MCDlgShowFrames::accept() {
  try {
    if (!m_bInitDone) return QDialog::reject();
    // Checked before anything is written, so a refused OK leaves the table's flags untouched and
    // the dialog open for another choice.
    if (std::all_of(m_Items.begin(), m_Items.end(), [](const MCPropertyItem& i) { return i.value == kInvisible; })) {
      prompts().message("At least one frame must be visible    ", {}, MsgIcon::Critical, this);
      // A script that has nothing more to say would otherwise never see the dialog close.
      if (prompts().scripted() && !prompts().hasAnswer()) QDialog::reject();
      return;
    }
    const std::size_t n = std::min(m_Items.size(), m_pList->order.size());
    // The flags reach the table here and nowhere earlier, so Cancel keeps the old visibility.
    for (std::size_t p = 0; p < n; ++p) m_pList->order[p].visible = m_Items[p].value != kInvisible;
    QDialog::accept();
  } catch (...) {
    QDialog::reject();
  }
}

void MCDlgShowFrames::OnHelp() {
  m_wndList->setFocus();
  help().show(std::to_string(0x20000 + 426), this);
}

// ---- Sort Frames

MCDlgSortFrames::MCDlgSortFrames(viewer::CZeltoDICOMDoc* doc, viewer::MCImageList* list, QWidget* parent)
    : QDialog(parent), m_pDoc(doc), m_pList(list) {
  setObjectName(QStringLiteral("MCDlgSortFrames"));
  setWindowTitle(QStringLiteral("Sort Frames"));
  auto* top = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  m_wndList = new MCDragDropListCtrl(this);
  m_wndList->setObjectName(QString::number(kFrameListId));
  m_wndList->setColumnCount(1);
  m_wndList->setHeaderHidden(true);
  m_wndList->setSelectionMode(QAbstractItemView::SingleSelection);
  m_wndList->setMinimumSize(160, 240);
  row->addWidget(m_wndList);
  auto* frame = new QFrame(this);
  frame->setObjectName(QStringLiteral("1173"));
  frame->setFrameShape(QFrame::StyledPanel);
  auto* frameLayout = new QVBoxLayout(frame);
  frameLayout->setContentsMargins(2, 2, 2, 2);
  m_wndToolBar = CreateRowMoveToolBar(frame);
  // This dialog answers no tooltip requests: its move buttons show no text.
  for (QAction* a : m_wndToolBar->actions()) a->setToolTip(QString());
  frameLayout->addWidget(m_wndToolBar);
  row->addWidget(frame, 0, Qt::AlignTop);
  m_wndPreview = new FramePreview(doc, this);
  row->addWidget(m_wndPreview, 1);
  top->addLayout(row);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
  m_btnReset = buttons->addButton(QStringLiteral("Reset"), QDialogButtonBox::ResetRole);
  m_btnReset->setObjectName(QStringLiteral("1391"));
  QPushButton* help = AddHelpButton(buttons);
  top->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &MCDlgSortFrames::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &MCDlgSortFrames::reject);
  connect(m_btnReset, &QPushButton::clicked, this, &MCDlgSortFrames::OnReset);
  connect(help, &QPushButton::clicked, this, &MCDlgSortFrames::OnHelp);
  // A drag makes its row's frame current just as a click does.
  connect(m_wndList, &MCDragDropListCtrl::DragStarted, this, &MCDlgSortFrames::OnClickList);
  // Any click on the list, also one beside the rows that leaves none selected.
  connect(m_wndList, &MCDragDropListCtrl::Clicked, this, &MCDlgSortFrames::OnClickList);
  connect(m_wndToolBar, &QToolBar::actionTriggered, this,
          [this](QAction* a) { OnMoveCommand(a->data().toInt()); });
  m_bInitDone = OnInitDialog();
}

bool MCDlgSortFrames::OnInitDialog() {
  // An empty table is refused, so the code behind m_bInitDone may rely on at least one position
  // when it computes size() - 1.
  if (!m_pDoc || !m_pList || m_pList->order.empty()) return false;
  FillList();
  m_wndList->setFocus();
  return true;
}

int MCDlgSortFrames::exec() {
  if (!m_bInitDone) return -1;
  return QDialog::exec();
}

// Rebuilds the rows from the table, row r showing the frame at position r. Moves not yet accepted
// are lost by this, which is what OnReset needs.
void MCDlgSortFrames::FillList() {
  viewer::MCImageList& l = *m_pList;
  m_wndList->clear();
  for (const viewer::MCFrameOrderEntry& e : l.order) new QTreeWidgetItem(m_wndList, {FrameRowText(e.index)});
  if (l.currentFrame >= l.order.size() || !l.order[l.currentFrame].visible) l.GoToFirstVisibleFrame();
  if (QTreeWidgetItem* current = m_wndList->topLevelItem(static_cast<int>(l.currentFrame)))
    m_wndList->setCurrentItem(current);
}

void MCDlgSortFrames::OnClickList() {
  try {
    if (!m_bInitDone) return;
    viewer::MCImageList& l = *m_pList;
    // A click that leaves no row selected selects the current position's row again, and that
    // row is the one previewed, so the preview never disagrees with the selection.
    if (m_wndList->selectedItems().isEmpty())
      if (QTreeWidgetItem* current = m_wndList->topLevelItem(static_cast<int>(l.currentFrame)))
        m_wndList->setCurrentItem(current);
    const QList<QTreeWidgetItem*> selected = m_wndList->selectedItems();
    if (selected.isEmpty()) return;
    // The frame is looked up by its number and not by its row, because moved rows do not match the
    // table until OK. If frame 5 was dragged to row 0, the search still finds the position whose
    // index is 4.
    const std::int32_t number = FrameNumberOfRow(selected.front()->text(0));
    for (std::size_t p = 0; p < l.order.size(); ++p) {
      if (l.order[p].index + 1 != number) continue;
      l.currentFrame = static_cast<std::uint32_t>(std::min(p, l.order.size() - 1));
      l.UpdateCurrentFile();
      m_pDoc->OnFrameChanged();
      break;
    }
    // Comes after the document has been told of the new frame, so the repaint fetches that frame's
    // image.
    m_wndPreview->update();
  } catch (...) {
  }
}

// Moves the row in the list alone; the order table follows in accept.
void MCDlgSortFrames::OnMoveCommand(int command) {
  MoveSelectedRow(m_wndList, command);
  m_wndList->setFocus();
}

void MCDlgSortFrames::OnDrawPreview() { m_wndPreview->update(); }

void MCDlgSortFrames::OnReset() {
  try {
    if (!m_bInitDone) return;
    // Written into the table at once: Cancel keeps the natural order.
    for (std::size_t i = 0; i < m_pList->order.size(); ++i) m_pList->order[i].index = static_cast<std::int32_t>(i);
    // Must follow the loop, since the rows take their numbers from the table.
    FillList();
    m_wndList->setFocus();
    m_wndPreview->update();
  } catch (...) {
  }
}

void MCDlgSortFrames::accept() {
  try {
    if (!m_bInitDone) return QDialog::reject();
    viewer::MCImageList& l = *m_pList;
    const int rows = std::min(m_wndList->topLevelItemCount(), static_cast<int>(l.order.size()));
    for (int i = 0; i < rows; ++i) {
      const std::int32_t number = FrameNumberOfRow(m_wndList->topLevelItem(i)->text(0));
      // A row whose text gives 0 keeps the position's old index instead of storing -1. For the
      // others the number goes back to base 0, so "Frame: 0005" in row 0 makes order[0].index 4.
      if (number > 0) l.order[i].index = number - 1;
    }
    const QList<QTreeWidgetItem*> selected = m_wndList->selectedItems();
    const int row = selected.isEmpty() ? 0 : m_wndList->indexOfTopLevelItem(selected.front());
    // After the loop, row and position mean the same thing, so the selected row can serve as the
    // current position; with no selection it is the first. The clamp needs a table that is not
    // empty, or its upper bound would fall below 0.
    l.currentFrame = static_cast<std::uint32_t>(std::clamp(row, 0, static_cast<int>(l.order.size()) - 1));
    l.UpdateCurrentFile();
    // Called last, when the new order and the current position are both in place.
    m_pDoc->OnFrameChanged();
    QDialog::accept();
  } catch (...) {
    QDialog::reject();
  }
}

void MCDlgSortFrames::OnHelp() {
  m_wndList->setFocus();
  help().show(std::to_string(0x20000 + 425), this);
}

}  // namespace tavren::ui
