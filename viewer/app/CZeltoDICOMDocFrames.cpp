// The document's pixel values and frame navigation.
#include "viewer/app/CZeltoDICOMDoc.h"

#include "viewer/app/MCAppState.h"
#include "viewer/app/MCCinePlayer.h"
#include "viewer/imaging/MCBitmapHeader.h"

#include <algorithm>
#include <cmath>

namespace tavren::viewer {

// ---- Pixel values
//
// A value read from position p is converted with the rescale of the file that holds p, so a
// tiled series with different rescales shows each frame's own modality values.

bool CZeltoDICOMDoc::GetFramePixelValue(std::int32_t position, std::int32_t column,
                                        std::int32_t row, std::int32_t& value, std::uint8_t& red,
                                        std::uint8_t& green, std::uint8_t& blue) {
  MCBitmap* b = GetFrameBitmap(position);
  if (!b || !b->GetBlock()) return false;
  // False has two cases: without a bitmap the outputs stay untouched, while for a point outside
  // the image the lookup still runs and value is still assigned.
  const bool inside = column >= 0 && row >= 0 && column < b->GetWidth() && row < b->GetHeight();
  std::int32_t stored = 0;
  MCBitmap::GetPixelValue(b, b->GetBlock(), column, row, stored, red, green, blue);
  value = ToModality(position, stored);
  return inside;
}

bool CZeltoDICOMDoc::SamplePixelArea(std::int32_t column, std::int32_t row, std::int32_t size,
                                     std::int32_t kind, std::int32_t& value, std::uint8_t& red,
                                     std::uint8_t& green, std::uint8_t& blue) {
  // currentFrame is read only after this check, so that a hidden current frame is dealt with
  // before its index is handed on; the other methods for the current frame keep the same order.
  if (CurrentIsHidden()) ValidateCurrent();
  return SampleFramePixelArea(static_cast<std::int32_t>(m_ImageList.currentFrame), column, row,
                              size, kind, value, red, green, blue);
}

bool CZeltoDICOMDoc::SampleFramePixelArea(std::int32_t position, std::int32_t column,
                                          std::int32_t row, std::int32_t size, std::int32_t kind,
                                          std::int32_t& value, std::uint8_t& red,
                                          std::uint8_t& green, std::uint8_t& blue) {
  // Unlike GetFramePixelValue, this returns false only when the frame has no bitmap; a point
  // outside the image does not change the result.
  MCBitmap* b = GetFrameBitmap(position);
  if (!b || !b->GetBlock()) return false;
  std::int32_t stored = 0;
  // Colour pixels are never averaged, and a size or kind of 0 also asks for the single pixel.
  const bool single = size == 0 || kind == 0 || MCBitmap::IsColor(b->GetBlock());
  if (single)
    MCBitmap::GetPixelValue(b, b->GetBlock(), column, row, stored, red, green, blue);
  else
    MCBitmap::GetPixelValueAveraged(b, b->GetBlock(), column, row, size, kind, stored, red, green, blue);
  // An average is formed from stored values and rescaled once afterwards, so both branches share
  // this conversion.
  value = ToModality(position, stored);
  return true;
}

std::uint32_t CZeltoDICOMDoc::ValueToDisplayColor(std::int32_t value) {
  if (CurrentIsHidden()) ValidateCurrent();
  return FrameValueToDisplayColor(static_cast<std::int32_t>(m_ImageList.currentFrame), value);
}

std::uint32_t CZeltoDICOMDoc::FrameValueToDisplayColor(std::int32_t position, std::int32_t value) {
  MCBitmap* b = GetFrameBitmap(position);
  if (!b || !b->GetBlock()) return 0;
  const auto h = b->GetHeader();
  std::int32_t centre = h.windowCenter, width = h.windowWidth;
  std::int32_t minimum = h.minimum, maximum = h.maximum;
  // The value comes in modality units, so window, minimum and maximum must be brought to the same
  // units before they are compared with it. Without a given rescale the stored units are already
  // the ones in use. The header copy and the locals are changed, not the bitmap.
  if (const MCDicomFile* f = RescaleFileOf(position); f && f->dicom.rescaleGiven) {
    f->WindowToModality(width, centre);
    minimum = f->StoredToModality(minimum);
    maximum = f->StoredToModality(maximum);
  }
  return MCBitmap::GetDisplayColor(b, b->GetBlock(), value, static_cast<std::uint32_t>(centre),
                                   static_cast<std::uint32_t>(width), minimum, maximum);
}

std::int32_t CZeltoDICOMDoc::GetFrameMinPixelValue(std::int32_t position) {
  MCBitmap* b = GetFrameBitmap(position);
  // A frame without a bitmap also gives 0, which a caller cannot tell from a real minimum of 0.
  return b && b->GetBlock() ? ToModality(position, b->GetHeader().minimum) : 0;
}

std::int32_t CZeltoDICOMDoc::GetFrameMaxPixelValue(std::int32_t position) {
  MCBitmap* b = GetFrameBitmap(position);
  return b && b->GetBlock() ? ToModality(position, b->GetHeader().maximum) : 0;
}

std::int32_t CZeltoDICOMDoc::GetMinPixelValue() {
  if (CurrentIsHidden()) ValidateCurrent();
  return GetFrameMinPixelValue(static_cast<std::int32_t>(m_ImageList.currentFrame));
}

std::int32_t CZeltoDICOMDoc::GetMaxPixelValue() {
  if (CurrentIsHidden()) ValidateCurrent();
  return GetFrameMaxPixelValue(static_cast<std::int32_t>(m_ImageList.currentFrame));
}

std::int32_t CZeltoDICOMDoc::GetFrameSelectionMin(std::int32_t position, const view::MCSelection* selection) {
  MCBitmap* b = GetFrameBitmap(position);
  // The search runs over stored values and only its result is converted, which spares a rescale
  // for each pixel.
  return b && b->GetBlock()
             ? ToModality(position, MCBitmap::GetMinInSelection(b->GetBlock(), b, view::RegionOf(selection)))
             : 0;
}

std::int32_t CZeltoDICOMDoc::GetFrameSelectionMax(std::int32_t position, const view::MCSelection* selection) {
  MCBitmap* b = GetFrameBitmap(position);
  return b && b->GetBlock()
             ? ToModality(position, MCBitmap::GetMaxInSelection(b->GetBlock(), b, view::RegionOf(selection)))
             : 0;
}

double CZeltoDICOMDoc::GetFrameSelectionMean(std::int32_t position, const view::MCSelection* selection) {
  MCBitmap* b = GetFrameBitmap(position);
  if (!b || !b->GetBlock()) return 0.0;
  // The rescale is applied here in double instead of through ToModality, so the fraction of the
  // mean survives.
  const double mean = MCBitmap::MeanInSelection(b->GetBlock(), b, view::RegionOf(selection));
  const MCDicomFile* f = RescaleFileOf(position);
  if (!f || !f->dicom.rescaleGiven) return mean;
  // A slope of 0 counts as 1, as it would otherwise turn every mean into the bare intercept. With
  // slope 2 and intercept -1000, a stored mean of 100.5 becomes 201 - 1000 = -799.
  const double s = f->dicom.rescaleSlope == 0 ? 1.0 : std::abs(f->dicom.rescaleSlope);
  return mean * s + f->dicom.rescaleIntercept;
}

double CZeltoDICOMDoc::GetFrameSelectionStdDev(std::int32_t position, const view::MCSelection* selection) {
  MCBitmap* b = GetFrameBitmap(position);
  if (!b || !b->GetBlock()) return 0.0;
  const double sd = MCBitmap::StdDevInSelection(b->GetBlock(), b, view::RegionOf(selection));
  const MCDicomFile* f = RescaleFileOf(position);
  if (!f || !f->dicom.rescaleGiven) return sd;
  // The intercept shifts all values alike and leaves their spread unchanged, so only the size of
  // the slope counts: a deviation of 10 with slope -2 becomes 20.
  return sd * (f->dicom.rescaleSlope == 0 ? 1.0 : std::abs(f->dicom.rescaleSlope));
}

// ---- Navigation

std::int32_t CZeltoDICOMDoc::GetCurrentFrameIndex() {
  if (CurrentIsHidden()) ValidateCurrent();
  return static_cast<std::int32_t>(m_ImageList.currentFrame);
}

void CZeltoDICOMDoc::GoToFrame(std::int32_t position) {
  const std::int32_t n = GetFrameCount();
  // With 10 frames a request for 25 goes to position 9 and one for -3 to position 0. With no
  // frames the position becomes 0, which the next test rejects, so the current frame stays as it
  // is.
  position = std::clamp(position, 0, std::max(n - 1, 0));
  if (position < n) {
    m_ImageList.currentFrame = static_cast<std::uint32_t>(position);
    // The current file follows the current frame, so it has to be updated after currentFrame is
    // set and before OnFrameChanged refreshes the view and panes.
    m_ImageList.UpdateCurrentFile();
  }
  OnFrameChanged();
}

void CZeltoDICOMDoc::OnFirstFrame() {
  if (GetFrameCount() > 0) {
    m_ImageList.currentFrame = 0;
    m_ImageList.UpdateCurrentFile();
  }
  if (m_pView) {
    // The view is told the index only after this check, so its first tile starts at the frame that
    // is really current.
    if (CurrentIsHidden()) ValidateCurrent();
    m_pView->SetFirstTileFrame(static_cast<std::int32_t>(m_ImageList.currentFrame));
  }
  OnFrameChanged();
}

void CZeltoDICOMDoc::OnPreviousFrame() {
  const std::int32_t n = GetFrameCount();
  // On the first frame this stays at 0; in an empty document 0 is not below n, and only the
  // refresh runs.
  const std::int32_t p = std::max(GetCurrentFrameIndex() - 1, 0);
  if (p < n) {
    m_ImageList.currentFrame = static_cast<std::uint32_t>(p);
    m_ImageList.UpdateCurrentFile();
  }
  OnFrameChanged();
}

void CZeltoDICOMDoc::OnNextFrame() {
  const std::int32_t n = GetFrameCount();
  // On the last frame this stays where it is. With no frames n - 1 is -1, which is why p is also
  // tested against 0 below.
  const std::int32_t p = std::min(GetCurrentFrameIndex() + 1, n - 1);
  if (p >= 0 && p < n) {
    m_ImageList.currentFrame = static_cast<std::uint32_t>(p);
    m_ImageList.UpdateCurrentFile();
  }
  OnFrameChanged();
}

void CZeltoDICOMDoc::OnLastFrame() {
  const std::int32_t n = GetFrameCount();
  // Called for its check of a hidden current frame; the index it returns is not needed.
  GetCurrentFrameIndex();
  if (n >= 1) {
    m_ImageList.currentFrame = static_cast<std::uint32_t>(n - 1);
    m_ImageList.UpdateCurrentFile();
  }
  OnFrameChanged();
}

bool CZeltoDICOMDoc::OnUpdateFirstPreviousFrame() { return GetCurrentFrameIndex() > 0; }

bool CZeltoDICOMDoc::OnUpdateNextLastFrame() {
  const std::int32_t current = GetCurrentFrameIndex();
  // Looks for a visible entry rather than comparing with the count: with five entries, the current
  // one at 2 and those at 3 and 4 hidden, the commands are off.
  for (std::size_t p = static_cast<std::size_t>(current) + 1; p < m_ImageList.order.size(); ++p)
    if (m_ImageList.order[p].visible) return true;
  return false;
}

// Every navigation method ends here. With another tool than cine, the play mode is cleared and the
// full refresh follows; with the cine tool and a mode running, a short path draws the current
// frame and returns; with the cine tool at rest, the full refresh runs too. The full path first
// moves the tiles, then releases frames, then repaints and updates the panes.
void CZeltoDICOMDoc::OnFrameChanged() {
  if (GetFrameLink()) GetFrameLink()->UpdateFrameSlider(this);
  if (AppState().currentTool != kToolCine) {
    AppState().cinePlayMode = kCineNone;
  } else if (AppState().cinePlayMode != kCineNone) {
    // During playback only the shown frame is drawn; its neighbours give their images back.
    const std::int32_t current = GetCurrentFrameIndex();
    if (m_pView) {
      m_pView->SetFirstTileFrame(current);
      m_pView->UpdateFrameScrollBar();
      m_pView->Repaint();
    }
    const std::int32_t n = GetFrameCount();
    // Both sides are covered because playback can run in either direction: at frame 5, frames 4
    // and 6 are released, and at frame 0 the position -1 is skipped.
    for (std::int32_t p : {current - 1, current + 1}) {
      if (p < 0 || p >= n) continue;
      MCImageItem* item = GetFrameItem(p);
      if (!item || !item->GetLayer()) continue;
      item->DropDisplayBitmap();
      // The display picture goes in any case, but the pixels go only where the layer reports that
      // it owns a decoded bitmap.
      if (item->GetLayer()->OwnsDecodedBitmap()) item->ReleaseLayerBitmap();
    }
    return;
  }
  if (m_pView) {
    const std::int32_t tiles = m_pView->GetTileCount();
    const std::int32_t first = m_pView->GetFirstTileFrame();
    const std::int32_t current = GetCurrentFrameIndex();
    // Scrolls no further than needed. With 4 tiles starting at 2, frames 2 to 5 show; going to 6
    // makes 6 - 4 + 1 = 3 the first tile, so 6 takes the last one. Going back before the first
    // tile puts the frame first.
    if (current < first) m_pView->SetFirstTileFrame(current);
    else if (tiles > 0 && current >= tiles + first) m_pView->SetFirstTileFrame(current - tiles + 1);
  }
  // This must come after the tiles have moved, because it reads the first tile to decide which
  // frames to keep.
  ReleaseOffscreenFrames();
  if (m_pView) {
    m_pView->UpdateFrameScrollBar();
    m_pView->Repaint();
  }
  UpdateFramePanes();
}

void CZeltoDICOMDoc::UpdateFramePanes() {
  MCImageItem* item = GetCurrentFrameItem();
  if (!item || !item->GetLayer()) return;
  // Centre and width are copied, so the conversion to modality units below changes what the pane
  // shows and not the layer's own window.
  std::int32_t centre = item->GetLayer()->window[0], width = item->GetLayer()->window[4];
  if (MCDicomFile* f = RescaleFileOf(static_cast<std::int32_t>(m_ImageList.currentFrame)))
    f->WindowToModality(width, centre);
  // The panes belong to the main window and are shared by its documents, so only the active one
  // may write to them.
  if (GetFrameLink() && GetFrameLink()->IsActiveDocument(this)) {
    GetFrameLink()->ShowWindowLevel(centre, width);
    GetFrameLink()->RefreshFrameControls();
    const MCBitmap* shown = item->GetLayer()->bitmap;
    // A layer can be without its bitmap, for instance after a release; its own colour map is shown
    // then.
    GetFrameLink()->ShowFramePalette(shown ? shown->GetColorMap() : item->GetLayer()->colorMap);
  }
}

void CZeltoDICOMDoc::ReleaseOffscreenFrames() {
  // Only a program with a main window shows frames; a headless document keeps what it decoded.
  if (!GetFrameLink() || !m_pView) return;
  const std::int32_t n = GetFrameCount();
  const std::int32_t f = m_pView->GetFirstTileFrame();
  const std::int32_t t = m_pView->GetTileCount();
  auto release = [&](std::int32_t p) {
    MCImageItem* item = GetFrameItem(p);
    if (!item || !item->GetLayer()) return;
    item->DropDisplayBitmap();
    if (item->GetLayer()->OwnsDecodedBitmap()) item->ReleaseLayerBitmap();
  };
  // With the first tile at 3, 4 tiles and 20 frames, this loop releases 0 to 2 and the next one 8
  // to 19. Tiles 3 to 6 stay, and so does frame 7, just past them. The bound n - 1 keeps this loop
  // off the last frame.
  for (std::int32_t p = 0; p < std::min(f, n - 1); ++p) release(p);
  for (std::int32_t p = f + t + 1; p < n; ++p) release(p);
}

// ---- Cine

namespace {
void StartCine(CZeltoDICOMDoc* doc, std::unique_ptr<MCCinePlayer>& player, std::int32_t mode) {
  if (!doc->m_ImageList.workDataset) return;
  // The player is made at the first start and kept by the document, so a change of mode goes to
  // the same player instead of adding a second one.
  if (!player) player = std::make_unique<MCCinePlayer>(doc);
  player->Start(mode);
}
}  // namespace

void CZeltoDICOMDoc::OnCinePlay() { StartCine(this, m_pCine, kCinePlay); }
void CZeltoDICOMDoc::OnCineReverse() { StartCine(this, m_pCine, kCineReverse); }
void CZeltoDICOMDoc::OnCineLoop() { StartCine(this, m_pCine, kCineLoop); }
void CZeltoDICOMDoc::OnCineSweep() { StartCine(this, m_pCine, kCineSweep); }
void CZeltoDICOMDoc::OnCineFastForward() { StartCine(this, m_pCine, kCineFastForward); }
// Rewinding does not need the player: it is the same jump as the first-frame command.
void CZeltoDICOMDoc::OnCineRewind() { OnFirstFrame(); }

bool CZeltoDICOMDoc::OnUpdateCineRewind() const {
  return m_ImageList.workDataset && m_ImageList.GetFrameCount() > 1;
}

bool CZeltoDICOMDoc::OnUpdateCineMode(std::int32_t mode, bool& checked) const {
  // The reset has to come before the comparison, or a mode would stay checked after the user has
  // picked another tool. The state is the application's, so a const method can change it here.
  if (AppState().currentTool != kToolCine) AppState().cinePlayMode = kCineNone;
  checked = AppState().cinePlayMode == mode;
  return OnUpdateCineRewind();
}

void CZeltoDICOMDoc::AbandonCine() {
  // There is no player until a cine command has started one.
  if (m_pCine) m_pCine->Abandon();
}

// ---- Regions of interest and ultrasound

std::int32_t CZeltoDICOMDoc::GetFrameRoiCount(std::int32_t position) const {
  // A position without an item counts as having no regions, and GetFrameRoi answers null for it.
  MCImageItem* item = GetFrameItem(position);
  return item ? item->GetKeptSelectionCount() : 0;
}

const view::MCSelection* CZeltoDICOMDoc::GetFrameRoi(std::int32_t position, std::int32_t index) const {
  MCImageItem* item = GetFrameItem(position);
  return item ? item->GetKeptSelection(index) : nullptr;
}

}  // namespace tavren::viewer
