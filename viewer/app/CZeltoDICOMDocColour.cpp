// The document's colour modes and palettes. Grayscale, Discoloration and RGB Color change the
// pixels and colour model of the frames, and of the files' image description; a palette only
// changes how grey frames are drawn: one number per frame, no pixel, no history entry.
//
// A colour mode run makes every frame's new image first and changes frames and histories only
// when all of them were made, so an operation error leaves the document as it was.
#include "viewer/app/CZeltoDICOMDoc.h"

#include "viewer/app/CustomPalettes.h"
#include "viewer/app/FrameLoop.h"
#include "viewer/app/MCAppState.h"
#include "viewer/app/MCDocumentDialogs.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/app/ViewerMessages.h"
#include "viewer/processing/MCImageProc.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace tavren::viewer {

namespace {

constexpr const char* kColourNoResult = "There is not enough memory    ";
constexpr int kFirstCustomPaletteCommand = 37001;

// An image with a colour table of its own: 8-bit with a palette that is not grey, or 16-bit
// values with a colour table. True colour is not.
bool IsPaletteColourImage(const MCBitmap* b) {
  if (!b || !b->GetBlock() || b->GetHeader().bitsPerPixel > 16) return false;
  return MCBitmap::IsPaletteColorBlock(b->GetBlock());
}

bool IsGreyImage(const MCBitmap* b) { return b && b->GetBlock() && !MCBitmap::IsColor(b->GetBlock()); }

std::int32_t CustomPaletteCount() { return static_cast<std::int32_t>(AppState().customPalettes.size()); }

// The new image of every listed position (none for a frame without a bitmap), or nothing at all
// once a frame fails: its reason is shown and no frame is to change. The whole image is
// converted, as a selection does not limit a change of colour model.
std::vector<std::unique_ptr<MCBitmap>> ConvertFrames(const CZeltoDICOMDoc& doc, const std::vector<std::int32_t>& positions,
                                                     const FrameOperation& operation, FrameLoop& busy) {
  std::vector<std::unique_ptr<MCBitmap>> results(positions.size());
  std::string error;
  try {
    for (std::size_t i = 0; i < positions.size() && error.empty(); ++i) {
      RunFrameCheck(positions[i]);
      if (const MCBitmap* bitmap = doc.GetFrameBitmap(positions[i])) {
        results[i] = OperateOnFrame(*bitmap, nullptr, operation, &error);
        if (!results[i] && error.empty()) error = kColourNoResult;
      }
      busy.SetProgress(positions[i] + 1);
    }
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = kColourNoResult;
  }
  if (error.empty()) return results;
  ShowErrorBox(error);
  return {};
}

}  // namespace

// ---- Colour modes

bool CZeltoDICOMDoc::OnUpdateColorToGray() const {
  if (m_ImageList.framesOnDemand) return false;
  MCImageItem* item = GetCurrentFrameItem();
  const MCBitmap* b = item && item->GetLayer() ? item->GetLayer()->GetBitmap() : nullptr;
  return b && (!b->GetBlock() || MCBitmap::IsColor(b->GetBlock()));
}

bool CZeltoDICOMDoc::OnUpdateRgbColor() const {
  if (m_ImageList.framesOnDemand) return false;
  const MCBitmap* b = GetCurrentBitmap();
  return b && (!MCBitmap::IsColor(b->GetBlock()) || IsPaletteColourImage(b));
}

void CZeltoDICOMDoc::RunColorToGray(const FrameOperation& operation) {
  if (m_ImageList.framesOnDemand) return;
  MCImageItem* current = GetCurrentFrameItem();
  if (!current || !current->GetLayer() || !current->GetLayer()->GetBitmap()) return;
  FrameLoop busy(GetFrameLink());
  const bool paletteColour = IsPaletteColourImage(GetCurrentBitmap());
  const std::int32_t n = GetFrameCount();
  // A palette-colour image goes grey on every frame: the files have one colour model.
  const bool allFrames = (m_bApplyProcessingToAll || paletteColour) && n > 1;
  std::vector<std::int32_t> positions;
  if (allFrames) {
    for (std::int32_t p = 0; p < n; ++p) positions.push_back(p);
    busy.CreateProgress(n);
  } else {
    positions.push_back(static_cast<std::int32_t>(m_ImageList.currentFrame));
  }
  std::vector<std::unique_ptr<MCBitmap>> results = ConvertFrames(*this, positions, operation, busy);
  if (results.empty()) return;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    MCImageItem* item = GetFrameItem(positions[i]);
    if (!item || !results[i] || !item->SetBitmap(results[i].get())) continue;
    item->PushHistory(results[i].release(), nullptr);
  }
  RepaintView();
  RefreshThumbnails(positions);
  AfterColorMode(paletteColour);
  if (CZeltoDICOMDoc::FrameLink* frame = GetFrameLink()) frame->ShowFramePalette(MCBitmap::kGrayColorMap);
}

