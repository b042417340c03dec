#include "viewer/app/PixelSpacingCommand.h"

#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/dicom/MCDicom.h"
#include "viewer/ui/dialogs/MCDlgPSpacingSThickness.h"

#include <clocale>
#include <cstdio>

namespace tavren::viewer {

namespace {

std::string TextOf(const dicom::MCDicom& ds, std::uint16_t group, std::uint16_t element) {
  const dicom::MCDicomTag* el = ds.FindTag(group, element);
  return el ? std::string(el->value.begin(), el->value.end()) : std::string();
}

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

}  // namespace

std::string DecimalText(double value, const std::string& previous) {
  const char* format = previous.find('E') != std::string::npos   ? "%E"
                       : previous.find('e') != std::string::npos ? "%e"
                                                                 : "%f";
  // The data set is read the same everywhere, whatever the user's locale writes as a decimal point.
  char text[64];
  const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  const locale_t old = c ? uselocale(c) : static_cast<locale_t>(nullptr);
  std::snprintf(text, sizeof text, format, value);
  if (c) {
    uselocale(old);
    freelocale(c);
  }
  return text;
}

void WriteSpacing(dicom::MCDicom& ds, double horizontal, double vertical, double thickness) {
  // A pair holds the spacing between rows (vertical) first, then between columns; each value keeps
  // its own number form. Pixel Spacing is what measurements read first, so a projection image's
  // Imager Pixel Spacing (the detector's, which the calibration does not change) stays as it is.
  auto pair = [&](std::uint16_t group, std::uint16_t element) {
    const std::string spacing = TextOf(ds, group, element);
    const auto sep = spacing.find('\\');
    SetText(ds, group, element,
            DecimalText(vertical, spacing.substr(0, sep)) + "\\" +
                DecimalText(horizontal, sep == std::string::npos ? std::string() : spacing.substr(sep + 1)));
  };
  pair(0x0028, 0x0030);
  SetText(ds, 0x0018, 0x0050, DecimalText(thickness, TextOf(ds, 0x0018, 0x0050)));
}

void ApplyPixelSpacing(CZeltoDICOMDoc* doc, double horizontal, double vertical, double thickness) {
  if (!doc) return;
  if (doc->IsDicom()) {
    MCImageList& list = doc->m_ImageList;
    if (list.workDataset) WriteSpacing(list.workDataset->dicom, horizontal, vertical, thickness);
    for (auto& file : list.files)
      if (file) WriteSpacing(file->dicom, horizontal, vertical, thickness);
  } else {
    doc->m_dPixelSpacingX = horizontal;
    doc->m_dPixelSpacingY = vertical;
    doc->m_dSliceThickness = thickness;
    doc->m_bPixelSpacingGiven = true;
  }
  if (doc->GetView()) doc->GetView()->Repaint();
}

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
      doc->GetSliceThickness(t);
      ui::MCDlgPSpacingSThickness dlg(owner);
      dlg.m_dHorizontal = dlg.m_dHeaderHorizontal = h;
      dlg.m_dVertical = dlg.m_dHeaderVertical = v;
      dlg.m_dThickness = dlg.m_dHeaderThickness = t;
      if (dlg.exec() != QDialog::Accepted) return;
      ApplyPixelSpacing(doc, dlg.m_dHorizontal, dlg.m_dVertical, dlg.m_dThickness);
    } catch (const std::exception&) {
    }
  });
  target.onUpdate(ID_PIXEL_SPACING, [doc](ui::CommandUI& ui) { ui.Enable(CanAdjustPixelSpacing(doc)); });
}

}  // namespace tavren::viewer
