#pragma once
// "Calibrate": the user moves and sizes this window where the split-image window should go;
// "Save this size" hands its geometry, in twips, to the Settings window's "Split Image" boxes and
// stores it. Closing it stores nothing.

#include "client/core/Forms.h"
#include "platform/ui/ScriptRunner.h"

#include <QRect>

class QLabel;
class QPushButton;
class QTimer;

namespace tavren::client {

class frmCalibrateSplit : public ClientForm, public ui::ScriptDumpable {
  Q_OBJECT
 public:
  explicit frmCalibrateSplit(QWidget* parent = nullptr);

  QPushButton* cmdSave;
  QLabel* Label1;
  QTimer* Timer1;

  // The window's edges and size in twips. Placed by Move, it keeps the twips it was given as long
  // as it stands at their pixels, so a geometry that is no whole number of pixels reads back as set.
  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  void Move(int left, int top, int width, int height);

  QJsonObject scriptState() const override;

 public slots:
  void Timer1_Timer();
  void cmdSave_Click();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QRect twips() const;
  QRect placed_;        // the twips Move was given
  QRect placedPixels_;  // where they put the window
};

}  // namespace tavren::client
