// The document's annotation operations: adding on the current frame or on every frame, selecting
// (with the copies on the other frames), editing, restyling, moving, deleting, undo and redo, and
// the font pane's commands.
#include "viewer/app/CZeltoDICOMDoc.h"

#include "viewer/app/AnnotationPainter.h"
#include "viewer/app/MCAnnotationDefaults.h"
#include "viewer/app/MCAppState.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/view/MCAnnotationList.h"

namespace tavren::viewer {

using view::MCAnnotation;
using view::MCAnnotationList;
using view::SwapRedBlue;

namespace {

// The pointer stays owned by the list. Null means that no record on the frame is marked, and the
// font helpers below then measure nothing.
MCAnnotation* FirstSelected(const MCAnnotationList& list) {
  for (const auto& a : list.Current())
    if (a && a->m_bSelected) return a.get();
  return nullptr;
}

// The list's new record takes the caller's record whole, its serial and region included, so the
// copies on every frame share one serial.
MCAnnotation* Adopt(MCAnnotation* added, const MCAnnotation& record) {
  added->Assign(record);
  // The serial is what later ties the copies together: FindAnnotationById, DeleteAnnotationById
  // and the copy test in SelectAnnotation all compare it, so a copy with another serial would drop
  // out of shared operations.
  added->m_nSerial = record.m_nSerial;
  added->m_nUSRegion = record.m_nUSRegion;
  return added;
}

void RefreshPanes() {
  if (AnnotationUi().refreshPanes) AnnotationUi().refreshPanes();
}

}  // namespace

// Visits the frames in order whatever the apply-to-all setting is, and skips positions that have
// no item, so f can rely on a non-null pointer.
template <typename F>
void CZeltoDICOMDoc::ForEveryFrameItem(F f) {
  for (std::int32_t p = 0; p < GetFrameCount(); ++p)
    if (MCImageItem* item = GetFrameItem(p)) f(item);
}

// The one place where most edits turn the apply-to-all setting into a set of frames. With the
// setting off, a hidden current frame is validated before it is fetched, and f does not run at all
// if there is no current item.
template <typename F>
void CZeltoDICOMDoc::ForEachAnnotationFrame(F f) {
  if (m_bApplyAnnotationsToAll) {
    ForEveryFrameItem(f);
    return;
  }
  if (CurrentIsHidden()) ValidateCurrent();
  if (MCImageItem* item = GetCurrentFrameItem()) f(item);
}

void CZeltoDICOMDoc::RepaintView() {
  if (m_pView) m_pView->Repaint();
}

// ---- Queries

std::int32_t CZeltoDICOMDoc::GetCurrentAnnotationCount() {
  if (CurrentIsHidden()) ValidateCurrent();
  const MCImageItem* item = GetCurrentFrameItem();
  return item ? item->annotations.GetCount() : 0;
}

std::int32_t CZeltoDICOMDoc::GetFrameAnnotationCount(std::int32_t position) const {
  const MCImageItem* item = GetFrameItem(position);
  return item ? item->annotations.GetCount() : 0;
}

MCAnnotation* CZeltoDICOMDoc::FindAnnotationById(std::int32_t serial) {
  if (CurrentIsHidden()) ValidateCurrent();
  const MCImageItem* item = GetCurrentFrameItem();
  if (!item) return nullptr;
  for (const auto& a : item->annotations.Current())
    if (a && a->m_nSerial == serial) return a.get();
  return nullptr;
}

// The selection is remembered as a frame position and a serial, not as a pointer, and is looked up
// afresh on each call. Null is the answer when that frame has no record with the serial any more,
// so callers must check.
MCAnnotation* CZeltoDICOMDoc::GetSelectedAnnotationRecord() const {
  const MCImageItem* item = GetFrameItem(m_nSelectedAnnotationFrame);
  if (!item) return nullptr;
  for (const auto& a : item->annotations.Current())
    if (a && a->m_nSerial == m_nSelectedAnnotationSerial) return a.get();
  return nullptr;
}

// ---- Adding

void CZeltoDICOMDoc::AddTextAnnotationToFrame(MCImageItem* item, const MCAnnotation& record) {
  if (!item || !item->GetLayer()) return;
  // The record is adopted before it is measured, because the text box depends on the font and size
  // that the record brings. A frame without a layer was turned away above and gets no annotation.
  MCAnnotation* r = Adopt(item->annotations.AddText(record.Text()), record);
  const view::MCTextSize size = r->MeasureText();
  r->m_rcText = {0, 0, size.width, size.height};
  // Selection runs once for each frame that gets the annotation. After an add over several frames
  // the remembered position is therefore that of the last frame handled, while the serial is the
  // same on all of them.
  SelectAnnotation(item, r);
}

void CZeltoDICOMDoc::AddArrowAnnotationToFrame(MCImageItem* item, const MCAnnotation& record) {
  if (!item || !item->GetLayer()) return;
  const view::MCPoint p0 = record.Point(0), p1 = record.Point(1);
  MCAnnotation* r = Adopt(item->annotations.AddArrow(p0.x, p0.y, p1.x, p1.y), record);
  view::ComputeLineBand(r->m_ptBand, 20, p0.x, p0.y, p1.x, p1.y);
  SelectAnnotation(item, r);
}

void CZeltoDICOMDoc::AddDistanceMeasurementToFrame(MCImageItem* item, const MCAnnotation& record) {
  if (!item || !item->GetLayer()) return;
  const view::MCPoint p0 = record.Point(0), p1 = record.Point(1);
  MCAnnotation* r = Adopt(item->annotations.AddDistance(p0.x, p0.y, p1.x, p1.y), record);
  const view::MCTextSize size = r->MeasureText();
  // The band follows the height of the label instead of the arrow's fixed 20. The cast drops the
  // fraction: a label 18 high gives 21.6, so a band of 21.
  view::ComputeLineBand(r->m_ptBand, static_cast<std::int32_t>(size.height * 1.2), p0.x, p0.y, p1.x, p1.y);
  SelectAnnotation(item, r);
}

void CZeltoDICOMDoc::AddAngleMeasurementToFrame(MCImageItem* item, const MCAnnotation& record) {
  if (!item || !item->GetLayer()) return;
  const view::MCPoint p0 = record.Point(0), p1 = record.Point(1), p2 = record.Point(2);
  MCAnnotation* r = Adopt(item->annotations.AddAngle(p0.x, p0.y, p1.x, p1.y, p2.x, p2.y), record);
  // The angle where the pixels stand, each axis by its own spacing, as the mark is labelled.
  AnnotationPaintContext spacing;
  GetPixelSpacing(spacing.spacingX, spacing.spacingY);
  // Adopting the record also brought its text, so the label has to be set afterwards, and before
  // measuring, or the box would fit the wrong text.
  r->SetText(AngleLabel(p0, p1, p2, spacing));
  const view::MCTextSize size = r->MeasureText();
  r->m_rcText = {0, 0, size.width, size.height};
  SelectAnnotation(item, r);
}

// The caller's flag picks the frames here. The arrow, distance and angle adds go by
// m_bApplyAnnotationsToAll instead.
void CZeltoDICOMDoc::AddTextAnnotation(const MCAnnotation& record, bool everyFrame) {
  if (everyFrame) {
    ForEveryFrameItem([&](MCImageItem* item) { AddTextAnnotationToFrame(item, record); });
  } else {
    if (CurrentIsHidden()) ValidateCurrent();
    AddTextAnnotationToFrame(GetCurrentFrameItem(), record);
  }
  RepaintView();
}

void CZeltoDICOMDoc::AddArrowAnnotation(const MCAnnotation& record) {
  ForEachAnnotationFrame([&](MCImageItem* item) { AddArrowAnnotationToFrame(item, record); });
  RepaintView();
}

void CZeltoDICOMDoc::AddDistanceMeasurement(const MCAnnotation& record) {
  ForEachAnnotationFrame([&](MCImageItem* item) { AddDistanceMeasurementToFrame(item, record); });
  RepaintView();
}

void CZeltoDICOMDoc::AddAngleMeasurement(const MCAnnotation& record) {
  ForEachAnnotationFrame([&](MCImageItem* item) { AddAngleMeasurementToFrame(item, record); });
  RepaintView();
}

// ---- Selecting

void CZeltoDICOMDoc::SelectAnnotation(MCImageItem* item, MCAnnotation* annotation) {
  // Stays -1 when there is no item or when the item is not among the document's frames.
  std::int32_t position = -1;
  if (item) {
    for (const auto& a : item->annotations.Current()) {
      if (!a) continue;
      // Selection is exclusive within the frame: each other record loses its mark, and a null
      // annotation clears them all.
      a->m_bSelected = a.get() == annotation;
      if (!a->m_bSelected) continue;
      // The selected annotation's style becomes the default of its kind.
      MCAnnotationDefaults& d = AnnotationDefaults();
      const view::MCAnnotationFont* f = a->m_pFont.get();
      // Copies the lettering into a default style. The size comes from the record itself, the rest
      // from its font; without a font the face is empty and the three flags are off. A weight of
      // 400 counts as regular, 401 and above as bold.
      auto take = [&](MCAnnotationStyle& s) {
        s.face = f ? f->m_szFace : std::string();
        s.size = a->m_nFontSize;
        s.bold = f && f->m_nWeight > 400;
        s.italic = f && f->m_bItalic;
        s.underline = f && f->m_bUnderline;
      };
      switch (a->m_nKind) {
        case view::kAnnotationText:
          take(d.annotation);
          // Records and defaults keep red and blue in opposite order, so a colour is swapped
          // whenever it crosses between them, in either direction. OnAnnotationColor does the
          // same.
          d.annoColor = SwapRedBlue(a->m_nColor);
          break;
        // An arrow shares its colour default with text but has no say over the lettering, so the
        // text style stays as it was.
        case view::kAnnotationArrow:
          d.annoColor = SwapRedBlue(a->m_nColor);
          break;
        case view::kAnnotationDistance:
        case view::kAnnotationAngle:
          take(d.measurement);
          (a->m_nKind == view::kAnnotationDistance ? d.distColor : d.angleColor) = SwapRedBlue(a->m_nColor);
          break;
        default:
          break;
      }
    }
    // Comes after the defaults are updated, so that a pane reading them sees the new values. It
    // also runs when the selection is being cleared on a frame.
    if (AnnotationUi().reloadFontPane) AnnotationUi().reloadFontPane();
    for (std::int32_t p = 0; p < GetFrameCount() && position < 0; ++p)
      if (GetFrameItem(p) == item) position = p;
  }
  // Returning here leaves the marks on other frames alone. SelectFirstAnnotationOfKind depends on
  // that: when the current frame has no record of the kind, its finds on the other frames stay
  // marked.
  if (!annotation) {
    m_nSelectedAnnotationFrame = -1;
    m_nSelectedAnnotationSerial = 0;
    return;
  }
  if (annotation->m_bSelected) {
    ForEveryFrameItem([&](MCImageItem* other) {
      for (const auto& b : other->annotations.Current()) {
        if (!b || b.get() == annotation) continue;
        // A record with a header tag is a copy only if the tags match, even where the serials
        // happen to be equal; the serial decides only for a record without a tag. Records that are
        // not copies lose their mark, as do copies while apply-to-all is off.
        const bool copy = b->m_pHeaderTag ? b->m_pHeaderTag == annotation->m_pHeaderTag
                                          : b->m_nSerial == annotation->m_nSerial;
        b->m_bSelected = m_bApplyAnnotationsToAll && copy;
      }
    });
  }
  m_nSelectedAnnotationFrame = position;
  m_nSelectedAnnotationSerial = annotation->m_nSerial;
}

// Marks the first record of the kind on each frame and clears the rest. Only the find on the
// current frame is handed to SelectAnnotation, which then goes over the other frames again with
// its own copy test.
void CZeltoDICOMDoc::SelectFirstAnnotationOfKind(std::int32_t kind) {
  MCAnnotation* remembered = nullptr;
  for (std::int32_t p = 0; p < GetFrameCount(); ++p) {
    MCImageItem* item = GetFrameItem(p);
    if (!item) continue;
    MCAnnotation* found = nullptr;
    for (const auto& a : item->annotations.Current()) {
      if (!a) continue;
      a->m_bSelected = false;
      if (!found && a->m_nKind == kind) found = a.get();
    }
    if (!found) continue;
    found->m_bSelected = true;
    if (CurrentIsHidden()) ValidateCurrent();
    if (static_cast<std::uint32_t>(p) == m_ImageList.currentFrame) remembered = found;
  }
  SelectAnnotation(GetCurrentFrameItem(), remembered);
}

// ---- Changing the selected annotations

void CZeltoDICOMDoc::ApplyAnnotationEdit(const MCAnnotation& edited) {
  // Measured once, outside the loop, since the same edited record goes to each frame.
  const view::MCTextSize size = edited.MeasureText();
  ForEachAnnotationFrame([&](MCImageItem* item) { item->annotations.Replace(edited, size.width, size.height); });
  RepaintView();
}

void CZeltoDICOMDoc::DeleteAnnotationById(std::int32_t serial) {
  // Copies share their serial, so with apply-to-all on this one number removes the annotation from
  // all frames.
  ForEachAnnotationFrame([&](MCImageItem* item) { item->annotations.Remove(serial); });
  RepaintView();
}

void CZeltoDICOMDoc::SetSelectedAnnotationFontFaceOnFrame(MCImageItem* item, const std::string& face) {
  view::MCTextSize size;
  if (const MCAnnotation* a = FirstSelected(item->annotations)) {
    // The new face is tried on a throwaway copy, so the list's own record is still unchanged when
    // the list is asked to make the change. The size comes from the first selected record and
    // stays at its default if none is selected.
    auto probe = MCAnnotation::CopyConstruct(*a);
    probe->SetFontFace(face);
    size = probe->MeasureText();
  }
  item->annotations.SetSelectedFontFace(face, size.width, size.height);
}

void CZeltoDICOMDoc::SetSelectedAnnotationFontOnFrame(MCImageItem* item, std::int32_t fontSize) {
  view::MCTextSize size;
  if (const MCAnnotation* a = FirstSelected(item->annotations)) {
    auto probe = MCAnnotation::CopyConstruct(*a);
    // Measured on a copy for the same reason as the font face above.
    probe->m_nFontSize = fontSize;
    size = probe->MeasureText();
  }
  item->annotations.SetSelectedFontSize(fontSize, size.width, size.height);
}

void CZeltoDICOMDoc::SetSelectedAnnotationFontFace(const std::string& face) {
  ForEachAnnotationFrame([&](MCImageItem* item) { SetSelectedAnnotationFontFaceOnFrame(item, face); });
  RepaintView();
}

void CZeltoDICOMDoc::SetSelectedAnnotationFont(std::int32_t size) {
  ForEachAnnotationFrame([&](MCImageItem* item) { SetSelectedAnnotationFontOnFrame(item, size); });
  RepaintView();
}

void CZeltoDICOMDoc::MoveSelectedAnnotations(std::int32_t x, std::int32_t y) {
  // Neither this nor the two moves below repaint; a caller that wants the new place shown has to
  // see to that.
  ForEachAnnotationFrame([&](MCImageItem* item) { item->annotations.MoveSelectedText(x, y); });
}

void CZeltoDICOMDoc::MoveSelectedAnnotation(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  ForEachAnnotationFrame([&](MCImageItem* item) { item->annotations.SetSelectedLine(x1, y1, x2, y2); });
}

void CZeltoDICOMDoc::MoveSelectedAngle(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                       std::int32_t x3, std::int32_t y3) {
  AnnotationPaintContext spacing;
  GetPixelSpacing(spacing.spacingX, spacing.spacingY);
  // The label is worked out from the new points before any record changes, so each frame receives
  // the same points and the same text.
  const std::string text = AngleLabel({x1, y1}, {x2, y2}, {x3, y3}, spacing);
  ForEachAnnotationFrame([&](MCImageItem* item) { item->annotations.SetSelectedAngle(x1, y1, x2, y2, x3, y3, text); });
}

// ---- Font pane commands

void CZeltoDICOMDoc::OnApplyAnnotationsToAll() {
  m_bApplyAnnotationsToAll = !m_bApplyAnnotationsToAll;
  if (MCUserOptions* o = UserOptions()) o->applyAnnotationsToAll = m_bApplyAnnotationsToAll ? 1 : 0;
  if (CurrentIsHidden()) ValidateCurrent();
  // Selecting the same record again brings the marks on its copies in line with the new setting.
  SelectAnnotation(GetCurrentFrameItem(), GetSelectedAnnotationRecord());
  // Undo and Redo step through whichever frames the setting picks. Steps recorded under the old
  // setting would not line up: after three edits on one frame alone, an undo over all frames would
  // take back unrelated work on the others.
  ForEveryFrameItem([](MCImageItem* item) { item->annotations.TruncateHistory(); });
  RepaintView();
}

void CZeltoDICOMDoc::OnAnnotationColor() {
  const std::int32_t tool = AppState().currentTool;
  MCAnnotationDefaults& d = AnnotationDefaults();
  const MCAnnotation* selected = GetSelectedAnnotationRecord();
  // The selected record offers its colour only if its kind belongs to the current tool; a selected
  // arrow, for example, does not seed the colour for the distance tool.
  auto selectedOf = [selected](std::initializer_list<std::int32_t> kinds) -> const MCAnnotation* {
    if (!selected) return nullptr;
    for (std::int32_t k : kinds)
      if (selected->m_nKind == k) return selected;
    return nullptr;
  };
  std::uint32_t* toolDefault = nullptr;
  const MCAnnotation* source = nullptr;
  switch (tool) {
    case kToolMeasureDistance:
      toolDefault = &d.distColor;
      source = selectedOf({view::kAnnotationDistance});
      break;
    case kToolMeasureAngle:
      toolDefault = &d.angleColor;
      source = selectedOf({view::kAnnotationAngle});
      break;
    case kToolAnnotationText:
    case kToolAnnotationArrow:
      toolDefault = &d.annoColor;
      source = selectedOf({view::kAnnotationText, view::kAnnotationArrow});
      break;
    default:
      break;
  }
  // The chooser opens on the selected record's colour, else on the tool's default, else on 0.
  std::uint32_t colour = source ? SwapRedBlue(source->m_nColor) : toolDefault ? *toolDefault : 0;
  const auto& choose = AnnotationUi().chooseColor;
  if (CurrentIsHidden()) ValidateCurrent();
  MCImageItem* item = GetCurrentFrameItem();
  // With no current frame there is nothing to recolour, but the tool's default can still be
  // changed for annotations to come.
  if (!item) {
    if (toolDefault && choose && choose(colour)) *toolDefault = colour;
    if (toolDefault) RefreshPanes();
    return;
  }
  // The chooser writes its result into colour and returns false when nothing was chosen; records
  // and defaults then stay as they are.
  if (!choose || !choose(colour)) return;
  for (const auto& a : item->annotations.Current())
    if (a && a->m_bSelected) a->m_nColor = SwapRedBlue(colour);
  RepaintView();
  if (toolDefault) *toolDefault = colour;
  RepaintView();
  RefreshPanes();
}

void CZeltoDICOMDoc::ToggleAnnotationStyle(int which) {
  ForEachAnnotationFrame([which](MCImageItem* item) {
    for (const auto& a : item->annotations.Current()) {
      if (!a || !a->m_bSelected || !a->m_pFont) continue;
      view::MCAnnotationFont& f = *a->m_pFont;
      // Each record flips its own state, so a mixed selection stays mixed. Any weight other than
      // 400 counts as bold here: 700 goes to 400, and the next toggle gives 800.
      if (which == 0) f.m_nWeight = f.m_nWeight == 400 ? 800 : 400;
      if (which == 1) f.m_bItalic = !f.m_bItalic;
      if (which == 2) f.m_bUnderline = !f.m_bUnderline;
      const view::MCTextSize size = a->MeasureText();
      // A change of style can change the extent of the text, so the box is measured again after
      // the font has changed.
      a->m_rcText = {0, 0, size.width, size.height};
    }
  });
  RepaintView();
  RefreshPanes();
}

void CZeltoDICOMDoc::OnAnnotationBold() { ToggleAnnotationStyle(0); }
void CZeltoDICOMDoc::OnAnnotationItalic() { ToggleAnnotationStyle(1); }
void CZeltoDICOMDoc::OnAnnotationUnderline() { ToggleAnnotationStyle(2); }

// The first selected record on the current frame that is not an arrow decides the state; failing
// that, the current tool's default style does. An empty result means that the tool has no style to
// show.
std::optional<bool> CZeltoDICOMDoc::OnUpdateAnnotationStyle(int which) {
  if (CurrentIsHidden()) ValidateCurrent();
  if (const MCImageItem* item = GetCurrentFrameItem()) {
    for (const auto& a : item->annotations.Current()) {
      if (!a || !a->m_bSelected || a->m_nKind == view::kAnnotationArrow) continue;
      const view::MCAnnotationFont* f = a->m_pFont.get();
      if (which == 0) return f && f->m_nWeight > 400;
      if (which == 1) return f && f->m_bItalic;
      return f && f->m_bUnderline;
    }
  }
  const MCAnnotationStyle* s = ToolStyle(AppState().currentTool);
  if (!s) return std::nullopt;
  return which == 0 ? s->bold : which == 1 ? s->italic : s->underline;
}

void CZeltoDICOMDoc::OnAnnotationUndo() {
  ForEachAnnotationFrame([](MCImageItem* item) { item->annotations.Undo(); });
  RepaintView();
  RefreshPanes();
}

void CZeltoDICOMDoc::OnAnnotationRedo() {
  ForEachAnnotationFrame([](MCImageItem* item) { item->annotations.Redo(); });
  RepaintView();
  RefreshPanes();
}

bool CZeltoDICOMDoc::OnUpdateAnnotationUndo() {
  if (CurrentIsHidden()) ValidateCurrent();
  const MCImageItem* item = GetCurrentFrameItem();
  // Only the current frame's history is asked, also when the undo itself will run over all frames.
  return item && item->annotations.CanUndo();
}

bool CZeltoDICOMDoc::OnUpdateAnnotationRedo() {
  if (CurrentIsHidden()) ValidateCurrent();
  const MCImageItem* item = GetCurrentFrameItem();
  return item && item->annotations.CanRedo();
}

// ---- Image size

void CZeltoDICOMDoc::WriteImageSizeToFiles() {
  MCImageList& l = m_ImageList;
  // Does nothing for documents that are not DICOM, whose frames are loaded on demand, or that have
  // no working dataset.
  if (!IsDicom() || l.framesOnDemand || !l.workDataset) return;
  const MCBitmap* bitmap = GetCurrentBitmap();
  if (!bitmap) return;
  // The size of the current frame's bitmap is written to the working dataset and to each file, so
  // the call fits only when all frames have that size.
  const std::int32_t w = bitmap->GetWidth(), h = bitmap->GetHeight();
  l.workDataset->SetImageSize(w, h);
  for (const auto& f : l.files)
    if (f) f->SetImageSize(w, h);
  if (FrameLink* frame = GetFrameLink()) frame->RefreshFrameControls();
}

}  // namespace tavren::viewer
