/*
 * Holds a grid whose rows come from outside, copies them to the log and sorts them by a clicked
 * title cell. Clicks on the header and on the body both arrive in Grid1_Click, numbered so that 0
 * is the title row. The window reaches its filler through one shared flag, Client().StopRequested,
 * which is raised on closing or, if no close came first, on destruction.
 */
#include "frmTempGrid.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/FlexGrid.h"
#include "client/core/General.h"
#include "client/core/LogRoutines.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QJsonArray>
#include <QPushButton>

namespace tavren::client {

frmTempGrid::frmTempGrid(QWidget* parent) : ClientForm(QStringLiteral("frmTempGrid"), parent) {
  setWindowTitle(QStringLiteral("Info"));
  Grid1 = new FlexGrid(this);
  Grid1->setObjectName(QStringLiteral("Grid1"));
  Grid1->setCols(2);
  Grid1->setRows(16);
  cmdOutput = new QPushButton(QStringLiteral("Output"), this);
  cmdOutput->setObjectName(QStringLiteral("cmdOutput"));
  cmdOutText = new QPushButton(QStringLiteral("Output Text"), this);
  cmdOutText->setObjectName(QStringLiteral("cmdOutText"));
  PlaceTwips(cmdOutput, 120, 60, 1200, 420);
  PlaceTwips(cmdOutText, 1440, 60, 1400, 420);
  connect(cmdOutput, &QPushButton::clicked, this, &frmTempGrid::cmdOutput_Click);
  connect(cmdOutText, &QPushButton::clicked, this, &frmTempGrid::cmdOutText_Click);
  // The title row is the grid's header; its clicks and the data rows' clicks both reach Grid1_Click.
  connect(Grid1->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int col) { Grid1_Click(0, col); });
  // cellClicked counts the data rows from 0, so the first of them is passed on as row 1 and cannot
  // be taken for the title row.
  connect(Grid1, &QTableWidget::cellClicked, this, [this](int row, int col) { Grid1_Click(row + 1, col); });
  resize(TwipsToPixels(12000), TwipsToPixels(6000));
  Form_Resize();
}

frmTempGrid::~frmTempGrid() {
  // Form_Terminate: a window let go without being closed stops its filler too.
  if (!closed_) Client().StopRequested = true;
}

void frmTempGrid::cmdOutput_Click() {
  // An error part way through leaves the lines already logged in place and adds its description
  // after them.
  try {
    for (int r = 0; r < Grid1->Rows(); ++r) {
      QString line;
      for (int c = 0; c < Grid1->Cols(); ++c) line += Grid1->TextMatrix(r, c).trimmed() + QLatin1Char(',');
      LogMessage(line, true);
    }
  } catch (const std::exception& e) {
    LogMessage(ErrorDescription(e));
  }
}

void frmTempGrid::cmdOutText_Click() {
  try {
    GridToLogText(*Grid1);
  } catch (const std::exception& e) {
    LogMessage(ErrorDescription(e));
  }
}

void frmTempGrid::Grid1_Click(int row, int col) {
  // Clicks on data rows end here, as do columns outside the grid.
  if (row != 0 || col < 0 || col >= Grid1->Cols()) return;
  try {
    Grid1->setCol(col);
    Grid1->SortGeneric(col, false);
  } catch (const std::exception& e) {
    LogMessage(ErrorDescription(e));
  }
}

void frmTempGrid::resizeEvent(QResizeEvent* event) {
  ClientForm::resizeEvent(event);
  Form_Resize();
}

void frmTempGrid::Form_Resize() {
  // A client area of 12000 by 6000 twips gives a grid of 11600 by 5000; a window smaller than the
  // margins leaves the grid as it was.
  const int w = PixelsToTwips(width()) - 400, h = PixelsToTwips(height()) - 1000;
  if (w <= 0 || h <= 0) return;
  PlaceTwips(Grid1, 120, 600, w, h);
}

void frmTempGrid::closeEvent(QCloseEvent* event) {
  // Form_Unload: whoever is still filling the grid stops.
  Client().StopRequested = true;
  // The stop flag belongs to the whole client. Raising it again when the closed window is
  // destroyed could halt work begun in between, so the destructor checks this first.
  closed_ = true;
  UnloadForm(this);
  ClientForm::closeEvent(event);
}

QJsonObject frmTempGrid::scriptState() const {
  QJsonArray rows;
  for (int r = 0; r < Grid1->Rows(); ++r) {
    QStringList cells;
    for (int c = 0; c < Grid1->Cols(); ++c) cells << Grid1->TextMatrix(r, c);
    rows.append(cells.join(QLatin1Char('\t')));
  }
  return {{QStringLiteral("rows"), rows}, {QStringLiteral("Col"), Grid1->Col()}};
}

}  // namespace tavren::client
