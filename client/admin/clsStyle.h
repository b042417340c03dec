#pragma once
// clsStyle: changes the frame of one bound window at run time. Each style property reads the
// window's current flags and a write changes them, the window shown again where it was:
//   Titlebar        caption bar (off: a frameless window)
//   ControlBox      the system menu; off takes the caption buttons with it, as they hang on it
//   MinButton       minimise button             MaxButton     maximise button
//   Sizable         a sizing border (off: the window keeps its present size)
//   ToolWindow      a tool window's caption      TopMost       above all other windows
//   WhatsThisButton the context-help button
// With AutoDrag a left press on the window's own surface moves the window as if its caption
// were dragged. With AutoSysMenu a right button release on it opens the window's system menu
// (ShowSysMenu) at the cursor: Restore, Move, Size, Minimize, Maximize and Close, each enabled as
// the frame and the window's state allow; the desktops of Linux keep no such menu of their own, so
// the object shows it.

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>

namespace tavren::client {

class clsStyle : public QObject {
 public:
  clsStyle() = default;
  ~clsStyle() override;
  clsStyle(const clsStyle&) = delete;
  clsStyle& operator=(const clsStyle&) = delete;

  bool AutoDrag() const { return autoDrag_; }
  void SetAutoDrag(bool on) { autoDrag_ = on; }
  bool AutoSysMenu() const { return autoSysMenu_; }
  void SetAutoSysMenu(bool on) { autoSysMenu_ = on; }

  // Binds the object to `form` (its mouse presses now reach the object); null unbinds, and the
  // style members then act on no window. hWnd is 0 while nothing is bound.
  void SetClient(QWidget* form);
  QWidget* Client() const { return client_; }
  qulonglong hWnd() const;

  // Every read is false and every write does nothing while no window is bound.
  bool ControlBox() const;
  void SetControlBox(bool on);
  bool MaxButton() const;
  void SetMaxButton(bool on);
  bool MinButton() const;
  void SetMinButton(bool on);
  bool Sizable() const;
  void SetSizable(bool on);
  bool Titlebar() const;
  void SetTitlebar(bool on);
  bool ToolWindow() const;
  void SetToolWindow(bool on);
  bool TopMost() const;
  void SetTopMost(bool on);
  bool WhatsThisButton() const;
  void SetWhatsThisButton(bool on);

  // Draws the bound window again.
  void pRedraw();
  // The window's system menu at a screen point (each coordinate taken as a 16-bit integer);
  // nothing for a frame without a system menu or while no window is bound.
  void ShowSysMenu(int x, int y);
  // The menu ShowSysMenu opened, while it is open.
  QWidget* SysMenu() const { return sysMenu_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool hasFlag(Qt::WindowType flag) const;
  // Whether the frame has that caption part: every part, unless Qt customises the frame.
  bool frameOffers(Qt::WindowType hint) const;
  // A caption button hint on or off; the hints count only on a customised frame.
  void setButtonHints(Qt::WindowFlags hints, bool on);
  // New flags for the window, shown again at the same place and size when it was shown.
  void applyFlags(Qt::WindowFlags flags);

  QPointer<QWidget> client_;
  QPointer<QWidget> sysMenu_;
  bool autoDrag_ = false;
  bool autoSysMenu_ = false;
  // The size limits a window had before Sizable took its sizing border away.
  QSize sizableMin_, sizableMax_;
  bool fixedByUs_ = false;
};

}  // namespace tavren::client
