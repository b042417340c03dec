/*
 * Keeps a pane of sliders, number boxes and arrows in step with the window centre and width of a
 * greyscale document. SetDocument loads limits and values, SetLevelWindow shows a window set
 * elsewhere, and Clear disables the pane when there is no grey bitmap. m_nCenter and m_nWidth are
 * the shared state: user input changes them, ShowValues copies them to the controls, and Apply
 * sends both to the document. Dragging a slider only updates the numbers; releasing it applies
 * them, while an arrow step applies at once.
 */
#include "viewer/processing/dialogs/MCDlgLevelWindow.h"

#include "platform/ui/CommandRouter.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/processing/dialogs/CControlLevelWindow.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tavren::processing {

namespace {
// The bar's commands (tool-bar resource 246).
constexpr int kApplyWindowToAll = 33514;
constexpr int kDefaultWindow = 33080;
constexpr int kWindowPresets = 33081;
constexpr int kUndoWindow = 33082;
constexpr int kRedoWindow = 33083;
constexpr int kLevelWindowHelp = 33540;

// std::clamp is undefined when the upper limit is below the lower one, so such a range yields lo:
// limits 0 and -1 give 0.
std::int32_t Clamp(std::int32_t v, std::int32_t lo, std::int32_t hi) { return hi < lo ? lo : std::clamp(v, lo, hi); }
}  // namespace

// Serves as a pair of arrows without a number of its own: the range is fixed at 0 to 0, the text
// field is hidden, and stepBy reports a direction instead of changing a value.
MCSpinArrows::MCSpinArrows(QWidget* parent) : QSpinBox(parent) {
  setRange(0, 0);
  setFixedWidth(18);
  lineEdit()->hide();
}

// Only the direction is passed on, so a page step of 10 also arrives as 1. The base method is not
// called, and the box's own value stays 0.
void MCSpinArrows::stepBy(int steps) {
  if (steps != 0) emit deltaPos(steps > 0 ? 1 : -1);
}

MCDlgLevelWindow::MCDlgLevelWindow(ui::CommandRouter* router, QWidget* parent) : QWidget(parent) {
  setObjectName("MCDlgLevelWindow");
  m_wndToolBar = new QToolBar("Standard", this);
  m_wndToolBar->setObjectName("Standard");
  m_presetsMenu = new CControlLevelWindow(router, this);
  // Without a router there are no actions to add, and the tool bar stays empty.
  if (router) {
    for (int id : {kApplyWindowToAll, kDefaultWindow}) m_wndToolBar->addAction(router->action(id));
    auto* presets = new QToolButton(m_wndToolBar);
    presets->setObjectName(QString::number(kWindowPresets));
    presets->setDefaultAction(router->action(kWindowPresets));
    presets->setMenu(m_presetsMenu);
    // In this mode the button itself triggers the default action and its arrow opens the presets
    // menu.
    presets->setPopupMode(QToolButton::MenuButtonPopup);
    m_wndToolBar->addWidget(presets);
    for (int id : {kUndoWindow, kRedoWindow, kLevelWindowHelp}) m_wndToolBar->addAction(router->action(id));
  }
  auto makeSlider = [this](const char* id) {
    auto* s = new QSlider(Qt::Horizontal, this);
    s->setObjectName(id);
    s->setTickPosition(QSlider::NoTicks);
    return s;
  };
  auto makeEdit = [this](const char* id) {
    auto* e = new QLineEdit(this);
    e->setObjectName(id);
    e->setAlignment(Qt::AlignCenter);
    e->setFixedWidth(60);
    // The pattern also lets through an empty box and a lone "-", which are needed while typing;
    // ReadEdits skips both.
    e->setValidator(new QRegularExpressionValidator(QRegularExpression("-?[0-9]*"), e));
    // Drawn on the dialog's face colour.
    QPalette p = e->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Window));
    e->setPalette(p);
    return e;
  };
  auto makeSpin = [this](const char* id) {
    auto* s = new MCSpinArrows(this);
    s->setObjectName(id);
    return s;
  };
  m_sliderCenter = makeSlider("1035");
  m_editCenter = makeEdit("1020");
  m_spinCenter = makeSpin("1107");
  m_sliderWidth = makeSlider("1038");
  m_editWidth = makeEdit("1027");
  m_spinWidth = makeSpin("1229");
  m_chkVoiLut = new QCheckBox("Enable VOI LUT", this);
  m_chkVoiLut->setObjectName("1746");
  auto* wc = new QLabel("WC", this);
  wc->setObjectName("1169");
  auto* ww = new QLabel("WW", this);
  ww->setObjectName("1170");

  auto* grid = new QGridLayout;
  grid->addWidget(wc, 0, 0);
  grid->addWidget(m_sliderCenter, 0, 1);
  grid->addWidget(m_editCenter, 0, 2);
  grid->addWidget(m_spinCenter, 0, 3);
  grid->addWidget(ww, 1, 0);
  grid->addWidget(m_sliderWidth, 1, 1);
  grid->addWidget(m_editWidth, 1, 2);
  grid->addWidget(m_spinWidth, 1, 3);
  grid->addWidget(m_chkVoiLut, 2, 1, 1, 3);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 0, 4, 4);
  layout->addWidget(m_wndToolBar);
  layout->addLayout(grid);
  layout->addStretch(1);

  for (QSlider* s : {m_sliderCenter, m_sliderWidth})
    connect(s, &QSlider::valueChanged, this, &MCDlgLevelWindow::OnHScroll);
  // valueChanged only refreshes the numbers. The document is given the window on release, not at
  // every position of a drag.
  connect(m_sliderCenter, &QSlider::sliderReleased, this, &MCDlgLevelWindow::OnReleasedCaptureCenter);
  connect(m_sliderWidth, &QSlider::sliderReleased, this, &MCDlgLevelWindow::OnReleasedCaptureWidth);
  // A click beside the handle pages the slider without a handle drag, so without sliderReleased.
  for (QSlider* s : {m_sliderCenter, m_sliderWidth}) s->installEventFilter(this);
  connect(m_spinCenter, &MCSpinArrows::deltaPos, this, &MCDlgLevelWindow::OnDeltaPosCenter);
  connect(m_spinWidth, &MCSpinArrows::deltaPos, this, &MCDlgLevelWindow::OnDeltaPosWidth);
  // clicked reacts to the user alone. setChecked does not emit it, so Clear and SetDocument can
  // set the box without calling EnableVoiLut.
  connect(m_chkVoiLut, &QCheckBox::clicked, this, &MCDlgLevelWindow::OnEnableVoiLut);
  Clear();
}

