// The 3D window.
#include "client/viewer-control/frm3D.h"

#include "client/core/ClientError.h"
#include "client/core/General.h"
#include "client/core/LogRoutines.h"
#include "client/imaging/DicomLabel.h"
#include "client/imaging/DicomViewer.h"
#include "client/imaging/VolumeView.h"
#include "platform/settings/Settings.h"
#include "platform/text/VbRuntime.h"
#include "platform/ui/ControlNames.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <stdexcept>

namespace tavren::client {

using ui::named;

namespace {

// Titles in band order. The same index, 0 to 3, picks a band's controls in each of the
// four-element arrays, its entry in bandColour_ and its place in the result of Bands().
const char* const kBandNames[4] = {"Bone", "Skin", "Vessel", "Bone 2"};

// Names a control of an indexed group, so Indexed("Slider1", 2) gives "Slider1(2)".
QString Indexed(const char* name, int index) { return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(index); }

// Fifteen significant digits hide binary noise: 0.1 + 0.2 reads "0.3".
QString NumberText(double v) { return QString::number(v, 'g', 15); }

double ValOf(const QLineEdit* edit) { return vb::Val(edit->text().toStdString()); }

}  // namespace

// Builds the whole window in code, connects it and calls Form_Load last, because that step ticks a
// box and lays out widgets which must exist and be connected by then. No volume is loaded here;
// that waits for a mode button or DefaultView.
frm3D::frm3D(QWidget* parent) : ClientForm(QStringLiteral("frm3D"), parent) {
  setWindowTitle(QStringLiteral("3D VIEW"));
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(0x40, 0x40, 0x40));
  setPalette(p);
  resize(1280, 900);
  setWindowState(windowState() | Qt::WindowMaximized);

  Viewer = named(new DicomViewer(this), "Viewer");
  // Wheel events of the viewer arrive in eventFilter of this form, which turns them into steps
  // through the volume.
  Viewer->installEventFilter(this);
  fraCommand = named(new QFrame(this), "fraCommand");
  fraCommand->setFixedWidth(380);
  auto* column = new QVBoxLayout(fraCommand);
  column->setContentsMargins(2, 2, 2, 2);
  column->setSpacing(3);
  const auto button = [this](QWidget* parent, const QString& name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    // In a dialog an auto-default button takes the Enter key; without this, Enter in txtL or txtH
    // could also press a button.
    b->setAutoDefault(false);
    return b;
  };

  auto* modes = new QHBoxLayout;
  MPR = button(fraCommand, QStringLiteral("MPR"), QStringLiteral("MPR"));
  MIP = button(fraCommand, QStringLiteral("MIP"), QStringLiteral("MIP"));
  VR = button(fraCommand, QStringLiteral("VR"), QStringLiteral("VR"));
  lblMode = named(new QLabel(fraCommand), "lblMode");
  lblMode->setStyleSheet(QStringLiteral("color: white"));
  for (QWidget* w : std::initializer_list<QWidget*>{MPR, MIP, VR, lblMode}) modes->addWidget(w);
  column->addLayout(modes);
  connect(MPR, &QPushButton::clicked, this, &frm3D::MPR_Click);
  connect(MIP, &QPushButton::clicked, this, &frm3D::MIP_Click);
  connect(VR, &QPushButton::clicked, this, &frm3D::VR_Click);

  auto* resets = new QHBoxLayout;
  const char* const resetCaptions[3] = {"Axial", "Coronal", "Sagital"};
  for (int i = 0; i < 3; ++i) {
    Reset[static_cast<std::size_t>(i)] = button(fraCommand, Indexed("Reset", i), QString::fromLatin1(resetCaptions[i]));
    resets->addWidget(Reset[static_cast<std::size_t>(i)]);
    connect(Reset[static_cast<std::size_t>(i)], &QPushButton::clicked, this, [this, i] { Reset_Click(i); });
  }
  column->addLayout(resets);

  auto* mouse = named(new QGroupBox(QStringLiteral("Mouse Function:"), fraCommand), "fraMouse");
  mouse->setStyleSheet(QStringLiteral("QGroupBox, QRadioButton { color: white }"));
  auto* mouseGrid = new QGridLayout(mouse);
  Windowing = named(new QRadioButton(QStringLiteral("Width && Level"), mouse), "Windowing");
  Rotate = named(new QRadioButton(QStringLiteral("Rotate"), mouse), "Rotate");
  ZoomSpin = named(new QRadioButton(QStringLiteral("Zoom and Spin"), mouse), "ZoomSpin");
  Pan = named(new QRadioButton(QStringLiteral("Pan"), mouse), "Pan");
  CutLine = named(new QRadioButton(QStringLiteral("Cut - Line"), mouse), "CutLine");
  CutRectangle = named(new QRadioButton(QStringLiteral("Cut - Rectangle"), mouse), "CutRectangle");
  optOrgan = named(new QRadioButton(QStringLiteral("Organ"), mouse), "optOrgan");
  int at = 0;
  for (QRadioButton* r : {Windowing, Rotate, ZoomSpin, Pan, CutLine, CutRectangle, optOrgan}) {
    mouseGrid->addWidget(r, at / 2, at % 2);
    ++at;
  }
  // Radio buttons with the same parent exclude each other, so one mouse function is active at a
  // time. The mouse handlers read these buttons directly; there is no separate mode variable.
  Rotate->setChecked(true);
  column->addWidget(mouse);

