/*
 * Keeps a new canvas size consistent in three forms: pixels, a value in the chosen unit and a
 * percentage of the initial size. The pixel counts m_nNewWidth and m_nNewHeight lead; each handler
 * reads the controls, updates the pixels from what was edited or stepped, derives the other forms,
 * lets the other side follow when proportions are constrained, and shows the result. OnInitDialog
 * must run before any of this, as it records the initial size, the aspect and the bare captions.
 * The m_bShowing flag marks the program's own changes to the controls so that they are not handled
 * as the user's.
 */
#include "viewer/processing/dialogs/MCDlgCanvasSize.h"

#include "platform/ui/HelpService.h"
#include "platform/ui/PromptService.h"
#include "viewer/processing/dialogs/SizeDialogSupport.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>

namespace tavren::processing {

namespace {

// The other unit factors derive from this one: 28.3 pixels per cm and 71.882 per inch.
constexpr double kPixelsPerMillimetre = 2.83;
constexpr double kCanvasBytesPerPixel = 3.0;
// The index is the unit number used by UnitFactor and stored in the unit members, so the order
// must match its cases.
const char* const kUnitNames[] = {"pixels", "mm", "cm", "inches"};
// Row by row from the top left; the index is at once the radio button's id, the list entry and the
// value of m_nPlacement, with 4 for "Centered".
const char* const kPlacementNames[] = {"Top Left",    "Top Center", "Top Right",     "Center Left", "Centered",
                                       "Center Right", "Bottom Left", "Bottom Center", "Bottom Right"};

QString Kilobytes(const QString& caption, double bytes, int decimals) {
  // A KB is 1000 bytes here: 800 x 600 at 3 bytes is 1,440,000 bytes, shown as 1440.00 with two
  // decimals.
  return QStringLiteral("%1 %2 KB").arg(caption, QString::number(bytes / 1000.0, 'f', decimals));
}

QLineEdit* CanvasEdit(QWidget* parent, int id) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::number(id));
  e->setMaximumWidth(90);
  return e;
}

}  // namespace

double MCDlgCanvasSize::UnitFactor(std::int32_t unit) {
  switch (unit) {
    case 1: return kPixelsPerMillimetre;
    case 2: return kPixelsPerMillimetre * 10.0;
    case 3: return kPixelsPerMillimetre * 25.4;
    default: return 1.0;
  }
}

double MCDlgCanvasSize::PixelsToUnit(std::int32_t pixels, std::int32_t unit) {
  if (unit <= 0 || unit > 3) return pixels;
  // Cuts and does not round: 100 pixels are 3.53356 cm, shown as 3.533. The loss stays under 0.001
  // of a unit, at most about 0.07 pixel for inches, so UnitToPixels finds the same count again:
  // 3.533 x 28.3 = 99.98, rounded to 100.
  return std::trunc(pixels / UnitFactor(unit) * 1000.0) / 1000.0;
}

std::int32_t MCDlgCanvasSize::UnitToPixels(double value, std::int32_t unit) {
  return RoundHalfUp(value * UnitFactor(unit));
}

