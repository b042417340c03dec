/*
 * Edits the fixed sizes that the selection tools share through viewer::AppState(). The rectangle
 * and ellipse pages work on the same width, height and tick, while the circle page has its own
 * radius and tick. An edit goes from the boxes to the page's members, is limited, is written to
 * the application state and then calls m_refreshPanes. The pane ties that callback to
 * SyncToolState of the three pages, so the others take over the new values. A page that already
 * matches the state returns at once, which is what ends this round of calls.
 */
#include "viewer/ui/dialogs/MCDlgToolProperties.h"

#include "platform/ui/PromptService.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/MCAppState.h"
#include "viewer/imaging/MCBitmap.h"
#include "viewer/ui/controls/SpinButton.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

namespace tavren::ui {

namespace {

// Partial input: nothing is read until a digit follows.
bool PartialNumber(const QString& text) { return text.isEmpty() || text == "-" || text == "+"; }

// The class library's answer to a box that does not hold a whole number.
bool ReadPageInteger(const QLineEdit* edit, std::int32_t& value) {
  // On failure `value` stays untouched and the user has already been told, so callers just stop.
  const std::optional<std::int32_t> n = ReadInteger(edit);
  if (!n) {
    prompts().message("Please enter an integer.", {}, MsgIcon::Exclamation);
    return false;
  }
  value = *n;
  return true;
}

QLineEdit* PageEdit(const char* id, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(id));
  edit->setFixedWidth(60);
  return edit;
}

SpinButton* PageSpin(const char* id, QWidget* parent) {
  auto* spin = new SpinButton(parent);
  spin->setObjectName(QString::fromLatin1(id));
  return spin;
}

QLabel* PageLabel(const char* text, const char* id, QWidget* parent) {
  auto* label = new QLabel(QString::fromLatin1(text), parent);
  label->setObjectName(QString::fromLatin1(id));
  return label;
}

QCheckBox* FixedSizeBox(QWidget* parent) {
  auto* box = new QCheckBox(QStringLiteral("Fixed size"), parent);
  // Pages reuse this name, so a lookup by object name has to start from the page and not from the
  // pane.
  box->setObjectName(QStringLiteral("1323"));
  return box;
}

// The tab pictures: the outline of each shape.
QIcon ShapeIcon(int shape) {
  QPixmap picture(16, 16);
  // A new pixmap has undefined contents until it is filled.
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 1, Qt::DashLine));
  // The numbers follow the tab order; another number leaves the picture empty.
  if (shape == 0) p.drawRect(2, 3, 11, 9);
  if (shape == 1) p.drawEllipse(2, 2, 11, 11);
  if (shape == 2) p.drawEllipse(1, 4, 13, 8);
  return QIcon(picture);
}

}  // namespace

// ---- Rectangle and ellipse

MCDlgPropertiesEllipse::MCDlgPropertiesEllipse(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MCDlgPropertiesEllipse"));
  auto* grid = new QGridLayout(this);
  m_lblWidth = PageLabel("width", "1038", this);
  m_lblHeight = PageLabel("height", "1037", this);
  m_editWidth = PageEdit("1171", this);
  m_editHeight = PageEdit("1172", this);
  m_spinWidth = PageSpin("1319", this);
  m_spinHeight = PageSpin("1320", this);
  m_chkFixedSize = FixedSizeBox(this);
  grid->addWidget(m_lblWidth, 0, 0);
  grid->addWidget(m_editWidth, 0, 1);
  grid->addWidget(m_spinWidth, 0, 2);
  grid->addWidget(m_lblHeight, 1, 0);
  grid->addWidget(m_editHeight, 1, 1);
  grid->addWidget(m_spinHeight, 1, 2);
  grid->addWidget(m_chkFixedSize, 2, 0, 1, 3);
  grid->setColumnStretch(3, 1);
  grid->setRowStretch(3, 1);
  // clicked, unlike toggled, is not emitted by setChecked, so a transfer to the controls does not
  // run OnFixedSize.
  connect(m_chkFixedSize, &QCheckBox::clicked, this, &MCDlgPropertiesEllipse::OnFixedSize);
  // The sign is turned because the handlers subtract their delta: an up step of 1 arrives as -1
  // and raises the value.
  connect(m_spinWidth, &SpinButton::stepped, this, [this](int step) { OnDeltaPosWidth(-step); });
  connect(m_spinHeight, &SpinButton::stepped, this, [this](int step) { OnDeltaPosHeight(-step); });
  connect(m_editWidth, &QLineEdit::textChanged, this, &MCDlgPropertiesEllipse::OnChangeWidth);
  connect(m_editHeight, &QLineEdit::textChanged, this, &MCDlgPropertiesEllipse::OnChangeHeight);
  // The page watches its boxes for loss of focus, see eventFilter.
  m_editWidth->installEventFilter(this);
  m_editHeight->installEventFilter(this);
  // SyncToolState returns early when the state equals the members' initial values, so the boxes
  // are filled here and the controls enabled or disabled below in either case.
  UpdateData(false);
  SyncToolState();
  EnableValueControls();
}

