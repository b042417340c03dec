#pragma once
// The members a viewer control calls on the window that hosts it. The control finds its host as
// the nearest ancestor widget that implements this (or the one set with DViewer::SetHost). A host
// overrides what it offers; a member it does not offer fails at the call with the run-time's
// "Object doesn't support this property or method", as a call by name on such a window would.

#include "client/core/ClientError.h"

#include <QString>

#include <cstdint>

namespace tavren::client {

class DicomViewer;

class DViewerHost {
 public:
  virtual ~DViewerHost() = default;

  // Picks tool `Index` for the button it belongs to and calls StartMouseFunctionGo back on the
  // selected control.
  virtual void StartMouseFunction(std::int16_t Index) { (void)Index; Missing("StartMouseFunction"); }
  // The tool numbers of the left and right buttons.
  virtual std::int16_t MouseFunctionL() const { return Missing("MouseFunctionL"), 0; }
  virtual std::int16_t MouseFunctionR() const { return Missing("MouseFunctionR"), 0; }

  // The magnifier: pointer position in the inner viewer's pixels, the flag it keeps while it
  // runs, and the viewer that shows the enlarged part.
  virtual void SetMagnifier(int X, int Y) { (void)X, (void)Y, Missing("SetMagnifier"); }
  virtual bool IsMagnifyingImage() const { return Missing("IsMagnifyingImage"), false; }
  virtual void SetIsMagnifyingImage(bool on) { (void)on, Missing("IsMagnifyingImage"); }
  virtual DicomViewer* ViewerMagnify() { return Missing("ViewerMagnify"), nullptr; }

  // The window boxes that receive the values after a window/level drag.
  virtual void SetLevel1(const QString& text) { (void)text, Missing("level1"); }
  virtual void SetWidth1(const QString& text) { (void)text, Missing("width1"); }

  // The option buttons that show what the wheel does; the one called is switched on.
  virtual void optWheelNextImage() { Missing("optWheelNextImage"); }
  virtual void optWheelZoom() { Missing("optWheelZoom"); }

  // The host's buttons "Print All", "Print Selected", "Image Info (CTRL+I)", "Undo Label" and
  // "&Next Pat.".
  virtual void cmdPrintMain_Click() { Missing("cmdPrintMain_Click"); }
  virtual void cmdQuickPrint_Click() { Missing("cmdQuickPrint_Click"); }
  virtual void cmdImageData_Click() { Missing("cmdImageData_Click"); }
  virtual void cmdUndo_Click() { Missing("cmdUndo_Click"); }
  virtual void cmdOpenExam_Click() { Missing("cmdOpenExam_Click"); }

  // The "Full Screen (F11)" box: 0 or 1; setting it runs its click handler.
  virtual int chkFullScreen() const { return Missing("chkFullScreen"), 0; }
  virtual void SetChkFullScreen(int value) { (void)value, Missing("chkFullScreen"); }

 protected:
  [[noreturn]] static void Missing(const char* member) {
    throw ClientError(QStringLiteral("Object doesn't support this property or method: ") + QLatin1String(member));
  }
};

}  // namespace tavren::client