MCDlgCanvasSize::MCDlgCanvasSize(std::int32_t frameCount, QWidget* parent)
    : QDialog(parent), m_nFrameCount(frameCount) {
  setObjectName(QStringLiteral("MCDlgCanvasSize"));
  setWindowTitle(QStringLiteral("Canvas Size"));
  auto* top = new QVBoxLayout(this);

  m_grpCurrent = new QGroupBox(QStringLiteral("Current Size:"), this);
  m_grpCurrent->setObjectName(QStringLiteral("1053"));
  auto* current = new QVBoxLayout(m_grpCurrent);
  m_lblWidth = new QLabel(QStringLiteral("Width :"), m_grpCurrent);
  m_lblWidth->setObjectName(QStringLiteral("1038"));
  m_lblHeight = new QLabel(QStringLiteral("Height :"), m_grpCurrent);
  m_lblHeight->setObjectName(QStringLiteral("1037"));
  current->addWidget(m_lblWidth);
  current->addWidget(m_lblHeight);
  top->addWidget(m_grpCurrent);

  m_grpNew = new QGroupBox(QStringLiteral("New Size:"), this);
  m_grpNew->setObjectName(QStringLiteral("1052"));
  auto* grid = new QGridLayout(m_grpNew);
  // The two edits come in already made, while the spin buttons and the unit list are created here
  // and handed back through the references to the member pointers.
  auto addRow = [&](int row, const QString& caption, QLineEdit*& value, SpinButton*& spin, int spinId,
                    QComboBox*& unit, int unitId, QLineEdit*& percent, SpinButton*& pspin, int pspinId) {
    grid->addWidget(new QLabel(caption, m_grpNew), row, 0);
    grid->addWidget(value, row, 1);
    spin = new SpinButton(m_grpNew);
    spin->setObjectName(QString::number(spinId));
    grid->addWidget(spin, row, 2);
    unit = new QComboBox(m_grpNew);
    unit->setObjectName(QString::number(unitId));
    for (const char* name : kUnitNames) unit->addItem(QString::fromLatin1(name));
    grid->addWidget(unit, row, 3);
    grid->addWidget(percent, row, 4);
    pspin = new SpinButton(m_grpNew);
    pspin->setObjectName(QString::number(pspinId));
    grid->addWidget(pspin, row, 5);
    grid->addWidget(new QLabel(QStringLiteral("%"), m_grpNew), row, 6);
  };
  m_editWidth = CanvasEdit(m_grpNew, 1027);
  m_editWidthPercent = CanvasEdit(m_grpNew, 1029);
  m_editHeight = CanvasEdit(m_grpNew, 1005);
  m_editHeightPercent = CanvasEdit(m_grpNew, 1006);
  addRow(0, QStringLiteral("Width:"), m_editWidth, m_spinWidth, 1229, m_cmbWidthUnit, 1031, m_editWidthPercent,
         m_spinWidthPercent, 1109);
  addRow(1, QStringLiteral("Height:"), m_editHeight, m_spinHeight, 1108, m_cmbHeightUnit, 1032, m_editHeightPercent,
         m_spinHeightPercent, 1110);
  m_chkConstrain = new QCheckBox(QStringLiteral("Constrain Proportions"), m_grpNew);
  m_chkConstrain->setObjectName(QStringLiteral("1171"));
  grid->addWidget(m_chkConstrain, 2, 0, 1, 7);
  top->addWidget(m_grpNew);

  auto* placement = new QGroupBox(QStringLiteral("Placement"), this);
  auto* placementRow = new QHBoxLayout(placement);
  auto* radios = new QGridLayout;
  m_grpPlacement = new QButtonGroup(this);
  // The id i gives the place in a 3 x 3 grid: 5 goes to row 1, column 2, which is "Center Right".
  for (int i = 0; i < 9; ++i) {
    auto* r = new QRadioButton(placement);
    r->setObjectName(QString::number(1300 + i));
    r->setToolTip(QString::fromLatin1(kPlacementNames[i]));
    m_grpPlacement->addButton(r, i);
    radios->addWidget(r, i / 3, i % 3);
  }
  placementRow->addLayout(radios);
  m_cmbPlacement = new QComboBox(placement);
  m_cmbPlacement->setObjectName(QStringLiteral("1309"));
  for (const char* name : kPlacementNames) m_cmbPlacement->addItem(QString::fromLatin1(name));
  placementRow->addWidget(m_cmbPlacement, 0, Qt::AlignTop);
  top->addWidget(placement);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* help = buttons->addButton(QStringLiteral("Help..."), QDialogButtonBox::HelpRole);
  help->setObjectName(QStringLiteral("1367"));
  top->addWidget(buttons);

  connect(buttons, &QDialogButtonBox::accepted, this, &MCDlgCanvasSize::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &MCDlgCanvasSize::reject);
  connect(help, &QPushButton::clicked, this, &MCDlgCanvasSize::OnHelp);
  // textEdited comes only from the user's typing, not from setText, so the values ShowValues
  // writes do not start these handlers again.
  connect(m_editWidth, &QLineEdit::textEdited, this, &MCDlgCanvasSize::OnChangeWidthValue);
  connect(m_editHeight, &QLineEdit::textEdited, this, &MCDlgCanvasSize::OnChangeHeightValue);
  connect(m_editWidthPercent, &QLineEdit::textEdited, this, &MCDlgCanvasSize::OnChangeWidthPercent);
  connect(m_editHeightPercent, &QLineEdit::textEdited, this, &MCDlgCanvasSize::OnChangeHeightPercent);
  connect(m_spinWidth, &SpinButton::stepped, this, &MCDlgCanvasSize::OnDeltaPosWidth);
  connect(m_spinHeight, &SpinButton::stepped, this, &MCDlgCanvasSize::OnDeltaPosHeight);
  connect(m_spinWidthPercent, &SpinButton::stepped, this, &MCDlgCanvasSize::OnDeltaPosWidthPercent);
  connect(m_spinHeightPercent, &SpinButton::stepped, this, &MCDlgCanvasSize::OnDeltaPosHeightPercent);
  // activated comes only from a choice by the user. When that choice changes the index, the
  // handler below runs too; a second run gives the same values, because they are derived from the
  // unchanged pixel count.
  connect(m_cmbWidthUnit, qOverload<int>(&QComboBox::activated), this, &MCDlgCanvasSize::OnCloseUpWidthUnit);
  connect(m_cmbHeightUnit, qOverload<int>(&QComboBox::activated), this, &MCDlgCanvasSize::OnCloseUpHeightUnit);
  // A scripted answer sets the index without a close-up; the unit still follows it.
  connect(m_cmbWidthUnit, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
    // ShowValues sets the index as well, and without this check it would start the handler from
    // inside its own update.
    if (!m_bShowing) OnCloseUpWidthUnit();
  });
  connect(m_cmbHeightUnit, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
    if (!m_bShowing) OnCloseUpHeightUnit();
  });
  connect(m_cmbPlacement, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &MCDlgCanvasSize::OnSelChangePlacement);
  connect(m_grpPlacement, &QButtonGroup::idClicked, this, &MCDlgCanvasSize::OnPlacementRadio);
  // Ticking the box changes neither size by itself; the proportion takes effect with the next edit
  // or step.
  connect(m_chkConstrain, &QCheckBox::toggled, this, [this](bool on) { m_bConstrain = on; });
}

