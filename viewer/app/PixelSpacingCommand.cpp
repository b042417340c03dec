#include "viewer/app/PixelSpacingCommand.h"

#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/dicom/MCDicom.h"
#include "viewer/imaging/MCGeometryUpdates.h"
#include "viewer/ui/controls/SpinButton.h"
#include "viewer/ui/dialogs/MCDlgPSpacingSThickness.h"

#include <QLocale>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <memory>

namespace tavren::viewer {

namespace {

void SetText(dicom::MCDicom& ds, std::uint16_t group, std::uint16_t element, const std::string& text) {
  dicom::MCDicomTag tag;
  if (const dicom::MCDicomTag* old = ds.FindTag(group, element)) {
    tag.CopyFrom(*old);
    tag.SetValueBytes(text.data(), static_cast<std::uint32_t>(text.size()));
  } else if (!tag.ConstructWithValue(group, element, static_cast<std::uint32_t>(text.size()), text.data())) {
    return;
  }
  tag.SetOwnVR("DS");
  tag.PadValue(nullptr, -1, true);
  ds.SetTag(&tag);
}

constexpr std::uint16_t kSharedGroups = 0x9229, kPerFrameGroups = 0x9230;

dicom::MCDicomTag* ChildOf(dicom::MCDicomTag* parent, std::uint16_t group, std::uint16_t element) {
  if (parent)
    for (const auto& c : parent->children)
      if (c && c->group == group && c->element == element) return c.get();
  return nullptr;
}

dicom::MCDicomTag* ItemOf(dicom::MCDicomTag* sequence, std::size_t index) {
  return sequence && index < sequence->children.size() ? sequence->children[index].get() : nullptr;
}

// The Pixel Measures item of a functional group item; none when it has none.
dicom::MCDicomTag* MeasuresOf(dicom::MCDicomTag* groupItem) {
  return ItemOf(ChildOf(groupItem, 0x0028, 0x9110), 0);
}

// A sequence or item whose contents grow is written delimited: a length read with the file would
// no longer fit it.
void Delimit(dicom::MCDicomTag* el) {
  if (!el) return;
  el->shortLength = 0;
  el->longLength = dicom::kUndefinedLength;
}

// The functional group item `frame` of an enhanced image's Per-frame sequence, and its Shared item.
struct Groups {
  dicom::MCDicomTag* perFrameSequence = nullptr;
  dicom::MCDicomTag* sharedSequence = nullptr;
  dicom::MCDicomTag* frameItem = nullptr;
  dicom::MCDicomTag* sharedItem = nullptr;
  bool Any() const { return perFrameSequence || sharedSequence; }
};

Groups GroupsOf(dicom::MCDicom& ds, std::uint32_t frame) {
  Groups g;
  g.perFrameSequence = ds.FindTag(0x5200, kPerFrameGroups);
  g.sharedSequence = ds.FindTag(0x5200, kSharedGroups);
  g.frameItem = ItemOf(g.perFrameSequence, frame);
  g.sharedItem = ItemOf(g.sharedSequence, 0);
  return g;
}

// Every sequence and item on the way to the frame's and the shared Pixel Measures.
void DelimitGroups(Groups& g) {
  for (auto [sequence, item] :
       {std::pair{g.perFrameSequence, g.frameItem}, std::pair{g.sharedSequence, g.sharedItem}}) {
    if (!item) continue;
    Delimit(sequence);
    Delimit(item);
    Delimit(ChildOf(item, 0x0028, 0x9110));
    Delimit(MeasuresOf(item));
  }
}

// The Pixel Measures item that holds the frame's spacing: the frame's own, else the shared one;
// when neither has one and `make`, made in the shared item (else the frame's). None for a file
// without functional groups.
dicom::MCDicomTag* SpacingMeasures(Groups& g, bool make) {
  for (dicom::MCDicomTag* item : {g.frameItem, g.sharedItem})
    if (dicom::MCDicomTag* measures = MeasuresOf(item); measures && ChildOf(measures, 0x0028, 0x0030)) {
      if (make) DelimitGroups(g);
      return measures;
    }
  dicom::MCDicomTag* owner = g.sharedItem ? g.sharedItem : g.frameItem;
  if (!owner || !make) return nullptr;
  DelimitGroups(g);
  if (!MeasuresOf(owner)) {
    dicom::MCDicomTag sequence(0x0028, 0x9110);
    sequence.SetOwnVR("SQ");
    sequence.longLength = dicom::kUndefinedLength;
    auto item = std::make_unique<dicom::MCDicomTag>(0xFFFE, 0xE000);
    item->longLength = dicom::kUndefinedLength;
    sequence.AddItem(std::move(item));
    owner->SetChild(&sequence);
  }
  return MeasuresOf(owner);
}

// The Pixel Measures item that holds the frame's Slice Thickness (the frame's own, else the
// shared one); none when neither has one.
dicom::MCDicomTag* ThicknessMeasures(Groups& g) {
  for (dicom::MCDicomTag* item : {g.frameItem, g.sharedItem})
    if (dicom::MCDicomTag* measures = MeasuresOf(item); measures && ChildOf(measures, 0x0018, 0x0050))
      return measures;
  return nullptr;
}

std::string ChildText(dicom::MCDicomTag* item, std::uint16_t group, std::uint16_t element) {
  const dicom::MCDicomTag* el = ChildOf(item, group, element);
  return el ? std::string(el->value.begin(), el->value.end()) : std::string();
}

void SetChildText(dicom::MCDicomTag* item, std::uint16_t group, std::uint16_t element, const std::string& text) {
  dicom::MCDicomTag tag;
  if (!item || !tag.ConstructWithValue(group, element, static_cast<std::uint32_t>(text.size()), text.data())) return;
  tag.SetOwnVR("DS");
  tag.PadValue(nullptr, -1, true);
  item->SetChild(&tag);
}

// The pair to keep in a functional group so that, carried through the geometry commands made
// since the file was read (their values follow as the file is written), it says `row`, `column`.
void PairAsRead(const dicom::MCDicom& ds, double& row, double& column) {
  if (ds.pixelGridSinceRead.empty()) return;
  const auto follow = [&ds](double r, double c, double& nr, double& nc) {
    dicom::MCDicom values;
    SetText(values, 0x0028, 0x0030, DecimalText(r, "") + "\\" + DecimalText(c, ""));
    imaging::FollowPixelGridSinceRead(ds, values);
    nr = nc = 0;
    return values.GetPixelSpacing(nr, nc) && nr > 0 && nc > 0;
  };
  // Each axis is scaled by its own factor, and a quarter turn exchanges the two.
  double a = 0, b = 0, r = 0, c = 0;
  if (!follow(1, 1, a, b) || !follow(1, 100, r, c)) return;
  const bool exchanged = r / a > c / b;
  const double wantRow = row, wantColumn = column;
  row = exchanged ? wantColumn / b : wantRow / a;
  column = exchanged ? wantRow / a : wantColumn / b;
}

// The calibration `ds` holds now, carried into the elements an undo step restores: a spacing
// written at the top level as it lies on that step's pixel grid (`toStep` leads there from the
// shown pixels; an enhanced image's Pixel Measures, which no step restores, follow their grid as
// the file is written), no Pixel Aspect Ratio or calibration type and description beside it, and
// a thickness where the step holds one.
void CarryCalibration(const dicom::MCDicom& ds, dicom::MCDicom& snapshot,
                      const std::optional<imaging::PixelGridChange>& toStep, bool spacing, bool thickness) {
  if (spacing) {
    if (const dicom::MCDicomTag* now = ds.FindTag(0x0028, 0x0030)) {
      dicom::MCDicom values;
      values.SetTag(now);
      if (toStep) imaging::FollowPixelGrid(values, *toStep);
      if (const dicom::MCDicomTag* there = values.FindTag(0x0028, 0x0030)) snapshot.SetTag(there);
    }
    for (const std::uint16_t element : {0x0034, 0x0A02, 0x0A04}) snapshot.RemoveTag(0x0028, element);
  }
  if (thickness && snapshot.FindTag(0x0018, 0x0050))
    if (const dicom::MCDicomTag* now = ds.FindTag(0x0018, 0x0050)) snapshot.SetTag(now);
}

}  // namespace

std::string DecimalText(double value, const std::string& previous) {
  const char* format = previous.find('e') != std::string::npos   ? "%e"
                       : previous.find('E') != std::string::npos ? "%E"
                                                                 : "%f";
  return dicom::FormatDecimalString(value, format);
}

void WriteCalibration(dicom::MCDicom& ds, std::uint32_t frame, std::optional<PixelSize> spacing,
                      std::optional<double> thickness) {
  // A pair holds the spacing between rows (vertical) first, then between columns, both in the
  // number form the old text had. The calibration goes where the file keeps its spacing, so that
  // every reader reads it: Pixel Spacing, else an enhanced image's Pixel Measures (the frame's
  // own, else the shared). A projection image's Imager Pixel Spacing (the detector's, which the
  // calibration does not change) stays as it is; measurements read Pixel Spacing first.
  const auto pair = [&](const std::string& old, double row, double column) {
    return DecimalText(row, old) + "\\" + DecimalText(column, old);
  };
  Groups groups = GroupsOf(ds, frame);
  const bool enhanced = !ds.FindTag(0x0028, 0x0030) && groups.Any();
  dicom::MCDicomTag* measures = enhanced ? SpacingMeasures(groups, spacing.has_value()) : nullptr;
  if (spacing) {
    if (measures) {
      double row = spacing->vertical, column = spacing->horizontal;
      PairAsRead(ds, row, column);
      SetChildText(measures, 0x0028, 0x0030, pair(ChildText(measures, 0x0028, 0x0030), row, column));
    } else {
      imaging::SetPixelSpacing(ds, spacing->vertical, spacing->horizontal);
    }
    // The new spacing gives the pixels' shape, which a Pixel Aspect Ratio beside it would
    // contradict; a calibration type and description tell of the calibration it replaced.
    ds.RemoveTag(0x0028, 0x0034);
    ds.ReadPixelAspectRatio(ds.pixelAspectRatio);
    for (const std::uint16_t element : {0x0A02, 0x0A04}) {
      ds.RemoveTag(0x0028, element);
      if (measures) std::erase_if(measures->children, [element](const auto& c) {
          return c && c->group == 0x0028 && c->element == element;
        });
    }
  }
  if (!thickness) return;
  // Slice Thickness where the file holds it, else beside the spacing.
  if (ds.FindTag(0x0018, 0x0050)) {
    imaging::SetSliceThickness(ds, *thickness);
  } else if (dicom::MCDicomTag* held = groups.Any() ? ThicknessMeasures(groups) : nullptr) {
    DelimitGroups(groups);
    SetChildText(held, 0x0018, 0x0050, DecimalText(*thickness, ChildText(held, 0x0018, 0x0050)));
  } else if (measures) {
    SetChildText(measures, 0x0018, 0x0050, DecimalText(*thickness, std::string()));
  } else {
    imaging::SetSliceThickness(ds, *thickness);
  }
}

void WriteSpacing(dicom::MCDicom& ds, std::uint32_t frame, double horizontal, double vertical,
                  std::optional<double> thickness) {
  WriteCalibration(ds, frame, PixelSize{horizontal, vertical}, thickness);
}

void ApplyCalibration(CZeltoDICOMDoc* doc, std::optional<PixelSize> spacing, std::optional<double> thickness) {
  if (!doc || (!spacing && !thickness)) return;
  const double aspect = doc->GetPixelAspect();
  if (doc->IsDicom()) {
    MCImageList& list = doc->m_ImageList;
    const MCImageItem* current = list.CurrentItem();
    const auto frame = static_cast<std::uint32_t>(current ? std::max(current->frameIndex, 0) : 0);
    // A calibrated image is another object than the one it was read as: saved, it gets a new
    // SOP Instance UID as the geometry commands' results do.
    if (list.workDataset) {
      WriteCalibration(list.workDataset->dicom, frame, spacing, thickness);
      list.workDataset->meaningChanged = true;
    }
    for (auto& file : list.files)
      if (file) {
        WriteCalibration(file->dicom, frame, spacing, thickness);
        file->meaningChanged = true;
      }
    // Undo holds no step for a calibration, and no step back or forth may restore the spacing the
    // user replaced: every step kept takes the calibration on, on its own pixel grid.
    for (std::int32_t p = 0; p < doc->GetFrameCount(); ++p) {
      MCImageItem* item = doc->GetFrameItem(p);
      const MCDicomFile* f = list.FileOfFrame(static_cast<std::uint32_t>(p));
      if (!item || !f) continue;
      item->CarryIntoHistory(imaging::GeometrySnapshot(f->dicom),
                             [&f, &spacing, &thickness](dicom::MCDicom& snapshot,
                                                        const std::optional<imaging::PixelGridChange>& toStep) {
                               CarryCalibration(f->dicom, snapshot, toStep, spacing.has_value(), thickness.has_value());
                             });
    }
  } else {
    if (spacing) {
      doc->m_dPixelSpacingX = spacing->horizontal;
      doc->m_dPixelSpacingY = spacing->vertical;
      doc->m_bPixelSpacingGiven = true;
    }
    if (thickness) doc->m_dSliceThickness = *thickness;
  }
  doc->RelabelAngles();
  // The spacing written gives the pixels their shape: the screen and the thumbnails follow it.
  const bool reshaped = doc->GetPixelAspect() != aspect;
  if (reshaped) doc->RebuildThumbnails();
  if (CZeltoDICOMDoc::ViewLink* view = doc->GetView()) {
    if (reshaped)
      view->Relayout(true);
    else
      view->Repaint();
  }
}

void ApplyPixelSpacing(CZeltoDICOMDoc* doc, double horizontal, double vertical, std::optional<double> thickness) {
  ApplyCalibration(doc, PixelSize{horizontal, vertical}, thickness);
}

namespace {

// Whether the current frame's spacing is one its data set holds as the spacing in the patient
// (Pixel Spacing or Pixel Measures), or one given to a picture; not a stand-in (none held, or a
// detector's Imager Pixel Spacing).
bool SpacingHeld(CZeltoDICOMDoc* doc) {
  double h = 1, v = 1;
  if (!doc->IsDicom()) return doc->GetPixelSpacing(h, v);
  const MCImageList& list = doc->m_ImageList;
  const MCImageItem* current = list.CurrentItem();
  const auto frame = static_cast<std::uint32_t>(current ? std::max(current->frameIndex, 0) : 0);
  const MCDicomFile* source = list.isDicom && list.workDataset ? list.workDataset.get() : list.CurrentFile();
  auto where = dicom::MCDicom::SpacingSource::None;
  return source && source->dicom.GetPixelSpacing(v, h, frame, &where) &&
         (where == dicom::MCDicom::SpacingSource::PixelSpacing || where == dicom::MCDicom::SpacingSource::PixelMeasures);
}

}  // namespace

bool CanAdjustPixelSpacing(CZeltoDICOMDoc* doc) {
  if (!doc || doc->GetFrameCount() <= 0) return false;
  // An ultrasound frame is calibrated by its regions.
  return !(doc->IsUltrasound() && doc->GetCurrentFile());
}

void AddPixelSpacingCommand(ui::CommandTarget& target, CZeltoDICOMDoc* doc, QWidget* owner) {
  target.onCommand(ID_PIXEL_SPACING, [doc, owner] {
    try {
      if (!CanAdjustPixelSpacing(doc)) return;
      double h = 1, v = 1, t = 0.5;
      doc->GetPixelSpacing(h, v);
      const bool spacingHeld = SpacingHeld(doc);
      const bool thicknessHeld = doc->GetSliceThickness(t);
      ui::MCDlgPSpacingSThickness dlg(owner);
      dlg.m_dHorizontal = dlg.m_dHeaderHorizontal = h;
      dlg.m_dVertical = dlg.m_dHeaderVertical = v;
      dlg.m_dThickness = dlg.m_dHeaderThickness = t;
      if (dlg.exec() != QDialog::Accepted) return;
      // An edit writes the whole set to every loaded file: what was changed, and the values the
      // current data set holds with it. A value offered in place of one the file does not hold
      // (the dialog's start, a detector's spacing) is no calibration of it and is written only
      // when changed; an OK without a change writes nothing.
      const auto changed = [](double edited, double offered) {
        return edited != QLocale::c().toDouble(ui::NumberText(offered));
      };
      const bool spacingChanged = changed(dlg.m_dHorizontal, h) || changed(dlg.m_dVertical, v);
      const bool thicknessChanged = changed(dlg.m_dThickness, t);
      if (!spacingChanged && !thicknessChanged) return;
      std::optional<PixelSize> spacing;
      if (spacingChanged || spacingHeld) spacing = PixelSize{dlg.m_dHorizontal, dlg.m_dVertical};
      std::optional<double> thickness;
      if (thicknessChanged || thicknessHeld) thickness = dlg.m_dThickness;
      ApplyCalibration(doc, spacing, thickness);
    } catch (const std::exception&) {
    }
  });
  target.onUpdate(ID_PIXEL_SPACING, [doc](ui::CommandUI& ui) { ui.Enable(CanAdjustPixelSpacing(doc)); });
}

}  // namespace tavren::viewer
