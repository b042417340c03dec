#pragma once
// The information bar across the top of a document's window: the patient and study line of the
// document (wrapping into more lines, the bar growing with it) and at its right the frame slider.
// The line is built from a data set and a frame count alone (BuildInfoText).

#include <QFrame>

#include <string>

class QSlider;

namespace tavren::dicom {
class MCDicom;
}

namespace tavren::viewer {
class CZeltoDICOMDoc;
}

namespace tavren::ui {

class MCInfoBar : public QFrame {
  Q_OBJECT
 public:
  static constexpr const char* kNoSeries = "no series loaded";
  // The line for a working data set (none: "no series loaded") of `frames` frames.
  static std::string BuildInfoText(const dicom::MCDicom* dataset, std::int32_t frames);

  explicit MCInfoBar(QWidget* parent = nullptr);

  // Binds the bar to a document (or none): the slider's range and position and the text.
  void SetDocument(viewer::CZeltoDICOMDoc* doc);
  viewer::CZeltoDICOMDoc* GetDocument() const { return m_pDocument; }
  const QString& Text() const { return m_strText; }
  // The text as an idle update sets it: a different text repaints the bar.
  void SetText(const QString& text);
  QSlider* FrameSlider() const { return m_sliderFrame; }
  // The bar's height for a width: the wrapped text and the insets.
  int HeightForWidth(int width) const;

 public slots:
  void OnHScroll(int position);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QRect TextRect() const;
  void FitHeight();

  QFont m_font;
  QString m_strText = kNoSeries;
  QSlider* m_sliderFrame = nullptr;  // 1261
  viewer::CZeltoDICOMDoc* m_pDocument = nullptr;
};

}  // namespace tavren::ui
