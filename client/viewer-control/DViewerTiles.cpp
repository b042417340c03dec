// DViewer: the tile grid chosen by image count and modality, the tile panel, paging, the double
// click between one tile and the grid, and the maximise switch.
#include "client/viewer-control/DViewer.h"

#include "client/core/ClientState.h"
#include "platform/text/VbRuntime.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QScrollBar>

namespace tavren::client {

void DViewer::AdjustGrid() {
  const int n = MyViewerM->Images().Count();
  // Stays 4 by 5 with no images and with more than 16; paging reaches those past the twentieth.
  std::int16_t rows = 4, cols = 5;
  if (n >= 1 && n <= 3)
    rows = static_cast<std::int16_t>(n), cols = 1;
  else if (n == 4)
    rows = 2, cols = 2;
  else if (n == 5 || n == 6)
    rows = 3, cols = 2;
  else if (n >= 7 && n <= 9)
    rows = 3, cols = 3;
  else if (n >= 10 && n <= 12)
    rows = 4, cols = 3;
  else if (n >= 13 && n <= 16)
    rows = 4, cols = 4;
  // Without an exam the modality is empty and the grid chosen by count stands.
  const QString& m = MyobjExam ? MyobjExam->Modality : QString();
  if (m == QLatin1String("MR") || m == QLatin1String("CT")) rows = cols = 1;
  // The table is laid out for a portrait monitor, with at least as many rows as columns in the
  // count-based cases up to 16. Otherwise the two are swapped: five images get 2 rows of 3 instead
  // of 3 rows of 2.
  if (Client().Settings.chkPortraitMonitor == 0) std::swap(rows, cols);
  Tile(rows, cols);
  ChangeImage(1, 0, true);
}

// ApplyGrid reads the grid from the two boxes, so they are filled first. It is called directly
// because the change handlers do nothing while a series loads.
void DViewer::Tile(std::int16_t MRows, std::int16_t MCols) {
  txtRows->setText(QString::number(MRows));
  txtCols->setText(QString::number(MCols));
  ApplyGrid();
}

void DViewer::ApplyGrid() {
  MyViewerM->SetRows(static_cast<int>(vb::Val(txtRows->text().toStdString())));
  MyViewerM->SetColumns(static_cast<int>(vb::Val(txtCols->text().toStdString())));
  const int count = MyViewerM->Images().Count();
  // One tile shows the current image; after MPR, IntImg may name a slice past the two reformats,
  // and the tile then shows the first of them rather than nothing.
  if (count > 0)
    MyViewerM->SetCurrentIndex(MyViewerM->Rows() == 1 && MyViewerM->Columns() == 1 && IntImg <= count ? IntImg : 1);
}

void DViewer::txtRows_Change() {
  if (!Client().SeriesLoading) Guarded("txtRows_Change", [this] { ApplyGrid(); });
}

void DViewer::txtCols_Change() {
  if (!Client().SeriesLoading) Guarded("txtCols_Change", [this] { ApplyGrid(); });
}

// The bar runs backwards: with a maximum of 10, value 10 gives 1 row and value 8 gives 3.
void DViewer::RowSpin_Change() { txtRows->setText(QString::number(RowSpin->maximum() - RowSpin->value() + 1)); }
void DViewer::ColSpin_Change() { txtCols->setText(QString::number(ColSpin->maximum() - ColSpin->value() + 1)); }

void DViewer::cmnuTile1x1_Click() { Guarded("cmnuTile1x1_Click", [this] { Tile(1, 1); }); }
void DViewer::cmnuTile2x1_Click() { Guarded("cmnuTile2x1_Click", [this] { Tile(2, 1); }); }
void DViewer::cmnuTile2x2_Click() { Guarded("cmnuTile2x2_Click", [this] { Tile(2, 2); }); }
void DViewer::cmnuTile6x6_Click() { Guarded("cmnuTile6x6_Click", [this] { Tile(6, 6); }); }

void DViewer::cmdNextPage_Click() {
  Guarded("cmdNextPage_Click", [this] {
    // A page is one full grid: from image 4, a grid of 2 by 3 asks for image 10. IntImg is read
    // again afterwards, as ChangeImage settles which image is current.
    ChangeImage(IntImg + MyViewerM->Rows() * MyViewerM->Columns(), 0, false);
    MyViewerM->SetCurrentIndex(IntImg);
  });
}

void DViewer::cmdPrevPage_Click() {
  Guarded("cmdPrevPage_Click", [this] {
    ChangeImage(IntImg - MyViewerM->Rows() * MyViewerM->Columns(), 0, false);
    MyViewerM->SetCurrentIndex(IntImg);
  });
}

void DViewer::MyViewerM_DblClick() {
  Guarded("MyViewerM_DblClick", [this] {
    // The double click carries no button of its own, so the one stored by the last press decides.
    if (DownButton == 1)
      ToggleSingleImage();
    else
      emit ShowContext(static_cast<int>(DownX), static_cast<int>(DownY));
  });
}

void DViewer::ToggleSingleImage() {
  if (MyViewerM->Rows() == 1 && MyViewerM->Columns() == 1) {
    txtRows->setText(QString::number(SavedRows));
    txtCols->setText(QString::number(SavedCols));
    // The image just seen alone gets the border, so it can be found again among the tiles.
    if (auto image = ShownImage()) {
      image->FrameWidth = 2;
      image->FrameColour = BorderColor;
    }
  } else {
    // Saved before Tile overwrites the boxes; the next double click restores this grid.
    SavedRows = static_cast<std::int16_t>(MyViewerM->Rows());
    SavedCols = static_cast<std::int16_t>(MyViewerM->Columns());
    Tile(1, 1);
  }
  DicomImages& images = MyViewerM->Images();
  for (int i = 1; i <= images.Count(); ++i) images.Item(i)->StretchToFit = true;
  MyViewerM->update();
}

void DViewer::chkTile_Click() {
  if (chkTile->isChecked()) {
    // Sized first, because the position at the right edge is worked out from the panel's width.
    fraTile->adjustSize();
    fraTile->move(width() - fraTile->width() - Twips(200), Twips(380));
    fraTile->show();
    fraTile->raise();
  } else {
    fraTile->hide();
  }
}

void DViewer::chkMax_Click() {
  emit ViewerSelected();
  emit MaxMin(chkMax->isChecked() ? 1 : 0);
}

}  // namespace tavren::client