bool MCDlgPropertiesEllipse::UpdateData(bool save) {
  if (save) {
    std::int32_t width = 0, height = 0;
    // Both boxes are read into locals first, so a width of 120 beside an unreadable height changes
    // neither member. The short circuit also keeps it to one message.
    if (!ReadPageInteger(m_editWidth, width) || !ReadPageInteger(m_editHeight, height)) return false;
    m_nWidth = width;
    m_nHeight = height;
    m_bFixedSize = m_chkFixedSize->isChecked() ? 1 : 0;
    return true;
  }
  // The boxes' own change handlers stay out of a transfer.
  m_bTransferring = true;
  // setText emits textChanged. Without the flag, OnChangeWidth would read the old text of the
  // height box back into m_nHeight before the next line could show the new value.
  m_editWidth->setText(QString::number(m_nWidth));
  m_editHeight->setText(QString::number(m_nHeight));
  m_chkFixedSize->setChecked(m_bFixedSize != 0);
  m_bTransferring = false;
  return true;
}

void MCDlgPropertiesEllipse::EnableValueControls() {
  // The tick box is left out of the list, as it must stay usable to turn the fixed size on again.
  const bool on = m_bFixedSize != 0;
  for (QWidget* w :
       {static_cast<QWidget*>(m_editWidth), static_cast<QWidget*>(m_editHeight), static_cast<QWidget*>(m_spinWidth),
        static_cast<QWidget*>(m_spinHeight), static_cast<QWidget*>(m_lblWidth), static_cast<QWidget*>(m_lblHeight)})
    w->setEnabled(on);
}

void MCDlgPropertiesEllipse::WriteToolState() {
  // The tick is not written here; OnFixedSize does that.
  viewer::AppState().fixedWidth = m_nWidth;
  viewer::AppState().fixedHeight = m_nHeight;
  if (m_refreshPanes) m_refreshPanes();
}

void MCDlgPropertiesEllipse::SetDocument(viewer::CZeltoDICOMDoc* doc) {
  m_pDocument = doc;
  // 64 is the limit while there is no document or no current bitmap. The limits are not applied to
  // the present width and height here, only when the arrows or typing change them.
  m_nMaxWidth = m_nMaxHeight = 64;
  if (const imaging::MCBitmap* b = doc ? doc->GetCurrentBitmap() : nullptr) {
    m_nMaxWidth = b->GetWidth();
    m_nMaxHeight = b->GetHeight();
  }
  SyncToolState();
}

void MCDlgPropertiesEllipse::SyncToolState() {
  const viewer::MCAppState& s = viewer::AppState();
  const std::int32_t fixed = s.fixedRectangle ? 1 : 0;
  // Ends the mutual refresh. If the rectangle page stores a width of 100, its own sync stops here,
  // the ellipse page takes over the 100 and refreshes again, and in that second round the pages
  // match.
  if (fixed == m_bFixedSize && s.fixedWidth == m_nWidth && s.fixedHeight == m_nHeight) return;
  // The members must match the state before m_refreshPanes is called below, or that call would
  // come back here without end.
  m_bFixedSize = fixed;
  m_nWidth = s.fixedWidth;
  m_nHeight = s.fixedHeight;
  UpdateData(false);
  EnableValueControls();
  if (m_refreshPanes) m_refreshPanes();
}

