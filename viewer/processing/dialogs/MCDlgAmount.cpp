/*
 * Asks the user for the parameters of four operations: an edge amount, three colour weights, a
 * factor in tenths and a feather radius. In the slider dialogs the member holds the value:
 * OnInitDialog puts it on the slider, a slider move or spin step changes it and ShowValues writes
 * it to the box, while ReadControls takes typed text back. The weights dialog has text boxes only
 * and carries its values as strings, loaded from the settings at the start and saved on OK.
 * Pressing its defaults button changes the boxes but not the settings.
 */
#include "viewer/processing/dialogs/MCDlgAmount.h"

#include "platform/settings/Settings.h"
#include "platform/ui/PromptService.h"
#include "viewer/app/MCUserOptions.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace tavren::processing {

namespace {
// Reading and saving index this table alike, so its order must stay that of m_strFactors and
// kDefaults: red, green, blue.
constexpr const char* kFactorKeys[3] = {"Red Factor", "Green Factor", "Blue Factor"};
}

// ---- Amount

MCDlgAmount::MCDlgAmount(QWidget* parent) : MCDlgPreview(347, parent) {
    setWindowTitle(tr("Amount"));
    auto* outer = new QHBoxLayout(this);
    auto* grid = new QGridLayout;
    m_amount = AddTrio(grid, 0, tr("Amount"), 1179, 1113, 1180, QStringLiteral("%"));
    ui::SetAnswerAlias(m_amount.box, "amount");
    outer->addLayout(grid);
    outer->addLayout(AddButtons(1228));
    SetHelpContext(0x10000 + 33079);
}

void MCDlgAmount::OnInitDialog() {
    // Applied here and not in the constructor because a caller can set m_strCaption and
    // m_nMaxAmount only once the object exists; an empty caption leaves "Amount".
    if (!m_strCaption.isEmpty()) setWindowTitle(m_strCaption);
    SetSlider(m_amount, 0, m_nMaxAmount, m_nAmount);
}

// Works from m_nAmount alone, so the member has to be brought up to date before a preview or a
// result is made.
std::unique_ptr<MCBitmap> MCDlgAmount::Operate(const MCImageProc& proc) const { return proc.EnhanceEdges(m_nAmount); }

bool MCDlgAmount::ReadControls() {
    const auto amount = ReadInt(m_amount.box);
    // Returning before the assignment keeps the last good amount when the box holds no number.
    if (!amount) return false;
    m_nAmount = *amount;
    return true;
}

void MCDlgAmount::ShowValues() { m_amount.box->setText(QString::number(m_nAmount)); }

void MCDlgAmount::OnSliderMoved(int) {
    m_nAmount = SliderPosition(m_amount);
    ShowValues();
}

void MCDlgAmount::OnSpinStep(int, int steps) {
    // The clamp comes before the slider and the box are set, so both show the limited value: 98
    // stepped by 5 with a maximum of 100 gives 100.
    m_nAmount = std::clamp(m_nAmount + steps, 0, m_nMaxAmount);
    SetSliderPosition(m_amount, m_nAmount);
    ShowValues();
}

// ---- Discoloration factors

MCDlgDiscolorationFactors::MCDlgDiscolorationFactors(QWidget* parent) : MCDlgParameters(334, parent) {
    setWindowTitle(tr("Discoloration Factors"));
    auto* outer = new QHBoxLayout(this);
    auto* grid = new QGridLayout;
    const char* labels[3] = {"Red", "Green", "Blue"};
    for (int i = 0; i < 3; ++i) {
        grid->addWidget(new QLabel(tr(labels[i]), this), i, 0);
        m_boxes[i] = new QLineEdit(this);
        // Boxes 1349, 1350 and 1351 hold red, green and blue; the index also selects the string,
        // the key and the default.
        m_boxes[i]->setObjectName(QString::number(1349 + i));
        grid->addWidget(m_boxes[i], i, 1);
    }
    auto* defaults = new QPushButton(tr("Load default values"), this);
    defaults->setObjectName(QStringLiteral("1352"));
    // Qt makes push buttons in a dialog auto-default, so without this Enter could load the
    // defaults instead of accepting.
    defaults->setAutoDefault(false);
    grid->addWidget(defaults, 3, 0, 1, 2);
    connect(defaults, &QPushButton::clicked, this, &MCDlgDiscolorationFactors::OnLoadDefaults);
    outer->addLayout(grid);
    outer->addLayout(AddButtons(0));
    m_strFactors = {kDefaults[0], kDefaults[1], kDefaults[2]};
}

std::array<QString, 3> MCDlgDiscolorationFactors::StoredFactors() {
    std::array<QString, 3> factors;
    // Each key has its own default, so one missing weight does not discard the other two.
    for (int i = 0; i < 3; ++i)
        factors[i] = QString::fromStdString(GetSetting(viewer::kProfileApp, "Settings", kFactorKeys[i], kDefaults[i]));
    return factors;
}

