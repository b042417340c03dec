/*
 * Keeps one pixel count in step across a slider, a value box and a spin button. The slider writes
 * its position to the count and the box at once, while typed text stays pending until a spin step
 * or OK reads it. The count must be set before the dialog is shown, because each show loads the
 * controls from it.
 */
#include "viewer/processing/dialogs/MCDlgPixels.h"

#include "platform/ui/HelpService.h"
#include "viewer/processing/dialogs/MCDlgPreview.h"
#include "viewer/processing/dialogs/SizeDialogSupport.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace tavren::processing {

namespace {
constexpr std::int32_t kMostPixels = 20;
}

MCDlgPixels::MCDlgPixels(std::int32_t helpContext, QWidget* parent) : QDialog(parent), m_nHelpContext(helpContext) {
  setObjectName(QStringLiteral("MCDlgPixels"));
  setWindowTitle(QStringLiteral("Pixels"));
  auto* top = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  m_sldPixels = new QSlider(Qt::Horizontal, this);
  m_sldPixels->setObjectName(QStringLiteral("1124"));
  m_sldPixels->setTickPosition(QSlider::NoTicks);
  m_editPixels = new MCEditDisabled(this);
  m_editPixels->setObjectName(QStringLiteral("1125"));
  // The box is written by the slider and the arrows; a number may still be typed into it.
  m_editPixels->setMaximumWidth(50);
  m_spinPixels = new SpinButton(this);
  m_spinPixels->setObjectName(QStringLiteral("1126"));
  row->addWidget(m_sldPixels, 1);
  row->addWidget(m_editPixels);
  row->addWidget(m_spinPixels);
  top->addLayout(row);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  m_btnHelp = buttons->addButton(QStringLiteral("Help..."), QDialogButtonBox::HelpRole);
  m_btnHelp->setObjectName(QStringLiteral("1367"));
  top->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &MCDlgPixels::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &MCDlgPixels::reject);
  connect(m_btnHelp, &QPushButton::clicked, this, &MCDlgPixels::OnHelp);
  connect(m_sldPixels, &QSlider::valueChanged, this, &MCDlgPixels::OnHScroll);
  connect(m_spinPixels, &SpinButton::stepped, this, &MCDlgPixels::OnDeltaPosPixels);
}

void MCDlgPixels::showEvent(QShowEvent* event) {
  {
    // Without the blocker, a count of 25 would be held to 20 by the slider and written back
    // through OnHScroll before the box is filled.
    const QSignalBlocker block(m_sldPixels);
    m_sldPixels->setRange(0, kMostPixels);
    m_sldPixels->setValue(m_nPixels);
  }
  m_editPixels->setText(QString::number(m_nPixels));
  m_btnHelp->setVisible(m_nHelpContext != 0);
  QDialog::showEvent(event);
}

// A slider move replaces whatever was typed in the box, even text that is not a number.
void MCDlgPixels::OnHScroll(int position) {
  m_nPixels = position;
  m_editPixels->setText(QString::number(m_nPixels));
}

void MCDlgPixels::OnDeltaPosPixels(int delta) {
  // The box is read first, so a typed number counts here; a text that is not one stops the step.
  const auto typed = ReadInteger(m_editPixels);
  // Returning here leaves the count and the slider as they were.
  if (!typed) return RefuseBox(this, "Enter an integer.", "Pixels", m_editPixels);
  m_nPixels = *typed;
  // The step is added before clamping, so a typed 20 stays 20 on the up arrow and a typed -3
  // becomes 0.
  m_nPixels = std::clamp(m_nPixels + delta, 0, kMostPixels);
  // The box is written below, so the slider's own report is not needed.
  const QSignalBlocker block(m_sldPixels);
  m_sldPixels->setValue(m_nPixels);
  m_editPixels->setText(QString::number(m_nPixels));
}

void MCDlgPixels::OnHelp() { ui::help().show(std::to_string(m_nHelpContext), this); }

// The base accept is reached only with a readable number, so refused text keeps the dialog open.
// The box is read rather than the slider, because a typed number may not have reached the slider
// yet.
void MCDlgPixels::accept() {
  const auto typed = ReadInteger(m_editPixels);
  if (!typed) return RefuseBox(this, "Enter an integer.", "Pixels", m_editPixels);
  m_nPixels = std::clamp(*typed, 0, kMostPixels);
  QDialog::accept();
}

}  // namespace tavren::processing