void MCDlgPropertiesEllipse::OnFixedSize() {
  // If a box does not hold a number the transfer stops before the tick, so the tick is read on its
  // own and still takes effect.
  if (!UpdateData(true)) m_bFixedSize = m_chkFixedSize->isChecked() ? 1 : 0;
  EnableValueControls();
  viewer::AppState().fixedRectangle = m_bFixedSize != 0;
  if (m_refreshPanes) m_refreshPanes();
}

void MCDlgPropertiesEllipse::OnDeltaPos(std::int32_t& value, std::int32_t maximum, int delta) {
  // `value` refers to m_nWidth or m_nHeight, so this transfer also updates it and the step starts
  // from the number in the box.
  if (!UpdateData(true)) return;
  // With a limit of 64, an up step from 64 gives 65 and is cut to 64. The inner max keeps the
  // upper bound from falling below 0, as std::clamp needs ordered bounds.
  value = std::clamp(value - delta, 0, std::max(maximum, 0));
  UpdateData(false);
  WriteToolState();
}

void MCDlgPropertiesEllipse::OnDeltaPosWidth(int delta) { OnDeltaPos(m_nWidth, m_nMaxWidth, delta); }
void MCDlgPropertiesEllipse::OnDeltaPosHeight(int delta) { OnDeltaPos(m_nHeight, m_nMaxHeight, delta); }

void MCDlgPropertiesEllipse::OnChangeEdit(QLineEdit* edit) {
  // A lone sign or an emptied box is a normal stage of typing and must not bring up the integer
  // message.
  if (m_bTransferring || PartialNumber(edit->text())) return;
  if (!UpdateData(true)) return;
  // Only the dimension whose box changed is checked against its limit.
  std::int32_t& value = edit == m_editWidth ? m_nWidth : m_nHeight;
  const std::int32_t maximum = edit == m_editWidth ? m_nMaxWidth : m_nMaxHeight;
  if (value < 0 || value > maximum) {
    // Typing 500 with a limit of 256 gives 256. The corrected text is shown and selected, so the
    // next key replaces it.
    value = value < 0 ? 0 : maximum;
    UpdateData(false);
    edit->selectAll();
  }
  WriteToolState();
}

void MCDlgPropertiesEllipse::OnChangeWidth() { OnChangeEdit(m_editWidth); }
void MCDlgPropertiesEllipse::OnChangeHeight() { OnChangeEdit(m_editHeight); }

bool MCDlgPropertiesEllipse::eventFilter(QObject* watched, QEvent* event) {
  // An emptied box gets the page's value back once the focus has left both boxes.
  if (event->type() == QEvent::FocusOut && (watched == m_editWidth || watched == m_editHeight)) {
    // Qt has already moved the focus when FocusOut arrives, so this is the widget gaining it, or
    // null if none does. Moving between the two boxes therefore restores nothing.
    const QWidget* focus = QApplication::focusWidget();
    if (focus != m_editWidth && focus != m_editHeight &&
        (m_editWidth->text().isEmpty() || m_editHeight->text().isEmpty()))
      UpdateData(false);
  }
  // The event is passed on, so the box still does its own focus handling.
  return QWidget::eventFilter(watched, event);
}

MCDlgPropertiesRectangle::MCDlgPropertiesRectangle(QWidget* parent) : MCDlgPropertiesEllipse(parent) {
  // Only the object name differs from the ellipse page; fields, limits and shared state are
  // inherited.
  setObjectName(QStringLiteral("MCDlgPropertiesRectangle"));
}

// ---- Circle

