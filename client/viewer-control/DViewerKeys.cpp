// DViewer: the keyboard of the inner viewer, its wheel and double click, the mouse down that
// selects the control, and the guard around every event handler.
#include "client/viewer-control/DViewer.h"

#include "client/core/ClientError.h"
#include "client/core/General.h"
#include "client/core/LogRoutines.h"
#include "client/viewer-control/DViewerHost.h"
#include "platform/text/VbRuntime.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>

namespace tavren::client {

namespace {

// Key codes of the platform: arrows, numeric pad, comma, full stop and the rest used here.
enum : int {
  kSpace = 32, kLeft = 37, kRight = 39, kPad1 = 97, kPad2 = 98, kPad3 = 99, kPad4 = 100, kPad6 = 102, kPad7 = 103,
  kKeyD = 68, kKeyI = 73, kKeyP = 80, kKeyZ = 90, kF2 = 113, kF11 = 122, kComma = 188, kFullStop = 190
};
// Compared for equality with the whole modifier state, so Ctrl together with another modifier does
// not count.
constexpr int kCtrl = 2;

}  // namespace

// Runs the work at once, before returning, which is why handlers may capture their locals by
// reference. An exception must not travel through Qt's event loop, so it ends here as a log line;
// steps done before the throw are not undone.
void DViewer::Guarded(const char* handler, const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    LogMessage(QLatin1String(handler) + QStringLiteral(" ") + ErrorDescription(e));
  } catch (...) {
    LogMessage(QLatin1String(handler) + QStringLiteral(" failed"));
  }
}

void DViewer::MyViewerM_KeyDown(int KeyCode, int Shift) {
  // Images count from 1, and 0 means none is current, so all keys are ignored then.
  if (IntImg == 0) return;
  Guarded("MyViewerM_KeyDown", [&] {
    switch (KeyCode) {
      case kLeft:
      case kPad4:
      case kComma:
        PreviousImage();
        break;
      case kRight:
      case kPad6:
      case kFullStop:
      case kSpace:
        NextImage();
        break;
      case kPad7:
        // Pad 7 goes to the first image and pad 1 to the last. Both do nothing when that image is
        // already current.
        if (IntImg > 1) ChangeImage(1, 0, false);
        break;
      case kPad1:
        if (IntImg < MyViewerM->Images().Count()) ChangeImage(MyViewerM->Images().Count(), 0, false);
        break;
      case kKeyP:
        Host().cmdPrintMain_Click();
        break;
      case kKeyD:
        if (Shift == kCtrl) Host().cmdQuickPrint_Click();
        break;
      case kKeyI:
        if (Shift == kCtrl) Host().cmdImageData_Click();
        break;
      case kKeyZ:
        if (Shift == kCtrl) Host().cmdUndo_Click();
        break;
      case kF11: {
        DViewerHost& host = Host();
        // Reads the box and sets the opposite value; the host's click handler then does the actual
        // switching.
        host.SetChkFullScreen(host.chkFullScreen() == 0 ? 1 : 0);
        break;
      }
      case kF2:
        Host().cmdOpenExam_Click();
        break;
      default:
        break;
    }
  });
}

void DViewer::MyViewerM_KeyPress(int& KeyAscii) {
  if (IntImg == 0) return;
  Guarded("MyViewerM_KeyPress", [&] {
    if (KeyAscii == 'z') FixFittedZoom();
    if (KeyAscii == 'k' || KeyAscii == 'K') KeyImageJump();
    // Sent after the key's own action, so listeners find a jump already made. If that action
    // throws, the signal is not sent.
    emit ViewerKeypressed(KeyAscii);
  });
}

// Stepping happens on key down; releasing one of these keys reports the scroll as done.
void DViewer::MyViewerM_KeyUp(int KeyCode, int Shift) {
  (void)Shift;
  switch (KeyCode) {
    case kLeft:
    case kRight:
    case kPad4:
    case kPad6:
    case kComma:
    case kFullStop:
      emit DoneFunction(QStringLiteral("Scroll"));
      break;
    default:
      break;
  }
}

// KeyJumpList holds the key images still to visit and loses one at each call. Once it is empty it
// is filled again from the exam, so repeated presses start over; an exam without key images leaves
// the view alone.
void DViewer::KeyImageJump() {
  if (KeyJumpList.isEmpty() && MyobjExam) KeyJumpList = MyobjExam->KeyImages;
  if (KeyJumpList.isEmpty()) return;
  KeyJumpList = KeyJumpList.mid(1);
  const QString number = NextToken(KeyJumpList, QStringLiteral("|"));
  ChangeImage(static_cast<int>(vb::Val(number.toStdString())), 0, false);
}

void DViewer::MyViewerM_MouseWheel(int Delta) {
  Guarded("MyViewerM_MouseWheel", [&] {
    const auto delta = static_cast<std::int16_t>(Delta);
    // In mode 1 the wheel pages through the images, a negative delta going forward. In any other
    // mode it zooms.
    if (MouseWheelFunction == 1) {
      if (delta < 0)
        NextImage();
      else
        PreviousImage();
      return;
    }
    FixFittedZoom();
    // The sign is turned round: a delta of 120 gives -0.012 and one of -120 gives 0.012.
    AdjustZoom(-delta / 10000.0);
  });
}

void DViewer::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  Guarded("UserControl_MouseDown", [this] { emit ViewerSelected(); });
}

void DViewer::lblSeriesDesc_Click() { Guarded("lblSeriesDesc_Click", [this] { emit ViewerSelected(); }); }

// Turns raw mouse events of the two labels into clicks, as a plain QLabel has no click signal.
// Returning true stops the event before the label sees it.
bool DViewer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lblKey) {
    // A double click comes as a click and then the double click; its own release is no click.
    if (event->type() == QEvent::MouseButtonDblClick) {
      // Qt sends press, release, double click, release. The first release runs lblKey_Click; this
      // flag makes the second one only clear the flag, so a double click does not count as two
      // clicks.
      keyReleaseOfDblClick_ = true;
      lblKey_DblClick();
      return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
      if (keyReleaseOfDblClick_)
        keyReleaseOfDblClick_ = false;
      else
        lblKey_Click();
      return true;
    }
  }
  if (watched == lblSeriesDesc) {
    // The caption's press is its own, not a press on the control's surface.
    if (event->type() == QEvent::MouseButtonPress) return true;
    // Unlike the press, the release is not swallowed and goes on to the base class after the click
    // is handled.
    if (event->type() == QEvent::MouseButtonRelease) lblSeriesDesc_Click();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tavren::client
