#pragma once
// The capture window ("Take Photo"): the frame source's preview in a dark box, "Save Photo" to
// keep the box's part of the current frame, "Cancel" to close without a photo. Without a frame (no
// camera, a camera that failed) the box says why and "Save Photo" is disabled.

#include "webcam/WebCam.h"

#include <QDialog>
#include <QImage>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace tavren::webcam {

class frmTavRenWebCam : public QDialog {
  Q_OBJECT

 public:
  // Keeps the box's picture (writing the photo, storing it when asked); false with the reason.
  using SavePicture = std::function<bool(const QImage& picture, QString* error)>;

  frmTavRenWebCam(FrameSourceFactory sources, SavePicture save, QWidget* parent = nullptr);
  ~frmTavRenWebCam() override;

  // Connects the frame source and starts the preview; without a source the box stays dark with
  // the reason.
  void Form_Load();
  // Disconnects the frame source.
  void OffCam();

  // The picture box's picture: empty until "Save Photo" took one.
  QImage picture() const { return picture_; }
  bool hasCaptureWindow() const { return source_ != nullptr; }
  // The failure of "Save Photo" that closed the window, if any.
  QString error() const { return error_; }
  // Why the box stays dark (no camera, the camera failed); empty while it shows the preview.
  QString message() const;

  QLabel* picCapture;
  QLabel* captureWindow;  // the preview, a child of the box at its top-left corner
  QLabel* lblMessage;     // why the box stays dark
  QPushButton* cmdCapture;
  QPushButton* cmdCancel;

 public slots:
  void cmdCapture_Click();
  void cmdCancel_Click();
  void done(int result) override;

 private:
  void showFrame(const QImage& frame);
  void showMessage(const QString& text);

  FrameSourceFactory sources_;
  SavePicture save_;
  std::unique_ptr<FrameSource> source_;
  QImage preview_;  // the current frame, fitted whole into the box
  QImage picture_;
  QString error_;
};

}  // namespace tavren::webcam
