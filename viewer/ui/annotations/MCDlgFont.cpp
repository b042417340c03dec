/*
 * Shows and edits the text style that belongs to the current tool. The controls keep no style of
 * their own: LoadToolFont copies the shared defaults into them, and each change goes to the
 * defaults or out as a command, after which the pane reloads. Whether a document is present
 * decides the path, as Send is called just when Document finds one. The face and size boxes apply
 * their own choice and report it through Applied, and the handlers end by handing the focus back
 * to the main window.
 */
#include "viewer/ui/annotations/MCDlgFont.h"

#include "viewer/app/AnnotationCommandIds.h"
#include "viewer/app/MCAnnotationDefaults.h"
#include "viewer/app/MCAppState.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/ui/annotations/MCColorButton.h"
#include "viewer/ui/annotations/MCColorDialog.h"
#include "viewer/ui/annotations/MCFontCombo.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolBar>
#include <QToolButton>

namespace tavren::viewer {

MCDlgFont::MCDlgFont(ui::CommandRouter* router, QWidget* parent) : QWidget(parent), router_(router) {
  setObjectName("MCDlgFont");
  auto* grid = new QGridLayout(this);
  barStandard = new QToolBar("Standard", this);
  barStandard->setObjectName("Standard");
  barStandard->setIconSize(QSize(16, 16));
  // Without a router the bar is still created but stays empty.
  if (router_) router_->buildToolBar(barStandard, {ID_ANNOTATION_APPLY_TO_ALL, ID_ANNOTATION_UNDO, ID_ANNOTATION_REDO});
  grid->addWidget(barStandard, 0, 0, 1, 5);

  const QFont gui = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  cboFace = new MCFontCombo(this);
  cboFace->setObjectName("cboFace");
  cboFace->setFont(gui);
  cboFace->SetPreview(false);
  grid->addWidget(cboFace, 1, 0, 1, 5);
  cboSize = new MCSizeCombo(this);
  // The box asks at the moment a size is applied, so a document attached later through SetDocument
  // is picked up.
  cboSize->SetDocumentSource([this] { return Document(); });
  cboSize->setObjectName("cboSize");
  cboSize->setFont(gui);
  cboSize->setEditable(true);
  cboSize->lineEdit()->setMaxLength(4);
  for (std::int32_t size : view::AnnotationFontSizes()) cboSize->addItem(QString::number(size));
  cboSize->setCurrentIndex(3);
  grid->addWidget(cboSize, 2, 0);

  chkBold = new QToolButton(this);
  chkItalic = new QToolButton(this);
  chkUnderline = new QToolButton(this);
  StyleButton(chkBold, 0);
  StyleButton(chkItalic, 1);
  StyleButton(chkUnderline, 2);
  grid->addWidget(chkBold, 2, 1);
  grid->addWidget(chkItalic, 2, 2);
  grid->addWidget(chkUnderline, 2, 3);

  lblColor = new QLabel("Color", this);
  lblColor->setObjectName("lblColor");
  // A QLabel has no clicked signal, so the pane watches its mouse events and treats the label as
  // part of the colour button.
  lblColor->installEventFilter(this);
  btnColor = new MCColorButton(this);
  btnColor->setObjectName("btnColor");
  btnColor->setFixedSize(40, 18);
  grid->addWidget(lblColor, 3, 0);
  grid->addWidget(btnColor, 3, 1, 1, 2);
  grid->setRowStretch(4, 1);

  // The boxes apply a choice themselves; the pane then shows the tool's style again.
  auto reload = [this] {
    LoadToolFont();
    FocusMainWindow();
  };
  connect(cboFace, &MCFontCombo::Applied, this, reload);
  connect(cboSize, &MCSizeCombo::Applied, this, reload);
  // editingFinished comes on Return and when the field loses the focus, so a typed size is applied
  // without a choice from the list.
  connect(cboSize->lineEdit(), &QLineEdit::editingFinished, this, &MCDlgFont::OnSizeChanged);
  connect(chkBold, &QToolButton::clicked, this, &MCDlgFont::OnBold);
  connect(chkItalic, &QToolButton::clicked, this, &MCDlgFont::OnItalic);
  connect(chkUnderline, &QToolButton::clicked, this, &MCDlgFont::OnUnderline);
  connect(btnColor, &QPushButton::clicked, this, &MCDlgFont::OnColor);
  // Comes last because it writes to the controls created above.
  LoadToolFont();
}

// `which` indexes both name tables and must be 0, 1 or 2 for bold, italic and underline, the same
// numbering SetStyleFlag uses. Each button's letter is drawn in the style it switches.
void MCDlgFont::StyleButton(QToolButton* button, int which) {
  static const char* const names[] = {"chkBold", "chkItalic", "chkUnderline"};
  static const char* const texts[] = {"B", "I", "U"};
  button->setObjectName(names[which]);
  button->setText(texts[which]);
  button->setCheckable(true);
  QFont f = button->font();
  f.setBold(which == 0);
  f.setItalic(which == 1);
  f.setUnderline(which == 2);
  button->setFont(f);
}

bool MCDlgFont::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lblColor && event->type() == QEvent::MouseButtonRelease) {
    OnColor();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// An attached document wins over the one the annotation hooks report; the result is null when
// neither gives one, and callers test for that.
CZeltoDICOMDoc* MCDlgFont::Document() const {
  if (m_pDocument) return m_pDocument;
  return AnnotationUi().activeDocument ? AnnotationUi().activeDocument() : nullptr;
}

// A sink replaces the router entirely; with neither set the command is dropped.
void MCDlgFont::Send(int id) {
  if (sink_)
    sink_(id);
  else if (router_)
    router_->execute(id);
}

void MCDlgFont::FocusMainWindow() {
  // A pane without a parent is its own window, and then the focus stays where it is.
  if (QWidget* main = window(); main && main != this) main->setFocus();
}

// The two measuring tools show the measurement style, and all other tools, including those without
// a style of their own, show the annotation style. Colour is split further: the angle tool shows
// the measurement style with angleColor, the distance tool the same style with distColor.
void MCDlgFont::LoadToolFont() {
  const std::int32_t tool = AppState().currentTool;
  const MCAnnotationDefaults& d = AnnotationDefaults();
  const bool measuring = tool == kToolMeasureDistance || tool == kToolMeasureAngle;
  const MCAnnotationStyle& s = measuring ? d.measurement : d.annotation;
  // While this is set, OnFaceChanged and OnSizeChanged return at once, so filling the boxes is not
  // taken for a user's choice and written back.
  loading_ = true;
  cboFace->SelectFontName(QString::fromStdString(s.face));
  cboSize->SelectSize(s.size);
  chkBold->setChecked(s.bold);
  chkItalic->setChecked(s.italic);
  chkUnderline->setChecked(s.underline);
  btnColor->SetColor(tool == kToolMeasureDistance ? d.distColor : tool == kToolMeasureAngle ? d.angleColor : d.annoColor);
  loading_ = false;
  update();
}

void MCDlgFont::OnFaceChanged() {
  if (!loading_) cboFace->OnCloseUp();
}

void MCDlgFont::OnSizeChanged() {
  if (!loading_) cboSize->OnCloseUp();
}

namespace {
// Writes one flag into the set the current tool uses. A tool that is neither for annotations nor
// for measuring writes both sets, so with the pan tool a click on bold changes the two together.
void SetStyleFlag(int which, bool on) {
  const std::int32_t tool = AppState().currentTool;
  MCAnnotationDefaults& d = AnnotationDefaults();
  auto set = [which, on](MCAnnotationStyle& s) { (which == 0 ? s.bold : which == 1 ? s.italic : s.underline) = on; };
  if (tool == kToolAnnotationText || tool == kToolAnnotationArrow) {
    set(d.annotation);
  } else if (tool == kToolMeasureDistance || tool == kToolMeasureAngle) {
    set(d.measurement);
  } else {
    set(d.annotation);
    set(d.measurement);
  }
}
}  // namespace

void MCDlgFont::OnBold() {
  // The click has already toggled the button, so isChecked gives the new state. The default is
  // written before the command goes out, so the command's handler finds the new flag in place.
  SetStyleFlag(0, chkBold->isChecked());
  if (Document()) Send(ID_ANNOTATION_BOLD);
  LoadToolFont();
  FocusMainWindow();
}

void MCDlgFont::OnItalic() {
  SetStyleFlag(1, chkItalic->isChecked());
  if (Document()) Send(ID_ANNOTATION_ITALIC);
  LoadToolFont();
  FocusMainWindow();
}

void MCDlgFont::OnUnderline() {
  SetStyleFlag(2, chkUnderline->isChecked());
  if (Document()) Send(ID_ANNOTATION_UNDERLINE);
  LoadToolFont();
  FocusMainWindow();
}

void MCDlgFont::OnColor() {
  // With a document the command takes over the whole choice and no default is written here.
  if (Document()) {
    Send(ID_ANNOTATION_COLOR);
    LoadToolFont();
    FocusMainWindow();
    return;
  }
  const std::int32_t tool = AppState().currentTool;
  MCAnnotationDefaults& d = AnnotationDefaults();
  // Points at the colour LoadToolFont shows for this tool, so the dialog opens on what the button
  // displays.
  std::uint32_t* target = tool == kToolMeasureDistance ? &d.distColor
                          : tool == kToolMeasureAngle  ? &d.angleColor
                                                       : &d.annoColor;
  // The chooser works on a copy, which keeps the default unchanged on Cancel.
  std::uint32_t colour = *target;
  const auto& choose = AnnotationUi().chooseColor;
  const bool ok = choose ? choose(colour) : ChooseColor(window(), colour);
  if (ok) {
    *target = colour;
    // A tool without a colour of its own sets all three, so text, distances and angles end up
    // alike.
    if (tool != kToolMeasureDistance && tool != kToolMeasureAngle && tool != kToolAnnotationText &&
        tool != kToolAnnotationArrow)
      d.distColor = d.angleColor = d.annoColor = colour;
    LoadToolFont();
  }
  FocusMainWindow();
}

}  // namespace tavren::viewer