// False for no document and for no current bitmap as well as for a colour one, so a true result
// also means m_pDocument can be dereferenced.
bool MCDlgLevelWindow::HasGreyBitmap() const {
  const auto* bitmap = m_pDocument ? m_pDocument->GetCurrentBitmap() : nullptr;
  return bitmap && !imaging::MCBitmap::IsColor(bitmap->GetBlock());
}

// The centre slider's enabled state doubles as the bound flag; Clear and SetDocument are where it
// is switched.
bool MCDlgLevelWindow::IsBound() const { return m_sliderCenter->isEnabled(); }

// Zeroes values and limits and disables the controls, but leaves m_pDocument as it is. The
// constructor calls it last because it touches every control.
void MCDlgLevelWindow::Clear() {
  m_nCenter = m_nWidth = 0;
  m_nCenterMin = m_nCenterMax = m_nWidthMin = m_nWidthMax = 0;
  for (QSlider* s : {m_sliderCenter, m_sliderWidth}) {
    // Unblocked, shrinking the first range could run OnHScroll in the middle of the reset and copy
    // the other slider's old value back into m_nWidth.
    const QSignalBlocker block(s);
    s->setRange(0, 0);
    s->setValue(0);
  }
  for (QWidget* w : std::initializer_list<QWidget*>{m_sliderCenter, m_sliderWidth, m_editCenter, m_editWidth,
                                                    m_spinCenter, m_spinWidth, m_chkVoiLut})
    w->setEnabled(false);
  m_chkVoiLut->setChecked(false);
  SetVoiLutText();
  ShowValues();
}

// Accepts null, which clears the pane. The document pointer is kept rather than copied, so it must
// stay valid until another call replaces it.
void MCDlgLevelWindow::SetDocument(viewer::CZeltoDICOMDoc* doc) {
  m_pDocument = doc;
  if (!HasGreyBitmap()) {
    Clear();
    return;
  }
  for (QWidget* w : std::initializer_list<QWidget*>{m_sliderCenter, m_sliderWidth, m_editCenter, m_editWidth,
                                                    m_spinCenter, m_spinWidth})
    w->setEnabled(true);
  viewer::MCImageList& list = doc->m_ImageList;
  // A hidden current frame is left first, because the width below is asked for by the current
  // frame's index.
  if (list.currentFrame < list.order.size() && !list.order[list.currentFrame].visible) list.GoToFirstVisibleFrame();
  m_nCenterMin = doc->GetMinValue();
  m_nCenterMax = doc->GetMaxValue();
  m_nCenter = doc->GetWindowCenter();
  m_nWidthMin = doc->GetMinWindowWidth();
  m_nWidthMax = doc->GetMaxWindowWidth();
  m_nWidth = doc->GetFrameWindowWidth(static_cast<std::int32_t>(list.currentFrame));
  {
    // setRange moves a value that falls outside the new limits and emits valueChanged. With a
    // slider at 0 and new limits of 100 to 4000, OnHScroll would replace the centre just read with
    // 100.
    const QSignalBlocker a(m_sliderCenter), b(m_sliderWidth);
    m_sliderCenter->setRange(m_nCenterMin, m_nCenterMax);
    m_sliderWidth->setRange(m_nWidthMin, m_nWidthMax);
  }
  // The box can be used only if every frame has a VOI LUT, yet its tick follows the list's flag
  // either way.
  m_chkVoiLut->setEnabled(list.AllFramesHaveVoiLut());
  m_chkVoiLut->setChecked(list.useVoiLut);
  SetVoiLutText();
  ShowValues();
}

