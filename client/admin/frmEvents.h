#pragma once
// "Events": the archive's newest events in a grid, filled by "Refresh" (see EventsList), kept on
// top of the other windows, its size and place kept under its caption. Its check box is the
// launcher's start-up switch for it ("TAVRENPACS"/"MAIN"/"chkAutoShowEvents").

#include "EventsList.h"

#include "client/core/Forms.h"
#include "platform/ui/ScriptRunner.h"

#include <memory>

class QCheckBox;
class QPushButton;

namespace tavren::client {

class FlexGrid;

class frmEvents : public ClientForm, public ui::ScriptDumpable {
  Q_OBJECT
 public:
  explicit frmEvents(QWidget* parent = nullptr);
  ~frmEvents() override;

  QPushButton* cmdRefreshEvents;
  QPushButton* cmdStop;
  QPushButton* cmdClose;
  QCheckBox* chkAutoShowEvents;
  FlexGrid* grdEvents;

  bool Filling() const { return list_->Running(); }
  QJsonObject scriptState() const override;

 public slots:
  void chkAutoShowEvents_Click();
  void cmdRefreshEvents_Click();
  void cmdStop_Click();
  void cmdClose_Click();
  void Form_Resize();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Form_Unload();
  // Shared with a running fill, which outlives the window should it be unloaded meanwhile.
  std::shared_ptr<EventsList> list_ = std::make_shared<EventsList>();
  bool unloaded_ = false;
};

}  // namespace tavren::client