  auto* tables = new QHBoxLayout;
  Skin = button(fraCommand, QStringLiteral("Skin"), QStringLiteral("Skin"));
  Bone = button(fraCommand, QStringLiteral("Bone"), QStringLiteral("Bone"));
  txtL = named(new QLineEdit(QStringLiteral("0"), fraCommand), "txtL");
  txtH = named(new QLineEdit(QStringLiteral("0"), fraCommand), "txtH");
  for (QWidget* w : std::initializer_list<QWidget*>{Skin, Bone, txtL, txtH}) tables->addWidget(w);
  column->addLayout(tables);
  connect(Skin, &QPushButton::clicked, this, &frm3D::Skin_Click);
  connect(Bone, &QPushButton::clicked, this, &frm3D::Bone_Click);
  connect(txtL, &QLineEdit::editingFinished, this, &frm3D::txtL_LostFocus);
  connect(txtH, &QLineEdit::editingFinished, this, &frm3D::txtH_LostFocus);

  auto* windows = new QGridLayout;
  for (int s = 0; s < 2; ++s) {
    cmdSaveWL1[static_cast<std::size_t>(s)] = button(fraCommand, Indexed("cmdSaveWL1", s), QStringLiteral("Save WL"));
    cmdLoadWL[static_cast<std::size_t>(s)] = button(fraCommand, Indexed("cmdLoadWL", s), QStringLiteral("Load WL"));
    windows->addWidget(cmdSaveWL1[static_cast<std::size_t>(s)], s, 0);
    windows->addWidget(cmdLoadWL[static_cast<std::size_t>(s)], s, 1);
    connect(cmdSaveWL1[static_cast<std::size_t>(s)], &QPushButton::clicked, this, [this, s] { cmdSaveWL1_Click(s); });
    connect(cmdLoadWL[static_cast<std::size_t>(s)], &QPushButton::clicked, this, [this, s] { cmdLoadWL_Click(s); });
  }
  cmdPlay = button(fraCommand, QStringLiteral("cmdPlay"), QStringLiteral("Play"));
  windows->addWidget(cmdPlay, 0, 2);
  connect(cmdPlay, &QPushButton::clicked, this, &frm3D::cmdPlay_Click);
  chkHD = named(new QCheckBox(QStringLiteral("High Quality"), fraCommand), "chkHD");
  // This box has no handler. The mode buttons read it when they build a volume, so a change takes
  // effect with the next click on MPR, MIP or VR.
  chkHD->setChecked(true);
  chkDisableMemoryMapping = named(new QCheckBox(QStringLiteral("Disable Memory Mapping"), fraCommand),
                                  "chkDisableMemoryMapping");
  chkHD->setStyleSheet(QStringLiteral("color: white"));
  chkDisableMemoryMapping->setStyleSheet(QStringLiteral("color: white"));
  windows->addWidget(chkHD, 1, 2);
  column->addLayout(windows);
  column->addWidget(chkDisableMemoryMapping);
  // The signal is toggled and not clicked, because Form_Load ticks the box from code, which emits
  // only toggled, and the handler has to run then too.
  connect(chkDisableMemoryMapping, &QCheckBox::toggled, this, &frm3D::chkDisableMemoryMapping_Click);

  auto* presets = new QHBoxLayout;
  for (int i = 0; i < 5; ++i) {
    cmdPreset[static_cast<std::size_t>(i)] =
        button(fraCommand, Indexed("cmdPreset", i), QStringLiteral("Preset %1").arg(i + 1));
    presets->addWidget(cmdPreset[static_cast<std::size_t>(i)]);
    connect(cmdPreset[static_cast<std::size_t>(i)], &QPushButton::clicked, this, [this, i] { cmdPreset_Click(i); });
  }
  column->addLayout(presets);

