#pragma once
// The results kiosk: a full-screen window for a waiting area that lists the reference numbers of
// the newest verified results under "Results Ready for:" and opens the result report of the
// number a patient types into its masked box. Three client timers drive it (focus every second,
// ready list every 30 seconds, result table every minute); each timer's work runs to its end, and
// none starts while a refresh (or the message it shows) is still open. On a public screen only
// "Exit" with the logged-in user's password closes it (with nobody logged in, "Exit" alone), and
// its failures go to the client's log file, not into a window.

#include "KioskModel.h"

#include "client/core/ClientTimer.h"
#include "client/core/Exam.h"
#include "client/core/Forms.h"
#include "platform/ui/ScriptRunner.h"

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tavren::client {

class FlexGrid;

// Opens the result report of one study for the kiosk: the client's PrintResult, previewed modally.
// Tests put a recording function in its place; an empty one restores PrintResult.
using KioskReportCall = std::function<void(const QString& StudyUID, const clsExam& Exam)>;
void SetKioskReportCall(KioskReportCall call);

class frmKiosk : public ClientForm, public ui::ScriptDumpable {
  Q_OBJECT
 public:
  explicit frmKiosk(QWidget* parent = nullptr);

  QLabel* Label1;
  QLineEdit* txtIdNum;
  FlexGrid* grdReady;
  FlexGrid* fgridPacs;  // the result table, never shown
  QPushButton* cmdExit;
  QLabel* lblEmptyList;  // over the empty ready list: why it is empty
  ClientTimer* TimerFocus;
  ClientTimer* TimerReady;
  ClientTimer* TimerRefresh;
  clsExam KioskExam;

  const KioskModel& Model() const { return model_; }
  QJsonObject scriptState() const override;

 public slots:
  QString GetRefNum(const QString& prefix, const QString& examTable, const QString& requestNum);
  void TimerFocus_Timer();
  void TimerReady_Timer();
  void TimerRefresh_Timer();
  void txtIdNum_KeyPress(int KeyAscii);
  void cmdExit_Click();
  void Form_Resize();
  // Over the whole screen the kiosk is on, by its own geometry.
  void CoverScreen();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void showResults();
  void showReady();
  void showEmptyReason();
  KioskModel model_;
  // A refresh runs (perhaps waiting on its message); timers that fire meanwhile skip their turn.
  bool refreshing_ = false;
  // One incompatibility message at a time.
  bool messageOpen_ = false;
  bool coverWatched_ = false;
};

// What "Exit" says when the password asked is not the logged-in user's; the kiosk stays.
inline constexpr const char* kKioskWrongPassword = "The password is wrong: the kiosk stays open.";

// Registers frmKiosk with the window factory.
void RegisterKioskForms();

}  // namespace tavren::client
