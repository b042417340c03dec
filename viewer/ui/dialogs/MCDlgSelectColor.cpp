/*
 * Lets the user choose an integer within a range and previews its colour. m_nValue is the state
 * that the controls share: the slider and the arrows each write it, limited to the range, and
 * ShowValue then redraws the text and the swatch from it. The caller sets the value and the range
 * before the dialog is shown, because showEvent is where the slider receives them.
 */
#include "viewer/ui/dialogs/MCDlgSelectColor.h"

#include "platform/ui/HelpService.h"
#include "viewer/ui/controls/SpinButton.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace tavren::ui {

MCDlgSelectColor::MCDlgSelectColor(std::function<std::uint32_t(std::int32_t)> displayColour, QWidget* parent)
    : QDialog(parent), displayColour_(std::move(displayColour)) {
  setObjectName(QStringLiteral("MCDlgSelectColor"));
  setWindowTitle(QStringLiteral("Select Color"));
  auto* top = new QVBoxLayout(this);
  m_wndSwatch = new QFrame(this);
  m_wndSwatch->setObjectName(QStringLiteral("1050"));
  m_wndSwatch->setFrameShape(QFrame::Box);
  m_wndSwatch->setMinimumSize(120, 40);
  // Without this the frame would not paint the Window colour that PaintSwatch sets.
  m_wndSwatch->setAutoFillBackground(true);
  top->addWidget(m_wndSwatch);
  m_sldValue = new QSlider(Qt::Horizontal, this);
  m_sldValue->setObjectName(QStringLiteral("1344"));
  top->addWidget(m_sldValue);
  auto* row = new QHBoxLayout;
  m_editValue = new QLineEdit(this);
  m_editValue->setObjectName(QStringLiteral("1343"));
  m_editValue->setReadOnly(true);
  m_editValue->setAlignment(Qt::AlignCenter);
  m_spinValue = new SpinButton(this);
  m_spinValue->setObjectName(QStringLiteral("1107"));
  row->addStretch();
  row->addWidget(m_editValue);
  row->addWidget(m_spinValue);
  row->addStretch();
  top->addLayout(row);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* help = buttons->addButton(QStringLiteral("Help..."), QDialogButtonBox::HelpRole);
  help->setObjectName(QStringLiteral("1367"));
  top->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &MCDlgSelectColor::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &MCDlgSelectColor::reject);
  connect(help, &QPushButton::clicked, this, &MCDlgSelectColor::OnHelp);
  connect(m_sldValue, &QSlider::valueChanged, this, &MCDlgSelectColor::OnHScroll);
  connect(m_spinValue, &SpinButton::stepped, this, &MCDlgSelectColor::OnDeltaPosValue);
}

void MCDlgSelectColor::showEvent(QShowEvent* event) {
  {
    // setRange can move the slider and emit valueChanged. With a range from 10 and a value of 50,
    // a new slider at 0 would jump to 10, and OnHScroll would overwrite the 50 before setValue
    // reads it.
    const QSignalBlocker block(m_sldValue);
    m_sldValue->setRange(m_nMin, m_nMax);
    m_sldValue->setValue(m_nValue);
  }
  ShowValue();
  QDialog::showEvent(event);
}

void MCDlgSelectColor::ShowValue() {
  m_editValue->setText(QString::number(m_nValue));
  PaintSwatch();
}

void MCDlgSelectColor::PaintSwatch() {
  const std::uint32_t c = displayColour_ ? displayColour_(m_nValue) : 0;
  QPalette p = m_wndSwatch->palette();
  // Red is the lowest byte: 0x00203040 gives red 0x40, green 0x30 and blue 0x20.
  p.setColor(QPalette::Window, QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
  m_wndSwatch->setPalette(p);
}

void MCDlgSelectColor::OnHScroll(int position) {
  // std::clamp needs m_nMin to be no greater than m_nMax.
  m_nValue = std::clamp(position, m_nMin, m_nMax);
  ShowValue();
}

void MCDlgSelectColor::OnDeltaPosValue(int delta) {
  // A step past an end stops there: 98 plus 5 with a maximum of 100 gives 100.
  m_nValue = std::clamp(m_nValue + delta, m_nMin, m_nMax);
  {
    // Blocked so that moving the slider does not call OnHScroll and refresh the display a second
    // time.
    const QSignalBlocker block(m_sldValue);
    m_sldValue->setValue(m_nValue);
  }
  ShowValue();
}

// The topic is passed as decimal text, here "131425".
void MCDlgSelectColor::OnHelp() { help().show(std::to_string(0x20000 + 353), this); }

void MCDlgSelectColor::accept() {
  // A script may type into the box: the value it names, within the range.
  if (const auto typed = ReadInteger(m_editValue)) m_nValue = std::clamp(*typed, m_nMin, m_nMax);
  QDialog::accept();
}

}  // namespace tavren::ui