void CZeltoDICOMDoc::AfterColorMode(bool paletteColour) {
  // The colour image cannot come back through Undo: each history keeps the converted image only.
  if (paletteColour)
    for (std::int32_t p = 0; p < GetFrameCount(); ++p)
      if (MCImageItem* item = GetFrameItem(p)) item->ResetHistory();
  ResetColors();
  if (CZeltoDICOMDoc::FrameLink* frame = GetFrameLink()) frame->RefreshColorsPane();
  // Every file describes RGB pixels afterwards, a grey result included: a file has one colour
  // model, and the save writes each frame in the model its file describes.
  if (m_ImageList.isDicom) m_ImageList.SetAllHeadersRgb();
  SetModifiedFlag();
}

void CZeltoDICOMDoc::OnGrayscale() {
  RunColorToGray([](const processing::MCImageProc& p) { return p.ToGrayscale(); });
}

void CZeltoDICOMDoc::OnDiscoloration() {
  if (m_ImageList.framesOnDemand) return;
  MCImageItem* current = GetCurrentFrameItem();
  if (!current || !current->GetLayer() || !current->GetLayer()->GetBitmap()) return;
  MCDocumentDialogs* dialogs = DocumentDialogs();
  const auto weights = dialogs ? dialogs->DiscolorationFactors() : std::nullopt;
  if (!weights) return;
  const std::array<double, 3> w = *weights;
  RunColorToGray([w](const processing::MCImageProc& p) { return p.Discolor(w[0], w[1], w[2]); });
}

void CZeltoDICOMDoc::OnRgbColor() {
  if (m_ImageList.framesOnDemand || !GetCurrentBitmap()) return;
  FrameLoop busy(GetFrameLink());
  const bool paletteColour = IsPaletteColourImage(GetCurrentBitmap());
  const std::int32_t n = GetFrameCount();
  std::vector<std::int32_t> positions;
  if (n < 2) {
    positions.push_back(static_cast<std::int32_t>(m_ImageList.currentFrame));
  } else {
    m_bApplyProcessingToAll = true;
    for (std::int32_t p = 0; p < n; ++p) positions.push_back(p);
    busy.CreateProgress(n);
  }
  std::vector<std::unique_ptr<MCBitmap>> results = ConvertFrames(
      *this, positions, [](const processing::MCImageProc& p) { return p.ToRGB(); }, busy);
  if (results.empty()) return;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    MCImageItem* item = GetFrameItem(positions[i]);
    if (!item || !results[i] || !item->SetBitmap(results[i].get())) continue;
    MCBitmap* shown = results[i].release();
    item->PushHistory(shown, nullptr);
    // The window the conversion wrote into the new image is the frame's window from now on.
    const imaging::MCBitmapHeader h = shown->GetHeader();
    item->SetWindowLevel(h.windowCenter, h.windowWidth);
  }
  RepaintView();
  RefreshThumbnails(positions);
  AfterColorMode(paletteColour);
  CZeltoDICOMDoc::FrameLink* frame = GetFrameLink();
  if (frame && frame->IsActiveDocument(this)) {
    frame->ShowWindowLevel(GetWindowCenter(), GetWindowWidth());
    if (const MCBitmap* b = GetCurrentBitmap()) frame->ShowFramePalette(b->GetColorMap());
  }
}

// ---- Palettes

