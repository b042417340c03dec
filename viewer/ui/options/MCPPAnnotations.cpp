// The annotation defaults page of the options sheet.
#include "viewer/ui/options/MCPPAnnotations.h"

#include "platform/ui/FontMap.h"
#include "platform/ui/PromptService.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/MCAnnotationDefaults.h"
#include "viewer/ui/annotations/MCColorButton.h"
#include "viewer/ui/annotations/MCColorDialog.h"
#include "viewer/ui/annotations/MCDlgAddAnnotation.h"
#include "viewer/ui/controls/MCEditTag.h"
#include "viewer/ui/controls/SpinButton.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace tavren::ui {

namespace {

// Edits copies of the annotation defaults: OnInitDialog loads the settings into members,
// UpdateData moves them to and from the controls, and OnOK writes them back. The fonts live only
// in the members, since the sample boxes show just face and style. Handlers that end in
// UpdateData(false) must first read the controls with UpdateData(true, false), or edits not yet in
// the members would be overwritten. The two bounds below serve the range test, made on OK and when
// the factor field finishes editing, and the clamp of the factor's spin.
constexpr int kFactorMin = 12;
constexpr int kFactorMax = 44;

// Hands back the control it names, so one expression can create it, name it and set a member: an
// id of 1178 gives the object name "1178".
template <class W>
W* Id(W* w, int id) {
    w->setObjectName(QString::number(id));
    return w;
}

// The screen's dots per inch, as the page's device context gives them.
double PageDpi(const QWidget* page) { return page->logicalDpiY() > 0 ? page->logicalDpiY() : 96.0; }

}  // namespace

// The record's height and character set are left out, so a record of 20 points still gives a
// sample of 10. A weight of 0 becomes 400 and one of 1200 is held to 1000.
QFont SampleFont(const viewer::MCFontSettings& record) {
    QFont font = FormFont(QString::fromStdString(record.faceName), 10);
    // Log font weights are Qt's; 0 ("don't care") draws as normal.
    font.setWeight(static_cast<QFont::Weight>(record.weight <= 0 ? 400 : std::min(record.weight, 1000)));
    font.setItalic(record.italic != 0);
    font.setUnderline(record.underline != 0);
    font.setStrikeOut(record.strikeOut != 0);
    return font;
}

