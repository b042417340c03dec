// The document's selection operations: shapes applied in one of four modes, the magic wand and
// the eye dropper, and the whole-selection operations, on the current frame or on every frame.
#include "viewer/app/CZeltoDICOMDoc.h"

#include "viewer/app/MCDocumentDialogs.h"
#include "viewer/app/ViewerMessages.h"
#include "viewer/view/MCSelection.h"

#include <algorithm>

namespace tavren::viewer {

using view::MCPointList;
using view::MCSelection;

namespace {

// The amounts the selection commands ask, as their dialogs would: caption, start and limits, and
// the help topic of the dialog's Help button (0x10000 + the command's id).
struct AmountAsk {
  // The caption, the prompt and the two limits reach the user only through AskNumber. The
  // installed pixels dialog is given just the start value and the help topic.
  const char* caption;
  const char* prompt;
  // The limits are inclusive and bind the answer of either dialog, because Ask clamps to them
  // after the dialog has closed.
  int initial, lower, upper;
  // Zero means that there is no pixels dialog for this amount, so Ask goes straight to AskNumber
  // even where the program installed its dialogs.
  std::int32_t helpContext;
};
// Used only when no document dialogs are installed; otherwise FeatherSelection asks the feather
// dialog itself.
constexpr AmountAsk kFeatherAsk{"Feather", "Radius:", 10, 0, 100, 0};
constexpr AmountAsk kExpandAsk{"Pixels", "Pixels:", 1, 0, 20, 0x10000 + 32946};
constexpr AmountAsk kContractAsk{"Pixels", "Pixels:", 1, 0, 20, 0x10000 + 32947};
constexpr AmountAsk kTraceContourAsk{"Pixels", "Pixels:", 5, 0, 20, 0x10000 + 33426};

// The amount, or 0 when cancelled (which changes nothing); the pixels dialog answers where the
// program installed one.
std::int32_t Ask(const AmountAsk& a) {
  // A null pointer here stands for two cases, an amount without a help topic and a program without
  // installed dialogs, and both fall back to AskNumber.
  MCDocumentDialogs* dialogs = a.helpContext != 0 ? DocumentDialogs() : nullptr;
  const std::optional<int> n = dialogs ? dialogs->SelectionPixels(a.initial, a.helpContext)
                                        : AskNumber(a.caption, a.prompt, a.initial, a.lower, a.upper);
  // The clamp is what enforces the limits on the pixels dialog, which was never told them: with
  // limits 0 to 20 an answer of 35 becomes 20 and -3 becomes 0. A typed 0 and a cancel look the
  // same to the callers, which stop on both.
  return n ? std::clamp(*n, a.lower, a.upper) : 0;
}

// The item's scaled copy is made again at the view's zoom after every change.
MCSelection& Changing(MCImageItem* item) {
  // Code that edits item->selection directly has to drop the scaled copy as well, or the old
  // outline would stay in it. The item must not be null, and the reference is meant for one
  // immediate change.
  item->scaledSelection.reset();
  return item->selection;
}

// Whether the frame's bitmap can give a mask the size of its selection.
bool MaskFits(const MCBitmap* b, const MCSelection& s) {
  // A mask has one cell for each bitmap pixel and is laid over the selection cell by cell, so both
  // sizes must agree exactly. A 512 x 512 selection on a 256 x 256 bitmap is refused, as is a
  // frame without pixels.
  return b && b->GetBlock() && b->GetWidth() == s.m_nWidth && b->GetHeight() == s.m_nHeight;
}

}  // namespace

// A document of one frame takes the current-frame path even with processing applied to all, so it
// shows no progress and can have its hidden current frame validated.
bool CZeltoDICOMDoc::SelectionOnAllFrames() const { return m_bApplyProcessingToAll && GetFrameCount() >= 2; }

// Runs f on every frame or on the current one alone. f gets the frame's position and an item that
// is not null, and it must not repaint, since one repaint follows the whole run.
template <typename F>
void CZeltoDICOMDoc::ForSelectionFrames(bool validate, bool progress, F f) {
  if (SelectionOnAllFrames()) {
    // Without a wish for progress the pointer stays null, which switches off all the progress
    // calls below together.
    FrameLink* frame = progress ? GetFrameLink() : nullptr;
    if (frame) frame->BeginProgress(1, GetFrameCount());
    for (std::int32_t p = 0; p < GetFrameCount(); ++p) {
      // Set before the item is looked up, so a position without an item still moves the bar.
      // Positions count from 0 and the bar from 1, so the last of 8 frames shows 8.
      if (frame) frame->SetProgress(p + 1);
      if (MCImageItem* item = GetFrameItem(p)) f(p, item);
    }
    if (frame) frame->EndProgress();
  } else {
    // This has to come before the item and the index are read below, as it may change which frame
    // is current. The shape operations pass false and work on the current frame as it is.
    if (validate && CurrentIsHidden()) ValidateCurrent();
    if (MCImageItem* item = GetCurrentFrameItem()) f(static_cast<std::int32_t>(m_ImageList.currentFrame), item);
  }
  // Reached also when no frame had an item or f changed nothing.
  RepaintView();
}

// ---- Shapes

// Each frame clamps its own copy of the points.
#define POLYGON_OPERATION(NAME, CALL)                                               \
  void CZeltoDICOMDoc::NAME(const MCPointList& points) {                            \
    ForSelectionFrames(false, false, [&](std::int32_t, MCImageItem* item) {         \
      MCPointList copy = points;                                                    \
      Changing(item).CALL(copy);                                                    \
    });                                                                             \
  }

// The first name is the document's method and the second the MCSelection method it runs. The four
// lines are the four modes, replace, add, intersect and subtract, which the rectangles, circles
// and ellipses below repeat.
POLYGON_OPERATION(SelectPolygon, SelectPolygon)
POLYGON_OPERATION(AddPolygonToSelection, AddPolygon)
POLYGON_OPERATION(IntersectSelectionWithPolygon, IntersectPolygon)
POLYGON_OPERATION(SubtractPolygonFromSelection, SubtractPolygon)
#undef POLYGON_OPERATION

void CZeltoDICOMDoc::SelectRectangle(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
  // The corners go to each frame's selection as they came, without ordering or clamping here, so
  // frames of different sizes get the same coordinates. Capturing by reference is sound because
  // the lambda has run on all frames before this method returns.
  ForSelectionFrames(false, false, [&](std::int32_t, MCImageItem* item) { Changing(item).SelectRectangle({l, t, r, b}); });
}
void CZeltoDICOMDoc::AddRectangleToSelection(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
  ForSelectionFrames(false, false, [&](std::int32_t, MCImageItem* item) { Changing(item).AddRectangle({l, t, r, b}); });
}
void CZeltoDICOMDoc::IntersectSelectionWithRectangle(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
  ForSelectionFrames(false, false,
                     [&](std::int32_t, MCImageItem* item) { Changing(item).IntersectRectangle({l, t, r, b}); });
}
void CZeltoDICOMDoc::SubtractRectangleFromSelection(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
  ForSelectionFrames(false, false,
                     [&](std::int32_t, MCImageItem* item) { Changing(item).SubtractRectangle({l, t, r, b}); });
}

void CZeltoDICOMDoc::SelectCircle(std::int32_t x, std::int32_t y, std::int32_t radius) {
  // The radius is not checked here; a zero or negative one reaches MCSelection unchanged.
  ForSelectionFrames(false, false, [&](std::int32_t, MCImageItem* item) { Changing(item).SelectCircle(x, y, radius); });
}
void CZeltoDICOMDoc::AddCircleToSelection(std::int32_t x, std::int32_t y, std::int32_t radius) {
  ForSelectionFrames(false, false, [&](std::int32_t, MCImageItem* item) { Changing(item).AddCircle(x, y, radius); });
}
void CZeltoDICOMDoc::IntersectSelectionWithCircle(std::int32_t x, std::int32_t y, std::int32_t radius) {
  ForSelectionFrames(false, false,
                     [&](std::int32_t, MCImageItem* item) { Changing(item).IntersectCircle(x, y, radius); });
}
void CZeltoDICOMDoc::SubtractCircleFromSelection(std::int32_t x, std::int32_t y, std::int32_t radius) {
  ForSelectionFrames(false, false,
                     [&](std::int32_t, MCImageItem* item) { Changing(item).SubtractCircle(x, y, radius); });
}

void CZeltoDICOMDoc::SelectEllipse(std::int32_t x, std::int32_t y, std::int32_t rx, std::int32_t ry) {
  // The two radii are passed on separately and, like the circle's, unchecked.
  ForSelectionFrames(false, false, [&](std::int32_t, MCImageItem* item) { Changing(item).SelectEllipse(x, y, rx, ry); });
}
void CZeltoDICOMDoc::AddEllipseToSelection(std::int32_t x, std::int32_t y, std::int32_t rx, std::int32_t ry) {
  ForSelectionFrames(false, false, [&](std::int32_t, MCImageItem* item) { Changing(item).AddEllipse(x, y, rx, ry); });
}
void CZeltoDICOMDoc::IntersectSelectionWithEllipse(std::int32_t x, std::int32_t y, std::int32_t rx, std::int32_t ry) {
  ForSelectionFrames(false, false,
                     [&](std::int32_t, MCImageItem* item) { Changing(item).IntersectEllipse(x, y, rx, ry); });
}
void CZeltoDICOMDoc::SubtractEllipseFromSelection(std::int32_t x, std::int32_t y, std::int32_t rx, std::int32_t ry) {
  ForSelectionFrames(false, false,
                     [&](std::int32_t, MCImageItem* item) { Changing(item).SubtractEllipse(x, y, rx, ry); });
}

// ---- Magic wand and eye dropper

namespace {
// The mask of the pixels like the seed's on one frame; none without pixels or for a seed
// outside the image.
imaging::MCPixelBlock SeedMask(MCImageItem* item, std::int32_t x, std::int32_t y, std::int32_t tolerance) {
  imaging::MCLayer* layer = item ? item->GetLayer() : nullptr;
  const MCBitmap* b = layer ? layer->GetBitmap() : nullptr;
  // Tested before the mask is made, so a frame that cannot use one costs no pass over its pixels.
  if (!MaskFits(b, item->selection)) return nullptr;
  return MCBitmap::MaskSimilarColor(b->GetBlock(), x, y, tolerance);
}
}  // namespace

// CALL is pasted into the body as it stands, so it can use the locals s, mask, x and y; renaming
// one of them breaks the uses below. Changing comes only after a mask exists, so a seed that gives
// none leaves the selection and its scaled copy alone. The workers do not repaint; the commands do
// that through ForSelectionFrames.
#define SEED_WORKER(NAME, CALL)                                                                 \
  void CZeltoDICOMDoc::NAME(std::int32_t position, std::int32_t x, std::int32_t y) {            \
    if (position < 0 || position >= GetFrameCount()) return;                                    \
    MCImageItem* item = GetFrameItem(position);                                                 \
    if (!item) return;                                                                          \
    const imaging::MCPixelBlock mask = SeedMask(item, x, y, m_nWandTolerance);                           \
    if (!mask) return;                                                                          \
    MCSelection& s = Changing(item);                                                            \
    CALL;                                                                                       \
  }

// The wand forms pass the seed along with the mask, so only the region around it counts, while the
// same-colour forms take the whole mask. The seed's colour is read from each frame's own pixels,
// so one click can pick different colours on different frames.
SEED_WORKER(SelectMagicWandOnFrame, s.SelectRegionFromMask(mask.get(), x, y))
SEED_WORKER(AddMagicWandToSelectionOnFrame, s.AddRegionFromMask(mask.get(), x, y))
SEED_WORKER(IntersectSelectionWithMagicWandOnFrame, s.IntersectRegionFromMask(mask.get(), x, y))
SEED_WORKER(SubtractMagicWandFromSelectionOnFrame, s.SubtractRegionFromMask(mask.get(), x, y))
SEED_WORKER(SelectSameColorOnFrame, s.SelectFromMask(mask.get()))
SEED_WORKER(AddSameColorToSelectionOnFrame, s.AddFromMask(mask.get()))
SEED_WORKER(IntersectSelectionWithSameColorOnFrame, s.IntersectFromMask(mask.get()))
SEED_WORKER(SubtractSameColorFromSelectionOnFrame, s.SubtractFromMask(mask.get()))
#undef SEED_WORKER

#define SEED_COMMAND(NAME, WORKER)                                                              \
  void CZeltoDICOMDoc::NAME(std::int32_t x, std::int32_t y) {                                   \
    FrameLink* frame = GetFrameLink();                                                          \
    if (frame) frame->BeginWaitCursor();                                                        \
    ForSelectionFrames(true, true, [&](std::int32_t p, MCImageItem*) { WORKER(p, x, y); });     \
    if (frame) frame->EndWaitCursor();                                                          \
  }

SEED_COMMAND(SelectMagicWand, SelectMagicWandOnFrame)
SEED_COMMAND(AddMagicWandToSelection, AddMagicWandToSelectionOnFrame)
SEED_COMMAND(IntersectSelectionWithMagicWand, IntersectSelectionWithMagicWandOnFrame)
SEED_COMMAND(SubtractMagicWandFromSelection, SubtractMagicWandFromSelectionOnFrame)
SEED_COMMAND(SelectSameColor, SelectSameColorOnFrame)
SEED_COMMAND(AddSameColorToSelection, AddSameColorToSelectionOnFrame)
SEED_COMMAND(IntersectSelectionWithSameColor, IntersectSelectionWithSameColorOnFrame)
SEED_COMMAND(SubtractSameColorFromSelection, SubtractSameColorFromSelectionOnFrame)
#undef SEED_COMMAND

// ---- Similar and grow

namespace {
// Similar (whole mask) or Grow (the region around the start point); the smart forms drop the
// state just made and expand instead by `expandBy`.
void SimilarOnItem(MCImageItem* item, bool grow, bool smart, std::int32_t expandBy) {
  imaging::MCLayer* layer = item ? item->GetLayer() : nullptr;
  const MCBitmap* b = layer ? layer->GetBitmap() : nullptr;
  if (!MaskFits(b, item->selection)) return;
  // The mask functions write the start point into these two; -1 left in either means that none was
  // found.
  std::int32_t x = -1, y = -1;
  const imaging::MCPixelBlock mask =
      smart ? MCBitmap::MaskSimilarToSelectionSmart(b, b->GetBlock(), view::RegionOf(&item->selection), x, y)
            : MCBitmap::MaskSimilarToSelection(b, b->GetBlock(), view::RegionOf(&item->selection), x, y);
  // Up to here nothing has been changed, so a frame without a usable mask keeps its selection and
  // history.
  if (!mask || x == -1 || y == -1) return;
  // Only growing needs the start point itself; for the whole mask it served merely as the test
  // above.
  if (grow) item->SelectRegionFromMask(mask.get(), {x, y});
  else item->SelectFromMask(mask.get());
  if (!smart) return;
  // A history of one state keeps it, so an empty history gains two states and any other one.
  item->PopSelectionHistory();
  // Starting from no history, the mask makes state one, the pop keeps it and this adds a second.
  // Starting from three states, the mask makes a fourth, the pop removes it and this puts the
  // expanded one in its place.
  Changing(item).Expand(expandBy);
}
}  // namespace

// The last argument has no effect in the two plain forms, which return before the expansion.
void CZeltoDICOMDoc::SelectSimilarOnFrame(std::int32_t p) { SimilarOnItem(GetFrameItem(p), false, false, 0); }
void CZeltoDICOMDoc::SelectSmartSimilarOnFrame(std::int32_t p) { SimilarOnItem(GetFrameItem(p), false, true, 2); }
void CZeltoDICOMDoc::GrowSelectionOnFrame(std::int32_t p) { SimilarOnItem(GetFrameItem(p), true, false, 0); }
// Growing expands by 4 where the smart similar form expands by 2.
void CZeltoDICOMDoc::SmartGrowSelectionOnFrame(std::int32_t p) { SimilarOnItem(GetFrameItem(p), true, true, 4); }

// The wait cursor encloses the whole run, including the progress and the repaint. The lambda
// ignores the item because the worker finds it again from the position.
#define PIXEL_COMMAND(NAME, WORKER)                                                        \
  void CZeltoDICOMDoc::NAME() {                                                            \
    FrameLink* frame = GetFrameLink();                                                     \
    if (frame) frame->BeginWaitCursor();                                                   \
    ForSelectionFrames(true, true, [&](std::int32_t p, MCImageItem*) { WORKER(p); });      \
    if (frame) frame->EndWaitCursor();                                                     \
  }

PIXEL_COMMAND(SelectSimilar, SelectSimilarOnFrame)
PIXEL_COMMAND(SelectSmartSimilar, SelectSmartSimilarOnFrame)
PIXEL_COMMAND(GrowSelection, GrowSelectionOnFrame)
PIXEL_COMMAND(SmartGrowSelection, SmartGrowSelectionOnFrame)
#undef PIXEL_COMMAND

// ---- Amount operations

#define AMOUNT_WORKER(NAME, CALL)                                                    \
  void CZeltoDICOMDoc::NAME(std::int32_t position, std::int32_t n) {                 \
    MCImageItem* item = n > 0 ? GetFrameItem(position) : nullptr;                    \
    if (item) Changing(item).CALL(n);                                                \
  }

AMOUNT_WORKER(FeatherSelectionOnFrame, Feather)
AMOUNT_WORKER(ExpandSelectionOnFrame, Expand)
AMOUNT_WORKER(ContractSelectionOnFrame, Contract)
AMOUNT_WORKER(TraceContourOnFrame, TraceContour)
#undef AMOUNT_WORKER

#define AMOUNT_COMMAND(NAME, ASK, WORKER)                                                  \
  void CZeltoDICOMDoc::NAME() {                                                            \
    const std::int32_t n = Ask(ASK);                                                       \
    if (n <= 0) return;                                                                    \
    ForSelectionFrames(true, false, [&](std::int32_t p, MCImageItem*) { WORKER(p, n); });  \
  }

AMOUNT_COMMAND(ExpandSelection, kExpandAsk, ExpandSelectionOnFrame)
AMOUNT_COMMAND(ContractSelection, kContractAsk, ContractSelectionOnFrame)
AMOUNT_COMMAND(TraceContour, kTraceContourAsk, TraceContourOnFrame)
#undef AMOUNT_COMMAND

// The radius comes from the feather dialog where the program installed one, as typed there (only
// its spin stops at 100).
void CZeltoDICOMDoc::FeatherSelection() {
  MCDocumentDialogs* dialogs = DocumentDialogs();
  // No clamp follows the feather dialog: 150 typed there is used as 150, while the Ask path would
  // cut it to 100. A cancelled dialog gives 0.
  const std::int32_t n = dialogs ? dialogs->FeatherRadius().value_or(0) : Ask(kFeatherAsk);
  if (n <= 0) return;
  // The radius is asked once, before the run, so all frames are feathered alike.
  ForSelectionFrames(true, false, [&](std::int32_t p, MCImageItem*) { FeatherSelectionOnFrame(p, n); });
}

// ---- Deselect, invert, interior, history

void CZeltoDICOMDoc::Deselect() {
  // A rectangle without extent stands for the empty selection.
  ForSelectionFrames(false, false, [](std::int32_t, MCImageItem* item) { Changing(item).SelectRectangle({0, 0, 0, 0}); });
  // The picked point is held by the document and not by a frame, so it is cleared once however
  // many frames were deselected.
  m_bPickPoint = false;
  m_nPickTool = 0;
  m_nPickX = m_nPickY = 0;
}

void CZeltoDICOMDoc::InvertSelection() {
  // For a single frame the item's own method does the work. In a run over all frames each one is
  // tested first, because CanInvertSelection looks at the current frame only and others may have
  // no outline or no mask.
  ForSelectionFrames(false, false, [this](std::int32_t, MCImageItem* item) {
    if (!SelectionOnAllFrames()) {
      item->InvertSelection();
    } else if (!item->selection.m_pPoints.empty() && item->selection.HasMask()) {
      Changing(item).Invert();
    }
  });
}

void CZeltoDICOMDoc::AddInteriorToSelection() {
  ForSelectionFrames(false, false, [](std::int32_t, MCImageItem* item) { Changing(item).AddInterior(); });
}

bool CZeltoDICOMDoc::UndoSelection() {
  // The current frame decides for all: if it has nothing to undo, the other frames are not touched
  // even where they could step back.
  if (!CanUndoSelection()) return false;
  ForSelectionFrames(false, false, [](std::int32_t, MCImageItem* item) {
    // Each frame steps back once in its own history. With indices 2 and -1 on two frames, the
    // first is undone and the second is skipped with its scaled copy kept.
    if (item->selection.m_nHistoryIndex >= 0) Changing(item).Undo();
  });
  return true;
}

bool CZeltoDICOMDoc::RedoSelection() {
  // As with undo, only the current frame is asked, so true does not tell that every frame had a
  // state to redo.
  if (!CanRedoSelection()) return false;
  ForSelectionFrames(false, false, [](std::int32_t, MCImageItem* item) { item->RedoSelection(); });
  return true;
}

// ---- Queries

bool CZeltoDICOMDoc::HasSelection() {
  // The outline's points decide; whether there is a mask is not asked here, unlike in
  // CanInvertSelection.
  const MCImageItem* item = GetCurrentFrameItem();
  return item && !item->selection.m_pPoints.empty();
}

bool CZeltoDICOMDoc::AnyFrameHasSelection() {
  // Looks at all frames whether or not processing is applied to all, and stops at the first
  // outline found.
  for (std::int32_t p = 0; p < GetFrameCount(); ++p)
    if (const MCImageItem* item = GetFrameItem(p); item && !item->selection.m_pPoints.empty()) return true;
  return false;
}

bool CZeltoDICOMDoc::CanInvertSelection() {
  const MCImageItem* item = GetCurrentFrameItem();
  return item && !item->selection.m_pPoints.empty() && item->selection.HasMask();
}

bool CZeltoDICOMDoc::CanUndoSelection() {
  const MCImageItem* item = GetCurrentFrameItem();
  // Index 0 still counts as undoable, so the first state can be taken back too; a negative index
  // means that no state is in effect.
  return item && item->selection.m_nHistoryIndex >= 0;
}

bool CZeltoDICOMDoc::CanRedoSelection() {
  const MCImageItem* item = GetCurrentFrameItem();
  // With three states, index 1 can be redone (1 < 2) and index 2 cannot. After everything was
  // undone the index is below 0 while the states remain, so redo is offered; an empty history
  // answers false before the index is compared.
  return item && item->selection.HistoryCount() != 0 &&
         item->selection.m_nHistoryIndex < item->selection.HistoryCount() - 1;
}

}  // namespace tavren::viewer
