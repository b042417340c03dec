// The label-details window.
#include "client/viewer-control/LabelForm.h"

#include "client/core/ClientError.h"
#include "client/core/General.h"
#include "client/core/LogRoutines.h"
#include "client/viewer-control/frmDicomViewerTab.h"
#include "platform/ui/ControlNames.h"
#include "platform/ui/PromptService.h"
#include "platform/ui/FontMap.h"
#include "platform/ui/PackedColour.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QJsonObject>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tavren::client {

using ui::named;

ColourBox::ColourBox(std::uint32_t colour, QWidget* parent) : QLabel(parent) {
  setFrameShape(QFrame::Box);
  // Without this Qt would not paint the palette's Window colour, which is how the box shows its
  // choice.
  setAutoFillBackground(true);
  setMinimumSize(60, 22);
  SetBackColor(colour);
}

void ColourBox::SetBackColor(std::uint32_t colour) {
  // Keeps the 24 colour bits, so BackColor hands back a value without the top byte: 0xFF00FFFF is
  // stored as 0x00FFFF.
  colour_ = colour & 0xFFFFFF;
  QPalette p = palette();
  p.setColor(QPalette::Window, ui::ColourOfPacked(colour_));
  setPalette(p);
}

void ColourBox::mousePressEvent(QMouseEvent* event) {
  QLabel::mousePressEvent(event);
  if (event->button() == Qt::LeftButton) emit Click();
}