// With null `options` the page opens on the members' initial values, and OnOK then writes no
// settings.
MCPPAnnotations::MCPPAnnotations(viewer::MCUserOptions* options, QWidget* parent)
    : QWidget(parent), options_(options) {
    setObjectName(QStringLiteral("MCPPAnnotations"));
    setWindowTitle(QStringLiteral("Annotations"));
    auto* top = new QVBoxLayout(this);

    auto* colours = new QGroupBox(QStringLiteral("Default Colors"), this);
    auto* colourGrid = new QGridLayout(colours);
    // Returns only the button, as no later code needs the label.
    auto colourRow = [&](int row, const char* text, int labelId, int buttonId) {
        auto* label = Id(new QLabel(QString::fromLatin1(text), colours), labelId);
        auto* button = Id(new viewer::MCColorButton(colours), buttonId);
        button->setFixedSize(40, 18);
        colourGrid->addWidget(label, row, 0);
        colourGrid->addWidget(button, row, 1);
        return button;
    };
    m_btnAnnoColor = colourRow(0, "Annotations", 1243, 1242);
    m_btnDistColor = colourRow(1, "Distances", 1253, 1252);
    m_btnAngleColor = colourRow(2, "Angles", 1247, 1246);
    // The empty third column takes the spare width, which keeps labels and buttons together on the
    // left.
    colourGrid->setColumnStretch(2, 1);
    top->addWidget(colours);

    // The last two parameters are references to pointers, so one call sets both the button member
    // and the sample member.
    auto fontGroup = [&](const char* title, int buttonId, int sampleId, QPushButton*& button, MCEditDisabled*& sample) {
        auto* box = new QGroupBox(QString::fromLatin1(title), this);
        auto* row = new QHBoxLayout(box);
        sample = Id(new MCEditDisabled(box), sampleId);
        button = Id(new QPushButton(QStringLiteral("Select Default Font..."), box), buttonId);
        row->addWidget(sample, 1);
        row->addWidget(button);
        top->addWidget(box);
    };
    fontGroup("Annotations", 1260, 1168, m_btnAnnoFont, m_editAnnoSample);
    fontGroup("Measurements", 1003, 1167, m_btnMeasFont, m_editMeasSample);

    auto* width = new QHBoxLayout;
    width->addWidget(new QLabel(QStringLiteral("Line Width"), this));
    m_editLineWidth = Id(new MCEditDisabled(this), 1169);
    m_editLineWidth->setMaximumWidth(40);
    m_spinLineWidth = Id(new SpinButton(this), 1107);
    width->addWidget(m_editLineWidth);
    width->addWidget(m_spinLineWidth);
    width->addStretch(1);
    top->addLayout(width);

    auto* size = new QGroupBox(QStringLiteral("Annotation Text Size"), this);
    auto* sizeGrid = new QGridLayout(size);
    m_radAbsolute = Id(new QRadioButton(QStringLiteral("Absolute (taken from font dialog)"), size), 1175);
    m_radRelative = Id(new QRadioButton(QStringLiteral("Relative to image width"), size), 1176);
    // The group's ids 0 and 1 equal the values of m_nFontSizeType, but UpdateData reads the radio
    // buttons themselves.
    auto* types = new QButtonGroup(this);
    types->addButton(m_radAbsolute, 0);
    types->addButton(m_radRelative, 1);
    sizeGrid->addWidget(m_radAbsolute, 0, 0, 1, 5);
    sizeGrid->addWidget(m_radRelative, 1, 0, 1, 5);
    m_lblOneOver = Id(new QLabel(QStringLiteral("1/"), size), 1179);
    m_editFactor = Id(new QLineEdit(size), 1178);
    m_editFactor->setMaximumWidth(40);
    m_spinFactor = Id(new SpinButton(size), 1177);
    m_lblOfWidth = Id(new QLabel(QStringLiteral("of image width"), size), 1180);
    sizeGrid->addWidget(m_lblOneOver, 2, 1);
    sizeGrid->addWidget(m_editFactor, 2, 2);
    sizeGrid->addWidget(m_spinFactor, 2, 3);
    sizeGrid->addWidget(m_lblOfWidth, 2, 4);
    sizeGrid->setColumnStretch(5, 1);
    top->addWidget(size);

    m_chkShowInUS = Id(new QCheckBox(QStringLiteral("Show default annotations in US"), this), 1241);
    top->addWidget(m_chkShowInUS);
    top->addStretch(1);

    // Must come after all controls are made, since it fills and enables them through the member
    // pointers.
    OnInitDialog();

    connect(m_btnAnnoFont, &QPushButton::clicked, this, &MCPPAnnotations::OnAnnoFont);
    connect(m_btnMeasFont, &QPushButton::clicked, this, &MCPPAnnotations::OnMeasFont);
    connect(m_btnAnnoColor, &QPushButton::clicked, this, &MCPPAnnotations::OnAnnoColor);
    connect(m_btnDistColor, &QPushButton::clicked, this, &MCPPAnnotations::OnDistColor);
    connect(m_btnAngleColor, &QPushButton::clicked, this, &MCPPAnnotations::OnAngleColor);
    connect(m_spinLineWidth, &SpinButton::stepped, this, &MCPPAnnotations::OnDeltaPosLineWidth);
    connect(m_spinFactor, &SpinButton::stepped, this, &MCPPAnnotations::OnDeltaPosFactor);
    // setChecked() does not send clicked, so UpdateData(false) can set a radio button without
    // coming back into OnFontSizeType.
    connect(m_radAbsolute, &QRadioButton::clicked, this, &MCPPAnnotations::OnFontSizeType);
    connect(m_radRelative, &QRadioButton::clicked, this, &MCPPAnnotations::OnFontSizeType);
    connect(m_editFactor, &QLineEdit::editingFinished, this, &MCPPAnnotations::OnKillFocusFactor);
}

// MakeSamples has to precede UpdateData(false), which shows the sample texts it sets. A stored
// factor is shown untested: 46 appears as 46 and is refused only when the page is next read with
// the range test.
void MCPPAnnotations::OnInitDialog() {
    if (options_) {
        m_nAnnoColor = options_->annoColor;
        m_nDistColor = options_->distColor;
        m_nAngleColor = options_->angleColor;
        m_bShowAnnotationsInUS = options_->showAnnotationsInUS ? 1 : 0;
        m_AnnoFont = options_->annoFont;
        m_MeasFont = options_->measFont;
        m_nLineWidth = options_->lineWidth;
        m_nFontSizeType = options_->fontSizeType;
        m_nFontSizeFactor = options_->fontSizeFactor;
    }
    MakeSamples();
    UpdateData(false);
    EnableRelative();
}