void CZeltoDICOMDoc::ApplyPalette(std::int32_t number) {
  const std::int32_t n = GetFrameCount();
  // The layer's number is what a frame decoded again takes, so it follows the bitmap's.
  auto give = [number](MCImageItem* item) {
    imaging::MCLayer* layer = item->GetLayer();
    layer->colorMap = number;
    if (layer->bitmap) layer->bitmap->SetColorMap(number);
    item->DropDisplayBitmap();
  };
  if (!CurrentOptions().applyPalettesToAll || n <= 1) {
    MCImageItem* item = GetCurrentFrameItem();
    if (item && item->GetLayer() && item->GetLayer()->GetBitmap()) give(item);
  } else {
    for (std::int32_t p = 0; p < n; ++p) {
      MCImageItem* item = GetFrameItem(p);
      if (!item || !item->GetLayer()) continue;
      if (m_ImageList.framesOnDemand) {
        // Frames decoded on demand are freed rather than recoloured: the next decoding takes
        // the number.
        give(item);
        item->ReleaseLayerBitmap();
      } else if (item->GetLayer()->GetBitmap()) {
        give(item);
      }
    }
  }
  FrameLoop busy(GetFrameLink());
  RepaintView();
}

void CZeltoDICOMDoc::OnPalette(std::int32_t number) {
  ApplyPalette(number);
  if (CZeltoDICOMDoc::FrameLink* frame = GetFrameLink()) frame->ShowFramePalette(number);
}

void CZeltoDICOMDoc::OnCustomPalette(int id) {
  const int k = id - kFirstCustomPaletteCommand;
  if (k < 0 || k >= CustomPaletteCount()) return;
  OnPalette(imaging::MCColorMaps::kBuiltInCount + k);
}

bool CZeltoDICOMDoc::OnUpdatePalette(std::int32_t number, std::optional<bool>& checked) const {
  checked.reset();
  const MCBitmap* b = GetCurrentBitmap();
  if (!b) return false;
  const bool enabled = IsGreyImage(b);
  checked = enabled && b->GetColorMap() == number;
  return enabled;
}

bool CZeltoDICOMDoc::OnUpdateViewPalettes() const { return IsGreyImage(GetCurrentBitmap()); }

void CZeltoDICOMDoc::OnViewPalettes() {
  const MCBitmap* b = GetCurrentBitmap();
  if (!b) return;
  MCDocumentDialogs* dialogs = DocumentDialogs();
  const auto choice = dialogs ? dialogs->ChoosePalette(b->GetColorMap()) : std::nullopt;
  if (!choice) return;
  OnPalette(*choice);
}

bool CZeltoDICOMDoc::OnUpdateExtractPalette() {
  if (!m_ImageList.isDicom) return false;
  if (CurrentIsHidden()) ValidateCurrent();
  const MCDicomFile* file = m_ImageList.FileOfFrame(m_ImageList.currentFrame);
  return file && file->dicom.IsPaletteColor();
}

void CZeltoDICOMDoc::OnExtractPalette() {
  if (!m_ImageList.isDicom) return;
  if (CurrentIsHidden()) ValidateCurrent();
  const MCDicomFile* file = m_ImageList.FileOfFrame(m_ImageList.currentFrame);
  if (!file) return;
  dicom::MCCustomPalette extracted;
  if (!file->dicom.GetPalette(extracted)) return;
  MCDocumentDialogs* dialogs = DocumentDialogs();
  if (!dialogs) return;
  const auto edited = dialogs->SavePaletteName(extracted.name);
  if (!edited) return;
  const std::string name = dicom::ToNarrow(*edited);
  MCCustomPalette record;
  std::memcpy(record.name, name.data(), std::min(name.size(), sizeof(record.name) - 1));
  for (int i = 0; i < 256; ++i) {
    record.red[i] = extracted.red[i];
    record.green[i] = extracted.green[i];
    record.blue[i] = extracted.blue[i];
  }
  const auto path = dialogs->SavePaletteFile(AppState().dataFolder + "Palettes", *edited);
  if (!path) return;
  // The whole name goes into the file, as typed; the record holds what fits.
  if (!WriteCustomPaletteFile(*path, name, record)) {
    ShowErrorBox("I can n't create the file!    ");
    return;
  }
  if (CZeltoDICOMDoc::FrameLink* frame = GetFrameLink()) frame->AddCustomPalette(record);
}

}  // namespace tavren::viewer