MCDlgPropertiesCircle::MCDlgPropertiesCircle(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MCDlgPropertiesCircle"));
  auto* grid = new QGridLayout(this);
  // The other two pages use "1172" for the height box, so this name is unique only within its
  // page.
  m_lblRadius = PageLabel("radius", "1172", this);
  m_editRadius = PageEdit("1077", this);
  m_spinRadius = PageSpin("1078", this);
  m_chkFixedSize = FixedSizeBox(this);
  grid->addWidget(m_lblRadius, 0, 0);
  grid->addWidget(m_editRadius, 0, 1);
  grid->addWidget(m_spinRadius, 0, 2);
  grid->addWidget(m_chkFixedSize, 1, 0, 1, 3);
  grid->setColumnStretch(3, 1);
  grid->setRowStretch(2, 1);
  connect(m_chkFixedSize, &QCheckBox::clicked, this, &MCDlgPropertiesCircle::OnFixedSize);
  connect(m_spinRadius, &SpinButton::stepped, this, [this](int step) { OnDeltaPosRadius(-step); });
  connect(m_editRadius, &QLineEdit::textChanged, this, &MCDlgPropertiesCircle::OnChangeRadius);
  m_editRadius->installEventFilter(this);
  UpdateData(false);
  SyncToolState();
  EnableValueControls();
}

bool MCDlgPropertiesCircle::UpdateData(bool save) {
  if (save) {
    std::int32_t radius = 0;
    // Read into a local first, so unreadable text leaves both the radius and the tick unchanged.
    if (!ReadPageInteger(m_editRadius, radius)) return false;
    m_nRadius = radius;
    m_bFixedSize = m_chkFixedSize->isChecked() ? 1 : 0;
    return true;
  }
  // Without the flag, setText would reach OnChangeRadius, which reads the tick box before it is
  // updated and would put the old tick back into m_bFixedSize.
  m_bTransferring = true;
  m_editRadius->setText(QString::number(m_nRadius));
  m_chkFixedSize->setChecked(m_bFixedSize != 0);
  m_bTransferring = false;
  return true;
}

void MCDlgPropertiesCircle::EnableValueControls() {
  const bool on = m_bFixedSize != 0;
  m_editRadius->setEnabled(on);
  m_spinRadius->setEnabled(on);
  m_lblRadius->setEnabled(on);
}

void MCDlgPropertiesCircle::SetDocument(viewer::CZeltoDICOMDoc* doc) {
  m_pDocument = doc;
  m_nMaxRadius = 64;
  // The limit follows the longer side: 512 by 256 gives 1.41 * 512 + 0.5 = 722.42, cut to 722.
  // Adding 0.5 makes the cast round to the nearest whole number.
  if (const imaging::MCBitmap* b = doc ? doc->GetCurrentBitmap() : nullptr)
    m_nMaxRadius = static_cast<std::int32_t>(1.41 * std::max(b->GetWidth(), b->GetHeight()) + 0.5);
  SyncToolState();
}

void MCDlgPropertiesCircle::SyncToolState() {
  const viewer::MCAppState& s = viewer::AppState();
  const std::int32_t fixed = s.fixedCircle ? 1 : 0;
  // Stops the mutual refresh in the same way as on the width and height page.
  if (fixed == m_bFixedSize && s.fixedRadius == m_nRadius) return;
  m_bFixedSize = fixed;
  m_nRadius = s.fixedRadius;
  UpdateData(false);
  EnableValueControls();
  if (m_refreshPanes) m_refreshPanes();
}

void MCDlgPropertiesCircle::OnFixedSize() {
  // Unreadable radius text does not keep the tick from taking effect.
  if (!UpdateData(true)) m_bFixedSize = m_chkFixedSize->isChecked() ? 1 : 0;
  EnableValueControls();
  viewer::AppState().fixedCircle = m_bFixedSize != 0;
  if (m_refreshPanes) m_refreshPanes();
}

void MCDlgPropertiesCircle::OnDeltaPosRadius(int delta) {
  if (!UpdateData(true)) return;
  // The transfer above may have read a typed radius beyond the limit; a step in either direction
  // then brings it back within range.
  m_nRadius = std::clamp(m_nRadius - delta, 0, std::max(m_nMaxRadius, 0));
  UpdateData(false);
  viewer::AppState().fixedRadius = m_nRadius;
  if (m_refreshPanes) m_refreshPanes();
}

