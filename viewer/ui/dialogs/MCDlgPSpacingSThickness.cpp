/*
 * Lets the user edit three lengths as text and checks them against a permitted range and the
 * values from the header. The caller sets both triples of members after construction, and the
 * first show event puts them into the fields. Each keystroke runs a silent ReadControls(), which
 * updates the members only when all three fields pass; OK runs the same check with messages and
 * closes the dialog only on success.
 */
#include "viewer/ui/dialogs/MCDlgPSpacingSThickness.h"

#include "platform/ui/HelpService.h"
#include "platform/ui/PromptService.h"
#include "viewer/dicom/MCDicom.h"
#include "viewer/ui/controls/SpinButton.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLocale>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavren::ui {

MCDlgPSpacingSThickness::MCDlgPSpacingSThickness(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("MCDlgPSpacingSThickness"));
  setWindowTitle(QStringLiteral("Pixel spacing and slice thickness"));
  auto* top = new QVBoxLayout(this);
  auto edit = [](QWidget* owner, int id) {
    auto* e = new QLineEdit(owner);
    e->setObjectName(QString::number(id));
    return e;
  };
  auto* spacing = new QGroupBox(QStringLiteral("Pixel Spacing"), this);
  auto* spacingForm = new QFormLayout(spacing);
  m_editHorizontal = edit(spacing, 1184);
  m_editVertical = edit(spacing, 1186);
  spacingForm->addRow(QStringLiteral("Horizontal (mm/pixel)"), m_editHorizontal);
  spacingForm->addRow(QStringLiteral("Vertical (mm/pixel)"), m_editVertical);
  top->addWidget(spacing);
  auto* thickness = new QGroupBox(QStringLiteral("Slice Thickness"), this);
  auto* thicknessForm = new QFormLayout(thickness);
  m_editThickness = edit(thickness, 1187);
  thicknessForm->addRow(QStringLiteral("Thickness (mm)"), m_editThickness);
  top->addWidget(thickness);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // An ActionRole button neither accepts nor rejects, so the dialog stays open after the header's
  // values are restored.
  m_btnFromHeader = buttons->addButton(QStringLiteral("From Header"), QDialogButtonBox::ActionRole);
  m_btnFromHeader->setObjectName(QStringLiteral("366"));
  auto* help = buttons->addButton(QStringLiteral("Help..."), QDialogButtonBox::HelpRole);
  help->setObjectName(QStringLiteral("1367"));
  top->addWidget(buttons);

  connect(buttons, &QDialogButtonBox::accepted, this, &MCDlgPSpacingSThickness::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &MCDlgPSpacingSThickness::reject);
  connect(m_btnFromHeader, &QPushButton::clicked, this, &MCDlgPSpacingSThickness::OnFromHeader);
  connect(help, &QPushButton::clicked, this, &MCDlgPSpacingSThickness::OnHelp);
  // textEdited reports the user's typing but not setText(), so code that fills the fields must
  // call OnChangeValue() itself.
  for (QLineEdit* e : {m_editHorizontal, m_editVertical, m_editThickness})
    connect(e, &QLineEdit::textEdited, this, &MCDlgPSpacingSThickness::OnChangeValue);
}

// The fields are filled here because the caller sets the values after the constructor has run.
// Only the first event does it: a later one, such as after the window was minimised, would
// otherwise replace typed text.
void MCDlgPSpacingSThickness::showEvent(QShowEvent* event) {
  if (!initialised_) {
    initialised_ = true;
    ShowValues();
    OnChangeValue();
  }
  QDialog::showEvent(event);
}

// Reads all three fields or none: one bad field leaves every member at its last accepted value.
// `report` decides whether the user is told why.
bool MCDlgPSpacingSThickness::ReadControls(bool report) {
  const auto h = ReadNumber(m_editHorizontal), v = ReadNumber(m_editVertical),
             t = ReadNumber(m_editThickness);
  if (!h || !v || !t) {
    if (report)
      prompts().message("Enter a number.", "Pixel spacing and slice thickness", MsgIcon::Exclamation, this);
    return false;
  }
  // A size of no length would be written into the file; a value offered as the header gave it is
  // written only when changed, so a file's own zero may stay.
  const auto offered = [](double value) { return QLocale::c().toDouble(NumberText(value)); };
  // A spacing the viewers would not measure with would be written to no effect.
  const auto refused = [&offered](double value, double header) {
    // A 0 is accepted when the header gave 0 but refused when it gave 0.5. The range test is
    // negated so that a NaN, which fails both comparisons, is refused too.
    return !(value >= dicom::kSmallestSpacing && value <= dicom::kLargestSpacing) && value != offered(header);
  };
  if (refused(*h, m_dHeaderHorizontal) || refused(*v, m_dHeaderVertical) || refused(*t, m_dHeaderThickness)) {
    if (report)
      prompts().message("Enter a number from 0.00001 to 10000.", "Pixel spacing and slice thickness",
                        MsgIcon::Exclamation, this);
    return false;
  }
  m_dHorizontal = *h;
  m_dVertical = *v;
  m_dThickness = *t;
  return true;
}

void MCDlgPSpacingSThickness::ShowValues() {
  m_editHorizontal->setText(NumberText(m_dHorizontal));
  m_editVertical->setText(NumberText(m_dVertical));
  m_editThickness->setText(NumberText(m_dThickness));
}

void MCDlgPSpacingSThickness::OnChangeValue() {
  // Silent, because an empty or half-typed field is normal while typing. The result is not needed:
  // after a failed read the comparison below uses the last accepted values.
  ReadControls(false);
  // One difference is enough: with a header of 0.5, 0.5 and 3, a vertical spacing of 0.6 enables
  // the button.
  m_btnFromHeader->setEnabled(m_dHorizontal != m_dHeaderHorizontal || m_dVertical != m_dHeaderVertical ||
                              m_dThickness != m_dHeaderThickness);
}

// Members first, then the fields, then the button state, since ShowValues() reads the members and
// OnChangeValue() reads the fields back.
void MCDlgPSpacingSThickness::OnFromHeader() {
  m_dHorizontal = m_dHeaderHorizontal;
  m_dVertical = m_dHeaderVertical;
  m_dThickness = m_dHeaderThickness;
  ShowValues();
  OnChangeValue();
}

// Passes the topic as the decimal text "131346".
void MCDlgPSpacingSThickness::OnHelp() { help().show(std::to_string(0x20000 + 274), this); }

void MCDlgPSpacingSThickness::accept() {
  // Refused values stay in the open dialog for the user to correct.
  if (!ReadControls(true)) return;
  // Reached only once the members hold what the fields show, so the caller can read them after OK.
  QDialog::accept();
}

}  // namespace tavren::ui
