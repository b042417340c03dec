#pragma once
// "Info": a grid that a caller fills row by row (the search window's request check) while it
// lets events run; closing the window raises the client's stop flag, which ends that filling.
// "Output" and "Output Text" copy the rows to the end of the log window.

#include "client/core/Forms.h"
#include "platform/ui/ScriptRunner.h"

class QPushButton;

namespace tavren::client {

class FlexGrid;

class frmTempGrid : public ClientForm, public ui::ScriptDumpable {
  Q_OBJECT
 public:
  explicit frmTempGrid(QWidget* parent = nullptr);
  ~frmTempGrid() override;

  FlexGrid* Grid1;
  QPushButton* cmdOutput;
  QPushButton* cmdOutText;

  QJsonObject scriptState() const override;

 public slots:
  // Each row, title row first, as its trimmed cells each followed by ",".
  void cmdOutput_Click();
  void cmdOutText_Click();
  // A click on the title row (row 0) sorts the rows on that column, highest first.
  void Grid1_Click(int row, int col);
  void Form_Resize();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  bool closed_ = false;
};

}  // namespace tavren::client
