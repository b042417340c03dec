#pragma once
// The webcam library's one public class. Every instance on a thread shares that thread's state:
// the current-user object, the identification number, the save flag and the frame source.

#include "webcam/WebCam.h"

#include <QObject>
#include <QVariant>

namespace tavren::webcam {

class clsTavRenWebCam : public QObject, public _clsTavRenWebCam, public FrameSourceChoice {
  Q_OBJECT
  Q_INTERFACES(tavren::webcam::_clsTavRenWebCam tavren::webcam::FrameSourceChoice)
  // For callers that set the members by name.
  Q_PROPERTY(QString IDNumber READ idNumber WRITE setIDNumber)
  Q_PROPERTY(QVariant SaveToDatabase READ saveFlag WRITE setSaveToDatabaseValue)

 public:
  // A new instance with the temporary folder made; nothing (with the reason) when the folder
  // cannot be made.
  static std::unique_ptr<clsTavRenWebCam> create(QString* error);

  Q_INVOKABLE void SetTavrenUser(QObject* user) override;
  void setIDNumber(const QString& idNumber) override;
  QString GetWord(QString& wordGroup, QString& separator) override;
  bool TakePhoto(QString* error) override;
  bool GetPhoto(QImage* picture, QString* error) override;
  QImage PictureCapture() override;
  QString ImagePath() const override;
  QString TempPath() const override;
  bool setSaveToDatabase(const QString& text, QString* error) override;
  bool SaveImagetoDB(QString* error) override;
  bool CapturePic(QString* error) override;
  QString CaptureOutcome() const override;

  void setFrameSourceFactory(FrameSourceFactory factory) override;

  QString idNumber() const;
  bool saveFlag() const;

 private:
  clsTavRenWebCam() = default;
  void setSaveToDatabaseValue(const QVariant& value);
};

}  // namespace tavren::webcam