void MCDlgPropertiesCircle::OnChangeRadius() {
  if (m_bTransferring || PartialNumber(m_editRadius->text())) return;
  if (!UpdateData(true)) return;
  // Only the arrows keep to the maximum: a typed radius may pass it.
  if (m_nRadius < 0) {
    m_nRadius = 0;
    UpdateData(false);
    m_editRadius->selectAll();
  }
  // Written after the correction, so the shared radius does not become negative through typing.
  viewer::AppState().fixedRadius = m_nRadius;
  if (m_refreshPanes) m_refreshPanes();
}

bool MCDlgPropertiesCircle::eventFilter(QObject* watched, QEvent* event) {
  // There is one box here, so it is enough that the focus is no longer in it.
  if (event->type() == QEvent::FocusOut && watched == m_editRadius && QApplication::focusWidget() != m_editRadius &&
      m_editRadius->text().isEmpty())
    UpdateData(false);
  return QWidget::eventFilter(watched, event);
}

// ---- The pane

MCDlgToolProperties::MCDlgToolProperties(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MCDlgToolProperties"));
  setWindowTitle(QStringLiteral("Tool Properties"));
  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(2, 2, 2, 2);
  m_wndTab = new QTabWidget(this);
  m_wndTab->setObjectName(QStringLiteral("1517"));
  m_wndTab->setIconSize(QSize(16, 16));
  // All three tabs in sight, as the pane is docked narrow.
  m_wndTab->setUsesScrollButtons(false);
  top->addWidget(m_wndTab);
  m_pageRectangle = new MCDlgPropertiesRectangle(m_wndTab);
  m_pageCircle = new MCDlgPropertiesCircle(m_wndTab);
  m_pageEllipse = new MCDlgPropertiesEllipse(m_wndTab);
  m_wndTab->addTab(m_pageRectangle, ShapeIcon(0), QStringLiteral("Rectangle"));
  m_wndTab->addTab(m_pageCircle, ShapeIcon(1), QStringLiteral("Circle"));
  m_wndTab->addTab(m_pageEllipse, ShapeIcon(2), QStringLiteral("Ellipse"));
  m_wndTab->setCurrentIndex(0);
  // Set once the three pages exist, because the callback uses all of them. While the pages are
  // being constructed m_refreshPanes is still empty and their own checks skip it.
  auto refresh = [this] { RefreshSelectionPropertyPanes(); };
  m_pageRectangle->m_refreshPanes = refresh;
  m_pageCircle->m_refreshPanes = refresh;
  m_pageEllipse->m_refreshPanes = refresh;
}

void MCDlgToolProperties::SetDocument(viewer::CZeltoDICOMDoc* doc) {
  // Each page works out its own limits from the document's current bitmap, so this has to be
  // called again for the limits to follow another bitmap.
  m_pageRectangle->SetDocument(doc);
  m_pageCircle->SetDocument(doc);
  m_pageEllipse->SetDocument(doc);
}

void MCDlgToolProperties::ShowToolPage() {
  // The indexes follow the order of the addTab calls. Any other tool leaves the open tab as it is.
  switch (viewer::AppState().currentTool) {
    case viewer::kToolSelRectangle:
      m_wndTab->setCurrentIndex(0);
      break;
    case viewer::kToolSelCircle:
      m_wndTab->setCurrentIndex(1);
      break;
    case viewer::kToolSelEllipse:
      m_wndTab->setCurrentIndex(2);
      break;
    default:
      break;
  }
}

void MCDlgToolProperties::RefreshSelectionPropertyPanes() {
  // A page that takes over new values calls back into this method, so the calls can nest; they end
  // once the pages agree with the state.
  m_pageRectangle->SyncToolState();
  m_pageCircle->SyncToolState();
  m_pageEllipse->SyncToolState();
}

}  // namespace tavren::ui