void MCDlgCanvasSize::showEvent(QShowEvent* event) {
  // Initialisation waits for the first show because the caller sets the size after construction;
  // the flag keeps a later show from resetting the user's values.
  if (!m_bInitialised) OnInitDialog();
  QDialog::showEvent(event);
}

void MCDlgCanvasSize::OnInitDialog() {
  m_bInitialised = true;
  // The captions are saved before sizes are added to them, so that each later update starts from
  // the bare text and does not append to the previous one.
  m_strWidthCaption = m_lblWidth->text();
  m_strHeightCaption = m_lblHeight->text();
  m_strCurrentCaption = m_grpCurrent->title();
  m_strNewCaption = m_grpNew->title();
  // The starting size is fixed here as the base for percentages and for the "Current Size" labels,
  // while the new size goes on changing.
  m_nInitialWidth = m_nNewWidth;
  m_nInitialHeight = m_nNewHeight;
  m_dWidthValue = PixelsToUnit(m_nNewWidth, m_nWidthUnit);
  m_dHeightValue = PixelsToUnit(m_nNewHeight, m_nHeightUnit);
  m_nWidthPercent = m_nHeightPercent = 100;
  // Width over height; a height of 0 gives 0, which the follow methods take as "no proportion" and
  // so avoid dividing by it.
  m_fAspect = m_nNewHeight ? static_cast<float>(m_nNewWidth) / static_cast<float>(m_nNewHeight) : 0.0f;
  ShowValues();
  UnitLabel(m_lblWidth, m_strWidthCaption, m_nInitialWidth, m_nWidthUnit);
  UnitLabel(m_lblHeight, m_strHeightCaption, m_nInitialHeight, m_nHeightUnit);
  const double bytes = static_cast<double>(m_nInitialWidth) * m_nInitialHeight * kCanvasBytesPerPixel;
  m_grpCurrent->setTitle(Kilobytes(m_strCurrentCaption, bytes, 2));
  m_grpNew->setTitle(Kilobytes(m_strNewCaption, bytes, 2));
}

