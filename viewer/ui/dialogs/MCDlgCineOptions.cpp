/*
 * Lets the user enter a cine frame time or a frame rate and keeps the two in step. The caller sets
 * the public members, the first showEvent puts them into the boxes, and an edit in one box reads
 * both, derives the other value and writes it back. The members change while the user types, so a
 * caller may use them only after the dialog was accepted.
 */
#include "viewer/ui/dialogs/MCDlgCineOptions.h"

#include "platform/ui/HelpService.h"
#include "platform/ui/PromptService.h"
#include "viewer/ui/controls/SpinButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace tavren::ui {

namespace {

// Values reach the boxes with two decimals, as printed with "%.2f" and read back.
double TwoDecimals(double v) { return QString::number(v, 'f', 2).toDouble(); }

// The other value of a frame time or a frame rate: 1000 / value with two decimals, 0 below 0.
double Reciprocal(double v) { return v > 0 ? std::trunc(1000.0 / v * 100.0 + 0.5) / 100.0 : 0.0; }

}  // namespace

MCDlgCineOptions::MCDlgCineOptions(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("MCDlgCineOptions"));
  setWindowTitle(QStringLiteral("Cine Options"));
  auto* top = new QVBoxLayout(this);
  auto* box = new QGroupBox(this);
  auto* form = new QFormLayout(box);
  m_cmbMode = new QComboBox(box);
  m_cmbMode->setObjectName(QStringLiteral("1162"));
  m_cmbMode->addItems({QStringLiteral("Frame time"), QStringLiteral("Frames per second(fps)")});
  form->addRow(m_cmbMode);
  m_editFrameTime = new QLineEdit(box);
  m_editFrameTime->setObjectName(QStringLiteral("1124"));
  form->addRow(QStringLiteral("Frame Time (msec)"), m_editFrameTime);
  m_editFramesPerSecond = new QLineEdit(box);
  m_editFramesPerSecond->setObjectName(QStringLiteral("1155"));
  form->addRow(QStringLiteral("Frames per second"), m_editFramesPerSecond);
  m_chkUpdateHeader = new QCheckBox(QStringLiteral("Update Header"), box);
  m_chkUpdateHeader->setObjectName(QStringLiteral("1604"));
  form->addRow(m_chkUpdateHeader);
  top->addWidget(box);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  m_btnOriginal = buttons->addButton(QStringLiteral("Original Value"), QDialogButtonBox::ActionRole);
  m_btnOriginal->setObjectName(QStringLiteral("1166"));
  auto* help = buttons->addButton(QStringLiteral("Help..."), QDialogButtonBox::HelpRole);
  help->setObjectName(QStringLiteral("1367"));
  top->addWidget(buttons);

  connect(buttons, &QDialogButtonBox::accepted, this, &MCDlgCineOptions::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &MCDlgCineOptions::reject);
  connect(m_btnOriginal, &QPushButton::clicked, this, &MCDlgCineOptions::OnOriginalValue);
  connect(help, &QPushButton::clicked, this, &MCDlgCineOptions::OnHelp);
  connect(m_cmbMode, qOverload<int>(&QComboBox::currentIndexChanged), this, &MCDlgCineOptions::OnSelChangeMode);
  connect(m_editFrameTime, &QLineEdit::textEdited, this, &MCDlgCineOptions::OnChangeFrameTime);
  connect(m_editFramesPerSecond, &QLineEdit::textEdited, this, &MCDlgCineOptions::OnChangeFramesPerSecond);
}

void MCDlgCineOptions::showEvent(QShowEvent* event) {
  // The caller fills the members after construction, so they are loaded here and not in the
  // constructor. The flag keeps a second show from resetting the mode.
  if (!initialised_) {
    initialised_ = true;
    // A given frame time overrides the caller's rate: 40 gives 25. With 0 the rate stays as it was
    // set.
    if (m_dFrameTime > 0) m_dFramesPerSecond = 1000.0 / m_dFrameTime;
    ShowValues();
    EnableOriginal();
    m_cmbMode->setCurrentIndex(0);
    // The combo box already stands at index 0 once it has items, so setCurrentIndex(0) emits no
    // signal and the handler is called directly.
    OnSelChangeMode();
  }
  QDialog::showEvent(event);
}

