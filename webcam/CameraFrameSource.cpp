/*
 * Delivers pictures from the default camera through Qt Multimedia when TAVREN_WEBCAM_CAMERA is
 * defined, and otherwise a source whose start fails with a reason. Either build defines the same
 * factory, so callers need no switch of their own. With a camera, start wires camera, session and
 * video sink together, and each frame goes as a QImage to the caller's Sink until stop.
 */
#include "CameraFrameSource.h"

#ifdef TAVREN_WEBCAM_CAMERA
#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

#include <cstdlib>
#endif

namespace tavren::webcam {

#ifdef TAVREN_WEBCAM_CAMERA

namespace {

class CameraFrameSource : public FrameSource {
 public:
  ~CameraFrameSource() override { stop(); }

  bool start(Sink sink, QString* error) override {
    // Must come before sink_ is set, because stop clears it.
    stop();
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (device.isNull()) {
      if (error) *error = QStringLiteral("No camera is connected.");
      return false;
    }
    sink_ = std::move(sink);
    camera_ = std::make_unique<QCamera>(device);
    // The format nearest the 320 x 240 preview, so that little is scaled away.
    QCameraFormat best;
    for (const QCameraFormat& f : device.videoFormats()) {
      // Closeness is by pixel count, not shape: 640 x 480 is 307200 - 76800 = 230400 away. On a
      // tie the format listed first stays.
      const auto distance = [](const QCameraFormat& x) {
        return std::abs(x.resolution().width() * x.resolution().height() - 320 * 240);
      };
      if (best.isNull() || distance(f) < distance(best)) best = f;
    }
    if (!best.isNull()) camera_->setCameraFormat(best);
    session_ = std::make_unique<QMediaCaptureSession>();
    videoSink_ = std::make_unique<QVideoSink>();
    session_->setCamera(camera_.get());
    session_->setVideoSink(videoSink_.get());
    // With the video sink as context object, the connection ends when stop destroys it.
    QObject::connect(videoSink_.get(), &QVideoSink::videoFrameChanged, videoSink_.get(), [this](const QVideoFrame& f) {
      const QImage image = f.toImage();
      if (!image.isNull() && sink_.frame) sink_.frame(image);
    });
    QObject::connect(camera_.get(), &QCamera::errorOccurred, camera_.get(),
                     [this](QCamera::Error e, const QString& text) {
                       if (e == QCamera::NoError || !sink_.failed) return;
                       sink_.failed(text.isEmpty() ? QStringLiteral("The camera stopped.") : text);
                     });
    camera_->start();
    if (camera_->error() != QCamera::NoError) {
      // The text is read before stop destroys the camera that holds it.
      if (error) *error = camera_->errorString().isEmpty() ? QStringLiteral("The camera cannot be opened.")
                                                            : camera_->errorString();
      stop();
      return false;
    }
    return true;
  }

  void stop() override {
    if (camera_) camera_->stop();
    // The session goes first, as it refers to the sink and the camera, which it does not own.
    session_.reset();
    videoSink_.reset();
    camera_.reset();
    sink_ = {};
  }

 private:
  Sink sink_;
  std::unique_ptr<QCamera> camera_;
  std::unique_ptr<QVideoSink> videoSink_;
  std::unique_ptr<QMediaCaptureSession> session_;
};

}  // namespace

std::unique_ptr<FrameSource> makeCameraSource() { return std::make_unique<CameraFrameSource>(); }

#else

namespace {

class NoCameraSupport : public FrameSource {
 public:
  bool start(Sink, QString* error) override {
    if (error) *error = QStringLiteral("This build has no camera support.");
    return false;
  }
  void stop() override {}
};

}  // namespace

std::unique_ptr<FrameSource> makeCameraSource() { return std::make_unique<NoCameraSupport>(); }

#endif

}  // namespace tavren::webcam