  const std::array<TissueBand, 4> start = StartBands();
  auto* bandsGrid = new QGridLayout;
  for (int i = 0; i < 4; ++i) {
    const auto b = static_cast<std::size_t>(i);
    // The colour is kept here as a number; the button only shows it through its style sheet and is
    // never read back.
    bandColour_[b] = start[b].colour;
    auto* frame = new QGroupBox(QString::fromLatin1(kBandNames[i]), fraCommand);
    frame->setObjectName(Indexed("fra3D", i));
    frame->setStyleSheet(QStringLiteral("QGroupBox, QCheckBox, QLabel { color: white }"));
    fra3D[b] = frame;
    auto* g = new QGridLayout(frame);
    g->setSpacing(1);
    chkUse[b] = new QCheckBox(QStringLiteral("Use"), frame);
    chkUse[b]->setObjectName(Indexed("chkUse", i));
    chkUse[b]->setChecked(start[b].use);
    cmdColor[b] = button(frame, Indexed("cmdColor", i), QStringLiteral("Color"));
    cmdColor[b]->setStyleSheet(QStringLiteral("background-color: %1").arg(ColourOf(bandColour_[b]).name()));
    g->addWidget(chkUse[b], 0, 0);
    g->addWidget(cmdColor[b], 0, 1, 1, 2);
    // Makes one slider of band i, stores it under the band's index in the array it is given and
    // puts it beside its caption. The value is set before valueChanged is connected further down,
    // so the start values do not trigger a table.
    const auto slider = [&](std::array<QSlider*, 4>& sliders, const char* name, const char* caption, int row, int top,
                            int value) {
      auto* s = new QSlider(Qt::Horizontal, frame);
      s->setObjectName(Indexed(name, i));
      s->setRange(0, top);
      s->setSingleStep(1);
      s->setPageStep(5);
      s->setValue(value);
      sliders[b] = s;
      g->addWidget(new QLabel(QString::fromLatin1(caption), frame), row, 0);
      g->addWidget(s, row, 1, 1, 2);
    };
    slider(Slider1, "Slider1", "Space:", 1, 5000, start[b].space);
    slider(sldrDepth, "sldrDepth", "Depth:", 2, 6000, start[b].depth);
    slider(sliTrans, "sliTrans", "Opaque:", 3, 255, start[b].opaque);
    // The handler comes in as a member pointer, and the lambda keeps copies of it and of the band
    // number. Copies are needed because both are gone when the button is clicked.
    const auto small = [&](std::array<QPushButton*, 4>& buttons, const char* name, const char* caption, int row,
                           int col, void (frm3D::*click)(int)) {
      buttons[b] = button(frame, Indexed(name, i), QString::fromLatin1(caption));
      buttons[b]->setMaximumWidth(40);
      g->addWidget(buttons[b], row, col);
      connect(buttons[b], &QPushButton::clicked, this, [this, click, i] { (this->*click)(i); });
    };
    small(cmdHPlus, "cmdHPlus", "H +", 4, 0, &frm3D::cmdHPlus_Click);
    small(cmdHMinus, "cmdHMinus", "H -", 4, 1, &frm3D::cmdHMinus_Click);
    small(cmdLPlus, "cmdLPlus", "L +", 4, 2, &frm3D::cmdLPlus_Click);
    small(cmdLMinus, "cmdLMinus", "L -", 5, 0, &frm3D::cmdLMinus_Click);
    small(cmdTransP, "cmdTransP", "T +", 5, 1, &frm3D::cmdTransP_Click);
    small(cmdTransM, "cmdTransM", "T -", 5, 2, &frm3D::cmdTransM_Click);
    connect(chkUse[b], &QCheckBox::clicked, this, [this, i] { chkUse_Click(i); });
    connect(cmdColor[b], &QPushButton::clicked, this, [this, i] { cmdColor_Click(i); });
    connect(Slider1[b], &QSlider::valueChanged, this, [this, i] { Slider1_Change(i); });
    connect(sldrDepth[b], &QSlider::valueChanged, this, [this, i] { sldrDepth_Change(i); });
    connect(sliTrans[b], &QSlider::valueChanged, this, [this, i] { sliTrans_Change(i); });
    // The bands stay disabled until MIP_Click or VR_Click has put an image in the viewer;
    // MPR_Click disables them again.
    frame->setEnabled(false);
    bandsGrid->addWidget(frame, i / 2, i % 2);
  }
  column->addLayout(bandsGrid);

  Label2 = named(new QLabel(QStringLiteral("Use mousewheel to move."), fraCommand), "Label2");
  Label2->setStyleSheet(QStringLiteral("color: white"));
  column->addWidget(Label2);
  cmdClose = button(fraCommand, QStringLiteral("cmdClose"), QStringLiteral("Close"));
  cmdClose->setShortcut(QKeySequence(Qt::Key_Escape));
  column->addWidget(cmdClose);
  column->addStretch(1);
  connect(cmdClose, &QPushButton::clicked, this, &frm3D::cmdClose_Click);

  Timer1.setInterval(100);
  connect(&Timer1, &QTimer::timeout, this, &frm3D::Timer1_Timer);
  connect(Viewer, &DicomViewer::MouseDown, this, &frm3D::Viewer_MouseDown);
  connect(Viewer, &DicomViewer::MouseMove, this, &frm3D::Viewer_MouseMove);
  connect(Viewer, &DicomViewer::MouseUp, this, &frm3D::Viewer_MouseUp);
  Form_Load();
}

frm3D::~frm3D() { Timer1.stop(); }

// ---- Load, resize, unload ----

void frm3D::Form_Load() {
  // A setting that is missing counts as 0. With 0 the box stays clear and its handler does not
  // run, so the component's option is left as it was.
  const bool stored = vb::Val(GetSetting("PACS", "Viewer", "chkDisableMemoryMapping", "0")) != 0;
  // Finding 1 ticks the box, and its click handler sets the component's option.
  if (stored) chkDisableMemoryMapping->setChecked(true);
  RestoreFormSize(this);
  Viewer->Images().Clear();
  Form_Resize();
}

// Places the command panel at the right edge over the full height and gives the viewer the space
// left of it. Width and height of the viewer are set separately, so a window too narrow for it can
// still correct the height, and the other way round. A size that would come out as zero or less
// leaves the old one in place.
void frm3D::Form_Resize() {
  // Each step on its own: a window too small for one still places the others.
  const int gap = TwipsToPixels(200);
  if (width() - fraCommand->width() - gap > 0) fraCommand->move(width() - fraCommand->width() - gap, 0);
  fraCommand->resize(fraCommand->width(), height());
  const int viewerWidth = width() - fraCommand->width() - TwipsToPixels(300);
  const int viewerHeight = height() - TwipsToPixels(400) - Viewer->y();
  if (viewerWidth > 0) Viewer->resize(viewerWidth, Viewer->height());
  if (viewerHeight > 0) Viewer->resize(Viewer->width(), viewerHeight);
}

void frm3D::resizeEvent(QResizeEvent* event) {
  ClientForm::resizeEvent(event);
  Form_Resize();
}

// Runs its work once, however often it is called. The viewer, Collection and ActiveImage can each
// hold images, so all three are emptied to let go of them. A failure to save the window size is
// logged and does not keep the window from closing.
void frm3D::Form_Unload() {
  if (unloaded_) return;
  unloaded_ = true;
  Timer1.stop();
  Viewer->Images().Clear();
  Collection.Clear();
  ActiveImage.reset();
  try {
    SaveFormSize(this);
  } catch (const std::exception& e) {
    LogMessage(QStringLiteral("frm3D.Form_Unload: ") + ErrorDescription(e));
  }
}