// Builds the window whose controls double as the settings for new labels: the mouse tools read the
// check boxes, colours, font size and alignment straight from here. The starting values set below
// therefore apply even if nobody opens the window.
LabelForm::LabelForm(QWidget* parent)
    : ClientForm(QStringLiteral("LabelForm"), parent) {
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("Label Details"));
  setProperty("BorderStyle", 1);

  // A frame of option buttons, one per index, whose tag is the index of the one clicked.
  const auto optionFrame = [this](const char* name, const char* caption, const char* array,
                                  std::initializer_list<std::pair<int, const char*>> options,
                                  std::map<int, QRadioButton*>& buttons, void (LabelForm::*click)(int)) {
    auto* frame = named(new QGroupBox(QString::fromLatin1(caption), this), name);
    // The tag starts at 0 to agree with the option checked at the end of this helper; both option
    // lists contain index 0.
    frame->setProperty("Tag", QStringLiteral("0"));
    auto* layout = new QVBoxLayout(frame);
    for (const auto& [index, text] : options) {
      auto* option = new QRadioButton(QString::fromLatin1(text), frame);
      option->setObjectName(QStringLiteral("%1(%2)").arg(QLatin1String(array)).arg(index));
      layout->addWidget(option);
      buttons[index] = option;
      // The index is copied into the handler, since the loop variable is gone by the time a click
      // arrives.
      connect(option, &QRadioButton::clicked, this, [this, click, i = index] { (this->*click)(i); });
    }
    // The map is sorted by index, so its first entry is option 0 whatever the order on screen.
    // Checking it from code emits no clicked signal, which is why the tag is set separately.
    buttons.begin()->second->setChecked(true);
    return frame;
  };
  LabelTypeBox = optionFrame("LabelTypeBox", "Label Type", "LabelType",
                             {{0, "Text"}, {3, "Line"}, {4, "PolyLine"}, {2, "Rectangle"}, {1, "Ellipse"},
                              {5, "Polygon"}, {10, "Arrow"}},
                             LabelType, &LabelForm::LabelType_Click);
  AlignmentBox = optionFrame("AlignmentBox", "Text Alignment", "Alignment", {{0, "Left"}, {1, "Centre"}, {2, "Right"}},
                             Alignment, &LabelForm::Alignment_Click);

  Tied = named(new QGroupBox(QStringLiteral("Tied To"), this), "Tied");
  auto* tied = new QVBoxLayout(Tied);
  ImageScale = named(new QRadioButton(QStringLiteral("Image"), Tied), "ImageScale");
  ImageCell = named(new QRadioButton(QStringLiteral("Image Cell"), Tied), "ImageCell");
  Control = named(new QRadioButton(QStringLiteral("Control"), Tied), "Control");
  // Sharing one parent makes the three options exclusive. FinishDrawnLabel tests Control to choose
  // between viewer and image, and MeasureLabel tests ImageScale for its text.
  for (QRadioButton* o : {ImageScale, ImageCell, Control}) tied->addWidget(o);
  ImageScale->setChecked(true);

  Transparent = named(new QCheckBox(QStringLiteral("Transparent"), this), "Transparent");
  Transparent->setChecked(true);
  LineWidth = named(new QLineEdit(QStringLiteral("3"), this), "LineWidth");
  LineWidth->setMaximumWidth(60);
  ForeColour = named(new ColourBox(0xC0FFFF, this), "ForeColour");
  BackColour = named(new ColourBox(0xFFFFFF, this), "BackColour");
  FontDisplay = named(new QLineEdit(QStringLiteral("Arial"), this), "FontDisplay");
  FontDisplay->setReadOnly(true);
  // The point size of this box's font is the setting itself: MeasureLabel reads it for the
  // measurement text.
  FontDisplay->setFont(ui::FormFont(QStringLiteral("Arial"), 18));
  // QLineEdit has no clicked signal, so eventFilter watches for the press that opens the font
  // chooser.
  FontDisplay->installEventFilter(this);
  OK = named(new QPushButton(QStringLiteral("OK"), this), "OK");

  auto* grid = new QGridLayout(this);
  grid->addWidget(LabelTypeBox, 0, 0, 4, 1);
  grid->addWidget(AlignmentBox, 0, 1);
  grid->addWidget(Tied, 1, 1);
  grid->addWidget(Transparent, 2, 1);
  auto* line = new QHBoxLayout;
  line->addWidget(new QLabel(QStringLiteral("Line Width"), this));
  line->addWidget(LineWidth);
  grid->addLayout(line, 3, 1);
  auto* colours = new QGridLayout;
  colours->addWidget(new QLabel(QStringLiteral("ForeColour"), this), 0, 0);
  colours->addWidget(ForeColour, 0, 1);
  colours->addWidget(new QLabel(QStringLiteral("BackColour"), this), 1, 0);
  colours->addWidget(BackColour, 1, 1);
  grid->addLayout(colours, 4, 0, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Click in the box below to change the font"), this), 5, 0, 1, 2);
  grid->addWidget(FontDisplay, 6, 0, 1, 2);
  grid->addWidget(OK, 7, 1, Qt::AlignRight);

  connect(ForeColour, &ColourBox::Click, this, &LabelForm::ForeColour_Click);
  connect(BackColour, &ColourBox::Click, this, &LabelForm::BackColour_Click);
  connect(OK, &QPushButton::clicked, this, &LabelForm::OK_Click);
  // Comes after the layout is filled, because the size hint is worked out from the controls in it.
  setFixedSize(sizeHint());
  Form_Load();
}

// Gives the shared window the label routines read from. The form types are registered on first
// need, so a caller does not have to prepare anything; if there is still no window it throws, and
// the reference returned is thus to a real form.
LabelForm& LabelForm::Default() {
  if (!FormBuilt(QStringLiteral("LabelForm"))) RegisterLabelWindows();
  auto* form = DefaultFormAs<LabelForm>(QStringLiteral("LabelForm"));
  if (!form) throw ClientError(QStringLiteral("Window not available: LabelForm"));
  return *form;
}

QString LabelForm::LabelTypeBoxTag() const { return LabelTypeBox->property("Tag").toString(); }
QString LabelForm::AlignmentBoxTag() const { return AlignmentBox->property("Tag").toString(); }