void MCDlgCanvasSize::UnitLabel(QLabel* label, const QString& caption, std::int32_t initial, std::int32_t unit) {
  const QString name = QString::fromLatin1(kUnitNames[std::clamp(unit, 0, 3)]);
  // Pixels are shown as a whole number, other units with three decimals: 800 pixels in cm read
  // "28.268 cm".
  if (unit == 0)
    label->setText(QStringLiteral("%1 %2 %3").arg(caption).arg(initial).arg(name));
  else
    label->setText(
        QStringLiteral("%1 %2 %3").arg(caption, QString::number(PixelsToUnit(initial, unit), 'f', 3), name));
}

// All four numbers are checked before the first member is written, so a refusal leaves the members
// as they were. The pixel counts are not touched here; the calling handler converts the value it
// is concerned with.
bool MCDlgCanvasSize::ReadControls() {
  const auto w = ReadNumber(m_editWidth), h = ReadNumber(m_editHeight);
  if (!w || !h) {
    // When both boxes are wrong, the width is named first.
    RefuseBox(this, "Enter a number.", "Canvas Size", w ? m_editHeight : m_editWidth);
    return false;
  }
  const auto wp = ReadInteger(m_editWidthPercent), hp = ReadInteger(m_editHeightPercent);
  if (!wp || !hp) {
    RefuseBox(this, "Enter an integer.", "Canvas Size", wp ? m_editHeightPercent : m_editWidthPercent);
    return false;
  }
  m_dWidthValue = *w;
  m_dHeightValue = *h;
  m_nWidthPercent = *wp;
  m_nHeightPercent = *hp;
  m_bConstrain = m_chkConstrain->isChecked();
  m_nWidthUnit = m_cmbWidthUnit->currentIndex();
  m_nHeightUnit = m_cmbHeightUnit->currentIndex();
  m_nPlacementList = m_cmbPlacement->currentIndex();
  // checkedId is -1 when no button is checked; this turns it into the first placement.
  m_nPlacementRadio = std::max(0, m_grpPlacement->checkedId());
  return true;
}

// Writes the members to the controls. With no argument every box is rewritten, which also tidies
// the one the user was typing in.
void MCDlgCanvasSize::ShowValues(const QLineEdit* typing) {
  // Setting the list indexes below emits change signals; the flag makes their handlers return at
  // once.
  m_bShowing = true;
  // The box being typed in keeps its text, so typing is not undone under the cursor.
  auto set = [typing](QLineEdit* e, const QString& text) {
    if (e != typing) e->setText(text);
  };
  set(m_editWidth, NumberText(m_dWidthValue));
  set(m_editHeight, NumberText(m_dHeightValue));
  set(m_editWidthPercent, QString::number(m_nWidthPercent));
  set(m_editHeightPercent, QString::number(m_nHeightPercent));
  m_chkConstrain->setChecked(m_bConstrain);
  m_cmbWidthUnit->setCurrentIndex(m_nWidthUnit);
  m_cmbHeightUnit->setCurrentIndex(m_nHeightUnit);
  m_cmbPlacement->setCurrentIndex(m_nPlacementList);
  if (auto* r = m_grpPlacement->button(m_nPlacementRadio)) r->setChecked(true);
  m_bShowing = false;
}

void MCDlgCanvasSize::HeightFollowsWidth() {
  // Does nothing unless proportions are constrained and the aspect is usable, so callers need no
  // check of their own.
  if (!m_bConstrain || m_fAspect == 0 || !std::isfinite(m_fAspect)) return;
  // The height comes from the width in pixels, whatever units are chosen: with 800 x 600 at the
  // start, a width of 400 gives 300 and 50 percent. Rounding also removes the small error of the
  // float aspect.
  m_nNewHeight = RoundHalfUp(m_nNewWidth / static_cast<double>(m_fAspect));
  m_dHeightValue = PixelsToUnit(m_nNewHeight, m_nHeightUnit);
  // Taken from the rounded height, so it can differ from the width's percentage in a small image:
  // 10 x 3 at half width becomes 5 x 2, and 2 of 3 is about 67 percent.
  m_nHeightPercent = PercentOf(m_nNewHeight, m_nInitialHeight);
}

