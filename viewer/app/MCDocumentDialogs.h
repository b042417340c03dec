#pragma once
// The values the document's commands ask the user for: image and canvas size, custom rotation,
// the feather radius, frame visibility and order, the File Info text shown, the discoloration
// weights, the palette chosen and where a palette is saved. The program
// answers through its dialogs and its prompt service's input and message boxes; tests answer in
// code. Without an answerer every question is cancelled.

#include "viewer/app/ViewerMessages.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavren::viewer {

class CZeltoDICOMDoc;

class MCDocumentDialogs {
 public:
  struct ImageSizeValues {
    std::int32_t width = 0, height = 0;
    std::int32_t method = 0;  // 0 nearest neighbour, 1 bilinear, 2 bicubic
  };
  struct CanvasSizeValues {
    std::int32_t width = 0, height = 0;
    std::int32_t anchor = 4;  // 0..8 row by row from the top left; 4 centred
  };
  struct RotateValues {
    std::int32_t direction = 0;  // 0 right, 1 left
    std::int32_t method = 1;     // 0 nearest neighbour, 1 bilinear, 2 bicubic
    double angle = 0;            // whole degrees, 0..90
  };

  virtual ~MCDocumentDialogs() = default;
  // The current size (and bytes per pixel) in; none on Cancel.
  virtual std::optional<ImageSizeValues> ImageSize(std::int32_t width, std::int32_t height,
                                                   double bytesPerPixel) = 0;
  // The current size, the frame count and the frame's bits per pixel (its size limit) in.
  virtual std::optional<CanvasSizeValues> CanvasSize(std::int32_t width, std::int32_t height,
                                                     std::int32_t positions, std::int32_t bitsPerPixel) = 0;
  virtual std::optional<RotateValues> RotateCustom() = 0;
  // The radius of the selection's feathering (0 .. 100); none on Cancel. The number box answers
  // unless a dialog does.
  virtual std::optional<std::int32_t> FeatherRadius() { return AskNumber("Feather", "Radius:", 10, 0, 100); }
  // The pixels (0 .. 20) of Expand, Contract and Trace Contour, starting at `initial`, with the
  // help topic `helpContext` behind the dialog's Help button; none on Cancel.
  virtual std::optional<std::int32_t> SelectionPixels(std::int32_t initial, std::int32_t /*helpContext*/) {
    return AskNumber("Pixels", "Pixels:", initial, 0, 20);
  }
  // One flag per position, changed in place; false on Cancel. The asking document comes along
  // for the dialogs that work on its frame table and current frame themselves.
  virtual bool ShowHideFrames(CZeltoDICOMDoc& doc, std::vector<bool>& visible) = 0;
  // The frame number (index + 1) of each position, rearranged in place, and the row selected
  // (-1 none); false on Cancel.
  virtual bool SortFrames(CZeltoDICOMDoc& doc, std::vector<std::int32_t>& frames, std::int32_t& selected) = 0;
  virtual void FileInfo(const std::string& text) = 0;
  // The ultrasound regions of the document's current file, one chosen as its current region.
  virtual void USRegionDetails(CZeltoDICOMDoc& /*doc*/) {}
  // The red, green and blue weights of the discoloration; none on Cancel.
  virtual std::optional<std::array<double, 3>> DiscolorationFactors() { return std::nullopt; }
  // The palette chosen in the palettes dialog, which starts on `current`; none on Cancel.
  virtual std::optional<std::int32_t> ChoosePalette(std::int32_t /*current*/) { return std::nullopt; }
  // The name (UTF-8) a palette is saved under, starting from `proposed`; none on Cancel.
  virtual std::optional<std::string> SavePaletteName(const std::string& /*proposed*/) { return std::nullopt; }
  // The file a palette is saved into, chosen in `folder` with `name` proposed, after the question
  // before an existing file is replaced; none on Cancel.
  virtual std::optional<std::string> SavePaletteFile(const std::string& /*folder*/, const std::string& /*name*/) {
    return std::nullopt;
  }
};

void SetDocumentDialogs(MCDocumentDialogs* dialogs);
MCDocumentDialogs* DocumentDialogs();

}  // namespace tavren::viewer
