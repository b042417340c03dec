/*
 * Turns edits of four linked number boxes, width and height in pixels and in percent, into one new
 * image size. The first show takes the size the caller left in the members as the starting size,
 * and the percentages, the aspect ratio and the no-change test in accept all refer to it. An edit
 * or arrow step reads the boxes through ReadControls, recomputes the values that depend on the
 * changed one, and lets Changed redraw the boxes and the byte count in the group title. accept
 * reads everything once more and checks the size before closing.
 */
#include "viewer/processing/dialogs/MCDlgImageSizeSmall.h"

#include "platform/ui/HelpService.h"
#include "platform/ui/PromptService.h"
#include "viewer/processing/dialogs/SizeDialogSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace tavren::processing {

namespace {

// A KB is 1000 bytes here, shown with three decimals: 512 x 512 pixels at 3 bytes make 786432
// bytes and read "786.432 KB".
QString ImageKilobytes(const QString& caption, double bytes) {
  return QStringLiteral("%1 %2 KB").arg(caption, QString::number(bytes / 1000.0, 'f', 3));
}

}  // namespace

MCDlgImageSizeSmall::MCDlgImageSizeSmall(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("MCDlgImageSizeSmall"));
  setWindowTitle(QStringLiteral("Image Size"));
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
  // The boxes have no validator, so any text can be typed; ReadControls is what turns away a
  // non-integer.
  auto edit = [this](int id) {
    auto* e = new QLineEdit(m_grpNew);
    e->setObjectName(QString::number(id));
    e->setMaximumWidth(90);
    return e;
  };
  auto spin = [this](int id) {
    auto* s = new SpinButton(m_grpNew);
    s->setObjectName(QString::number(id));
    return s;
  };
  m_editWidth = edit(1027);
  m_spinWidth = spin(1229);
  m_editWidthPercent = edit(1029);
  m_spinWidthPercent = spin(1109);
  m_editHeight = edit(1005);
  m_spinHeight = spin(1108);
  m_editHeightPercent = edit(1006);
  m_spinHeightPercent = spin(1110);
  const QString rows[] = {QStringLiteral("Width:"), QStringLiteral("Height:")};
  // These fill grid columns 1 to 4. The row label takes column 0 and the percent sign column 5,
  // hence the six-column span of the check box below.
  QWidget* cells[2][4] = {{m_editWidth, m_spinWidth, m_editWidthPercent, m_spinWidthPercent},
                          {m_editHeight, m_spinHeight, m_editHeightPercent, m_spinHeightPercent}};
  for (int r = 0; r < 2; ++r) {
    grid->addWidget(new QLabel(rows[r], m_grpNew), r, 0);
    for (int c = 0; c < 4; ++c) grid->addWidget(cells[r][c], r, c + 1);
    grid->addWidget(new QLabel(QStringLiteral("%"), m_grpNew), r, 5);
  }
  m_chkConstrain = new QCheckBox(QStringLiteral("Constrain Proportions"), m_grpNew);
  m_chkConstrain->setObjectName(QStringLiteral("1171"));
  grid->addWidget(m_chkConstrain, 2, 0, 1, 6);
  grid->addWidget(new QLabel(QStringLiteral("Resample :"), m_grpNew), 3, 0);
  m_cmbResample = new QComboBox(m_grpNew);
  m_cmbResample->setObjectName(QStringLiteral("1054"));
  m_cmbResample->addItems({QStringLiteral("Nearest Neighbour"), QStringLiteral("Bilinear Interpolation"),
                           QStringLiteral("Bicubic Interpolation")});
  grid->addWidget(m_cmbResample, 3, 1, 1, 5);
  top->addWidget(m_grpNew);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* help = buttons->addButton(QStringLiteral("Help..."), QDialogButtonBox::HelpRole);
  help->setObjectName(QStringLiteral("1367"));
  top->addWidget(buttons);

  connect(buttons, &QDialogButtonBox::accepted, this, &MCDlgImageSizeSmall::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &MCDlgImageSizeSmall::reject);
  connect(help, &QPushButton::clicked, this, &MCDlgImageSizeSmall::OnHelp);
  // textEdited fires for typing but not for setText, so ShowValues can write the boxes without
  // starting these handlers again. For the same reason the arrow handlers must call the matching
  // OnChange method themselves.
  connect(m_editWidth, &QLineEdit::textEdited, this, &MCDlgImageSizeSmall::OnChangeWidth);
  connect(m_editHeight, &QLineEdit::textEdited, this, &MCDlgImageSizeSmall::OnChangeHeight);
  connect(m_editWidthPercent, &QLineEdit::textEdited, this, &MCDlgImageSizeSmall::OnChangeWidthPercent);
  connect(m_editHeightPercent, &QLineEdit::textEdited, this, &MCDlgImageSizeSmall::OnChangeHeightPercent);
  connect(m_spinWidth, &SpinButton::stepped, this, &MCDlgImageSizeSmall::OnDeltaPosWidth);
  connect(m_spinHeight, &SpinButton::stepped, this, &MCDlgImageSizeSmall::OnDeltaPosHeight);
  connect(m_spinWidthPercent, &SpinButton::stepped, this, &MCDlgImageSizeSmall::OnDeltaPosWidthPercent);
  connect(m_spinHeightPercent, &SpinButton::stepped, this, &MCDlgImageSizeSmall::OnDeltaPosHeightPercent);
  // Ticking the box only records the choice; the sizes are brought into proportion at the next
  // edit or step.
  connect(m_chkConstrain, &QCheckBox::toggled, this, [this](bool on) { m_bConstrain = on; });
  connect(m_cmbResample, qOverload<int>(&QComboBox::currentIndexChanged), this,
          [this](int i) { m_nResampleMethod = std::max(0, i); });
}