void MCDlgCanvasSize::WidthFollowsHeight() {
  if (!m_bConstrain || m_fAspect == 0 || !std::isfinite(m_fAspect)) return;
  // The reverse of HeightFollowsWidth: it multiplies by the same aspect, so a height of 300 at 800
  // x 600 gives a width of 400.
  m_nNewWidth = RoundHalfUp(m_nNewHeight * static_cast<double>(m_fAspect));
  m_dWidthValue = PixelsToUnit(m_nNewWidth, m_nWidthUnit);
  m_nWidthPercent = PercentOf(m_nNewWidth, m_nInitialWidth);
}

// Last step of an edit: call it once both pixel counts are final, since the memory in the title is
// computed from them.
void MCDlgCanvasSize::Changed(const QLineEdit* typing) {
  ShowValues(typing);
  m_grpNew->setTitle(Kilobytes(m_strNewCaption,
                               static_cast<double>(m_nNewWidth) * m_nNewHeight * kCanvasBytesPerPixel, 3));
}

void MCDlgCanvasSize::OnChangeWidthValue() {
  if (m_bShowing || !ReadControls()) return;
  // Pixels come first, then the percentage, then the other side, as each step uses the result of
  // the one before.
  m_nNewWidth = UnitToPixels(m_dWidthValue, m_nWidthUnit);
  m_nWidthPercent = PercentOf(m_nNewWidth, m_nInitialWidth);
  HeightFollowsWidth();
  // Naming the box leaves its text alone, so a half-typed number is not reformatted.
  Changed(m_editWidth);
}

void MCDlgCanvasSize::OnChangeHeightValue() {
  if (m_bShowing || !ReadControls()) return;
  m_nNewHeight = UnitToPixels(m_dHeightValue, m_nHeightUnit);
  m_nHeightPercent = PercentOf(m_nNewHeight, m_nInitialHeight);
  WidthFollowsHeight();
  Changed(m_editHeight);
}

void MCDlgCanvasSize::OnChangeWidthPercent() {
  if (m_bShowing || !ReadControls()) return;
  // The percentage applies to the initial width and not to the present one, so repeated edits do
  // not add up.
  m_nNewWidth = PixelsOfPercent(m_nWidthPercent, m_nInitialWidth);
  m_dWidthValue = PixelsToUnit(m_nNewWidth, m_nWidthUnit);
  if (m_bConstrain && m_fAspect != 0 && std::isfinite(m_fAspect)) {
    m_nHeightPercent = m_nWidthPercent;
    HeightFollowsWidth();
  }
  Changed(m_editWidthPercent);
}

void MCDlgCanvasSize::OnChangeHeightPercent() {
  if (m_bShowing || !ReadControls()) return;
  m_nNewHeight = PixelsOfPercent(m_nHeightPercent, m_nInitialHeight);
  m_dHeightValue = PixelsToUnit(m_nNewHeight, m_nHeightUnit);
  // The same order as for the width: this side's pixels are settled before the width is derived
  // from them.
  if (m_bConstrain && m_fAspect != 0 && std::isfinite(m_fAspect)) {
    m_nWidthPercent = m_nHeightPercent;
    WidthFollowsHeight();
  }
  Changed(m_editHeightPercent);
}

void MCDlgCanvasSize::OnDeltaPosWidth(int delta) {
  if (!ReadControls()) return;
  // A step is a pixel step whatever the unit, stopping at 0: in cm, 800 pixels show 28.268 and one
  // step up shows 28.303.
  m_nNewWidth = std::max(0, m_nNewWidth + delta);
  m_dWidthValue = PixelsToUnit(m_nNewWidth, m_nWidthUnit);
  m_nWidthPercent = PercentOf(m_nNewWidth, m_nInitialWidth);
  HeightFollowsWidth();
  Changed();
}

