/*
 * Carries out the context menu commands on the selected annotation and tells the menus which of
 * them are available. Each command first asks SelectedOfKind and does nothing when that gives
 * null. Commands with a dialog fetch it from AnnotationUi() and leave the annotation alone when
 * the hook is unset or the user cancels. Changes go through the document or a frame's annotation
 * list; edits that keep the annotation then look it up by serial and select it again before the
 * repaint.
 */
#include "viewer/app/MCAnnotationViewCommands.h"

#include "viewer/app/MCAnnotationDefaults.h"
#include "viewer/app/MCAppState.h"
#include "viewer/view/MCAnnotationList.h"

#include <vector>

namespace tavren::viewer {

using view::MCAnnotation;

namespace {
// At namespace scope the lists' backing arrays live as long as the program, so the lists can be
// passed on by value without copying elements.
constexpr std::initializer_list<std::int32_t> kText = {view::kAnnotationText};
constexpr std::initializer_list<std::int32_t> kArrow = {view::kAnnotationArrow};
constexpr std::initializer_list<std::int32_t> kMeasurement = {view::kAnnotationDistance, view::kAnnotationAngle};
}  // namespace

std::int32_t AnnotationKindForTool(std::int32_t tool) {
  switch (tool) {
    case kToolMeasureDistance: return view::kAnnotationDistance;
    case kToolMeasureAngle: return view::kAnnotationAngle;
    case kToolAnnotationText: return view::kAnnotationText;
    case kToolAnnotationArrow: return view::kAnnotationArrow;
    default: return 0;
  }
}

MCAnnotation* MCAnnotationViewCommands::GetSelectedAnnotation() const {
  // The frame item is used below without a null test, so this relies on a count above zero meaning
  // that there is a current frame.
  if (!m_pDocument || m_pDocument->GetCurrentAnnotationCount() == 0) return nullptr;
  for (const auto& a : m_pDocument->GetCurrentFrameItem()->annotations.Current())
    if (a && a->m_bSelected) return a.get();
  return nullptr;
}

// Only the first selected annotation is tested: with an arrow selected ahead of a text, asking for
// texts gives null.
MCAnnotation* MCAnnotationViewCommands::SelectedOfKind(std::initializer_list<std::int32_t> kinds) const {
  MCAnnotation* a = GetSelectedAnnotation();
  if (!a) return nullptr;
  for (std::int32_t k : kinds)
    if (a->m_nKind == k) return a;
  return nullptr;
}

// Expects a document; the commands get here only after SelectedOfKind returned an annotation,
// which proves there is one.
void MCAnnotationViewCommands::Repaint() {
  if (m_pDocument->GetView()) m_pDocument->GetView()->Repaint();
}

void MCAnnotationViewCommands::OnEditAnnotation() {
  MCAnnotation* selected = SelectedOfKind(kText);
  const auto& edit = AnnotationUi().editText;
  if (!selected || !edit) return;
  // The dialog works on a separate record, so Cancel leaves the selected annotation as it was. The
  // serial has to match the original, because the edited annotation is found again by it below.
  MCAnnotation record(view::kAnnotationText);
  record.Assign(*selected);
  record.m_nSerial = selected->m_nSerial;
  record.m_nUSRegion = selected->m_nUSRegion;
  bool applyAll = m_pDocument->m_bApplyAnnotationsToAll;
  if (!edit(*m_pDocument, record, applyAll, "Edit Annotation")) return;
  // Stored before ApplyAnnotationEdit, so the document already holds the user's new choice during
  // that call.
  m_pDocument->m_bApplyAnnotationsToAll = applyAll;
  m_pDocument->ApplyAnnotationEdit(record);
  m_pDocument->SelectAnnotation(m_pDocument->GetCurrentFrameItem(), m_pDocument->FindAnnotationById(record.m_nSerial));
  Repaint();
}

void MCAnnotationViewCommands::OnDeleteTextAnnotation() {
  if (!SelectedOfKind(kText)) return;
  // Serials are gathered first because deleting while walking the list would upset the iteration.
  // Once the first selected annotation is a text, everything selected goes, whatever its kind.
  std::vector<std::int32_t> serials;
  for (const auto& a : m_pDocument->GetCurrentFrameItem()->annotations.Current())
    if (a && a->m_bSelected) serials.push_back(a->m_nSerial);
  for (std::int32_t serial : serials) m_pDocument->DeleteAnnotationById(serial);
  Repaint();
}

void MCAnnotationViewCommands::AddSelectedToAll(std::initializer_list<std::int32_t> kinds) {
  MCAnnotation* selected = SelectedOfKind(kinds);
  if (!selected) return;
  // The lists of the other frames change, so the current state (and `selected`) stays put.
  const MCImageItem* current = m_pDocument->GetCurrentFrameItem();
  // Frames without an item are skipped, and so is the current one, which already has the
  // annotation.
  for (std::int32_t p = 0; p < m_pDocument->GetFrameCount(); ++p) {
    MCImageItem* item = m_pDocument->GetFrameItem(p);
    if (item && item != current) item->annotations.AddCopy(*selected);
  }
  Repaint();
}

void MCAnnotationViewCommands::ColorOfSelected(std::initializer_list<std::int32_t> kinds) {
  MCAnnotation* selected = SelectedOfKind(kinds);
  const auto& choose = AnnotationUi().chooseColor;
  if (!selected || !choose) return;
  // The dialog works in 0x00BBGGRR, so the colour is swapped on the way in and swapped back before
  // it is stored.
  std::uint32_t colour = view::SwapRedBlue(selected->m_nColor);
  if (!choose(colour)) return;
  // Read before the list changes, so that finding the annotation again does not depend on the old
  // pointer.
  const std::int32_t serial = selected->m_nSerial;
  MCImageItem* item = m_pDocument->GetCurrentFrameItem();
  item->annotations.SetColor(view::SwapRedBlue(colour));
  m_pDocument->SelectAnnotation(item, m_pDocument->FindAnnotationById(serial));
  Repaint();
}

// Removes one annotation, the first selected, unlike OnDeleteTextAnnotation, which removes the
// whole selection.
void MCAnnotationViewCommands::DeleteSelected(std::initializer_list<std::int32_t> kinds) {
  MCAnnotation* selected = SelectedOfKind(kinds);
  if (!selected) return;
  m_pDocument->GetCurrentFrameItem()->annotations.Remove(selected->m_nSerial);
  Repaint();
}

void MCAnnotationViewCommands::OnMeasurementFont() {
  MCAnnotation* selected = SelectedOfKind(kMeasurement);
  const auto& choose = AnnotationUi().chooseFont;
  if (!selected || !choose) return;
  // Without a font object the dialog starts from the defaults of MCFontChoice: no face, weight 400
  // and no effects. The size is kept on the annotation itself and is passed either way.
  MCFontChoice font;
  if (selected->m_pFont) {
    font.face = selected->m_pFont->m_szFace;
    font.weight = selected->m_pFont->m_nWeight;
    font.italic = selected->m_pFont->m_bItalic;
    font.underline = selected->m_pFont->m_bUnderline;
  }
  font.pointSize = selected->m_nFontSize;
  if (!choose(font)) return;
  // The changes are made on a copy, which is then handed to Replace together with its new text
  // size.
  auto copy = MCAnnotation::CopyConstruct(*selected);
  copy->m_nFontSize = font.pointSize;
  // An annotation may come without a font object; one must exist before the weight and effects are
  // written.
  if (!copy->m_pFont) copy->m_pFont = std::make_unique<view::MCAnnotationFont>();
  copy->m_pFont->m_nWeight = font.weight;
  copy->m_pFont->m_bItalic = font.italic;
  copy->m_pFont->m_bUnderline = font.underline;
  copy->SetFontFace(font.face);
  // Measured only after size, weight, effects and face are all set, since the text extent depends
  // on them.
  const view::MCTextSize size = copy->MeasureText();
  MCImageItem* item = m_pDocument->GetCurrentFrameItem();
  item->annotations.Replace(*copy, size.width, size.height);
  // Finds the replacement through the copy's serial, so CopyConstruct has to keep the serial of
  // the original.
  m_pDocument->SelectAnnotation(item, m_pDocument->FindAnnotationById(copy->m_nSerial));
  Repaint();
}

void MCAnnotationViewCommands::OnAddTextAnnotationToAll() { AddSelectedToAll(kText); }
void MCAnnotationViewCommands::OnArrowColor() { ColorOfSelected(kArrow); }
void MCAnnotationViewCommands::OnDeleteArrow() { DeleteSelected(kArrow); }
void MCAnnotationViewCommands::OnAddArrowToAll() { AddSelectedToAll(kArrow); }
void MCAnnotationViewCommands::OnMeasurementColor() { ColorOfSelected(kMeasurement); }
void MCAnnotationViewCommands::OnDeleteMeasurement() { DeleteSelected(kMeasurement); }
void MCAnnotationViewCommands::OnAddMeasurementToAll() { AddSelectedToAll(kMeasurement); }

bool MCAnnotationViewCommands::OnUpdateTextAnnotationCommand() const { return SelectedOfKind(kText); }
bool MCAnnotationViewCommands::OnUpdateArrowCommand() const { return SelectedOfKind(kArrow); }
bool MCAnnotationViewCommands::OnUpdateMeasurementCommand() const { return SelectedOfKind(kMeasurement); }
// With a single frame there is no other frame to copy to. SelectedOfKind must be tested first, as
// it also covers a null document.
bool MCAnnotationViewCommands::OnUpdateAddTextAnnotationToAll() const {
  return SelectedOfKind(kText) && m_pDocument->GetFrameCount() > 1;
}
bool MCAnnotationViewCommands::OnUpdateAddArrowToAll() const {
  return SelectedOfKind(kArrow) && m_pDocument->GetFrameCount() > 1;
}
bool MCAnnotationViewCommands::OnUpdateAddMeasurementToAll() const {
  return SelectedOfKind(kMeasurement) && m_pDocument->GetFrameCount() > 1;
}

}  // namespace tavren::viewer
