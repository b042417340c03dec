/*
 * Keeps the window, colour and measuring state of one open document and answers for its current
 * frame or for a frame given by position. Window values lie in each image item in stored pixel
 * units; getters turn them into modality units through the file of that frame, and the setters
 * turn them back before storing. Several calls first run ValidateCurrent when the current frame is
 * hidden, and read currentFrame only afterwards. A window change is shown through the frame link,
 * written to the items with a history entry for undo and redo, then repainted. The frame link and
 * the Ctrl key query are shared by all documents.
 */
#include "viewer/app/CZeltoDICOMDoc.h"

#include "viewer/app/MCCinePlayer.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/imaging/MCBitmapHeader.h"

#include <algorithm>

namespace tavren::viewer {

namespace {
// Returns a reference to a function-local static, so the setter assigns through it and it is
// initialised on first use, whatever the order of other static objects.
CZeltoDICOMDoc::FrameLink*& Frame() {
  static CZeltoDICOMDoc::FrameLink* frame = nullptr;
  return frame;
}
std::function<bool()>& CtrlKey() {
  static std::function<bool()> isDown;
  return isDown;
}
}  // namespace

void CZeltoDICOMDoc::SetFrameLink(FrameLink* frame) { Frame() = frame; }
CZeltoDICOMDoc::FrameLink* CZeltoDICOMDoc::GetFrameLink() { return Frame(); }
void CZeltoDICOMDoc::SetCtrlKeyState(std::function<bool()> isDown) { CtrlKey() = std::move(isDown); }

// The apply-to-all flags are copied once here; a later change of the options does not reach a
// document through this code.
CZeltoDICOMDoc::CZeltoDICOMDoc() {
  if (const MCUserOptions* o = UserOptions()) {
    m_bApplyProcessingToAll = o->applyProcessingToAll;
    m_bApplyAnnotationsToAll = o->applyAnnotationsToAll;
    m_bApplyWindowToAll = o->applyWindowToAll;
    m_bApplyZoomToAll = o->applyZoomToAll;
  }
}

CZeltoDICOMDoc::~CZeltoDICOMDoc() {
  // The cine is abandoned and its player destroyed while the image list is still filled. Left to
  // the members' own destruction, the order would follow their declaration instead.
  AbandonCine();
  m_pCine.reset();
  m_ImageList.Clear();
}

// ---- Accessors

MCImageItem* CZeltoDICOMDoc::GetFrameItem(std::int32_t position) const {
  // A negative position is refused before the cast, which would turn -1 into 4294967295.
  return position < 0 ? nullptr : m_ImageList.ItemAt(static_cast<std::uint32_t>(position));
}

MCBitmap* CZeltoDICOMDoc::GetCurrentBitmap() const {
  MCImageItem* item = GetCurrentFrameItem();
  return item && item->GetLayer() ? item->GetLayer()->GetBitmap() : nullptr;
}

MCBitmap* CZeltoDICOMDoc::GetFrameBitmap(std::int32_t position) const {
  MCImageItem* item = GetFrameItem(position);
  return item && item->GetLayer() ? item->GetLayer()->GetBitmap() : nullptr;
}

bool CZeltoDICOMDoc::CurrentIsHidden() const {
  const auto& l = m_ImageList;
  // A currentFrame beyond the order list counts as not hidden, so the list is never indexed out of
  // range here.
  return l.currentFrame < l.order.size() && !l.order[l.currentFrame].visible;
}

MCDicomFile* CZeltoDICOMDoc::GetCurrentFile() {
  if (CurrentIsHidden()) ValidateCurrent();
  return m_ImageList.FileOfFrame(m_ImageList.currentFrame);
}

// Null for a list that is not DICOM or a negative position; callers then use stored values
// unchanged as modality values.
MCDicomFile* CZeltoDICOMDoc::RescaleFileOf(std::int32_t position) const {
  if (!m_ImageList.isDicom || position < 0) return nullptr;
  return m_ImageList.FileOfFrame(static_cast<std::uint32_t>(position));
}

std::int32_t CZeltoDICOMDoc::ToModality(std::int32_t position, std::int32_t stored) const {
  const MCDicomFile* f = RescaleFileOf(position);
  return f ? f->StoredToModality(stored) : stored;
}

// For widths, which are distances between values, so an offset must not enter. With a rescale
// slope of 2 and intercept of -1000, stored value 500 means 0, but a stored width of 500 means
// 1000.
std::int32_t CZeltoDICOMDoc::ScaleOf(std::int32_t position, std::int32_t stored) const {
  const MCDicomFile* f = RescaleFileOf(position);
  return f ? f->ScaleToModality(stored) : stored;
}

// ---- Window and level

std::int32_t CZeltoDICOMDoc::GetFrameWindowCenter(std::int32_t position) {
  MCImageItem* item = GetFrameItem(position);
  return item ? ToModality(position, item->window[0]) : 0;
}

std::int32_t CZeltoDICOMDoc::GetFrameWindowWidth(std::int32_t position) {
  MCImageItem* item = GetFrameItem(position);
  return item ? ScaleOf(position, item->window[4]) : 0;
}

std::int32_t CZeltoDICOMDoc::GetWindowCenter() {
  if (CurrentIsHidden()) ValidateCurrent();
  return GetFrameWindowCenter(static_cast<std::int32_t>(m_ImageList.currentFrame));
}

std::int32_t CZeltoDICOMDoc::GetWindowWidth() {
  if (CurrentIsHidden()) ValidateCurrent();
  return GetFrameWindowWidth(static_cast<std::int32_t>(m_ImageList.currentFrame));
}

// Slots 0 to 3 of the window array hold centre, default centre, minimum and maximum; slots 4 to 7
// hold width, default, minimum and maximum width. isWidth must be true for slots 4 to 7, or a
// width is converted as a value.
std::int32_t CZeltoDICOMDoc::CurrentWindowValue(int index, bool isWidth) {
  if (CurrentIsHidden()) ValidateCurrent();
  const auto p = static_cast<std::int32_t>(m_ImageList.currentFrame);
  MCImageItem* item = GetFrameItem(p);
  if (!item) return 0;
  const std::int32_t stored = item->window[static_cast<std::size_t>(index)];
  return isWidth ? ScaleOf(p, stored) : ToModality(p, stored);
}

std::int32_t CZeltoDICOMDoc::GetDefaultWindowCenter() { return CurrentWindowValue(1, false); }
std::int32_t CZeltoDICOMDoc::GetMinValue() { return CurrentWindowValue(2, false); }
std::int32_t CZeltoDICOMDoc::GetMaxValue() { return CurrentWindowValue(3, false); }
std::int32_t CZeltoDICOMDoc::GetDefaultWindowWidth() { return CurrentWindowValue(5, true); }
std::int32_t CZeltoDICOMDoc::GetMinWindowWidth() { return CurrentWindowValue(6, true); }
std::int32_t CZeltoDICOMDoc::GetMaxWindowWidth() { return CurrentWindowValue(7, true); }

// Changes the current frame alone, with no history entry and no repaint, unlike SetWindowLevel.
void CZeltoDICOMDoc::SetCurrentFrameWindowLevel(std::int32_t centre, std::int32_t width) {
  if (CurrentIsHidden()) ValidateCurrent();
  // Shown before the conversion below, which overwrites centre and width with stored units; the
  // frame link takes modality units.
  if (Frame()) Frame()->ShowWindowLevel(centre, width);
  if (MCDicomFile* f = RescaleFileOf(static_cast<std::int32_t>(m_ImageList.currentFrame)))
    f->WindowToStored(width, centre);
  if (MCImageItem* item = GetCurrentFrameItem()) item->SetWindowLevel(centre, width);
}

void CZeltoDICOMDoc::SetWindowLevel(std::int32_t centre, std::int32_t width) {
  if (CurrentIsHidden()) ValidateCurrent();
  if (Frame()) Frame()->ShowWindowLevel(centre, width);
  if (MCDicomFile* f = RescaleFileOf(static_cast<std::int32_t>(m_ImageList.currentFrame)))
    f->WindowToStored(width, centre);
  // Holding Ctrl limits the change to the current frame even when windows apply to all. The query
  // may be unset, so it is tested before it is called.
  const bool ctrl = CtrlKey() && CtrlKey()();
  if (!ctrl && GetFrameCount() > 1 && m_bApplyWindowToAll) {
    for (std::int32_t p = 0; p < GetFrameCount(); ++p) {
      if (MCImageItem* item = GetFrameItem(p)) {
        item->SetWindowLevel(centre, width);
        item->PushWindowLevel();
      }
    }
  } else if (MCImageItem* item = GetCurrentFrameItem()) {
    item->SetWindowLevel(centre, width);
    item->PushWindowLevel();
  }
  if (m_pView) m_pView->Repaint();
}

bool CZeltoDICOMDoc::CanUndoWindowLevel() const {
  const MCImageItem* item = GetCurrentFrameItem();
  return item && item->GetWindowLevelCount() > 0 && item->GetWindowLevelIndex() > 0;
}

bool CZeltoDICOMDoc::CanRedoWindowLevel() const {
  const MCImageItem* item = GetCurrentFrameItem();
  // With three entries, index 0 allows only redo, 1 allows both and 2 only undo. The count is
  // tested first, so that 1 is never taken from an empty history.
  return item && item->GetWindowLevelCount() > 0 &&
         item->GetWindowLevelIndex() < item->GetWindowLevelCount() - 1;
}

void CZeltoDICOMDoc::OnApplyDefaultWindow() {
  const std::int32_t centre = GetDefaultWindowCenter();
  const std::int32_t width = GetDefaultWindowWidth();
  SetWindowLevel(centre, width);
  // SetWindowLevel converted its own copies, so this pair is still in modality units.
  if (Frame()) Frame()->ShowWindowLevel(centre, width);
}

bool CZeltoDICOMDoc::OnUpdateApplyDefaultWindow() {
  MCBitmap* bitmap = GetCurrentBitmap();
  if (!bitmap) return false;
  const auto h = bitmap->GetHeader();
  // The bitmap's header holds the window in stored units; it is converted below because the
  // defaults it is compared with are in modality units.
  std::int32_t centre = h.windowCenter, width = h.windowWidth;
  if (MCDicomFile* f = RescaleFileOf(static_cast<std::int32_t>(m_ImageList.currentFrame)))
    f->WindowToModality(width, centre);
  return centre != GetDefaultWindowCenter() || width != GetDefaultWindowWidth();
}

void CZeltoDICOMDoc::OnUndoWindow() {
  if (!CanUndoWindowLevel()) return;
  if (m_bApplyWindowToAll) {
    // The current frame decided whether undo runs at all, but each item has its own history, so
    // each is checked again before it steps back.
    for (auto& item : m_ImageList.items)
      if (item && item->GetWindowLevelCount() > 0 && item->GetWindowLevelIndex() > 0)
        item->UndoWindowLevel();
  } else {
    GetCurrentFrameItem()->UndoWindowLevel();
  }
  if (Frame())
    Frame()->ShowWindowLevel(GetWindowCenter(),
                             GetFrameWindowWidth(static_cast<std::int32_t>(m_ImageList.currentFrame)));
  if (m_pView) m_pView->Repaint();
}

void CZeltoDICOMDoc::OnRedoWindow() {
  if (!CanRedoWindowLevel()) return;
  if (m_bApplyWindowToAll) {
    for (auto& item : m_ImageList.items)
      if (item) item->RedoWindowLevel();
  } else {
    GetCurrentFrameItem()->RedoWindowLevel();
  }
  if (Frame())
    Frame()->ShowWindowLevel(GetWindowCenter(),
                             GetFrameWindowWidth(static_cast<std::int32_t>(m_ImageList.currentFrame)));
  if (m_pView) m_pView->Repaint();
}

// ---- Colours and geometry

std::int32_t CZeltoDICOMDoc::ComputeColor(bool foreground) {
  MCBitmap* b = GetCurrentBitmap();
  if (!b) return 0;
  const auto h = b->GetHeader();
  const std::int32_t p = static_cast<std::int32_t>(m_ImageList.currentFrame);
  if (b->GetBlock() && b->IsGray() && h.bitsPerPixel <= 16) {
    // The background is what the image shows as its background: the file's Pixel Padding Value
    // where it gives one it can hold, else the darkest value shown; the foreground the brightest.
    // MONOCHROME1 shows its largest value darkest.
    const MCDicomFile* f = RescaleFileOf(p);
    if (f && !foreground) {
      std::int32_t padding = 0, lowest = 0, highest = 0;
      f->GetStoredRange(lowest, highest);
      if (h.bitsPerPixel == 16 && f->GetPixelPaddingValue(padding) && padding >= lowest && padding <= highest)
        return ToModality(p, padding);
    }
    // True for the foreground of an ordinary grey image and for the background of a MONOCHROME1
    // one, since the inversion swaps which end is bright.
    const bool largest = foreground != (f && f->dicom.IsMonochrome1());
    if (h.bitsPerPixel == 16) return largest ? GetMaxPixelValue() : GetMinPixelValue();
    return largest ? GetFrameMaxPixelValue(p) : GetFrameMinPixelValue(p);
  }
  if (h.bitsPerPixel == 8) return foreground ? GetFrameMaxPixelValue(p) : GetFrameMinPixelValue(p);
  if (h.bitsPerPixel == 16) {
    // Palette frames give an index, not a colour: with 256 entries the foreground is 255.
    if (b->IsPaletteColor()) return foreground ? h.tableCount - 1 : 0;
    return foreground ? GetMaxPixelValue() : GetMinPixelValue();
  }
  const std::int32_t lo = GetFrameMinPixelValue(p), hi = GetFrameMaxPixelValue(p);
  const std::int32_t v = foreground ? hi : lo;
  // A range within 0 to 255 is packed as a grey colour with three equal bytes: 200 becomes
  // 13158600, or 0xC8C8C8. Both ends are tested, so foreground and background take the same form.
  if (lo >= 0 && hi <= 255) return v + 256 * v + 65536 * v;
  return v;
}

std::int32_t CZeltoDICOMDoc::GetForegroundColor() {
  if (!GetCurrentBitmap()) return 0;
  // -1 marks a colour not computed yet. Without a bitmap nothing is cached, so the colour is still
  // worked out once an image is there.
  if (m_nForegroundColor != -1) return m_nForegroundColor;
  return m_nForegroundColor = ComputeColor(true);
}

std::int32_t CZeltoDICOMDoc::GetBackgroundColor() {
  if (!GetCurrentBitmap()) return 0;
  if (m_nBackgroundColor != -1) return m_nBackgroundColor;
  return m_nBackgroundColor = ComputeColor(false);
}

std::uint32_t CZeltoDICOMDoc::GetFillValue(std::int32_t position) {
  if (!GetCurrentBitmap()) return 0xFF000000u;
  const std::int32_t background = GetBackgroundColor();
  const MCBitmap* b = GetFrameBitmap(position);
  // Colour and palette frames take the colour or index as the colours pane holds it.
  if (!b || !b->GetBlock() || !b->IsGray() || b->GetHeader().bitsPerPixel > 16)
    return static_cast<std::uint32_t>(background);
  const auto h = b->GetHeader();
  const MCDicomFile* f = RescaleFileOf(position);
  // The background is in modality units; this frame's own file turns it back, as its rescale may
  // differ from the current frame's.
  std::int32_t value = f ? f->ModalityToStored(background) : background;
  std::int32_t lowest = 0, highest = 255;
  if (h.bitsPerPixel == 16) {
    if (f) f->GetStoredRange(lowest, highest);
    else if (h.isSigned) lowest = -32768, highest = 32767;
    else highest = 65535;
  }
  // Keeps the fill within what the frame's pixels can hold, such as 0 to 255 for an 8-bit frame.
  value = std::clamp(value, lowest, highest);
  // An 8-bit frame turned smoothly is turned as colour, its fill read as red, green and blue.
  if (h.bitsPerPixel == 8) return static_cast<std::uint32_t>(value * 0x010101);
  // A negative stored value keeps its bit pattern: -1000 becomes 0xFFFFFC18, whose low 16 bits are
  // the signed pixel.
  return static_cast<std::uint32_t>(value);
}

void CZeltoDICOMDoc::ResetColors() {
  // Both are cleared before either is computed again, so no colour of the earlier image survives.
  m_nForegroundColor = m_nBackgroundColor = -1;
  GetForegroundColor();
  GetBackgroundColor();
}

bool CZeltoDICOMDoc::GetPixelSpacing(double& horizontal, double& vertical) const {
  return GetFramePixelSpacing(static_cast<std::int32_t>(m_ImageList.currentFrame), horizontal, vertical);
}

double CZeltoDICOMDoc::GetPixelAspect(std::int32_t position) const {
  if (!IsDicom()) return 1.0;
  return m_ImageList.GetFramePixelShape(static_cast<std::uint32_t>(position < 0 ? m_ImageList.currentFrame : position));
}

// A negative position means frame 0 here, whereas GetPixelAspect takes it as the current frame.
bool CZeltoDICOMDoc::GetFramePixelSpacing(std::int32_t position, double& horizontal, double& vertical) const {
  // The data set's pair gives the spacing between rows (the vertical one) first, then the
  // spacing between columns.
  if (IsDicom())
    return m_ImageList.GetFramePixelSpacing(static_cast<std::uint32_t>(std::max(position, 0)), vertical, horizontal);
  // Both values are written even when no spacing was given; only the result tells whether they
  // count.
  horizontal = m_dPixelSpacingX;
  vertical = m_dPixelSpacingY;
  return m_bPixelSpacingGiven;
}

bool CZeltoDICOMDoc::GetSliceThickness(double& thickness) const {
  if (!IsDicom()) {
    thickness = m_dSliceThickness;
    return false;
  }
  // Set beforehand, so a DICOM document without a source file returns false with 0.5 in thickness.
  thickness = 0.5;
  const MCDicomFile* source =
      m_ImageList.isDicom && m_ImageList.workDataset ? m_ImageList.workDataset.get() : m_ImageList.CurrentFile();
  // An enhanced image holds it in its Pixel Measures, the current frame's own or the shared.
  const MCImageItem* current = m_ImageList.CurrentItem();
  // No current item, or a negative frame index, reads as frame 0.
  const auto frame = static_cast<std::uint32_t>(current ? std::max(current->frameIndex, 0) : 0);
  return source && source->dicom.GetFrameSliceThickness(thickness, frame);
}

void CZeltoDICOMDoc::SetPickPoint(bool set, std::int32_t column, std::int32_t row, std::int32_t tool) {
  MCBitmap* b = GetCurrentBitmap();
  // Only tools 8 and 9 place a point, and it must lie inside the current bitmap: a width of 512
  // allows columns 0 to 511.
  if (set && b && (tool == 8 || tool == 9) && column >= 0 && column < b->GetWidth() && row >= 0 &&
      row < b->GetHeight()) {
    m_bPickPoint = true;
    m_nPickTool = tool;
    m_nPickX = column;
    m_nPickY = row;
    return;
  }
  // Reached for a refused point as well as for a plain clear, so a bad request also drops the
  // earlier point.
  m_bPickPoint = false;
  m_nPickTool = m_nPickX = m_nPickY = 0;
}

}  // namespace tavren::viewer