void MCDlgCanvasSize::OnDeltaPosHeight(int delta) {
  if (!ReadControls()) return;
  // Steps the stored pixel count and not the displayed value, so the cut decimals do not gather
  // over many steps.
  m_nNewHeight = std::max(0, m_nNewHeight + delta);
  m_dHeightValue = PixelsToUnit(m_nNewHeight, m_nHeightUnit);
  m_nHeightPercent = PercentOf(m_nNewHeight, m_nInitialHeight);
  WidthFollowsHeight();
  Changed();
}

void MCDlgCanvasSize::OnDeltaPosWidthPercent(int delta) {
  if (!ReadControls()) return;
  // The new percentage goes through the box because OnChangeWidthPercent reads it from there;
  // setText does not trigger that handler, hence the direct call.
  m_editWidthPercent->setText(QString::number(m_nWidthPercent + delta));
  OnChangeWidthPercent();
  // The handler skipped the percentage box as the one being typed in; this writes it as well.
  ShowValues();
}

void MCDlgCanvasSize::OnDeltaPosHeightPercent(int delta) {
  if (!ReadControls()) return;
  m_editHeightPercent->setText(QString::number(m_nHeightPercent + delta));
  OnChangeHeightPercent();
  ShowValues();
}

void MCDlgCanvasSize::OnCloseUpWidthUnit() {
  if (!ReadControls()) return;
  // Replaces the number just read, which still belongs to the old unit, by the pixel count in the
  // new one: 300 pixels go from 106.007 mm to 10.6 cm. The size itself does not change.
  m_dWidthValue = PixelsToUnit(m_nNewWidth, m_nWidthUnit);
  ShowValues();
  setFocus();
  UnitLabel(m_lblWidth, m_strWidthCaption, m_nInitialWidth, m_nWidthUnit);
}

void MCDlgCanvasSize::OnCloseUpHeightUnit() {
  if (!ReadControls()) return;
  m_dHeightValue = PixelsToUnit(m_nNewHeight, m_nHeightUnit);
  ShowValues();
  setFocus();
  // The label of the current size uses the same unit as the box, so it is rewritten after
  // ReadControls has fetched the new unit.
  UnitLabel(m_lblHeight, m_strHeightCaption, m_nInitialHeight, m_nHeightUnit);
}

void MCDlgCanvasSize::OnSelChangePlacement() {
  if (m_bShowing) return;
  m_nPlacementList = m_cmbPlacement->currentIndex();
  m_nPlacementRadio = m_nPlacementList;
  // setChecked does not emit idClicked, so the radio button does not answer back to the list.
  if (auto* r = m_grpPlacement->button(m_nPlacementRadio)) r->setChecked(true);
}

void MCDlgCanvasSize::OnPlacementRadio(int index) {
  m_nPlacementRadio = index;
  m_nPlacementList = index;
  // Unlike checking a radio button, setting the list's index does emit a signal; the flag stops
  // OnSelChangePlacement from handling it.
  m_bShowing = true;
  m_cmbPlacement->setCurrentIndex(index);
  m_bShowing = false;
}

void MCDlgCanvasSize::OnHelp() { ui::help().show(std::to_string(0x20000 + 308), this); }

void MCDlgCanvasSize::accept() {
  // Refused values stay in the open dialog for the user to correct.
  if (!ReadControls()) return;
  QString why;
  // Checked only at OK, so sizes beyond the limit can appear while a number is being typed. A
  // refusal shows the reason and leaves the dialog open.
  if (!SizeAllowed(m_nNewWidth, m_nNewHeight, m_nBitsPerPixel, &why)) {
    ui::prompts().message(why.toStdString(), "Canvas Size", ui::MsgIcon::Exclamation, this);
    return;
  }
  // The placement result is set only on acceptance, whereas the new size changes with every edit,
  // so a caller should take the size only after OK.
  m_nPlacement = m_nPlacementRadio;
  QDialog::accept();
}

}  // namespace tavren::processing
