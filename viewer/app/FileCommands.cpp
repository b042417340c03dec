/*
 * Runs the document's save, revert and export commands. The three exports share RunExport, which
 * takes its texts and settings key from a table, asks for a file, splits the answer into folder
 * and base name and lets the document write. Save goes straight to the known path or falls back to
 * SaveAs, and both clear the modified flag only after the document reports success.
 */
#include "viewer/app/FileCommands.h"

#include "platform/settings/Settings.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/ExportHelpers.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/app/ViewerMessages.h"
#include "viewer/dicom/MCDicom.h"
#include "viewer/media/ListNames.h"
#include "viewer/media/dialogs/MCFileDialogSimple.h"
#include "viewer/media/dialogs/MCSaveDialog.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>

namespace tavren::viewer {

namespace {

// The values index the table in RoadOf, so both must keep the same order.
enum class ExportKind { Html, Jpeg, Tiff };

// What sets one export apart: the settings key of its folder, the name used when the document
// gives none, the dialog's filter and the extension without its dot.
struct ExportRoad {
  const char* settingKey;
  const char* untitled;
  const char* filter;
  const char* extension;
};

// Each export remembers its own last folder.
const ExportRoad& RoadOf(ExportKind kind) {
  static const ExportRoad roads[] = {
      {"HTML Export Directory", "Untitled.html", "HTML File (*.html)|*.html||", "html"},
      {"JPEG Export Directory", "Untitled.jpg", "JPEG File(s) (*.jpg)|*.jpg||", "jpg"},
      {"TIFF Export Directory", "Untitled.tif", "TIFF File(s) (*.tif)|*.tif||", "tif"}};
  return roads[static_cast<int>(kind)];
}

void RunExport(CZeltoDICOMDoc* doc, ExportKind kind, QWidget* owner) {
  const ExportRoad& road = RoadOf(kind);
  std::string name = GetExportFileTitle(doc->GetPathName());
  if (name.empty()) name = road.untitled;
  const std::string lastFolder = GetSetting(kProfileApp, "Settings", road.settingKey, "");
  // With no remembered folder the dialog gets the bare name and chooses the folder itself.
  const std::string initial = lastFolder.empty() ? name : media::WithTrailingSeparator(lastFolder) + name;
  const unsigned flags = media::kOfnHideReadOnly | media::kOfnOverwritePrompt;
  std::string chosen;
  // Stays at 75 for TIFF, whose dialog offers no quality.
  std::int32_t quality = 75;
  if (kind == ExportKind::Tiff) {
    media::MCFileDialogSimple dialog(false, road.extension, initial, flags, road.filter, owner);
    if (dialog.exec() != QDialog::Accepted) return;
    chosen = dialog.GetPathName();
  } else {
    media::MCSaveDialog dialog(road.extension, initial, flags, road.filter, owner);
    if (dialog.exec() != QDialog::Accepted) return;
    chosen = dialog.GetPathName();
    quality = dialog.m_nQuality;
  }
  if (chosen.empty()) return;
  const std::string folder = dicom::GetFolderOfPath(chosen);
  std::string base = dicom::GetFileNameOfPath(chosen);
  // Only the last extension goes, so "a.b.jpg" gives "a.b"; a name whose only dot comes first,
  // such as ".jpg", is kept whole rather than becoming empty.
  if (const auto dot = base.rfind('.'); dot != std::string::npos && dot > 0) base = base.substr(0, dot);
  // Stored before the export runs, so the folder is remembered even when writing fails.
  SaveSetting(kProfileApp, "Settings", road.settingKey, folder);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  std::int32_t failed = 0;
  if (kind == ExportKind::Html) {
    // The value -1 marks a failed page without setting off the message below, which counts frames
    // and needs a positive number.
    if (doc->IsDicom() && !doc->ExportHtml(folder, base, quality)) failed = -1;
  } else {
    failed = doc->ExportFrames(folder, base, road.extension, quality);
  }
  QApplication::restoreOverrideCursor();
  if (failed > 0) {
    char text[96];
    std::snprintf(text, sizeof text, "%d frame(s) could not be exported    ", static_cast<int>(failed));
    ShowErrorBox(text);
  }
}

void SaveAs(CZeltoDICOMDoc* doc, QWidget* owner) {
  std::string extension = doc->IsDicom() ? std::string(".dcm") : PathExtension(doc->GetPathName());
  // PathExtension includes the dot, but the dialog takes the extension without it, as in the
  // export table.
  if (!extension.empty()) extension.erase(0, 1);
  const char* filter = doc->IsDicom() ? "DICOM Files (*.dcm)|*.dcm|All Files (*.*)|*.*||"
                                      : "Pictures (*.jpg;*.png;*.bmp;*.tif;*.jp2;*.j2k)|*.jpg;*.jpeg;*.jpe;*.png;"
                                        "*.bmp;*.tif;*.tiff;*.jp2;*.j2k|All Files (*.*)|*.*||";
  media::MCFileDialogSimple dialog(false, extension, doc->GetPathName(),
                                   media::kOfnHideReadOnly | media::kOfnOverwritePrompt, filter, owner);
  if (dialog.exec() != QDialog::Accepted) return;
  const std::string path = dialog.GetPathName();
  // The document takes the new path only once the file is written; after a failure or an empty
  // answer it keeps its old path and its modified flag.
  if (path.empty() || !doc->SaveDocument(path)) return;
  doc->SetPathName(path);
  doc->SetModifiedFlag(false);
  // The caption names the file now shown (the main window's caption follows a maximised one).
  if (owner) owner->setWindowTitle(QString::fromStdString(doc->GetTitle()));
}

}  // namespace

void AddFileDocumentCommands(ui::CommandTarget& t, CZeltoDICOMDoc* d, QWidget* owner) {
  t.onCommand(ID_FILE_SAVE, [d, owner] {
    // A document without a path, or one whose list is marked as a series, has to be given a file
    // name first, even for a plain save.
    if (d->GetPathName().empty() || d->m_ImageList.isSeries) {
      SaveAs(d, owner);
    } else if (d->SaveDocument(d->GetPathName())) {
      d->SetModifiedFlag(false);
    }
  });
  t.onCommand(ID_FILE_SAVE_AS, [d, owner] { SaveAs(d, owner); });
  t.onCommand(ID_FILE_REVERT, [d] { d->OnRevert(); });
  t.onUpdate(ID_FILE_REVERT, [d](ui::CommandUI& ui) { ui.Enable(d->OnUpdateRevert()); });
  t.onCommand(ID_EXPORT_HTML, [d, owner] { RunExport(d, ExportKind::Html, owner); });
  t.onUpdate(ID_EXPORT_HTML, [d](ui::CommandUI& ui) { ui.Enable(d->OnUpdateExportHtml()); });
  t.onCommand(ID_EXPORT_JPEG, [d, owner] { RunExport(d, ExportKind::Jpeg, owner); });
  t.onCommand(ID_EXPORT_TIFF, [d, owner] { RunExport(d, ExportKind::Tiff, owner); });
  for (int id : {ID_EXPORT_JPEG, ID_EXPORT_TIFF})
    t.onUpdate(id, [d](ui::CommandUI& ui) { ui.Enable(d->OnUpdateNeedsBitmap()); });
}

}  // namespace tavren::viewer