// The fonts go straight to the sample boxes, but the face names only into members; they show after
// the next UpdateData(false).
void MCPPAnnotations::MakeSamples() {
    m_editAnnoSample->setFont(SampleFont(m_AnnoFont));
    m_editMeasSample->setFont(SampleFont(m_MeasFont));
    m_strAnnoSample = QString::fromStdString(m_AnnoFont.faceName);
    m_strMeasSample = QString::fromStdString(m_MeasFont.faceName);
}

// Goes by the member, not the radio buttons, so m_nFontSizeType must be current before the call.
void MCPPAnnotations::EnableRelative() {
    const bool relative = m_nFontSizeType == 1;
    for (QWidget* w : std::initializer_list<QWidget*>{m_spinFactor, m_editFactor, m_lblOneOver, m_lblOfWidth})
        w->setEnabled(relative);
}

// A refused read has already taken colours, check, width and size type into the members; only the
// factor keeps its old value. The settings object is not touched here, so nothing is lost by a
// refusal. With `rangeTest` off the result is true whatever the field holds.
bool MCPPAnnotations::UpdateData(bool save, bool rangeTest) {
    if (!save) {
        m_btnAnnoColor->SetColor(m_nAnnoColor);
        m_btnDistColor->SetColor(m_nDistColor);
        m_btnAngleColor->SetColor(m_nAngleColor);
        m_chkShowInUS->setChecked(m_bShowAnnotationsInUS != 0);
        m_editAnnoSample->setText(m_strAnnoSample);
        m_editMeasSample->setText(m_strMeasSample);
        m_editLineWidth->setText(QString::number(m_nLineWidth));
        (m_nFontSizeType == 0 ? m_radAbsolute : m_radRelative)->setChecked(true);
        // Keeps the factor field from sending signals while it is filled; they work again on
        // return.
        const QSignalBlocker block(m_editFactor);
        m_editFactor->setText(QString::number(m_nFontSizeFactor));
        return true;
    }
    m_nAnnoColor = m_btnAnnoColor->GetColor();
    m_nDistColor = m_btnDistColor->GetColor();
    m_nAngleColor = m_btnAngleColor->GetColor();
    m_bShowAnnotationsInUS = m_chkShowInUS->isChecked() ? 1 : 0;
    if (const auto width = ReadInteger(m_editLineWidth)) m_nLineWidth = *width;
    m_nFontSizeType = m_radAbsolute->isChecked() ? 0 : 1;
    const auto factor = ReadInteger(m_editFactor);
    // Both ends pass: 12 and 44 are accepted, 11 and 45 are not. A field that gives no integer
    // counts as out of range too.
    const bool inRange = factor && *factor >= kFactorMin && *factor <= kFactorMax;
    if (rangeTest && !inRange) {
        // The box shown takes the focus from the factor, whose leaving would test it again.
        if (!warning_) {
            // While the box is open, a second failed test returns false without another message.
            warning_ = true;
            prompts().message(factor ? "Please enter an integer between 12 and 44." : "Please enter an integer.",
                              "General Options", MsgIcon::Exclamation, this);
            warning_ = false;
            // The flag is down again by now, so leaving the field once more tests it afresh. The
            // selection lets typing replace the refused text.
            m_editFactor->setFocus(Qt::OtherFocusReason);
            m_editFactor->selectAll();
        }
        return false;
    }
    // Only an untested read gets here without an integer. The last factor stays, and a following
    // UpdateData(false) puts it back in the field.
    if (!factor) return true;
    m_nFontSizeFactor = *factor;
    return true;
}

// The result can be ignored: a refusal has its own message, and a good value is already in the
// member.
void MCPPAnnotations::OnKillFocusFactor() { UpdateData(true); }

// The read is untested so that a bad factor does not stop a width step. From 3, a step of 1 makes
// 4, which is held to 3.
void MCPPAnnotations::OnDeltaPosLineWidth(int delta) {
    UpdateData(true, false);
    m_nLineWidth = std::clamp(m_nLineWidth + delta, 1, 3);
    UpdateData(false);
}