void frm3D::closeEvent(QCloseEvent* event) {
  Form_Unload();
  event->accept();
  // Comes last, after the cleanup and the accepted event; nothing here touches the form
  // afterwards.
  UnloadForm(this);
}

void frm3D::cmdClose_Click() { close(); }

// ---- Busy state ----

void frm3D::BeginBusy() {
  // Hides the viewer and shows the wait cursor while a mode is built. The pending events are
  // handled so that this becomes visible, but user input stays queued: a second click on a mode
  // button must not start another build inside this one. Each call needs its EndBusy, on the
  // failure path too, or the viewer stays hidden.
  setCursor(Qt::WaitCursor);
  Viewer->hide();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void frm3D::EndBusy() {
  unsetCursor();
  Viewer->show();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void frm3D::SetBandFramesEnabled(bool on) {
  for (QGroupBox* f : fra3D) f->setEnabled(on);
}

// Brings the reference lines up to date before drawing. In MPR each of the two images carries a
// line bound to the other, so turning or moving one image changes what has to be drawn on its
// neighbour. Image numbers start at 1.
void frm3D::Repaint() {
  for (int i = 1; i <= Viewer->Images().Count(); ++i) UpdateReferenceLines(*Viewer->Images().Item(i));
  Viewer->Refresh();
}

// ---- The volume and its images ----

std::shared_ptr<DicomVolume> frm3D::LoadVolume(QString& Message, bool& forMPR, bool& forMIPVR, bool& forVR,
                                               int& Decimate) {
  // The engine builds the same volume for every mode; the flags only say what it is for. Message
  // gets the reason when there is no volume.
  (void)forMPR;
  (void)forMIPVR;
  (void)forVR;
  try {
    std::string why;
    // One image alone is taken as a multi-frame object; any other count, zero included, goes to
    // FromImages. Both report a failure with a null result and a reason in `why`, which is logged
    // here and passed on in Message.
    std::shared_ptr<DicomVolume> volume =
        Collection.Count() == 1 ? DicomVolume::FromMultiFrame(*Collection.Item(1), Decimate, &why)
                                : DicomVolume::FromImages(Collection, Decimate, &why);
    if (!volume) {
      Message = QString::fromStdString(why);
      LogMessage(QStringLiteral("frm3D.LoadVolume: ") + Message, false);
      return nullptr;
    }
    return volume;
  } catch (const std::exception& e) {
    Message = ErrorDescription(e);
    LogMessage(QStringLiteral("frm3D.LoadVolume: ") + Message, false);
    return nullptr;
  }
}

void frm3D::AddLabel(const std::shared_ptr<DicomImage>& image, const QString& text, float left, float top) {
  auto label = image->Labels().AddNew();
  label->LabelType = DicomLabel::Marker;
  label->LabelText = text;
  // Bound to its image, the side word shows the patient letters of that edge.
  label->Bind(image);
  label->CellCoordinates = true;
  // `left` and `top` give the centre of the label as a fraction of the cell, and cell coordinates
  // run to 1000. Half the label's size is taken off: 0.5 becomes 450, and with a width of 100 the
  // label spans 450 to 550. At 0.05 it starts at the edge, and at 0.95 it spans 900 to 1000.
  label->Left = (static_cast<double>(left) - 0.05) * 1000;
  label->Top = (static_cast<double>(top) - 0.05) * 1000;
  label->Width = 100;
  label->Height = 100;
  label->Alignment = 1;
  label->ForeColour = 255;
  // The first further display option of the marker labels: off.
  label->Outline = false;
}

void frm3D::AddOrientationLabels(const std::shared_ptr<DicomImage>& image) {
  AddLabel(image, QStringLiteral("Top"), 0.5f, 0.05f);
  AddLabel(image, QStringLiteral("Bottom"), 0.5f, 0.95f);
  AddLabel(image, QStringLiteral("Left"), 0.05f, 0.5f);
  AddLabel(image, QStringLiteral("Right"), 0.95f, 0.5f);
}

// Gives Image1 its four side words and a reference line bound to Image2. The line lies on one
// image and refers to the other, so a pair needs two calls with the arguments swapped, as
// MPR_Click makes them.
void frm3D::AddLabels(const std::shared_ptr<DicomImage>& Image1, const std::shared_ptr<DicomImage>& Image2) {
  AddOrientationLabels(Image1);
  auto line = std::make_shared<DicomLabel>();
  line->LabelType = DicomLabel::ReferenceLine;
  line->Bind(Image2);
  line->ForeColour = 65280;
  Image1->Labels().Add(line);
  UpdateReferenceLines(*Image1);
}

// Guards the code that works on a 3D view. ActiveImage may be empty, or may be an image without
// such a view. The mode buttons do not choose it directly: mouse presses, the wheel and the
// commands that take image 1 do.
bool frm3D::Has3DImage() const { return ActiveImage && ActiveImage->View3DKind() > 0; }

void frm3D::DefaultView() { MPR_Click(); }

// Shows two reformatted views of one volume side by side, each with a reference line for the
// other. Cutting, the bands and the two colour table buttons are switched off in this mode.
void frm3D::MPR_Click() {
  BeginBusy();
  SetBandFramesEnabled(false);
  lblMode->setText(QStringLiteral("1"));
  try {
    // 1 for high quality, 2 otherwise; LoadVolume hands the number on to the volume's builder.
    int Decimate = chkHD->isChecked() ? 1 : 2;
    QString message;
    bool forMPR = true, forMIPVR = false, forVR = false;
    const std::shared_ptr<DicomVolume> V = LoadVolume(message, forMPR, forMIPVR, forVR, Decimate);
    // The exception only serves to reach the catch block, which ends the busy state. LoadVolume
    // has already logged the reason.
    if (!V) throw std::runtime_error("Object variable not set");
    V->Prepare();
    const auto A = VolumeView::MakeImage(V, VolumeView::Reformatted);
    const auto B = VolumeView::MakeImage(V, VolumeView::Reformatted);
    if (!A || !B) throw std::runtime_error("Object variable not set");
    for (const auto& image : {A, B}) {
      image->View3D()->SetFullQuality(true);
      image->StretchToFit = true;
    }
    A->View3D()->SetViewMode(2);
    B->View3D()->SetViewMode(1);
    // The old images go only now, when both new ones exist, so a failure further up leaves the
    // earlier display in place.
    Viewer->Images().Clear();
    Viewer->SetColumns(2);
    Viewer->Images().Add(A);
    Viewer->Images().Add(B);
    // The view modes are set by now, and both images are in the viewer; AddLabels works out the
    // reference line from the two views at once.
    AddLabels(A, B);
    AddLabels(B, A);
    CutLine->setEnabled(false);
    CutRectangle->setEnabled(false);
    Skin->setEnabled(false);
    Bone->setEnabled(false);
    EndBusy();
  } catch (const std::exception&) {
    // The reformat logs nothing of its own.
    EndBusy();
  }
}

// Shows one projection image of the volume with the four side words. Cutting and the bands are
// available here, Skin and Bone are not. As in MPR_Click, the viewer is cleared only after the new
// image has been made.
void frm3D::MIP_Click() {
  lblMode->setText(QStringLiteral("2"));
  BeginBusy();
  try {
    int Decimate = chkHD->isChecked() ? 1 : 2;
    QString message;
    bool forMPR = true, forMIPVR = true, forVR = false;
    const std::shared_ptr<DicomVolume> V = LoadVolume(message, forMPR, forMIPVR, forVR, Decimate);
    if (!V) throw std::runtime_error("Object variable not set");
    std::string why;
    const auto I = VolumeView::MakeImage(V, VolumeView::Projection, &why);
    if (!I) throw std::runtime_error(why);
    I->StretchToFit = true;
    Viewer->Images().Clear();
    Viewer->Images().Add(I);
    Viewer->Images().Item(1)->View3D()->SetFullQuality(true);
    AddOrientationLabels(I);
    CutLine->setEnabled(true);
    CutRectangle->setEnabled(true);
    Skin->setEnabled(false);
    Bone->setEnabled(false);
    Viewer->SetColumns(1);
    SetBandFramesEnabled(true);
    // SetWindow takes the level first: level 1600 and width 2300, a range of about 450 to 2750.
    Viewer->Images().Item(1)->SetWindow(1600, 2300);
    Repaint();
    EndBusy();
  } catch (const std::exception& e) {
    LogMessage(QStringLiteral("frm3D.MIP_Click: ") + ErrorDescription(e));
    EndBusy();
  }
}

// Shows one rendering of the volume, with cutting, the bands, Skin and Bone all available. The
// sliders are moved to their start before the volume is loaded, so they keep those positions even
// when loading fails.
void frm3D::VR_Click() {
  lblMode->setText(QStringLiteral("3"));
  BeginBusy();
  try {
    const ColourTable T0 = RenderingStartTable();
    // Set before the preset because cmdPreset_Click starts from the bands as the sliders show
    // them. This call is outside ApplyingPreset, so an active 3D image gets a new table from it at
    // once.
    Slider1[0]->setValue(670);
    int Decimate = chkHD->isChecked() ? 1 : 2;
    cmdPreset_Click(1);
    QString message;
    bool forMPR = false, forMIPVR = false, forVR = true;
    const std::shared_ptr<DicomVolume> V = LoadVolume(message, forMPR, forMIPVR, forVR, Decimate);
    if (!V) throw std::runtime_error("Object variable not set");
    std::string why;
    const auto R = VolumeView::MakeImage(V, VolumeView::Rendering, &why);
    if (!R) throw std::runtime_error(why);
    R->View3D()->SetColourTable(T0);
    R->StretchToFit = true;
    // The band table goes to the image still shown from the mode before; R keeps T0 until a
    // band control changes.
    BuildBandTable();
    R->View3D()->SetViewMode(1);
    // Clearing waits until the rendering is complete with table and view mode; an exception before
    // this line leaves the old image in the viewer.
    Viewer->Images().Clear();
    AddOrientationLabels(R);
    Viewer->Images().Add(R);
    CutLine->setEnabled(true);
    CutRectangle->setEnabled(true);
    Skin->setEnabled(true);
    Bone->setEnabled(true);
    Viewer->SetColumns(1);
    EndBusy();
    SetBandFramesEnabled(true);
  } catch (const std::exception& e) {
    LogMessage(QStringLiteral("frm3D.VR_Click: ") + ErrorDescription(e));
    EndBusy();
  }
}

// ---- Colour tables ----

std::array<TissueBand, 4> frm3D::Bands() const {
  // Takes a snapshot of the controls in band order. Everything comes from the widgets except the
  // colour, which only bandColour_ holds.
  std::array<TissueBand, 4> bands{};
  for (std::size_t i = 0; i < 4; ++i)
    bands[i] = {chkUse[i]->isChecked(), bandColour_[i], Slider1[i]->value(), sldrDepth[i]->value(),
                sliTrans[i]->value()};
  return bands;
}

void frm3D::BuildBandTable() {
  // While a preset moves the sliders, each change would come through here and build a table from
  // half-changed bands. cmdPreset_Click therefore sets the flag and calls once at the end.
  if (ApplyingPreset || !Has3DImage()) return;
  // The guard looked at the image active until now; from here on image 1 is the active one. It may
  // be another image, so its view is tested again before the table is set.
  ActiveImage = Viewer->Images().Item(1);
  const ColourTable table = BandTable(Bands());
  // An image without a 3D view is passed over.
  if (ActiveImage && ActiveImage->View3D()) ActiveImage->View3D()->SetColourTable(table);
  Viewer->Refresh();
}

void frm3D::BuildThresholdTable() {
  // Makes image 1 active, whichever was active before, and colours it from the two text boxes.
  // Unlike BuildBandTable it does not ask for an active 3D image first, so it also works before
  // any click in the viewer.
  ActiveImage = Viewer->Images().Item(1);
  const ColourTable table = ThresholdTable(ValOf(txtL), ValOf(txtH));
  if (ActiveImage && ActiveImage->View3D()) ActiveImage->View3D()->SetColourTable(table);
  Viewer->Refresh();
}

void frm3D::Skin_Click() {
  txtL->setText(QStringLiteral("300"));
  txtH->setText(QStringLiteral("1400"));
  // Setting the text from code does not emit editingFinished, so the table has to be built here.
  BuildThresholdTable();
}

void frm3D::Bone_Click() {
  try {
    // Uses the image active now instead of choosing image 1, and leaves the text boxes and the
    // bands as they are.
    if (ActiveImage && ActiveImage->View3D()) ActiveImage->View3D()->SetColourTable(BoneTable());
    Viewer->Refresh();
  } catch (const std::exception& e) {
    LogMessage(QStringLiteral("frm3D.Bone_Click: ") + ErrorDescription(e));
  }
}

void frm3D::txtL_LostFocus() { BuildThresholdTable(); }
void frm3D::txtH_LostFocus() { BuildThresholdTable(); }

// Applies a preset to a copy of the bands and then moves the sliders to match. An index that
// ApplyBandPreset turns down changes nothing. Only space, depth and opaque are written back; the
// Use boxes and colours keep their state. Values beyond a slider's range are held at its end, so
// Bands() may read less than the preset asked for.
void frm3D::cmdPreset_Click(int Index) {
  std::array<TissueBand, 4> bands = Bands();
  if (!ApplyBandPreset(Index, bands)) return;
  ApplyingPreset = true;
  // Space, then Depth, then Opaque, each from band 0 upwards.
  for (std::size_t i = 0; i < 4; ++i) Slider1[i]->setValue(bands[i].space);
  for (std::size_t i = 0; i < 4; ++i) sldrDepth[i]->setValue(bands[i].depth);
  for (std::size_t i = 0; i < 4; ++i) sliTrans[i]->setValue(bands[i].opaque);
  ApplyingPreset = false;
  BuildBandTable();
}

void frm3D::chkUse_Click(int) { BuildBandTable(); }

void frm3D::cmdColor_Click(int Index) {
  const auto b = static_cast<std::size_t>(Index);
  const auto chosen = ui::prompts().colourBox(bandColour_[b], "Color", this);
  if (chosen) {
    // Keeps the three colour bytes and drops the highest one: 0x01C0A080 becomes 0xC0A080. A
    // cancelled chooser leaves the colour alone, but the table is built either way.
    bandColour_[b] = *chosen & 0xFFFFFF;
    cmdColor[b]->setStyleSheet(QStringLiteral("background-color: %1").arg(ColourOf(bandColour_[b]).name()));
  }
  BuildBandTable();
}

// The three slider handlers run on each change of value, by hand or from code. They ignore the
// band number, because the table is always built from all four bands.
void frm3D::Slider1_Change(int) { BuildBandTable(); }
void frm3D::sldrDepth_Change(int) { BuildBandTable(); }
void frm3D::sliTrans_Change(int) { BuildBandTable(); }

// A slider that does not move (at its end) changes nothing, so its table is built here.
void frm3D::cmdHPlus_Click(int Index) {
  // The H buttons move the Space slider. When the value does change, valueChanged has already
  // built the table, and the call below builds the same one again.
  Slider1[static_cast<std::size_t>(Index)]->setValue(Slider1[static_cast<std::size_t>(Index)]->value() + 1);
  BuildBandTable();
}
void frm3D::cmdHMinus_Click(int Index) {
  Slider1[static_cast<std::size_t>(Index)]->setValue(Slider1[static_cast<std::size_t>(Index)]->value() - 1);
  BuildBandTable();
}
void frm3D::cmdLPlus_Click(int Index) {
  // The L buttons move the Depth slider, one unit a click, between 0 and 6000.
  sldrDepth[static_cast<std::size_t>(Index)]->setValue(sldrDepth[static_cast<std::size_t>(Index)]->value() + 1);
  BuildBandTable();
}
void frm3D::cmdLMinus_Click(int Index) {
  sldrDepth[static_cast<std::size_t>(Index)]->setValue(sldrDepth[static_cast<std::size_t>(Index)]->value() - 1);
  BuildBandTable();
}
void frm3D::cmdTransP_Click(int) {}
void frm3D::cmdTransM_Click(int) {}

// ---- Other commands ----

void frm3D::Reset_Click(int Index) {
  // Without an active 3D view there is nothing to turn. The index is that of the buttons: 0 Axial,
  // 1 Coronal, 2 Sagital.
  if (!ActiveImage || !ActiveImage->View3D()) return;
  ActiveImage->View3D()->ResetView(Index);
  // Repaint and not a plain Refresh, since the reference lines depend on the view that was just
  // reset.
  Repaint();
}

void frm3D::cmdSaveWL1_Click(int Index) {
  ActiveImage = Viewer->Images().Item(1);
  if (!ActiveImage) return;
  // The button number is part of the setting's name, such as "3D_Width0" and "3D_Level0".
  // cmdLoadWL_Click has to build the same names.
  const std::string slot = std::to_string(Index);
  SaveSetting("PACS", "Viewer", "3D_Width" + slot, std::to_string(ActiveImage->WindowWidth()));
  SaveSetting("PACS", "Viewer", "3D_Level" + slot, std::to_string(ActiveImage->WindowLevel()));
}

void frm3D::cmdLoadWL_Click(int Index) {
  ActiveImage = Viewer->Images().Item(1);
  if (!ActiveImage) return;
  const std::string slot = std::to_string(Index);
  const int width = static_cast<int>(vb::Val(GetSetting("PACS", "Viewer", "3D_Width" + slot, "0")));
  const int level = static_cast<int>(vb::Val(GetSetting("PACS", "Viewer", "3D_Level" + slot, "0")));
  // Level first, then width, the opposite of the order in which they were read.
  ActiveImage->SetWindow(level, width);
  Viewer->Refresh();
}

void frm3D::cmdPlay_Click() {
  // The timer itself is the state of the button: running means the caption is "Stop" and the next
  // click ends the play.
  if (Timer1.isActive()) {
    Timer1.stop();
    cmdPlay->setText(QStringLiteral("Play"));
  } else {
    cmdPlay->setText(QStringLiteral("Stop"));
    Timer1.start();
    ActiveImage = Viewer->Images().Item(1);
  }
}

void frm3D::Timer1_Timer() {
  if (!Has3DImage()) return;
  // One step of 0.1 every 100 ms. It turns whichever image is active, so pressing the mouse on the
  // other MPR image moves the play over to it. With no 3D image active the timer keeps running
  // without effect.
  ActiveImage->View3D()->Rotate(0.1, 0, 1, 0);
  Repaint();
}

void frm3D::chkDisableMemoryMapping_Click() {
  const bool on = chkDisableMemoryMapping->isChecked();
  SaveSetting("PACS", "Viewer", "chkDisableMemoryMapping", on ? "1" : "0");
  // The option belongs to the DicomVolume class, not to one volume, so it also holds for volumes
  // that other windows build.
  DicomVolume::SetDisableMemoryMapping(on);
}

// ---- Mouse ----

void frm3D::Viewer_MouseDown(int Button, int Shift, int X, int Y) {
  (void)Button;
  (void)Shift;
  // 0 means that the point lies on no image; the active image and the drag position then stay as
  // they were.
  const int i = Viewer->ImageIndex(X, Y);
  if (i == 0) return;
  ActiveImage = Viewer->Images().Item(i);
  if (!Has3DImage()) return;
  DragX = X;
  DragY = Y;
  // Lower quality makes the drag quicker to draw. Viewer_MouseUp sets full quality again.
  ActiveImage->View3D()->SetFullQuality(false);
  if (CutLine->isChecked() || CutRectangle->isChecked()) {
    // The outline goes on the viewer and not on the image, so its place is in viewer pixels. It
    // starts without a size, and Viewer_MouseMove stretches it. CutWith converts it when the
    // button is released.
    CutLabel = Viewer->Labels().AddNew();
    CutLabel->LabelType = CutLine->isChecked() ? DicomLabel::Line : DicomLabel::Rectangle;
    CutLabel->Left = X;
    CutLabel->Top = Y;
    CutLabel->ForeColour = 0x00FFFF;
    Viewer->Refresh();
  }
}

void frm3D::Viewer_MouseMove(int Button, int Shift, int X, int Y) {
  (void)Shift;
  // Moves without a pressed button do nothing; they do not update DragX and DragY either.
  if (Button <= 0 || !Has3DImage()) return;
  VolumeView& view = *ActiveImage->View3D();
  if (Rotate->isChecked()) {
    // Each move applies only the distance since the last one, so the steps add up over the drag.
    // 40 pixels to the left give 0.1. The divisor has to be a double, as whole-number division
    // would give 0 for any step under 400 pixels.
    view.Rotate((DragX - X) / 400.0, 0, 1, 0);
    view.Rotate((DragY - Y) / 400.0, -1, 0, 0);
  } else if (ZoomSpin->isChecked()) {
    view.Rotate((DragX - X) / 400.0, 0, 0, 1);
    // A factor around 1: 40 pixels down give 1.1, 40 up give 0.9. The factors of successive moves
    // multiply, so two steps of 20 down give 1.05 * 1.05 = 1.1025.
    view.Zoom((Y - DragY) / 400.0 + 1);
  } else if (Pan->isChecked()) {
    view.Pan(X - DragX, 0);
    view.Pan(0, Y - DragY);
  } else if (CutLine->isChecked() || CutRectangle->isChecked()) {
    if (CutLabel) {
      // Measured from the corner where the drag began, not from the last position. Dragging left
      // or up makes the size negative, and CutWith carries that through.
      CutLabel->Width = X - CutLabel->Left;
      CutLabel->Height = Y - CutLabel->Top;
    }
    Viewer->Refresh();
  } else if (Windowing->isChecked()) {
    // Down raises the level and right widens the window, one unit a pixel. DraggedWindow, used for
    // the flat images' rule, lowers the level on the way down.
    ActiveImage->SetWindow(ActiveImage->WindowLevel() + (Y - DragY), ActiveImage->WindowWidth() + (X - DragX));
  } else if (optOrgan->isChecked()) {
    // The text boxes hold the running values: right raises the first, down the second. The call
    // below then colours image 1 and makes it active, even if the drag began on another image.
    txtL->setText(NumberText(ValOf(txtL) + (X - DragX)));
    txtH->setText(NumberText(ValOf(txtH) + (Y - DragY)));
    BuildThresholdTable();
  }
  // The next move is measured from here; without this each step would count the whole drag again.
  DragX = X;
  DragY = Y;
  Repaint();
}

void frm3D::CutWith(const DicomLabel& label) {
  // The label lies on the viewer; the cut takes picture pixels of the image's tile.
  const int index = [&] {
    // Finds the tile number of the active image, counted from 1. The result 0 stands for an image
    // that is no longer in the viewer.
    for (int i = 1; i <= Viewer->Images().Count(); ++i)
      if (Viewer->Images().Item(i) == ActiveImage) return i;
    return 0;
  }();
  const QRect tile = Viewer->TileRect(index);
  if (tile.isEmpty()) return;
  // ImageToTile leads from picture pixels to tile pixels, so its inverse is needed. With a tile
  // starting at 100 and a plain scale of 2, a label at 150 lies 50 into the tile and at picture
  // pixel 25.
  const QTransform toImage = ActiveImage->ImageToTile(tile.size()).inverted();
  const QPointF a = toImage.map(QPointF(label.Left - tile.left(), label.Top - tile.top()));
  const QPointF b = toImage.map(QPointF(label.Left + label.Width - tile.left(), label.Top + label.Height - tile.top()));
  DicomLabel cut;
  cut.LabelType = label.LabelType;
  cut.Left = a.x();
  cut.Top = a.y();
  // The size is the difference of the two converted corners, so the scale is applied and the
  // direction of the drag survives; a line keeps both its end points.
  cut.Width = b.x() - a.x();
  cut.Height = b.y() - a.y();
  ActiveImage->View3D()->Cut(cut);
}

void frm3D::Viewer_MouseUp(int Button, int Shift, int X, int Y) {
  (void)Button;
  (void)Shift;
  (void)X;
  (void)Y;
  if (Has3DImage()) {
    // CutLabel exists only when the press started a cut on a 3D image, so a release after any
    // other press cuts nothing.
    if ((CutLine->isChecked() || CutRectangle->isChecked()) && CutLabel) CutWith(*CutLabel);
    ActiveImage->View3D()->SetFullQuality(true);
  }
  // Done even without a 3D image, so that no outline stays on the viewer and no old label reaches
  // the next cut.
  CutLabel.reset();
  Viewer->Labels().Clear();
  Repaint();
}

void frm3D::Viewer_MouseWheel(int Delta, int X, int Y) {
  const int i = Viewer->ImageIndex(X, Y);
  if (i == 0) return;
  // The image under the pointer becomes the active one, so later commands such as Reset act on it.
  ActiveImage = Viewer->Images().Item(i);
  if (!Has3DImage()) return;
  // One step through the volume per wheel event, whatever the size of the turn.
  ActiveImage->View3D()->Move(0, 0, Delta > 0 ? 1 : Delta < 0 ? -1 : 0);
  Repaint();
}

bool frm3D::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Viewer && event->type() == QEvent::Wheel) {
    const auto* wheel = static_cast<QWheelEvent*>(event);
    const QPoint at = wheel->position().toPoint();
    Viewer_MouseWheel(wheel->angleDelta().y(), at.x(), at.y());
    // True ends the handling here, so the viewer does not react to the same turn of the wheel
    // itself.
    return true;
  }
  return ClientForm::eventFilter(watched, event);
}