// Display only: it does not call Apply, so a window reported by the document is not sent back to
// it. The limits are asked for afresh here.
void MCDlgLevelWindow::SetLevelWindow(std::int32_t centre, std::int32_t width) {
  // A colour frame keeps the pane cleared: its window is not one the pane sets.
  if (!HasGreyBitmap()) return;
  m_nCenter = Clamp(centre, m_pDocument->GetMinValue(), m_pDocument->GetMaxValue());
  m_nWidth = Clamp(width, m_pDocument->GetMinWindowWidth(), m_pDocument->GetMaxWindowWidth());
  ShowValues();
}

void MCDlgLevelWindow::ShowValues() {
  {
    // The sliders are set one after the other; without the blockers, the first change would make
    // OnHScroll overwrite m_nWidth with the second slider's old position.
    const QSignalBlocker a(m_sliderCenter), b(m_sliderWidth);
    m_sliderCenter->setValue(m_nCenter);
    m_sliderWidth->setValue(m_nWidth);
  }
  m_editCenter->setText(QString::number(m_nCenter));
  m_editWidth->setText(QString::number(m_nWidth));
}

void MCDlgLevelWindow::OnHScroll() {
  m_nCenter = m_sliderCenter->value();
  m_nWidth = m_sliderWidth->value();
  m_editCenter->setText(QString::number(m_nCenter));
  m_editWidth->setText(QString::number(m_nWidth));
}

// Sends both values together, so a change of one carries the current value of the other.
void MCDlgLevelWindow::Apply() {
  if (m_pDocument) m_pDocument->SetWindowLevel(m_nCenter, m_nWidth);
}

void MCDlgLevelWindow::OnReleasedCaptureCenter() {
  m_nCenter = m_sliderCenter->value();
  ShowValues();
  Apply();
  // Moves the keyboard focus from the slider to the parent, so later keys go there.
  if (parentWidget()) parentWidget()->setFocus();
}

void MCDlgLevelWindow::OnReleasedCaptureWidth() {
  m_nWidth = m_sliderWidth->value();
  ShowValues();
  Apply();
  if (parentWidget()) parentWidget()->setFocus();
}

bool MCDlgLevelWindow::eventFilter(QObject* watched, QEvent* event) {
  // Seen before the slider itself: a handle still down ends in sliderReleased instead.
  if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    // A click beside the handle has already moved the value through OnHScroll; its release is
    // applied here. The isSliderDown test keeps a real drag from being applied twice.
    if (watched == m_sliderCenter && !m_sliderCenter->isSliderDown()) OnReleasedCaptureCenter();
    else if (watched == m_sliderWidth && !m_sliderWidth->isSliderDown()) OnReleasedCaptureWidth();
  }
  // The base filter returns false, so the slider still receives the release and can end its own
  // tracking.
  return QWidget::eventFilter(watched, event);
}

// Gives the arrow handlers the typed text as their starting point. Both boxes are read, so a width
// typed earlier is also applied when the centre is stepped.
void MCDlgLevelWindow::ReadEdits() {
  bool ok = false;
  // toInt returns 0 on failure, so without the ok test an empty box would set the centre to 0
  // instead of keeping it.
  if (const int v = m_editCenter->text().toInt(&ok); ok) m_nCenter = Clamp(v, m_nCenterMin, m_nCenterMax);
  if (const int v = m_editWidth->text().toInt(&ok); ok) m_nWidth = Clamp(v, m_nWidthMin, m_nWidthMax);
}

void MCDlgLevelWindow::OnDeltaPosCenter(int delta) {
  if (!m_sliderCenter->isEnabled()) return;
  ReadEdits();
  // Typed text was already limited by ReadEdits, so with a maximum of 4095 an entry of 5000 and a
  // step down give 4094.
  m_nCenter = Clamp(m_nCenter + delta, m_nCenterMin, m_nCenterMax);
  ShowValues();
  Apply();
}

void MCDlgLevelWindow::OnDeltaPosWidth(int delta) {
  if (!m_sliderWidth->isEnabled()) return;
  ReadEdits();
  m_nWidth = Clamp(m_nWidth + delta, m_nWidthMin, m_nWidthMax);
  ShowValues();
  Apply();
}

// The caption names what the next click does, not the present state, so it must be renewed after
// each change of the tick.
void MCDlgLevelWindow::SetVoiLutText() {
  m_chkVoiLut->setText(m_chkVoiLut->isChecked() ? "Disable VOI LUT" : "Enable VOI LUT");
}

void MCDlgLevelWindow::OnEnableVoiLut(bool on) {
  SetVoiLutText();
  if (!m_pDocument) {
    // Takes back the tick the click has just set; the caption then has to be renewed a second
    // time.
    m_chkVoiLut->setChecked(false);
    SetVoiLutText();
    return;
  }
  m_pDocument->EnableVoiLut(on);
}

}  // namespace tavren::processing