// The untested read takes a number beyond the bounds and the clamp brings it back: 46 with a step
// of 1 makes 47, stored as 44.
void MCPPAnnotations::OnDeltaPosFactor(int delta) {
    UpdateData(true, false);
    m_nFontSizeFactor = std::clamp(m_nFontSizeFactor + delta, kFactorMin, kFactorMax);
    UpdateData(false);
}

// Reads first, because EnableRelative looks at the member that the click has not yet changed.
void MCPPAnnotations::OnFontSizeType() {
    UpdateData(true, false);
    EnableRelative();
}

// Changes the given record in place, and leaves it alone when the choice is cancelled. Callers
// read the controls beforehand, because the closing UpdateData(false) rewrites the whole page.
void MCPPAnnotations::ChooseFont(viewer::MCFontSettings& record) {
    const double dpi = PageDpi(this);
    viewer::MCFontChoice choice;
    choice.face = record.faceName;
    // The record's height is in points; the dialog starts from the log font it makes.
    choice.pointSize = viewer::LogHeightToPoints(viewer::PointsToLogHeight(record.height, dpi), dpi);
    choice.weight = record.weight;
    choice.italic = record.italic != 0;
    choice.underline = record.underline != 0;
    choice.strikeOut = record.strikeOut != 0;
    choice.charSet = static_cast<std::uint8_t>(record.charSet);
    // A chooser set in AnnotationUi replaces the font dialog; from either one, false means keep
    // the old font.
    const auto& chooser = viewer::AnnotationUi().chooseFont;
    if (!(chooser ? chooser(choice) : viewer::ChooseFont(this, choice))) return;
    // Stored in points again, not as a log height.
    record.height = choice.pointSize;
    record.weight = choice.weight;
    record.italic = choice.italic ? 1 : 0;
    record.underline = choice.underline ? 1 : 0;
    record.strikeOut = choice.strikeOut ? 1 : 0;
    record.charSet = choice.charSet;
    // A Windows log font has room for 32 characters of face name, the last being the terminator.
    record.faceName = choice.face.substr(0, 31);
    MakeSamples();
    UpdateData(false);
}

void MCPPAnnotations::OnAnnoFont() {
    UpdateData(true, false);
    ChooseFont(m_AnnoFont);
}

void MCPPAnnotations::OnMeasFont() {
    UpdateData(true, false);
    ChooseFont(m_MeasFont);
}

// Sets member and button together, since the next read takes the colour from the button. No other
// control is rewritten, so callers need not read the page first.
void MCPPAnnotations::ChooseColor(viewer::MCColorButton* button, std::uint32_t& colour) {
    std::uint32_t chosen = button->GetColor();
    const auto& chooser = viewer::AnnotationUi().chooseColor;
    if (!(chooser ? chooser(chosen) : viewer::ChooseColor(this, chosen))) return;
    colour = chosen;
    button->SetColor(chosen);
    update();
}

void MCPPAnnotations::OnAnnoColor() { ChooseColor(m_btnAnnoColor, m_nAnnoColor); }
void MCPPAnnotations::OnDistColor() { ChooseColor(m_btnDistColor, m_nDistColor); }
void MCPPAnnotations::OnAngleColor() { ChooseColor(m_btnAngleColor, m_nAngleColor); }

bool MCPPAnnotations::OnOK() {
    if (!UpdateData(true)) return false;
    if (options_) {
        options_->annoColor = m_nAnnoColor;
        options_->distColor = m_nDistColor;
        options_->angleColor = m_nAngleColor;
        options_->showAnnotationsInUS = m_bShowAnnotationsInUS ? 1 : 0;
        options_->annoFont = m_AnnoFont;
        options_->measFont = m_MeasFont;
        options_->lineWidth = m_nLineWidth;
        options_->fontSizeType = m_nFontSizeType;
        options_->fontSizeFactor = m_nFontSizeFactor;
        // Comes after the fields are set, so that the program's defaults have the new values
        // before the panes refresh.
        options_->CopyFontsToApp();
    }
    // The tool bar's combos and the font pane follow the new defaults, and the active view
    // repaints.
    const viewer::MCAnnotationUi& ui = viewer::AnnotationUi();
    // Both hooks may be unset, and there may be no active document. This part runs even without a
    // settings object.
    if (ui.refreshPanes) ui.refreshPanes();
    if (viewer::CZeltoDICOMDoc* doc = ui.activeDocument ? ui.activeDocument() : nullptr) doc->RepaintView();
    return true;
}

}  // namespace tavren::ui
