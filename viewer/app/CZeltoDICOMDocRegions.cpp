// The ultrasound region commands (which calibrated region of the current file the view's readout
// and measurements use) and the kept selections (copies of the live selection a frame keeps as
// its regions of interest).
#include "viewer/app/CZeltoDICOMDoc.h"

#include "viewer/app/MCDocumentDialogs.h"
#include "viewer/view/MCSelection.h"

#include <cstdio>
#include <optional>

namespace tavren::viewer {

bool CZeltoDICOMDoc::IsUltrasound() {
  if (!IsDicom()) return false;
  const MCDicomFile* f = GetCurrentFile();
  return f && f->IsUltrasound();
}

// ---- Ultrasound regions

namespace {
// The current file's region count and current index; no file unless the document is ultrasound.
struct RegionState {
  MCDicomFile* file = nullptr;
  std::int32_t n = 0, c = 0;
};

RegionState RegionsOf(CZeltoDICOMDoc& d) {
  RegionState r;
  if (!d.IsUltrasound()) return r;
  r.file = d.GetCurrentFile();
  if (r.file) {
    r.n = static_cast<std::int32_t>(r.file->usRegions.size());
    r.c = r.file->currentUSRegion;
  }
  return r;
}

// A region step on an ultrasound document: the new index when the step applies, then the view is
// drawn again (also when nothing changed) for the calibrated texts.
template <typename Step>
void StepRegion(CZeltoDICOMDoc& d, Step step) {
  if (!d.IsUltrasound()) return;
  const RegionState r = RegionsOf(d);
  if (r.file)
    if (const std::optional<std::int32_t> c = step(r.n, r.c)) r.file->currentUSRegion = *c;
  d.RepaintView();
}
using OptIndex = std::optional<std::int32_t>;
}  // namespace

void CZeltoDICOMDoc::OnFirstUSRegion() {
  StepRegion(*this, [](std::int32_t n, std::int32_t) { return n >= 1 ? OptIndex(0) : std::nullopt; });
}

void CZeltoDICOMDoc::OnPreviousUSRegion() {
  StepRegion(*this, [](std::int32_t n, std::int32_t c) { return c != 0 && c - 1 < n ? OptIndex(c - 1) : std::nullopt; });
}

void CZeltoDICOMDoc::OnNextUSRegion() {
  StepRegion(*this, [](std::int32_t n, std::int32_t c) { return c < n - 1 ? OptIndex(c + 1) : std::nullopt; });
}

void CZeltoDICOMDoc::OnLastUSRegion() {
  StepRegion(*this, [](std::int32_t n, std::int32_t) { return n >= 1 ? OptIndex(n - 1) : std::nullopt; });
}

bool CZeltoDICOMDoc::OnUpdateFirstPreviousUSRegion() {
  const RegionState r = RegionsOf(*this);
  return r.file && r.n >= 2 && r.c != 0;
}

bool CZeltoDICOMDoc::OnUpdateNextLastUSRegion() {
  const RegionState r = RegionsOf(*this);
  return r.file && r.n >= 2 && r.c < r.n - 1;
}

bool CZeltoDICOMDoc::OnUpdateUSRegionDetails() {
  const RegionState r = RegionsOf(*this);
  return r.file && r.n >= 1;
}

void CZeltoDICOMDoc::OnUSRegionDetails() {
  if (!IsUltrasound()) return;
  if (MCDocumentDialogs* dialogs = DocumentDialogs()) dialogs->USRegionDetails(*this);
}

std::string CZeltoDICOMDoc::USRegionDetailsText() {
  const RegionState r = RegionsOf(*this);
  std::string text;
  for (std::int32_t k = 0; k < r.n; ++k) {
    const imaging::MCUSRegion* region = r.file->usRegions[static_cast<std::size_t>(k)].get();
    if (!region) continue;
    char line[320];
    std::snprintf(line, sizeof line,
                  "%d%s: spatial format %d, physical units X %d, Y %d, physical delta X %f, Y %f\n", k + 1,
                  k == r.c ? " (current)" : "", region->regionSpatialFormat, region->physicalUnitsX,
                  region->physicalUnitsY, region->physicalDeltaX, region->physicalDeltaY);
    text += line;
  }
  return text;
}

// ---- Kept selections

void CZeltoDICOMDoc::OnKeepSelection() { KeepSelection(); }

void CZeltoDICOMDoc::KeepSelection() {
  // The copy is kept whether or not the selection has an outline (an empty one too).
  auto keep = [](MCImageItem* item) {
    if (std::unique_ptr<view::MCSelection> copy = item->selection.Clone()) item->AddKeptSelection(std::move(copy));
  };
  if (SelectionOnAllFrames()) {
    for (std::int32_t p = 0; p < GetFrameCount(); ++p)
      if (MCImageItem* item = GetFrameItem(p)) keep(item);
  } else if (MCImageItem* item = GetCurrentFrameItem()) {
    keep(item);
  }
  if (m_pView) m_pView->SendCommand(ViewLink::kDeselectCommand);
}

void CZeltoDICOMDoc::OnSeparateAndKeepSelections() {
  FrameLink* frame = GetFrameLink();
  if (frame) frame->BeginWaitCursor();
  if (SelectionOnAllFrames()) {
    for (std::int32_t p = 0; p < GetFrameCount(); ++p)
      if (MCImageItem* item = GetFrameItem(p)) item->SeparateAndKeepSelection();
  } else if (MCImageItem* item = GetCurrentFrameItem()) {
    item->SeparateAndKeepSelection();
  }
  if (m_pView) m_pView->SendCommand(ViewLink::kDeselectCommand);
  if (frame) frame->EndWaitCursor();
}

bool CZeltoDICOMDoc::OnUpdateKeepSelection() { return HasSelection(); }

bool CZeltoDICOMDoc::GetRoi(std::int32_t index, const view::MCSelection*& selection) {
  const MCImageItem* item = GetFrameCount() > 0 ? GetFrameItem(GetCurrentFrameIndex()) : nullptr;
  const view::MCSelection* kept = item ? item->GetKeptSelection(index) : nullptr;
  if (!kept) return false;
  selection = kept;
  return true;
}

void CZeltoDICOMDoc::SetRoiColor(std::int32_t index, std::uint32_t color) {
  if (MCImageItem* item = GetFrameCount() > 0 ? GetFrameItem(GetCurrentFrameIndex()) : nullptr)
    item->SetKeptSelectionColor(index, color);
}

void CZeltoDICOMDoc::DeleteRoi(std::int32_t index) {
  if (MCImageItem* item = GetFrameCount() > 0 ? GetFrameItem(GetCurrentFrameIndex()) : nullptr)
    item->RemoveKeptSelection(index);
}

void CZeltoDICOMDoc::DeleteAllRois() {
  if (MCImageItem* item = GetFrameCount() > 0 ? GetFrameItem(GetCurrentFrameIndex()) : nullptr)
    item->DeleteKeptSelections();
}

}  // namespace tavren::viewer
