// frmSearchExamAdv: the request-number check. Each listed study's request number goes to the HIS
// link; its request cell turns red or blue, and the confirmed ones fill the turnaround report of
// the "Info" window, which stops the run when it closes.
#include "frmSearchExamAdv.h"

#include "client/core/ClientState.h"
#include "client/core/FlexGrid.h"
#include "client/core/LogRoutines.h"

#include <QPointer>

namespace tavren::client {

using namespace search;

void frmSearchExamAdv::SetRequestCellColour(int row, const QColor& colour) {
  rowPainting_ = true;
  fgridPacs->model()->setData(fgridPacs->model()->index(row - 1, colAccession), colour, kRequestColourRole);
  rowPainting_ = false;
}

void frmSearchExamAdv::cmdCheckRequestNum_Click() {
  ClientState& s = Client();
  QWidget* report = DefaultForm(QStringLiteral("frmTempGrid"));
  auto* grid = report ? report->findChild<FlexGrid*>(QStringLiteral("Grid1")) : nullptr;
  if (!grid) {
    LogMessage(QStringLiteral("Window not available: frmTempGrid"));
    return;
  }
  if (!requestLink_) requestLink_ = MakeRequestChecker();
  if (!requestLink_) {
    LogMessage(QStringLiteral("cmdCheckRequestNum_Click: no HIS link"));
    return;
  }
  grid->setRows(1);
  grid->setCols(kReportColumns);
  for (int col = 0; col < kReportColumns; ++col) {
    grid->setColWidth(col, ReportWidths()[col]);
    grid->setTextMatrix(0, col, ReportTitles()[col]);
  }
  report->show();
  s.StopRequested = false;

  std::vector<RequestRow> rows;
  for (int r = 1; r < fgridPacs->Rows(); ++r) {
    const auto cell = [&](int col) { return fgridPacs->TextMatrix(r, col).trimmed(); };
    rows.push_back({fgridPacs->TextMatrix(r, colStudyUID), cell(colAccession), cell(colPatientID),
                    cell(colExamDateTime), cell(colLastName), cell(colFirstName), cell(colModality)});
  }
  // The report window may be closed, and this one unloaded, while events run between rows.
  QPointer<frmSearchExamAdv> self(this);
  QPointer<FlexGrid> reportGrid(grid);
  RunRequestCheck(rows, requestLink_, [&](int index, bool confirmed, const ReportCells* cells) {
    if (!self) return;
    SetRequestCellColour(index + 1, confirmed ? RequestBlue() : RequestRed());
    if (!cells || !reportGrid) return;
    QStringList line;
    for (const QString& c : *cells) line << c;
    reportGrid->AddItem(line.join(QLatin1Char('\t')));
  });
}

}  // namespace tavren::client
