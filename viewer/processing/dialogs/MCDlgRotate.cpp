/*
 * Collects the angle, direction and scaling method of a rotation and leaves them in public members
 * for the caller. Edits and spin steps both bring the angle down to 90 at most and rewrite the
 * controls from the members, so each handler has to read the controls before it calls ShowValues.
 * The method alone outlives the dialog: it is loaded from the settings at the start and written
 * back on OK.
 */
#include "viewer/processing/dialogs/MCDlgRotate.h"

#include "viewer/app/MCUserOptions.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tavren::processing {

namespace {
constexpr std::uint32_t kLargestAngle = 90;
}

MCDlgRotate::MCDlgRotate(QWidget* parent) : MCDlgParameters(473, parent) {
    setWindowTitle(tr("Custom Rotate"));
    auto* outer = new QHBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(tr("Angle"), this), 0, 0);
    auto* angleLine = new QHBoxLayout;
    m_pAngle = new QLineEdit(this);
    m_pAngle->setObjectName(QStringLiteral("1043"));
    m_pSpin = new MCSpinButton(this);
    m_pSpin->setObjectName(QStringLiteral("1045"));
    angleLine->addWidget(m_pAngle);
    angleLine->addWidget(m_pSpin);
    grid->addLayout(angleLine, 0, 1);
    m_pRight = new QRadioButton(tr("Rotate Right"), this);
    m_pRight->setObjectName(QStringLiteral("1046"));
    m_pLeft = new QRadioButton(tr("Rotate Left"), this);
    m_pLeft->setObjectName(QStringLiteral("1047"));
    grid->addWidget(m_pRight, 1, 0, 1, 2);
    grid->addWidget(m_pLeft, 2, 0, 1, 2);
    grid->addWidget(new QLabel(tr("Method :"), this), 3, 0);
    m_pMethod = new QComboBox(this);
    m_pMethod->setObjectName(QStringLiteral("1048"));
    m_pMethod->addItems({QStringLiteral("Nearest Neighbour "), QStringLiteral("Bilinear"), QStringLiteral("Bicubic")});
    grid->addWidget(m_pMethod, 3, 1);
    outer->addLayout(grid);
    outer->addLayout(AddButtons(0));
    // textEdited is not raised by setText, so the handler can rewrite the box through ShowValues
    // without calling itself.
    connect(m_pAngle, &QLineEdit::textEdited, this, &MCDlgRotate::OnAngleChange);
    connect(m_pSpin, &MCSpinButton::Stepped, this, &MCDlgRotate::OnSpin);
}

void MCDlgRotate::OnInitDialog() {
    // A stored number outside the three methods is brought back to the nearest index; without a
    // setting, bilinear is proposed.
    m_nMethod = std::clamp(viewer::GetProfileInt("Settings", "Rotate Scaling Method", 1), 0, 2);
}

std::optional<std::uint32_t> MCDlgRotate::ReadAngle() {
    bool ok = false;
    // Parsed in 64 bits so that a number too large for the angle meets the range check instead of
    // wrapping. Empty text fails as not an integer.
    const qlonglong v = m_pAngle->text().trimmed().toLongLong(&ok);
    if (!ok) {
        RefuseText("Enter an integer.", m_pAngle);
        return std::nullopt;
    }
    if (v < 0 || v > 360) {
        RefuseText("Enter an integer between 0 and 360.", m_pAngle);
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

bool MCDlgRotate::ReadControls() {
    const auto angle = ReadAngle();
    if (!angle) return false;
    m_nAngle = *angle;
    m_nDirection = m_pLeft->isChecked() ? 1 : 0;
    // currentIndex is -1 when nothing is selected, which becomes method 0.
    m_nMethod = std::max(0, m_pMethod->currentIndex());
    return true;
}

void MCDlgRotate::ShowValues() {
    m_pAngle->setText(QString::number(m_nAngle));
    (m_nDirection == 1 ? m_pLeft : m_pRight)->setChecked(true);
    m_pMethod->setCurrentIndex(std::clamp(m_nMethod, 0, 2));
}

void MCDlgRotate::OnAngleChange() {
    bool ok = false;
    const qlonglong v = m_pAngle->text().trimmed().toLongLong(&ok);
    // Every change reads the box: a text that is not a number is said at once, as out of range is.
    if (!ok) return RefuseText("Enter an integer.", m_pAngle);
    const bool inRange = v >= 0 && v <= 360;
    if (!inRange) RefuseText("Enter an integer between 0 and 360.", m_pAngle);
    // Out of range counts as 91 and so ends at 90 below. Casting first would let 4294967301 pass
    // as 5.
    m_nAngle = inRange ? static_cast<std::uint32_t>(v) : kLargestAngle + 1;
    // Direction and method are taken before ShowValues, which would otherwise put the older stored
    // choices back over the user's. Typing 120 thus shows 90, selected for overtyping, with both
    // choices kept.
    m_nDirection = m_pLeft->isChecked() ? 1 : 0;
    m_nMethod = std::max(0, m_pMethod->currentIndex());
    if (m_nAngle > kLargestAngle) {
        m_nAngle = kLargestAngle;
        ShowValues();
        m_pAngle->selectAll();
    }
}

void MCDlgRotate::OnSpin(int steps) {
    // The step starts from the typed angle, and a refused text stops it before anything changes.
    if (!ReadControls()) return;
    // Below 0 the unsigned angle wraps far above 90, so the step down from 0 lands on 90.
    m_nAngle = static_cast<std::uint32_t>(m_nAngle + static_cast<std::uint32_t>(steps));
    if (m_nAngle > kLargestAngle) m_nAngle = kLargestAngle;
    ShowValues();
}

bool MCDlgRotate::OnOK() {
    // Saves the member, not the box's current entry, so the controls must have been read before.
    viewer::WriteProfileInt("Settings", "Rotate Scaling Method", m_nMethod);
    return true;
}

}  // namespace tavren::processing
