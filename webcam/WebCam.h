#pragma once
// What a caller sees of the webcam library (libTavrenWebCam.so), created through the component
// registry as "TavrenWebCam.ClsTavRenWebCam": the class's members in their order, and the frame
// sources the capture window takes its pictures from.
//
// The library keeps its state (current-user object, identification number, save flag, frame
// source) once per thread; every instance made on a thread shares it. A failing member returns
// false with its reason, which the caller words as it likes.

#include <QImage>
#include <QImageReader>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace tavren::webcam {

inline constexpr const char* kProgId = "TavrenWebCam.ClsTavRenWebCam";

// Where the capture window's frames come from. A source calls `frame` with each new picture
// and `failed` when it stops for good after a successful start (device gone, access refused).
class FrameSource {
 public:
  struct Sink {
    std::function<void(const QImage&)> frame;
    std::function<void(const QString&)> failed;
  };
  virtual ~FrameSource() = default;
  // Starts delivering frames; false with a short reason (no camera, no permission).
  virtual bool start(Sink sink, QString* error) = 0;
  virtual void stop() = 0;
};

// Makes the source of one load of the capture window; nothing stands for "no capture device".
using FrameSourceFactory = std::function<std::unique_ptr<FrameSource>()>;

// A still picture read from a file, given as the one frame.
class FileFrameSource : public FrameSource {
 public:
  explicit FileFrameSource(QString path) : path_(std::move(path)) {}
  bool start(Sink sink, QString* error) override {
    QImageReader reader(path_);
    const QImage image = reader.read();
    if (image.isNull()) {
      if (error) *error = QStringLiteral("Cannot read %1: %2").arg(path_, reader.errorString());
      return false;
    }
    if (sink.frame) sink.frame(image);
    return true;
  }
  void stop() override {}

 private:
  QString path_;
};

// The class's dispatch interface, members in slot order.
class _clsTavRenWebCam {
 public:
  virtual ~_clsTavRenWebCam() = default;
  // Keeps the current-user object; its connection is asked for at each database step.
  virtual void SetTavrenUser(QObject* user) = 0;
  virtual void setIDNumber(const QString& idNumber) = 0;
  // The part of `wordGroup` before the first `separator`, removed from it together with the
  // separator; without a separator the whole text, leaving `wordGroup` empty.
  virtual QString GetWord(QString& wordGroup, QString& separator) = 0;
  // Shows the capture window modally and returns when it closes. A failure of "Save Photo"
  // closes the window and comes back here.
  virtual bool TakePhoto(QString* error) = 0;
  // The stored photo of the identification number, also written over the photo file; a null
  // picture when none is stored.
  virtual bool GetPhoto(QImage* picture, QString* error) = 0;
  // The picture in the capture window's box (loading the window hidden when it is not loaded).
  virtual QImage PictureCapture() = 0;
  virtual QString ImagePath() const = 0;
  // The temporary folder, ending with a separator.
  virtual QString TempPath() const = 0;
  // Read as a Boolean ("True", "False" or a number, non-zero meaning true); other text is a
  // type mismatch and leaves the flag as it was.
  virtual bool setSaveToDatabase(const QString& text, QString* error) = 0;
  // Stores the photo file in the database now, whatever the save flag.
  virtual bool SaveImagetoDB(QString* error) = 0;
  virtual bool CapturePic(QString* error) = 0;
  // Why the last TakePhoto on this thread closed without a photo: the capture window's message
  // when it had no picture to take ("No camera is connected."), else "The capture was
  // cancelled."; empty after a photo was taken and before any capture.
  virtual QString CaptureOutcome() const = 0;
};

// For developer tools and tests: the frame source of this thread's capture window (an empty
// factory returns to the default camera).
class FrameSourceChoice {
 public:
  virtual ~FrameSourceChoice() = default;
  virtual void setFrameSourceFactory(FrameSourceFactory factory) = 0;
};

}  // namespace tavren::webcam

Q_DECLARE_INTERFACE(tavren::webcam::_clsTavRenWebCam, "org.tavren.webcam.clsTavRenWebCam/1")
Q_DECLARE_INTERFACE(tavren::webcam::FrameSourceChoice, "org.tavren.webcam.FrameSourceChoice/1")