// Initialises on the first show only, so showing the dialog again keeps the starting size. The
// size and bytes per pixel must be set before that first show.
void MCDlgImageSizeSmall::showEvent(QShowEvent* event) {
  if (!m_bInitialised) OnInitDialog();
  QDialog::showEvent(event);
}

void MCDlgImageSizeSmall::OnInitDialog() {
  m_bInitialised = true;
  // The bare captions are kept because numbers are appended to the visible ones; without them each
  // update would append to the previous result.
  m_strWidthCaption = m_lblWidth->text();
  m_strHeightCaption = m_lblHeight->text();
  m_strCurrentCaption = m_grpCurrent->title();
  m_strNewCaption = m_grpNew->title();
  m_nInitialWidth = m_nNewWidth;
  m_nInitialHeight = m_nNewHeight;
  m_nWidthPercent = m_nHeightPercent = 100;
  ShowValues();
  // Taken once from the starting size, so the rounding of successive edits does not add up. 512 x
  // 384 gives about 1.3333; a height of 0 gives 0, which Proportional treats as no ratio.
  m_fAspect = m_nNewHeight ? static_cast<float>(m_nNewWidth) / static_cast<float>(m_nNewHeight) : 0.0f;
  m_lblWidth->setText(QStringLiteral("%1 %2").arg(m_strWidthCaption).arg(m_nInitialWidth));
  m_lblHeight->setText(QStringLiteral("%1 %2").arg(m_strHeightCaption).arg(m_nInitialHeight));
  // The cast comes before the multiplication because the product can exceed 32 bits: 50000 x 50000
  // is 2.5 billion.
  const double bytes = static_cast<double>(m_nInitialWidth) * m_nInitialHeight * m_dBytesPerPixel;
  m_grpCurrent->setTitle(ImageKilobytes(m_strCurrentCaption, bytes));
  m_grpNew->setTitle(ImageKilobytes(m_strNewCaption, bytes));
}

// Writes no member until all four boxes parse, so a refusal leaves the last good values in place.
bool MCDlgImageSizeSmall::ReadControls() {
  const auto w = ReadInteger(m_editWidth), h = ReadInteger(m_editHeight);
  const auto wp = ReadInteger(m_editWidthPercent), hp = ReadInteger(m_editHeightPercent);
  if (!w || !h || !wp || !hp) {
    // Names the first box that failed, in the order width, height, width percent, height percent.
    QLineEdit* refused = !w ? m_editWidth : !h ? m_editHeight : !wp ? m_editWidthPercent : m_editHeightPercent;
    RefuseBox(this, "Enter an integer.", "Image Size", refused);
    return false;
  }
  m_nNewWidth = *w;
  m_nNewHeight = *h;
  m_nWidthPercent = *wp;
  m_nHeightPercent = *hp;
  m_bConstrain = m_chkConstrain->isChecked();
  m_nResampleMethod = std::max(0, m_cmbResample->currentIndex());
  return true;
}

// Writes the members to the controls, except for the box passed as typing: replacing its text
// during an edit would move the cursor and rewrite what the user is entering.
void MCDlgImageSizeSmall::ShowValues(const QLineEdit* typing) {
  m_bShowing = true;
  auto set = [typing](QLineEdit* e, std::int32_t v) {
    if (e != typing) e->setText(QString::number(v));
  };
  set(m_editWidth, m_nNewWidth);
  set(m_editHeight, m_nNewHeight);
  set(m_editWidthPercent, m_nWidthPercent);
  set(m_editHeightPercent, m_nHeightPercent);
  m_chkConstrain->setChecked(m_bConstrain);
  // If the index changes here, the connected lambda stores it back, so a method of 7 becomes 2.
  m_cmbResample->setCurrentIndex(std::clamp(m_nResampleMethod, 0, 2));
  m_bShowing = false;
}

void MCDlgImageSizeSmall::Changed(const QLineEdit* typing) {
  ShowValues(typing);
  m_grpNew->setTitle(
      ImageKilobytes(m_strNewCaption, static_cast<double>(m_nNewWidth) * m_nNewHeight * m_dBytesPerPixel));
}

