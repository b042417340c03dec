// The orientation markers and bars the viewer control puts at the edges of every image's tile.
#include "client/viewer-control/DViewer.h"
#include "client/viewer-control/ViewerFunctions.h"

#include "client/core/ClientState.h"

namespace tavren::client {

namespace {

constexpr std::uint32_t kMarkerWhite = 0xFFFFFF;

// A white label in cell coordinates that UpdateMarkers owns.
std::shared_ptr<DicomLabel> NewEdgeLabel(const std::shared_ptr<DicomImage>& image, int kind, double width, double height) {
  auto label = image->Labels().AddNew();
  label->LabelType = kind;
  label->CellCoordinates = true;
  label->Width = width;
  label->Height = height;
  label->ForeColour = kMarkerWhite;
  label->Maker = kMarkerLabelMaker;
  label->Bind(image);
  return label;
}

std::shared_ptr<DicomLabel> NewMarkerLabel(const std::shared_ptr<DicomImage>& image) {
  return NewEdgeLabel(image, DicomLabel::Marker, 200, 200);
}

std::shared_ptr<DicomLabel> NewBarLabel(const std::shared_ptr<DicomImage>& image) {
  return NewEdgeLabel(image, DicomLabel::Bar, 25, 300);
}

}  // namespace

void DViewer::UpdateMarkers() {
  DicomImages& images = MyViewerM->Images();
  const bool show = Client().Settings.ShowAnat == 1;
  for (int i = 1; i <= images.Count(); ++i) {
    const auto image = images.Item(i);
    // The markers and bars of the last call go, so the count stays the same however often it runs.
    RemoveLabelsMadeBy(*image, kMarkerLabelMaker);
    if (!show) continue;
    // Each side twice at one place: a black bold word under the white one, so it reads on any grey.
    for (const bool shadow : {true, false}) {
      const auto side = [&](double left, double top, int alignment, const char* text) {
        auto label = NewMarkerLabel(image);
        label->Left = left;
        label->Top = top;
        if (alignment >= 0) label->Alignment = alignment;
        if (shadow) {
          label->ForeColour = 0;
          label->FontName = QStringLiteral("Arial Bold");
          label->FontSize = 9;
        }
        label->LabelText = QString::fromLatin1(text);
      };
      side(0, 500, -1, "LEFT");
      side(500 - 200 / 2.0, 0, 1, "TOP");
      side(1000 - 200, 500, 2, "RIGHT");
      side(500 - 200 / 2.0, 1000 - 200, 9, "BOTTOM");
    }
    auto upright = NewBarLabel(image);
    upright->Left = 60 - upright->Width;
    upright->Top = 350;
    upright->Alignment = 2;
    auto lying = NewBarLabel(image);
    lying->Left = 400 - lying->Width / 2;
    lying->Top = 1250 - lying->Height;
    lying->Alignment = 9;
    lying->Width = 250;
    lying->Height = -30;
  }
  MyViewerM->update();
}

}  // namespace tavren::client
