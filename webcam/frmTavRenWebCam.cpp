#include "frmTavRenWebCam.h"

#include "platform/ui/ControlNames.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

namespace tavren::webcam {

namespace {

// The window was laid out in twips, 15 to a pixel on a 96-dpi screen.
constexpr int px(int twips) { return twips / 15; }

const QColor kBoxColour(0x40, 0x40, 0x40);

}  // namespace

frmTavRenWebCam::frmTavRenWebCam(FrameSourceFactory sources, SavePicture save, QWidget* parent)
    : QDialog(parent), sources_(std::move(sources)), save_(std::move(save)) {
  setObjectName(QStringLiteral("frmTavRenWebCam"));
  setWindowTitle(QStringLiteral("Take Photo"));
  // A fixed tool window: no minimise or maximise box, no taskbar button.
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setModal(true);

  const int margin = px(120), box = px(2295), buttonHeight = 23, gap = 6;
  picCapture = ui::named(new QLabel(this), "picCapture");
  picCapture->setGeometry(margin, margin, box, box);
  picCapture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  picCapture->setAutoFillBackground(true);
  QPalette dark = picCapture->palette();
  dark.setColor(QPalette::Window, kBoxColour);
  dark.setColor(QPalette::WindowText, QColor(0xd0, 0xd0, 0xd0));
  picCapture->setPalette(dark);

  captureWindow = ui::named(new QLabel(picCapture), "CaptureWindow");
  captureWindow->setGeometry(QRect(0, 0, box, box));
  captureWindow->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  captureWindow->hide();

  lblMessage = ui::named(new QLabel(picCapture), "lblMessage");
  lblMessage->setGeometry(4, 4, box - 8, box - 8);
  lblMessage->setAlignment(Qt::AlignCenter);
  lblMessage->setWordWrap(true);
  lblMessage->hide();

  QFont caption(QStringLiteral("MS Sans Serif"));
  caption.setPointSizeF(8.25);
  caption.setBold(true);
  const int buttonTop = margin + box + gap, buttonWidth = (box - gap) / 2;
  cmdCapture = ui::named(new QPushButton(QStringLiteral("Save Photo"), this), "cmdCapture");
  cmdCancel = ui::named(new QPushButton(QStringLiteral("Cancel"), this), "cmdCancel");
  cmdCapture->setGeometry(margin, buttonTop, buttonWidth, buttonHeight);
  cmdCancel->setGeometry(margin + box - buttonWidth, buttonTop, buttonWidth, buttonHeight);
  for (QPushButton* b : {cmdCapture, cmdCancel}) {
    b->setFont(caption);
    b->setAutoDefault(false);
    // A style sheet that sets the colours sets them for every state: a disabled button gets its
    // own greyed look, or it reads as pressable.
    b->setStyleSheet(QStringLiteral("QPushButton { background-color: #008080; color: white; } "
                                    "QPushButton:disabled { background-color: #B4B4B4; color: #E6E6E6; }"));
  }
  cmdCapture->setDefault(true);
  connect(cmdCapture, &QPushButton::clicked, this, &frmTavRenWebCam::cmdCapture_Click);
  connect(cmdCancel, &QPushButton::clicked, this, &frmTavRenWebCam::cmdCancel_Click);

  setFixedSize(margin + box + margin, buttonTop + buttonHeight + margin);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  Form_Load();
}

frmTavRenWebCam::~frmTavRenWebCam() { OffCam(); }

void frmTavRenWebCam::Form_Load() {
  OffCam();
  // "Save Photo" takes a frame: there is none to take until the first arrives.
  cmdCapture->setEnabled(false);
  source_ = sources_ ? sources_() : nullptr;
  if (!source_) {
    showMessage(QStringLiteral("No camera is connected."));
    return;
  }
  FrameSource::Sink sink;
  sink.frame = [this](const QImage& frame) { showFrame(frame); };
  // Later, so that the source is not dropped inside its own signal.
  sink.failed = [this](const QString& why) {
    QMetaObject::invokeMethod(
        this,
        [this, why] {
          OffCam();
          showMessage(why);
        },
        Qt::QueuedConnection);
  };
  QString why;
  if (!source_->start(std::move(sink), &why)) {
    source_.reset();
    showMessage(why);
    return;
  }
  lblMessage->hide();
  captureWindow->show();
}

void frmTavRenWebCam::OffCam() {
  if (!source_) return;
  // Stopped before it is dropped, so that no frame arrives half way.
  auto source = std::move(source_);
  source->stop();
}

void frmTavRenWebCam::showFrame(const QImage& frame) {
  // The whole frame, scaled to fit the box and centred in it, whatever the camera's size: a
  // cut-out would lose part of the face, a small camera's most of it.
  const QSize size = picCapture->size();
  QImage fitted(size, QImage::Format_RGB32);
  fitted.fill(kBoxColour);
  const QImage scaled = frame.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  {
    QPainter p(&fitted);
    p.drawImage(QPoint((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2), scaled);
  }
  preview_ = fitted;
  captureWindow->setPixmap(QPixmap::fromImage(preview_));
  cmdCapture->setEnabled(true);
}

void frmTavRenWebCam::showMessage(const QString& text) {
  preview_ = QImage();
  cmdCapture->setEnabled(false);
  captureWindow->clear();
  captureWindow->hide();
  lblMessage->setText(text);
  lblMessage->show();
}

QString frmTavRenWebCam::message() const { return lblMessage->isHidden() ? QString() : lblMessage->text(); }

void frmTavRenWebCam::cmdCapture_Click() {
  // Nothing to take without a capture device or before its first frame.
  if (!source_ || preview_.isNull()) return;
  picture_ = preview_;
  picCapture->setPixmap(QPixmap::fromImage(picture_));
  if (save_ && !save_(picture_, &error_)) {
    reject();
    return;
  }
  accept();
}

void frmTavRenWebCam::cmdCancel_Click() { reject(); }

void frmTavRenWebCam::done(int result) {
  OffCam();
  QDialog::done(result);
}

}  // namespace tavren::webcam