// Callers run this after ShowValues, so the exact comparison sees a frame time already rounded to
// two decimals.
void MCDlgCineOptions::EnableOriginal() {
  m_btnOriginal->setEnabled(m_dHeaderFrameTime != 0 && m_dHeaderFrameTime != m_dFrameTime);
}

// Takes over all three controls or none: both numbers are read before a member is assigned, so a
// bad entry leaves the previous values whole. While typing, report is false, because a half-typed
// number is normal then.
bool MCDlgCineOptions::ReadControls(bool report) {
  const auto time = ReadNumber(m_editFrameTime), rate = ReadNumber(m_editFramesPerSecond);
  if (!time || !rate) {
    if (report) prompts().message("Enter a number.", "Cine Options", MsgIcon::Exclamation, this);
    return false;
  }
  m_dFrameTime = *time;
  m_dFramesPerSecond = *rate;
  m_bUpdateHeader = m_chkUpdateHeader->isChecked();
  return true;
}

void MCDlgCineOptions::ShowValues(const QLineEdit* typing) {
  showing_ = true;
  m_dFrameTime = TwoDecimals(m_dFrameTime);
  m_dFramesPerSecond = TwoDecimals(m_dFramesPerSecond);
  // The box being typed in keeps its text, so typing is not undone under the cursor.
  if (typing != m_editFrameTime) m_editFrameTime->setText(NumberText(m_dFrameTime));
  if (typing != m_editFramesPerSecond) m_editFramesPerSecond->setText(NumberText(m_dFramesPerSecond));
  m_chkUpdateHeader->setChecked(m_bUpdateHeader);
  showing_ = false;
}

void MCDlgCineOptions::OnSelChangeMode() {
  const bool rate = m_cmbMode->currentIndex() == 1;
  m_editFramesPerSecond->setEnabled(rate);
  m_editFrameTime->setEnabled(!rate);
  QLineEdit* focus = rate ? m_editFramesPerSecond : m_editFrameTime;
  focus->setFocus();
  focus->selectAll();
}

void MCDlgCineOptions::OnChangeFrameTime() {
  // An emptied or unreadable box leaves the other one alone until a number can be read again. A
  // frame time of 30 gives 1000 / 30 = 33.333, stored as a rate of 33.33.
  if (showing_ || m_editFrameTime->text().isEmpty() || !ReadControls(false)) return;
  m_dFramesPerSecond = Reciprocal(m_dFrameTime);
  ShowValues(m_editFrameTime);
  EnableOriginal();
}

void MCDlgCineOptions::OnChangeFramesPerSecond() {
  if (showing_ || m_editFramesPerSecond->text().isEmpty() || !ReadControls(false)) return;
  // The way back rounds too: a rate of 33.33 gives 30.003, so a frame time of 30.
  m_dFrameTime = Reciprocal(m_dFramesPerSecond);
  ShowValues(m_editFramesPerSecond);
  EnableOriginal();
}

void MCDlgCineOptions::OnOriginalValue() {
  m_dFrameTime = m_dHeaderFrameTime;
  m_dFramesPerSecond = m_dHeaderFrameTime > 0 ? 1000.0 / m_dHeaderFrameTime : 0.0;
  ShowValues();
  // Set directly and not through EnableOriginal: a header time of 33.333 has just been rounded to
  // 33.33 and would still compare as different.
  m_btnOriginal->setEnabled(false);
}

void MCDlgCineOptions::OnHelp() { help().show(std::to_string(0x20000 + 179), this); }

void MCDlgCineOptions::accept() {
  // Refused values stay in the open dialog for the user to correct.
  if (!ReadControls(true)) return;
  QDialog::accept();
}

}  // namespace tavren::ui
