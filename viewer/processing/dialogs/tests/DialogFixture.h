#pragma once
// The parameter dialogs' tests: a widget application, scripted prompts that answer modal dialogs,
// a document opened on a generated image, and the helpers that drive a dialog as a user would.

#include "platform/ui/PromptService.h"
#include "viewer/app/tests/ImageCommandFixture.h"
#include "viewer/processing/dialogs/MCDlgPreview.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace tavren::processing {

using viewer::CZeltoDICOMDoc;
using viewer::MCImageItem;

class DialogTest : public viewer::ImageCommandTest {
 protected:
  void SetUp() override {
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "viewer_processing_dialogs_test";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);
    }
    ImageCommandTest::SetUp();
    ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
    ui::installDialogAnswerer(true);
    folders_ = std::make_unique<test::TempSuiteFolders>();
  }
  void TearDown() override {
    ui::removeDialogAnswerer();
    ImageCommandTest::TearDown();
  }

  template <typename T>
  static T* Child(QWidget& dialog, int id) {
    return dialog.findChild<T*>(QString::number(id));
  }
  static void Click(QWidget& dialog, int id) {
    auto* button = Child<QAbstractButton>(dialog, id);
    ASSERT_NE(button, nullptr) << id;
    QTest::mouseClick(button, Qt::LeftButton);
  }
  static void Type(QWidget& dialog, int id, const QString& text) {
    auto* box = Child<QLineEdit>(dialog, id);
    ASSERT_NE(box, nullptr) << id;
    box->setText(text);
    emit box->textEdited(text);
  }
  static QString Text(QWidget& dialog, int id) { return Child<QLineEdit>(dialog, id)->text(); }
  static QSlider* Slider(QWidget& dialog, int id) { return Child<QSlider>(dialog, id); }
  // The slider's handle dragged with the mouse to where `value` lies on its track: pressed on the
  // handle, moved there and released, as a user drags it. A range wider than the track ends near
  // the value; the arrow keys take it the rest of the way.
  static void Drag(QWidget& dialog, int id, int value) {
    QSlider* slider = Slider(dialog, id);
    ASSERT_NE(slider, nullptr) << id;
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    if (option.orientation == Qt::Horizontal) option.state |= QStyle::State_Horizontal;
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = option.sliderValue = slider->sliderPosition();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    option.upsideDown = slider->invertedAppearance() != (option.direction == Qt::RightToLeft);
    QStyle* style = slider->style();
    const QRect handle = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    const QRect groove = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
    const int span = groove.right() - handle.width() + 1 - groove.x();
    const QPoint from = handle.center();
    const QPoint to(groove.x() + QStyle::sliderPositionFromValue(option.minimum, option.maximum, value, span,
                                                                 option.upsideDown) +
                        (from.x() - handle.left()),
                    from.y());
    auto send = [slider](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
      QMouseEvent event(type, QPointF(at), QPointF(slider->mapToGlobal(at)), button, held, Qt::NoModifier);
      QApplication::sendEvent(slider, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  }
  // Steps of the spin's arrows, by the keys the arrows answer to.
  static void Spin(QWidget& dialog, int id, int steps) {
    auto* spin = Child<MCSpinButton>(dialog, id);
    for (int i = 0; i < std::abs(steps); ++i) QTest::keyClick(spin, steps > 0 ? Qt::Key_Up : Qt::Key_Down);
  }
  // The dialog shown, and its picture kept under TAVREN_SCREENSHOT_DIR as CLASS.png.
  // The answerer that finishes modal dialogs for RunPreviewDialog stays out of the way meanwhile.
  static void Show(QDialog& dialog) {
    ui::removeDialogAnswerer();
    dialog.show();
    QApplication::processEvents();
    ui::installDialogAnswerer(true);
    const QString name = QString::fromLatin1(dialog.metaObject()->className()).section("::", -1);
    if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"); dir && *dir && name != "MCDlgPreview")
      dialog.grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
  }

  static bool SamePixels(const MCBitmap& a, const MCBitmap& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() ||
        a.GetHeader().bitsPerPixel != b.GetHeader().bitsPerPixel)
      return false;
    const std::size_t row = static_cast<std::size_t>(a.GetWidth()) * a.GetHeader().bitsPerPixel / 8;
    for (int y = 0; y < a.GetHeight(); ++y)
      if (std::memcmp(a.GetBits() + y * a.GetRowBytes(), b.GetBits() + y * b.GetRowBytes(), row) != 0) return false;
    return true;
  }
  // The pixels `zvtool proc` gives for frame 1 of `file`, row by row without padding.
  std::string ToolResult(const std::filesystem::path& file, const std::vector<std::string>& operation) {
    const std::filesystem::path out = dir_ / ("proc" + std::to_string(procCount_++));
    std::vector<std::string> args = {std::string(TAVREN_BINARY_DIR) + "/bin/zvtool", "proc", file.string(),
                                     out.string()};
    args.insert(args.end(), operation.begin(), operation.end());
    if (test::RunProgram(args) != 0) return {};
    std::ifstream in(out / "frame-0001.raw", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::string Unpadded(const MCBitmap& b) {
    const std::size_t row = static_cast<std::size_t>(b.GetWidth()) * b.GetHeader().bitsPerPixel / 8;
    std::string bytes;
    for (int y = 0; y < b.GetHeight(); ++y)
      bytes.append(reinterpret_cast<const char*>(b.GetBits() + y * b.GetRowBytes()), row);
    return bytes;
  }
  // The path of the last document opened by Open().
  std::filesystem::path LastImage() const { return dir_ / ("img" + std::to_string(count_ - 1) + ".dcm"); }

  std::unique_ptr<test::TempSuiteFolders> folders_;  // the settings in a folder of their own
  int procCount_ = 0;
};

}  // namespace tavren::processing