double MCDlgDiscolorationFactors::FactorValue(const QString& text) {
    const std::string t = text.trimmed().toStdString();
    double value = 0;
    // std::from_chars ignores the locale and stops at the first character that does not fit:
    // "0.5x" gives 0.5, while "abc" and "+0.5" give 0.
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
    (void)end;
    // The finite check is needed because from_chars also accepts "inf" and "nan".
    return error == std::errc() && std::isfinite(value) ? value : 0.0;
}

void MCDlgDiscolorationFactors::OnInitDialog() {
    m_strFactors = StoredFactors();
    ShowValues();
    m_boxes[0]->setFocus();
    m_boxes[0]->selectAll();
}

bool MCDlgDiscolorationFactors::ReadControls() {
    // The text is kept as typed and nothing is refused here; FactorValue decides what number it
    // stands for.
    for (int i = 0; i < 3; ++i) m_strFactors[i] = m_boxes[i]->text();
    return true;
}

void MCDlgDiscolorationFactors::ShowValues() {
    for (int i = 0; i < 3; ++i) m_boxes[i]->setText(m_strFactors[i]);
}

void MCDlgDiscolorationFactors::OnLoadDefaults() {
    // Only the members and boxes change; the stored weights stay until OnOK, so Cancel keeps them.
    m_strFactors = {kDefaults[0], kDefaults[1], kDefaults[2]};
    ShowValues();
}

// Saves the strings and not parsed numbers, so the next opening shows the same text. The members
// must already hold the boxes' contents.
bool MCDlgDiscolorationFactors::OnOK() {
    for (int i = 0; i < 3; ++i)
        SaveSetting(viewer::kProfileApp, "Settings", kFactorKeys[i], m_strFactors[i].toStdString());
    return true;
}

// ---- Factor

MCDlgFactor::MCDlgFactor(QWidget* parent) : MCDlgParameters(355, parent) {
    setWindowTitle(tr("Factor"));
    auto* outer = new QHBoxLayout(this);
    auto* grid = new QGridLayout;
    m_factor = AddTrio(grid, 0, tr("Factor"), 1127, 1128, 1129);
    ui::SetAnswerAlias(m_factor.box, "factor");
    outer->addLayout(grid);
    outer->addLayout(AddButtons(0));
}

// The slider counts in tenths, 5 to 20 for 0.5 to 2.0; a factor of 1.5 starts at position 15.
void MCDlgFactor::OnInitDialog() { SetSlider(m_factor, 5, 20, static_cast<int>(std::trunc(m_dFactor * 10))); }

bool MCDlgFactor::ReadControls() {
    const auto factor = ReadDouble(m_factor.box);
    if (!factor) return false;
    m_dFactor = *factor;
    return true;
}

void MCDlgFactor::ShowValues() { m_factor.box->setText(QString::number(m_dFactor, 'g', 6)); }

void MCDlgFactor::OnSliderMoved(int) {
    m_dFactor = SliderPosition(m_factor) / 10.0;
    ShowValues();
}

void MCDlgFactor::OnSpinStep(int, int steps) {
    // Takes the typed text first, so the step starts from what the box shows; text that is no
    // number leaves everything as it was.
    if (!ReadControls()) return;
    // Rounded to far below a tenth, so that steps do not gather binary fractions (0.7999...).
    const double stepped = std::round((m_dFactor + steps / 10.0) * 1e9) / 1e9;
    m_dFactor = std::clamp(stepped, 0.5, 2.0);
    // The small addition keeps a product just below a whole number from being cut to the position
    // beneath it.
    SetSliderPosition(m_factor, static_cast<int>(std::trunc(m_dFactor * 10 + 1e-9)));
    ShowValues();
}

// ---- Feather

MCDlgFeather::MCDlgFeather(QWidget* parent) : MCDlgParameters(253, parent) {
    setWindowTitle(tr("Feather"));
    auto* outer = new QHBoxLayout(this);
    auto* grid = new QGridLayout;
    m_radius = AddTrio(grid, 0, tr(" Pixels "), 1123, 1121, 1122);
    ui::SetAnswerAlias(m_radius.box, "radius");
    outer->addLayout(grid);
    outer->addLayout(AddButtons(0));
}

void MCDlgFeather::OnInitDialog() { SetSlider(m_radius, 0, 100, m_nRadius); }

bool MCDlgFeather::ReadControls() {
    const auto radius = ReadInt(m_radius.box);
    if (!radius) return false;
    m_nRadius = *radius;
    return true;
}

void MCDlgFeather::ShowValues() { m_radius.box->setText(QString::number(m_nRadius)); }

void MCDlgFeather::OnSliderMoved(int) {
    m_nRadius = SliderPosition(m_radius);
    ShowValues();
}

void MCDlgFeather::OnSpinStep(int, int steps) {
    if (!ReadControls()) return;
    // The limits repeat the slider's range in OnInitDialog; change both together.
    m_nRadius = std::clamp(m_nRadius + steps, 0, 100);
    SetSliderPosition(m_radius, m_nRadius);
    ShowValues();
}

}  // namespace tavren::processing
