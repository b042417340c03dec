// DViewer: the cine bar. The imaging component plays a multi-frame image by itself; the bar only
// sets the image's play mode, moves it to a frame and shows where it is.
#include "client/viewer-control/DViewer.h"

#include "client/viewer-control/DViewerHost.h"

#include <QCheckBox>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>

#include <algorithm>

namespace tavren::client {

namespace {

// The bar owns the button through Qt's parent link, so nothing has to delete it. Qt::NoFocus keeps
// a click from taking the keyboard focus away from the widget that has it.
QPushButton* CineButton(QFrame* bar, const char* name, QStyle::StandardPixmap picture, const char* tip) {
  auto* b = new QPushButton(bar);
  b->setObjectName(QString::fromLatin1(name));
  b->setIcon(bar->style()->standardIcon(picture));
  b->setToolTip(QString::fromLatin1(tip));
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}

}  // namespace

// Builds the bar hidden and connects the signals last, after ranges and start values are set, so
// setting up runs no handler. MyViewerM has to exist by then, because its FrameChanged signal is
// connected here too.
void DViewer::BuildCineBar() {
  fraCINE = new QFrame(this);
  fraCINE->setObjectName(QStringLiteral("fraCINE"));
  fraCINE->hide();
  lblFrameCount = new QLabel(QStringLiteral("frame"), fraCINE);
  lblFrameCount->setObjectName(QStringLiteral("lblFrameCount"));
  lblFrameCount->setAlignment(Qt::AlignCenter);
  CineReverse = CineButton(fraCINE, "CineReverse", QStyle::SP_MediaSeekBackward, "Reverse");
  CineStop = CineButton(fraCINE, "CineStop", QStyle::SP_MediaStop, "Stop");
  CineForward = CineButton(fraCINE, "CineForward", QStyle::SP_MediaPlay, "Forward");
  CineOscillate = CineButton(fraCINE, "CineOscillate", QStyle::SP_BrowserReload, "Oscillate");
  cmdDS = new QPushButton(QStringLiteral("DS"), fraCINE);
  cmdDS->setObjectName(QStringLiteral("cmdDS"));
  cmdDS->setToolTip(QStringLiteral("DirectShow (audio)"));
  cmdDS->setFocusPolicy(Qt::NoFocus);
  cmdCINEPrevious = CineButton(fraCINE, "cmdCINEPrevious", QStyle::SP_MediaSkipBackward, "Previous");
  cmdCineNext = CineButton(fraCINE, "cmdCineNext", QStyle::SP_MediaSkipForward, "Next");
  mCineScroll = new QCheckBox(QStringLiteral("Scroll"), fraCINE);
  mCineScroll->setObjectName(QStringLiteral("mCineScroll"));
  // A check box drawn as a button.
  mCineScroll->setStyleSheet(QStringLiteral("QCheckBox::indicator { width: 0; height: 0; }"
                                            "QCheckBox { border: 1px solid gray; padding-left: 4px; }"
                                            "QCheckBox:checked { background-color: #a0a0a0; }"));
  mCineScroll->setFocusPolicy(Qt::NoFocus);
  SliderCine = new QSlider(Qt::Horizontal, fraCINE);
  SliderCine->setObjectName(QStringLiteral("SliderCine"));
  // Frames count from 1: a position of 0 is held at the first frame.
  SliderCine->setRange(1, 1);
  SliderCine->setFocusPolicy(Qt::NoFocus);
  Label1 = new QLabel(QStringLiteral("speed:"), fraCINE);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->hide();
  slSineRate = new QSlider(Qt::Horizontal, fraCINE);
  slSineRate->setObjectName(QStringLiteral("slSineRate"));
  // The speed in percent: 100 is normal speed, and the ends 1 and 500 give factors of 0.01 and 5.0
  // in slSineRate_Change.
  slSineRate->setRange(1, 500);
  slSineRate->setValue(100);
  slSineRate->hide();

  // Left edge and width in twips; top and height are the same for all. The buttons stand 480 apart
  // but are 495 wide, so neighbours overlap by 15: CineStop runs from 1440 to 1935 and CineForward
  // starts at 1920. SliderCine is not listed because its width follows the bar's and is set in
  // PlaceCineBar.
  const std::pair<QWidget*, std::array<int, 2>> places[] = {
      {lblFrameCount, {0, 975}},   {CineReverse, {960, 495}},     {CineStop, {1440, 495}},
      {CineForward, {1920, 495}},  {CineOscillate, {2400, 495}},  {cmdDS, {2880, 495}},
      {cmdCINEPrevious, {3360, 495}}, {cmdCineNext, {3840, 495}}, {mCineScroll, {4320, 975}},
      {Label1, {8640, 480}},       {slSineRate, {9120, 1500}}};
  for (const auto& [w, at] : places) w->setGeometry(Twips(at[0]), 0, Twips(at[1]), Twips(375));

  connect(CineReverse, &QPushButton::clicked, this, &DViewer::CineReverse_Click);
  connect(CineStop, &QPushButton::clicked, this, &DViewer::CineStop_Click);
  connect(CineForward, &QPushButton::clicked, this, &DViewer::CineForward_Click);
  connect(CineOscillate, &QPushButton::clicked, this, &DViewer::CineOscillate_Click);
  connect(cmdDS, &QPushButton::clicked, this, &DViewer::cmdDS_Click);
  connect(cmdCINEPrevious, &QPushButton::clicked, this, &DViewer::cmdCINEPrevious_Click);
  connect(cmdCineNext, &QPushButton::clicked, this, &DViewer::cmdCineNext_Click);
  connect(mCineScroll, &QCheckBox::clicked, this, &DViewer::mCineScroll_Click);
  // valueChanged also fires when code moves the slider, not just the user. Code that only wants to
  // show a position must block the slider's signals, or it would set the image's frame as well.
  connect(SliderCine, &QSlider::valueChanged, this, &DViewer::SliderCine_Change);
  connect(slSineRate, &QSlider::valueChanged, this, &DViewer::slSineRate_Change);
  connect(MyViewerM, &DicomViewer::FrameChanged, this, &DViewer::MyViewerM_FrameChanged);
}

// Gives the slider what is left of the bar after the Scroll box, which ends at about 5280 twips,
// less a margin of 100 at the right. A bar narrower than that still leaves a width of 1 instead of
// a negative one.
void DViewer::PlaceCineBar(int width) {
  const int left = Twips(5280);
  SliderCine->setGeometry(left, 0, std::max(1, width - left - Twips(100)), Twips(375));
}

// Fits the bar to the shown image. Without an image it returns early, and count, slider and
// caption keep their earlier values.
void DViewer::InitCine() {
  const auto image = ShownImage();
  if (!image) return;
  CineFrameCount = image->FrameCount();
  {
    // Setting the range and position moves no frame: they only show where the image is.
    const QSignalBlocker quiet(SliderCine);
    // The maximum goes before the value, since a slider cuts a value to its present range: coming
    // from a single-frame image, frame 12 of 40 would otherwise be held at 1. The floor of 1 keeps
    // the range valid for a count of 0.
    SliderCine->setMaximum(std::max(1, CineFrameCount));
    SliderCine->setValue(image->Frame());
  }
  ShowFrameNumber();
}

// Shows for example "12 / 40". The frame is read from the image at each call, while the total is
// the one InitCine stored; without an image the frame reads 0.
void DViewer::ShowFrameNumber() {
  const auto image = ShownImage();
  lblFrameCount->setText(QStringLiteral("%1 / %2").arg(image ? image->Frame() : 0).arg(CineFrameCount));
}

// Moves the image to the slider's position. It runs from the slider's signal and is also called
// directly by the Next and Previous buttons.
void DViewer::SliderCine_Change() {
  Guarded("SliderCine_Change", [this] {
    const auto image = ShownImage();
    if (!image) return;
    // The limit is taken from the image itself, because the slider's maximum dates from the last
    // InitCine. The inner max keeps the upper bound from falling below 1, which std::clamp does
    // not allow.
    image->SetFrame(std::clamp(SliderCine->value(), 1, std::max(1, image->FrameCount())));
    ShowFrameNumber();
    MyViewerM->update();
  });
}

void DViewer::cmdCineNext_Click() {
  Guarded("cmdCineNext_Click", [this] {
    {
      // With the signal on, a changed value would run SliderCine_Change here and again below.
      // Blocked, the direct call runs it exactly once, also at the last frame, where the value
      // does not change and no signal would come.
      const QSignalBlocker quiet(SliderCine);
      SliderCine->setValue(SliderCine->value() + 1);  // the slider holds the last frame
    }
    SliderCine_Change();
  });
}

void DViewer::cmdCINEPrevious_Click() {
  Guarded("cmdCINEPrevious_Click", [this] {
    {
      const QSignalBlocker quiet(SliderCine);
      // At frame 1 the slider is asked for 0 and stays at 1, so there is no wrap to the last
      // frame.
      SliderCine->setValue(SliderCine->value() - 1);
    }
    SliderCine_Change();
  });
}

void DViewer::CineForward_Click() {
  // A refusal of the component is passed over.
  try {
    // The play modes set by this bar are 0 stop, 2 reverse, 3 forward, 4 oscillate and 6 for the
    // DS button. The Refresh below runs even when no image is shown.
    if (const auto image = ShownImage()) image->CineMode = 3;
    MyViewerM->Refresh();
  } catch (const std::exception&) {
  }
}

void DViewer::CineOscillate_Click() {
  Guarded("CineOscillate_Click", [this] {
    if (const auto image = ShownImage()) image->CineMode = 4;
    MyViewerM->Refresh();
  });
}

void DViewer::CineStop_Click() {
  Guarded("CineStop_Click", [this] {
    if (const auto image = ShownImage()) image->CineMode = 0;
    MyViewerM->Refresh();
  });
}

void DViewer::CineReverse_Click() {
  Guarded("CineReverse_Click", [this] {
    if (const auto image = MyViewerM->Images().Item(MyViewerM->CurrentIndex())) image->CineMode = 2;
    MyViewerM->Refresh();
  });
}

void DViewer::cmdDS_Click() {
  // The component plays mode 6 forward; it has no sound to give.
  Guarded("cmdDS_Click", [this] {
    if (const auto image = MyViewerM->Images().Item(MyViewerM->CurrentIndex())) image->CineMode = 6;
    MyViewerM->Refresh();
  });
}

void DViewer::slSineRate_Change() {
  Guarded("slSineRate_Change", [this] {
    // With no images there is no current one to look up, so the slider moves without effect.
    if (MyViewerM->Images().Count() == 0) return;
    if (const auto image = MyViewerM->Images().Item(MyViewerM->CurrentIndex()))
      image->CineSpeedFactor = slSineRate->value() / 100.0;
  });
}

void DViewer::mCineScroll_Click() {
  // Clearing the box leaves the right button's tool as it is.
  Guarded("mCineScroll_Click", [this] {
    // The tool is started by the host, not here. 51 is also the tool StartMouseF picks for a
    // multi-frame CT or MR image.
    if (mCineScroll->isChecked()) Host().StartMouseFunction(51);
  });
}

void DViewer::MyViewerM_FrameChanged(int Index, int Frame) {
  (void)Index, (void)Frame;
  // The signal's own index and frame are not used: caption and slider both read the shown image,
  // so they agree with each other.
  Guarded("MyViewerM_FrameChanged", [this] {
    ShowFrameNumber();
    if (const auto image = ShownImage()) {
      // Without the block, each frame played would come back through SliderCine_Change and set the
      // frame on the image that is playing.
      const QSignalBlocker quiet(SliderCine);
      SliderCine->setValue(image->Frame());
    }
  });
}

QJsonObject DViewer::CineState() const {
  const auto image = ShownImage();
  // isHidden tells whether the bar itself was hidden, so the answer does not depend on the window
  // around it being on screen. A mode of 0 means either a stopped image or none.
  return QJsonObject{{QStringLiteral("visible"), !fraCINE->isHidden()},
                     {QStringLiteral("caption"), lblFrameCount->text()},
                     {QStringLiteral("position"), SliderCine->value()},
                     {QStringLiteral("maximum"), SliderCine->maximum()},
                     {QStringLiteral("frames"), CineFrameCount},
                     {QStringLiteral("mode"), image ? image->CineMode : 0}};
}

}  // namespace tavren::client
