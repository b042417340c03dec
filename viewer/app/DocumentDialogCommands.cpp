/*
 * Ties four document commands to their dialogs: the histogram, the header list, the cine frame
 * time and saving the current frame as a picture. AddDocumentDialogCommands registers a handler
 * for each, plus an update handler that decides when the command is enabled. A handler takes its
 * starting values from the document, runs its dialog modally and, for the last two commands, acts
 * on the document only when the dialog was accepted. The frame time and name proposal functions
 * hold the parts that need no dialog.
 */
#include "viewer/app/DocumentDialogCommands.h"

#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/ExportHelpers.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/dicom/MCDicom.h"
#include "viewer/header/MCDlgListTags.h"
#include "viewer/media/dialogs/MCSaveDialog.h"
#include "viewer/processing/dialogs/MCDlgHistogram.h"
#include "viewer/ui/dialogs/MCDlgCineOptions.h"

#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QWidget>

#include <clocale>
#include <cstdio>

namespace tavren::viewer {

namespace {

// In milliseconds, about 15 frames a second (1000 / 66.7); used when there is no file to take a
// frame time from.
constexpr double kDefaultFrameTime = 66.7;

const char* const kSaveAsImageFilter =
    "Bitmap Files (*.bmp)|*.bmp|JPEG Files (*.jpg)|*.jpg;*.jpe;*.jpeg|Tiff Files (*.tif)|*.tif|"
    "PNG Files (*.png)|*.png|JPEG2000 Files (*.jp2,j2k)|*.jp2;*.j2k|All Files (*.*)|*.*||";

QWidget* MainWindowOf(QWidget* owner) { return owner ? owner->window() : nullptr; }

// "%.2f" whatever decimal point the user's locale writes.
std::string TwoDecimalText(double value) {
  char text[64];
  const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  // uselocale switches the calling thread only, so number formatting in other threads is not
  // disturbed.
  const locale_t old = c ? uselocale(c) : static_cast<locale_t>(nullptr);
  std::snprintf(text, sizeof text, "%.2f", value);
  if (c) {
    // The previous locale goes back first, because a locale that is still in use must not be
    // freed.
    uselocale(old);
    freelocale(c);
  }
  return text;
}

// DICOM values have an even length, so a text such as "66.70", with five characters, has to be
// padded before the tag goes into the data set. If the tag cannot be constructed, the data set
// stays as it was.
void WriteFrameTimeTag(dicom::MCDicom& ds, const std::string& text) {
  dicom::MCDicomTag tag;
  if (!tag.ConstructWithValue(0x0018, 0x1063, static_cast<std::uint32_t>(text.size()), text.data())) return;
  tag.LookupVR();
  tag.LookupDescription();
  tag.PadValue();
  ds.SetTag(&tag);
}

void OnHistogram(CZeltoDICOMDoc* doc, QWidget* owner) {
  const imaging::MCBitmap* bitmap = doc->GetCurrentBitmap();
  if (!bitmap) return;
  // A selection that covers the whole image measures as none.
  processing::MCDlgHistogram dialog(bitmap, processing::MeasuredSelection(doc), MainWindowOf(owner));
  dialog.exec();
}

bool CanShowFileHeader(CZeltoDICOMDoc* doc) {
  const MCImageList& list = doc->m_ImageList;
  return list.workDataset && list.isDicom && list.FileOfFrame(list.currentFrame) != nullptr;
}

void OnFileHeader(CZeltoDICOMDoc* doc, QWidget* owner) {
  const MCDicomFile* file = doc->GetCurrentFile();
  if (!file) return;
  header::MCDlgListTags dialog(MainWindowOf(owner), file, doc->GetPathName());
  dialog.m_strTitle = doc->GetPathName();
  dialog.exec();
}

void OnCineOptions(CZeltoDICOMDoc* doc, QWidget* owner) {
  ui::MCDlgCineOptions dialog(MainWindowOf(owner));
  const MCImageList& list = doc->m_ImageList;
  // The edited value starts from the working file, the header value from the file of the current
  // frame, so the two can differ.
  dialog.m_dFrameTime = list.workDataset ? list.workDataset->dicom.frameTime : kDefaultFrameTime;
  dialog.m_dHeaderFrameTime = ReferenceFrameTime(doc);
  if (dialog.exec() != QDialog::Accepted) return;
  ApplyFrameTime(doc, dialog.m_dFrameTime, dialog.m_bUpdateHeader);
}

void OnSaveAsImage(CZeltoDICOMDoc* doc, QWidget* owner) {
  std::string folder, name;
  SaveAsImageProposal(doc, folder, name);
  media::MCSaveDialog dialog("bmp", {}, media::kOfnHideReadOnly | media::kOfnOverwritePrompt, kSaveAsImageFilter,
                             MainWindowOf(owner));
  if (!folder.empty()) dialog.setDirectory(QString::fromStdString(folder));
  // The name goes into the name box without selecting a file of that name in the list: the
  // proposal is often the open file's own name, and a selected file outweighs a name entered in
  // the box when the box does not have the focus (a scripted answer).
  if (QLineEdit* box = dialog.FileNameBox()) {
    // Without the blocker the box's textChanged signal would reach the dialog as if the name were
    // being typed.
    const QSignalBlocker quiet(box);
    box->setText(QString::fromStdString(name));
  }
  // The slider starts at the document's quality; what it is moved to holds for this save only.
  dialog.m_Slider->setValue(doc->m_nJpegQuality);
  if (dialog.exec() != QDialog::Accepted) return;
  const std::string path = dialog.GetPathName();
  if (path.empty()) return;
  doc->SaveFrameAsImage(path, dialog.m_nQuality);
}

}  // namespace

double ReferenceFrameTime(const CZeltoDICOMDoc* doc) {
  const MCImageList& list = doc->m_ImageList;
  const MCDicomFile* file = list.FileOfFrame(list.currentFrame);
  return file ? file->dicom.frameTime : kDefaultFrameTime;
}

void ApplyFrameTime(CZeltoDICOMDoc* doc, double frameTime, bool updateHeader) {
  MCImageList& list = doc->m_ImageList;
  const std::string text = TwoDecimalText(frameTime);
  // The field keeps the full value while the tag gets the rounded text: 33.333 stays 33.333 in
  // `frameTime` and is written as "33.33".
  auto apply = [&](MCDicomFile& file) {
    file.dicom.frameTime = frameTime;
    if (updateHeader) WriteFrameTimeTag(file.dicom, text);
  };
  if (list.workDataset) apply(*list.workDataset);
  for (auto& file : list.files)
    if (file) apply(*file);
}

void SaveAsImageProposal(CZeltoDICOMDoc* doc, std::string& folder, std::string& name) {
  const MCDicomFile* file = doc->GetCurrentFile();
  std::string path = file ? file->fullPath : std::string();
  // This text has no dot and eight characters, so GetExportFileTitle hands it back unchanged.
  if (path.empty()) path = "Untitled";
  folder = dicom::GetFolderOfPath(path);
  name = GetExportFileTitle(path);
  // A name without a dot and of three or four characters, such as "scan", comes back empty from
  // GetExportFileTitle.
  if (name.empty()) name = "Untitled";
}

void AddDocumentDialogCommands(ui::CommandTarget& t, CZeltoDICOMDoc* d, QWidget* owner) {
  // Ends a command quietly at a std::exception instead of letting it pass into the event loop. The
  // wrapper holds its own copy of `run`, since the registered handler outlives this function; `d`
  // and `owner` are plain pointers in it and must live as long as the handlers do.
  auto trapped = [](auto run) {
    return [run] {
      try {
        run();
      } catch (const std::exception&) {
      }
    };
  };
  t.onCommand(ID_HISTOGRAM, trapped([d, owner] { OnHistogram(d, owner); }));
  t.onCommand(ID_SAVE_AS_IMAGE, trapped([d, owner] { OnSaveAsImage(d, owner); }));
  for (int id : {ID_HISTOGRAM, ID_SAVE_AS_IMAGE})
    t.onUpdate(id, [d](ui::CommandUI& ui) { ui.Enable(d->OnUpdateNeedsBitmap()); });
  t.onCommand(ID_FILE_HEADER, trapped([d, owner] { OnFileHeader(d, owner); }));
  t.onUpdate(ID_FILE_HEADER, [d](ui::CommandUI& ui) { ui.Enable(CanShowFileHeader(d)); });
  t.onCommand(ID_CINE_OPTIONS, trapped([d, owner] { OnCineOptions(d, owner); }));
  t.onUpdate(ID_CINE_OPTIONS, [d](ui::CommandUI& ui) { ui.Enable(d->GetFrameCount() > 1); });
}

}  // namespace tavren::viewer