// A zero ratio must not pass, since the width handlers divide by it.
bool MCDlgImageSizeSmall::Proportional() const {
  return m_bConstrain && m_fAspect != 0 && std::isfinite(m_fAspect);
}

// The new height comes from the typed width and the starting ratio, not from the previous height.
// Starting at 512 x 384, a width of 256 gives 256 / 1.3333 = 192.
void MCDlgImageSizeSmall::OnChangeWidth() {
  if (m_bShowing || !ReadControls()) return;
  m_nWidthPercent = PercentOf(m_nNewWidth, m_nInitialWidth);
  if (Proportional()) {
    m_nNewHeight = RoundHalfUp(m_nNewWidth / static_cast<double>(m_fAspect));
    m_nHeightPercent = PercentOf(m_nNewHeight, m_nInitialHeight);
  }
  Changed(m_editWidth);
}

void MCDlgImageSizeSmall::OnChangeHeight() {
  if (m_bShowing || !ReadControls()) return;
  m_nHeightPercent = PercentOf(m_nNewHeight, m_nInitialHeight);
  if (Proportional()) {
    // The ratio is width over height, so this direction multiplies: from 512 x 384, a height of
    // 300 gives a width of 400.
    m_nNewWidth = RoundHalfUp(m_nNewHeight * static_cast<double>(m_fAspect));
    m_nWidthPercent = PercentOf(m_nNewWidth, m_nInitialWidth);
  }
  Changed(m_editHeight);
}

void MCDlgImageSizeSmall::OnChangeWidthPercent() {
  if (m_bShowing || !ReadControls()) return;
  m_nNewWidth = PixelsOfPercent(m_nWidthPercent, m_nInitialWidth);
  if (Proportional()) {
    // Copied rather than recomputed from the rounded height, so both boxes show the same
    // percentage.
    m_nHeightPercent = m_nWidthPercent;
    m_nNewHeight = RoundHalfUp(m_nNewWidth / static_cast<double>(m_fAspect));
  }
  Changed(m_editWidthPercent);
}

void MCDlgImageSizeSmall::OnChangeHeightPercent() {
  if (m_bShowing || !ReadControls()) return;
  m_nNewHeight = PixelsOfPercent(m_nHeightPercent, m_nInitialHeight);
  if (Proportional()) {
    m_nWidthPercent = m_nHeightPercent;
    m_nNewWidth = RoundHalfUp(m_nNewHeight * static_cast<double>(m_fAspect));
  }
  Changed(m_editHeightPercent);
}

// Steps from the text now in the box, stopping at 0, then runs the same path as typing.
// OnChangeWidth reads the box again, so the new text must be set first.
void MCDlgImageSizeSmall::OnDeltaPosWidth(int delta) {
  if (!ReadControls()) return;
  m_editWidth->setText(QString::number(std::max(0, m_nNewWidth + delta)));
  OnChangeWidth();
  ShowValues();
}

void MCDlgImageSizeSmall::OnDeltaPosHeight(int delta) {
  if (!ReadControls()) return;
  m_editHeight->setText(QString::number(std::max(0, m_nNewHeight + delta)));
  OnChangeHeight();
  // OnChangeHeight skips its own box; this call refreshes all four.
  ShowValues();
}

void MCDlgImageSizeSmall::OnDeltaPosWidthPercent(int delta) {
  if (!ReadControls()) return;
  m_editWidthPercent->setText(QString::number(m_nWidthPercent + delta));
  OnChangeWidthPercent();
  ShowValues();
}

void MCDlgImageSizeSmall::OnDeltaPosHeightPercent(int delta) {
  if (!ReadControls()) return;
  m_editHeightPercent->setText(QString::number(m_nHeightPercent + delta));
  OnChangeHeightPercent();
  ShowValues();
}

// The help topic is passed as decimal text, here "131503".
void MCDlgImageSizeSmall::OnHelp() { ui::help().show(std::to_string(0x20000 + 431), this); }

void MCDlgImageSizeSmall::accept() {
  // Refused values stay in the open dialog for the user to correct.
  if (!ReadControls()) return;
  // The starting size asks for nothing: the command sees Cancel.
  if (m_nNewWidth == m_nInitialWidth && m_nNewHeight == m_nInitialHeight) return QDialog::reject();
  QString why;
  // The depth is passed in bits: 3.0 bytes per pixel become 24. On refusal the reason is shown and
  // the dialog stays open with its values.
  if (!SizeAllowed(m_nNewWidth, m_nNewHeight, RoundHalfUp(m_dBytesPerPixel * 8), &why)) {
    ui::prompts().message(why.toStdString(), "Image Size", ui::MsgIcon::Exclamation, this);
    return;
  }
  QDialog::accept();
}

}  // namespace tavren::processing