void LabelForm::Form_Load() {
  // Loaded hidden: the label routines read its choices before anyone shows it.
  RestoreFormSize(this);
}

void LabelForm::Form_Unload() {
  // A failure to save the size is logged and goes no further, so closeEvent can still accept and
  // unload.
  try {
    SaveFormSize(this);
  } catch (const std::exception& e) {
    LogMessage(QStringLiteral("LabelForm.Form_Unload: ") + ErrorDescription(e));
  }
}

// The size is saved while the window still exists, before UnloadForm. OK_Click merely hides the
// window, which keeps the choices made in it.
void LabelForm::closeEvent(QCloseEvent* event) {
  Form_Unload();
  event->accept();
  UnloadForm(this);
}

void LabelForm::LabelType_Click(int Index) { LabelTypeBox->setProperty("Tag", QString::number(Index)); }
// MeasureLabel reads this tag through AlignmentBoxTag and turns it back into a number, so it must
// stay a plain index.
void LabelForm::Alignment_Click(int Index) { AlignmentBox->setProperty("Tag", QString::number(Index)); }

void LabelForm::ChooseColour(ColourBox* box) {
  // A cancelled chooser hands back the colour it started with.
  const auto chosen = ui::prompts().colourBox(box->BackColor(), "Color", this);
  box->SetBackColor(chosen.value_or(box->BackColor()));
}

void LabelForm::ForeColour_Click() { ChooseColour(ForeColour); }
void LabelForm::BackColour_Click() { ChooseColour(BackColour); }

void LabelForm::FontDisplay_Click() {
  const QFont current = FontDisplay->font();
  const ui::FontChoice start{current.family().toStdString(), current.pointSizeF(), current.bold(), current.italic()};
  const auto chosen = ui::prompts().fontBox(start, "Font", this);
  // Cancelling leaves both the text and the font as they were.
  if (!chosen) return;
  const QString family = QString::fromStdString(chosen->name);
  QString text = family;
  if (chosen->bold) text += QStringLiteral(" Bold");
  if (chosen->italic) text += QStringLiteral(" Italic");
  // The text is for the reader, for example "Arial Bold"; the font set below carries family, size
  // and style separately.
  FontDisplay->setText(text);
  QFont font(family);
  font.setPointSizeF(chosen->size);
  font.setBold(chosen->bold);
  font.setItalic(chosen->italic);
  FontDisplay->setFont(font);
}

void LabelForm::OK_Click() { hide(); }

bool LabelForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FontDisplay && event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    // Qt does not support exceptions that leave an event handler, so a failing chooser is logged
    // here.
    try {
      FontDisplay_Click();
    } catch (const std::exception& e) {
      LogMessage(QStringLiteral("FontDisplay_Click: ") + ErrorDescription(e));
    }
    // The press is used up, so the box does not also start placing a cursor or selecting text.
    // Other events go on to the base class.
    return true;
  }
  return ClientForm::eventFilter(watched, event);
}

QJsonObject LabelForm::scriptState() const {
  return {{QStringLiteral("LabelTypeBox.Tag"), LabelTypeBoxTag()},
          {QStringLiteral("AlignmentBox.Tag"), AlignmentBoxTag()},
          {QStringLiteral("ForeColour"), static_cast<qint64>(ForeColour->BackColor())},
          {QStringLiteral("BackColour"), static_cast<qint64>(BackColour->BackColor())},
          {QStringLiteral("FontDisplay.FontSize"), FontDisplay->font().pointSizeF()}};
}

// Registers factories, not windows: a form is created when its factory runs. Default calls this if
// LabelForm is not yet known, and it registers the viewer tab window at the same time.
void RegisterLabelWindows() {
  RegisterFormType(QStringLiteral("LabelForm"), [] { return new LabelForm; });
  RegisterFormType(QStringLiteral("frmDicomViewerTab"), [] { return new frmDicomViewerTab; });
}

}  // namespace tavren::client