QJsonObject frm3D::scriptState() const {
  QJsonArray images;
  for (int i = 1; i <= Viewer->Images().Count(); ++i) {
    const auto image = Viewer->Images().Item(i);
    QJsonObject o{{QStringLiteral("kind"), image->View3DKind()},
                  {QStringLiteral("width"), image->WindowWidth()},
                  {QStringLiteral("level"), image->WindowLevel()},
                  {QStringLiteral("labels"), image->Labels().Count()}};
    if (const auto& view = image->View3D()) {
      o.insert(QStringLiteral("viewMode"), view->ViewMode());
      o.insert(QStringLiteral("fullQuality"), view->FullQuality());
    }
    images.append(o);
  }
  // Stays 0 when no image is active, or when the active one has been replaced by a change of mode
  // and is no longer shown.
  int active = 0;
  for (int i = 1; i <= Viewer->Images().Count(); ++i)
    if (Viewer->Images().Item(i) == ActiveImage) active = i;
  QJsonArray colours;
  // A JSON value has no constructor for an unsigned 32-bit number, and qint64 holds each of them
  // without loss.
  for (std::uint32_t c : bandColour_) colours.append(static_cast<qint64>(c));
  return {{QStringLiteral("images"), images},
          {QStringLiteral("columns"), Viewer->Columns()},
          {QStringLiteral("collection"), Collection.Count()},
          {QStringLiteral("ActiveImage"), active},
          {QStringLiteral("DragX"), DragX},
          {QStringLiteral("DragY"), DragY},
          {QStringLiteral("Timer1"), Timer1.isActive()},
          {QStringLiteral("bandColours"), colours}};
}

void RegisterVolumeForms() {
  // The factory makes a new window for each request, and its constructor already runs Form_Load.
  RegisterFormType(QStringLiteral("frm3D"), [] { return new frm3D; });
}

}  // namespace tavren::client
