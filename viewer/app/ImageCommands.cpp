/*
 * Binds menu command numbers to a document's handlers and supplies the modal dialogs those
 * handlers need. The three Add functions register a run handler and an enable handler on a command
 * target, mostly from tables, so a menu choice goes straight to the document or first through a
 * preview dialog built here. The document in turn puts its questions through the MCDocumentDialogs
 * interface, which one shared object answers once it is installed. An empty or false answer means
 * the user cancelled. The registered handlers hold the bare document pointer, so the document must
 * outlive their use.
 */
#include "viewer/app/ImageCommands.h"

#include "platform/ui/PromptService.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/MCDocumentDialogs.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/app/AnnotationCommandIds.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/header/MCDlgFileInfo.h"
#include "viewer/app/MCAppState.h"
#include "viewer/media/dialogs/MCFileDialogSimple.h"
#include "viewer/processing/dialogs/MCDlgPalettes.h"
#include "viewer/processing/dialogs/MCDlgPixels.h"
#include "viewer/ui/dialogs/MCDlgFrames.h"
#include "viewer/ui/dialogs/MCDlgSavePalette.h"
#include "viewer/ui/dialogs/MCDlgUSRegions.h"
#include "viewer/processing/dialogs/MCDlgAmount.h"
#include "viewer/processing/dialogs/MCDlgCurves.h"
#include "viewer/processing/dialogs/MCDlgFFTCustom.h"
#include "viewer/processing/dialogs/MCDlgGamma.h"
#include "viewer/processing/dialogs/MCDlgHistogram.h"
#include "viewer/processing/dialogs/MCDlgSimpleMask.h"
#include "viewer/processing/dialogs/MCDlgThresholding.h"
#include "viewer/processing/dialogs/MCDlgPixels.h"
#include "viewer/processing/dialogs/MCDlgPreview.h"
#include "viewer/processing/dialogs/MCDlgRadius.h"
#include "viewer/processing/dialogs/MCDlgRotate.h"
#include "viewer/processing/dialogs/MCDlgCanvasSize.h"
#include "viewer/processing/dialogs/MCDlgImageSizeSmall.h"

#include <QApplication>
#include <QString>
#include <QStringList>

#include <memory>
#include <tuple>

namespace tavren::viewer {

namespace {

// The rotation, the feather radius and the image and canvas sizes are asked in their dialogs, and
// File Info and the frame list's visibility and order show in their own.
class PromptDocumentDialogs : public MCDocumentDialogs {
 public:
  // The current size and pixel depth go into the dialog before it opens, and the answer is read
  // from the same fields after it is accepted. Cancelling returns no value, which the caller can
  // tell apart from an accepted but unchanged size.
  std::optional<ImageSizeValues> ImageSize(std::int32_t width, std::int32_t height, double bytesPerPixel) override {
    processing::MCDlgImageSizeSmall dlg(QApplication::activeWindow());
    dlg.m_nNewWidth = width;
    dlg.m_nNewHeight = height;
    dlg.m_dBytesPerPixel = bytesPerPixel;
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    // The resample method is forced into 0 to 2, so the caller can rely on that range: -1 comes
    // back as 0 and 3 as 2. Width and height pass on exactly as the dialog left them.
    return ImageSizeValues{dlg.m_nNewWidth, dlg.m_nNewHeight, std::clamp(dlg.m_nResampleMethod, 0, 2)};
  }
  // The frame count is a constructor argument here, while the sizes and depth are fields set
  // before the dialog opens. Depth is in bits for this question, whereas ImageSize takes bytes.
  std::optional<CanvasSizeValues> CanvasSize(std::int32_t width, std::int32_t height, std::int32_t frames,
                                             std::int32_t bitsPerPixel) override {
    processing::MCDlgCanvasSize dlg(frames, QApplication::activeWindow());
    dlg.m_nNewWidth = width;
    dlg.m_nNewHeight = height;
    dlg.m_nBitsPerPixel = bitsPerPixel;
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    // Placement is limited to the nine values 0 to 8, so an unset -1 becomes 0. Only size and
    // placement are returned; the depth and the frame count are input to the dialog alone.
    return CanvasSizeValues{dlg.m_nNewWidth, dlg.m_nNewHeight, std::clamp(dlg.m_nPlacement, 0, 8)};
  }
  std::optional<RotateValues> RotateCustom() override {
    // Angle 0 and direction right to start; the dialog proposes the method last confirmed.
    processing::MCDlgRotate dialog(QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // Every field is brought into range: any direction other than 1 counts as 0, the method stays
    // within 0 to 2, and an angle above 90 is cut to 90, so 120 gives 90.0. The angle is compared
    // as a whole number and turned into a double only for the answer.
    return RotateValues{dialog.m_nDirection == 1 ? 1 : 0, std::clamp(dialog.m_nMethod, 0, 2),
                        static_cast<double>(std::min<std::uint32_t>(dialog.m_nAngle, 90))};
  }
  std::optional<std::int32_t> FeatherRadius() override {
    processing::MCDlgFeather dialog(QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.m_nRadius;
  }
  // The help context is handed through to the dialog, so several selection commands can share it
  // and still have their own help. The radius or count comes back unclamped, as the dialog holds
  // it.
  std::optional<std::int32_t> SelectionPixels(std::int32_t initial, std::int32_t helpContext) override {
    processing::MCDlgPixels dialog(helpContext, QApplication::activeWindow());
    dialog.m_nPixels = initial;
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.m_nPixels;
  }
  // Both frame dialogs edit the document's table in place; the answer repeats what they wrote.
  bool ShowHideFrames(CZeltoDICOMDoc& doc, std::vector<bool>& visible) override {
    // The dialog works on the document's own image list, so the list already holds the new state
    // when exec returns. On cancel the caller's vector is left as it was.
    ui::MCDlgShowFrames dialog(&doc, &doc.m_ImageList, QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted) return false;
    visible.clear();
    // The flags follow the positions of the order table, not the frame indices. With entries for
    // indices 2, 0, 1 the first flag belongs to frame index 2.
    for (const MCFrameOrderEntry& e : doc.m_ImageList.order) visible.push_back(e.visible);
    return true;
  }
  bool SortFrames(CZeltoDICOMDoc& doc, std::vector<std::int32_t>& frames, std::int32_t& selected) override {
    ui::MCDlgSortFrames dialog(&doc, &doc.m_ImageList, QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted) return false;
    frames.clear();
    // Table indices count from 0 and the answer counts from 1, so an order of 2, 0, 1 is returned
    // as 3, 1, 2. The selected frame below is copied without this shift.
    for (const MCFrameOrderEntry& e : doc.m_ImageList.order) frames.push_back(e.index + 1);
    selected = static_cast<std::int32_t>(doc.m_ImageList.currentFrame);
    return true;
  }
  std::optional<std::array<double, 3>> DiscolorationFactors() override {
    processing::MCDlgDiscolorationFactors dialog(QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // Pending events, among them the repaint of the area the closed dialog covered, are handled
    // before the caller gets its answer and starts working on the image.
    QApplication::processEvents();
    std::array<double, 3> weights{};
    // The dialog keeps the three factors as text; each is converted by the dialog's own rule, so
    // the numbers used here are read the same way as in the dialog. The order of the fields is the
    // order of the weights.
    for (std::size_t i = 0; i < 3; ++i)
      weights[i] = processing::MCDlgDiscolorationFactors::FactorValue(dialog.m_strFactors[i]);
    return weights;
  }
  std::optional<std::int32_t> ChoosePalette(std::int32_t current) override {
    // The dialog receives the address of the program-wide custom palette list rather than a copy,
    // so that list must stay in place while the dialog is open. The palette now in use is
    // preselected.
    processing::MCDlgPalettes dialog(&AppState().customPalettes);
    dialog.m_nPalette = current;
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    QApplication::processEvents();
    return dialog.m_nPalette;
  }
  std::optional<std::string> SavePaletteName(const std::string& proposed) override {
    ui::MCDlgSavePalette dialog(QApplication::activeWindow());
    dialog.m_strName = QString::fromStdString(proposed);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.m_strName.toStdString();
  }
  std::optional<std::string> SavePaletteFile(const std::string& folder, const std::string& name) override {
    // The filter text uses the Windows convention: a description and its pattern separated by a
    // bar, with a double bar at the end. The flags ask for a prompt before an existing file is
    // overwritten.
    media::MCFileDialogSimple dialog(false, "txt", name, media::kOfnHideReadOnly | media::kOfnOverwritePrompt,
                                     "Palette File (*.txt)|*.txt||", QApplication::activeWindow());
    dialog.setDirectory(QString::fromStdString(folder));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const std::string path = dialog.GetPathName();
    // An accepted dialog with no path is treated like a cancel, so a caller that gets a value
    // always has a non-empty path.
    if (path.empty()) return std::nullopt;
    return path;
  }
  // The text is only shown, so the dialog's result is ignored and nothing goes back to the
  // document.
  void FileInfo(const std::string& text) override {
    header::MCDlgFileInfo dialog(QApplication::activeWindow());
    dialog.m_strText = QString::fromStdString(text);
    dialog.exec();
  }
  void USRegionDetails(CZeltoDICOMDoc& doc) override {
    ui::MCDlgUSRegionDetails dialog(&doc, QApplication::activeWindow());
    dialog.exec();
  }
};

// The filters whose parameters one shared dialog asks: the command gives it its caption and the
// operation its preview runs, and the same operation then reaches the other frames.
enum class FilterDialog { Radius, RadiusThreshold, RadiusAmountThreshold, Amount };
// One row ties a command to the dialog that asks its parameters, the caption shown and the
// operation number. RunFilterDialog passes the selector to the radius dialogs only; a row with the
// Amount dialog does not need it.
struct FilterDialogCommand {
  int id;
  FilterDialog dialog;
  const char* title;
  std::int32_t selector;
};
// Several commands share one dialog class and differ by selector alone: Smoothing, Min, Max and
// Median Mask all open the plain radius dialog with 0, 1, 2 and 3. Selectors are therefore
// meaningful only together with the dialog kind, as Local Averaging also has 0.
constexpr FilterDialogCommand kFilterDialogCommands[] = {
    {ID_SMOOTHING, FilterDialog::Radius, "Smoothing", 0},
    {ID_LOCAL_AVERAGING, FilterDialog::RadiusThreshold, "Local Averaging", 0},
    {ID_UNSHARP_MASK, FilterDialog::RadiusAmountThreshold, "Unsharp Mask", 0},
    {ID_EDGE_ENHANCEMENT, FilterDialog::Amount, "Edge Enhancement", 0},
    {ID_MIN_MASK, FilterDialog::Radius, "Min Mask", 1},
    {ID_MEDIAN_MASK, FilterDialog::Radius, "Median Mask", 3},
    {ID_MAX_MASK, FilterDialog::Radius, "Max Mask", 2},
    {ID_DUST_AND_SCRATCHES, FilterDialog::RadiusThreshold, "Dust and Scratches", 1},
};

// Builds the dialog named by the row, fills in its caption and operation, then passes it on as a
// plain preview dialog. Those fields are set through the concrete or family type, so this must
// happen before the pointer is moved into the base type.
void RunFilterDialog(CZeltoDICOMDoc* d, const FilterDialogCommand& c) {
  QWidget* parent = QApplication::activeWindow();
  // The help number is the command number plus a fixed offset, so commands that share a dialog
  // class still have distinct help. Only the radius and the radius with threshold dialogs take it.
  const std::int32_t help = 0x10000 + c.id;
  std::unique_ptr<processing::MCDlgPreview> dialog;
  if (c.dialog == FilterDialog::Amount) {
    auto amount = std::make_unique<processing::MCDlgAmount>(parent);
    amount->m_strCaption = QString::fromUtf8(c.title);
    dialog = std::move(amount);
  } else {
    std::unique_ptr<processing::MCDlgRadiusFamily> radius;
    if (c.dialog == FilterDialog::Radius) radius = std::make_unique<processing::MCDlgRadius>(help, parent);
    else if (c.dialog == FilterDialog::RadiusThreshold)
      radius = std::make_unique<processing::MCDlgRadiusThreshold>(help, parent);
    else radius = std::make_unique<processing::MCDlgRadiusAmountThreshold>(parent);
    radius->m_strCaption = QString::fromUtf8(c.title);
    // Set before the preview starts, since the operation decides what the shared dialog computes.
    // For Dust and Scratches this is 1, which separates it from Local Averaging in the same class.
    radius->m_nOperation = c.selector;
    dialog = std::move(radius);
  }
  processing::RunPreviewDialog(d, *dialog);
}

// The dialog's own operation reaches the other frames: Curves picks its operation per frame, and
// Brightness/Contrast passes its histogram for the current frame only.
template <typename Dialog>
void RunAdjustmentDialog(CZeltoDICOMDoc* d) {
  // A new dialog is built for each run, so nothing held in the object carries over from one use to
  // the next.
  Dialog dialog(QApplication::activeWindow());
  processing::RunPreviewDialog(d, dialog);
}

// Chosen once from the current frame: a grey frame gets the one-gamma dialog and its operation
// for every frame, colour frames included.
void RunGammaCorrection(CZeltoDICOMDoc* d) {
  // A missing bitmap or an empty block must be ruled out before the colour test, which needs the
  // block. In both cases the colour dialog is chosen.
  const MCBitmap* current = d->GetCurrentBitmap();
  if (current && current->GetBlock() && !MCBitmap::IsColor(current->GetBlock()))
    RunAdjustmentDialog<processing::MCDlgGammaMono>(d);
  else
    RunAdjustmentDialog<processing::MCDlgGammaColor>(d);
}

// Subtraction processes every frame whole, whatever its selection, and subtracts the image the
// mask frame showed when the dialog closed (the current frame's is its preview), also from frames
// after the mask frame itself.
void RunSubtraction(CZeltoDICOMDoc* d) {
  // The function given to RunPreviewDialog refers to the dialog and to the two locals below, so it
  // may run only while this call is in progress. It replaces the dialog's own operation for each
  // frame it is called on.
  processing::MCDlgSubtraction dialog(QApplication::activeWindow());
  const MCBitmap* mask = nullptr;
  // Kept apart from the mask pointer because null is also a possible lookup result. With the flag,
  // a mask frame that is not found is looked up once and not again for every later frame.
  bool held = false;
  processing::RunPreviewDialog(d, dialog, [&](const processing::MCImageProc& proc) -> std::unique_ptr<MCBitmap> {
    // Taken at the first frame run, before any frame but the current one has changed.
    if (!held) {
      held = true;
      mask = d->GetFrameBitmap(static_cast<std::int32_t>(dialog.m_nMaskImage));
    }
    // A second processor is built from the source image alone, which leaves out the selection
    // carried by the one passed in.
    const processing::MCImageProc whole(proc.Source());
    // Without a mask the result is null, and the frame is then given a copy of its own image, so
    // the caller gets a bitmap for that frame in this case too.
    std::unique_ptr<MCBitmap> result =
        mask ? whole.Subtract(mask, dialog.m_nOffsetX, dialog.m_nOffsetY, dialog.m_bInvert) : nullptr;
    // A mask of another depth gives no difference, as in the preview.
    return result ? std::move(result) : whole.CopySource();
  });
}

// The Fourier filters: the command gives the shared dialog its caption and kind, so that the
// response drawn and the operation previewed and applied are the ones the command names.
void RunFourierFilter(CZeltoDICOMDoc* d, int id) {
  // Each branch sets the fields of its concrete dialog type and then moves it into the common
  // preview pointer, so one call at the end serves all the filters.
  QWidget* parent = QApplication::activeWindow();
  std::unique_ptr<processing::MCDlgPreview> dialog;
  if (id == ID_FFT_LOW_PASS || id == ID_FFT_HIGH_PASS) {
    auto lohi = std::make_unique<processing::MCDlgFFTLoHi>(parent);
    // The kind is set first because the caption is derived from it: high pass gives kind 1 and the
    // matching title, low pass gives 0. The band dialog follows the same pattern, with 1 for band
    // reject.
    lohi->m_nKind = id == ID_FFT_HIGH_PASS ? 1 : 0;
    lohi->m_strCaption = lohi->m_nKind ? "FFT High pass" : "FFT Low pass";
    dialog = std::move(lohi);
  } else if (id == ID_FFT_BAND_PASS || id == ID_FFT_BAND_REJECT) {
    auto band = std::make_unique<processing::MCDlgFFTBand>(parent);
    band->m_nKind = id == ID_FFT_BAND_REJECT ? 1 : 0;
    band->m_strCaption = band->m_nKind ? "FFT Band reject" : "FFT Band pass";
    dialog = std::move(band);
  } else if (id == ID_FFT_INVERSE_FILTERING) {
    auto inverse = std::make_unique<processing::MCDlgFFTInverse>(parent);
    inverse->m_strCaption = "FFT Inverse Filtering";
    dialog = std::move(inverse);
  } else {
    // This branch takes every remaining command number, so a new Fourier command needs its own
    // branch above or it will open the custom filter dialog.
    auto custom = std::make_unique<processing::MCDlgFFTCustom>(parent);
    custom->m_strCaption = "FFT Custom Filtering";
    dialog = std::move(custom);
  }
  processing::RunPreviewDialog(d, *dialog);
}

// The spectrum is only shown: no frame, history or repaint, whatever Processing Actions says.
void RunPowerSpectrum(CZeltoDICOMDoc* d) {
  // Nothing opens for a document whose frames are loaded on demand. The command may still look
  // enabled, as its update handler asks the general image processing condition.
  if (d->m_ImageList.framesOnDemand) return;
  processing::MCDlgFFTPowerSpectrum dialog(QApplication::activeWindow());
  // The document is attached directly and the dialog run by exec, bypassing RunPreviewDialog,
  // which is what would carry an operation on to the frames.
  dialog.SetDocument(d);
  dialog.exec();
}

// Holds the one owned dialogs object. The static is created at the first call, so it does not
// depend on the initialisation order of other files, and it is empty until installation.
std::unique_ptr<PromptDocumentDialogs>& Installed() {
  static std::unique_ptr<PromptDocumentDialogs> dialogs;
  return dialogs;
}

}  // namespace

// Ownership stays with the holder while the registry gets only a bare pointer, so the object must
// be taken out through the uninstall function. A second call replaces the object and registers the
// new one.
void InstallPromptDocumentDialogs() {
  Installed() = std::make_unique<PromptDocumentDialogs>();
  SetDocumentDialogs(Installed().get());
}

void UninstallPromptDocumentDialogs() {
  // The registry is cleared only if it still points to this object, so dialogs set by someone else
  // in the meantime stay in force. It comes before the reset, or the registry would be left with a
  // pointer to a destroyed object.
  if (DocumentDialogs() == Installed().get()) SetDocumentDialogs(nullptr);
  Installed().reset();
}

// Undo, redo, file and frame list commands are bound one by one; larger groups with a common
// signature come from tables. A command added to a table is registered along with its enable rule.
void AddImageDocumentCommands(ui::CommandTarget& t, CZeltoDICOMDoc* d) {
  t.onCommand(ID_EDIT_UNDO, [d] { d->OnEditUndo(); });
  t.onUpdate(ID_EDIT_UNDO, [d](ui::CommandUI& ui) { ui.Enable(d->OnUpdateEditUndo()); });
  t.onCommand(ID_EDIT_REDO, [d] { d->OnEditRedo(); });
  t.onUpdate(ID_EDIT_REDO, [d](ui::CommandUI& ui) { ui.Enable(d->OnUpdateEditRedo()); });
  t.onCommand(ID_FILE_INFO, [d] { d->OnFileInfo(); });
  t.onUpdate(ID_FILE_INFO, [d](ui::CommandUI& ui) { ui.Enable(d->OnUpdateFileInfo()); });
  t.onCommand(ID_SHOW_HIDE_FRAMES, [d] { d->OnShowHideFrames(); });
  t.onCommand(ID_SORT_FRAMES, [d] { d->OnSortFrames(); });
  t.onCommand(ID_INVERT_FRAME_ORDER, [d] { d->OnInvertFrameOrder(); });
  for (int id : {ID_SHOW_HIDE_FRAMES, ID_SORT_FRAMES, ID_INVERT_FRAME_ORDER})
    t.onUpdate(id, [d](ui::CommandUI& ui) { ui.Enable(d->OnUpdateFrameList()); });
  t.onCommand(ID_FILE_SEND_MAIL, [d] { d->OnSendMail(); });
  t.onUpdate(ID_FILE_SEND_MAIL, [d](ui::CommandUI& ui) { ui.Enable(d->OnUpdateSendMail()); });
  // Binds one of the "apply to all" switches. The member pointer is stored rather than the flag's
  // value, so each update reads the flag as it is then. The target is captured by reference only
  // for use inside this function; the stored handlers copy the rest.
  auto toggle = [&t, d](int id, void (CZeltoDICOMDoc::*handler)(), bool CZeltoDICOMDoc::*member) {
    t.onCommand(id, [d, handler] { (d->*handler)(); });
    t.onUpdate(id, [d, member](ui::CommandUI& ui) {
      // Starts as false for each update, and the check mark is set even when the command is
      // disabled, so a mark from an earlier update does not linger.
      bool checked = false;
      ui.Enable(d->OnUpdateApplyToAll(d->*member, checked));
      ui.SetCheck(checked);
    });
  };
  toggle(ID_APPLY_PROCESSING_TO_ALL, &CZeltoDICOMDoc::OnApplyProcessingToAll, &CZeltoDICOMDoc::m_bApplyProcessingToAll);
  toggle(ID_APPLY_WINDOW_TO_ALL, &CZeltoDICOMDoc::OnApplyWindowToAll, &CZeltoDICOMDoc::m_bApplyWindowToAll);
  toggle(ID_APPLY_ZOOM_TO_ALL, &CZeltoDICOMDoc::OnApplyZoomToAll, &CZeltoDICOMDoc::m_bApplyZoomToAll);
  const std::pair<int, void (CZeltoDICOMDoc::*)()> geometry[] = {
      {ID_IMAGE_SIZE, &CZeltoDICOMDoc::OnImageSize},       {ID_CANVAS_SIZE, &CZeltoDICOMDoc::OnCanvasSize},
      {ID_ROTATE_LEFT, &CZeltoDICOMDoc::OnRotateLeft},     {ID_ROTATE_RIGHT, &CZeltoDICOMDoc::OnRotateRight},
      {ID_ROTATE_180, &CZeltoDICOMDoc::OnRotate180},       {ID_ROTATE_CUSTOM, &CZeltoDICOMDoc::OnRotateCustom},
      {ID_FLIP_HORIZONTAL, &CZeltoDICOMDoc::OnFlipHorizontal}, {ID_FLIP_VERTICAL, &CZeltoDICOMDoc::OnFlipVertical}};
  for (const auto& [id, handler] : geometry) {
    // The handler is copied into the lambda because the table is a local array that is gone when
    // this function returns, while the registered command stays.
    t.onCommand(id, [d, handler = handler] { (d->*handler)(); });
    t.onUpdate(id, [d](ui::CommandUI& ui) { ui.Enable(d->OnUpdateGeometry()); });
  }
  const std::pair<int, void (CZeltoDICOMDoc::*)()> processing[] = {
      {ID_EQUALIZE, &CZeltoDICOMDoc::OnEqualize},
      {ID_EQUALIZE_PER_CHANNEL, &CZeltoDICOMDoc::OnEqualizePerChannel},
      {ID_INVERT, &CZeltoDICOMDoc::OnInvert},
      {ID_AUTO_LEVELS, &CZeltoDICOMDoc::OnAutoLevels},
      {ID_AUTO_CONTRAST, &CZeltoDICOMDoc::OnAutoContrast},
      {ID_BLUR, &CZeltoDICOMDoc::OnBlur},
      {ID_BLUR_MORE, &CZeltoDICOMDoc::OnBlurMore},
      {ID_GAUSSIAN_BLUR, &CZeltoDICOMDoc::OnGaussianBlur},
      {ID_SHARPEN, &CZeltoDICOMDoc::OnSharpen},
      {ID_SHARPEN_MORE, &CZeltoDICOMDoc::OnSharpenMore},
      {ID_ENHANCE_FOCUS, &CZeltoDICOMDoc::OnEnhanceFocus},
      {ID_LAPLACIAN, &CZeltoDICOMDoc::OnLaplacian},
      {ID_LAPLACIAN_OF_GAUSSIAN, &CZeltoDICOMDoc::OnLaplacianOfGaussian},
      {ID_PREWITT, &CZeltoDICOMDoc::OnPrewitt},
      {ID_SOBEL, &CZeltoDICOMDoc::OnSobel},
      {ID_KIRSCH, &CZeltoDICOMDoc::OnKirsch},
      {ID_ENHANCE_EDGES_LAPLACIAN, &CZeltoDICOMDoc::OnEnhanceEdgesLaplacian},
      {ID_ENHANCE_EDGES_PREWITT, &CZeltoDICOMDoc::OnEnhanceEdgesPrewitt},
      {ID_ENHANCE_EDGES_SOBEL, &CZeltoDICOMDoc::OnEnhanceEdgesSobel},
      {ID_ENHANCE_EDGES_KIRSCH, &CZeltoDICOMDoc::OnEnhanceEdgesKirsch}};
  for (const auto& [id, handler] : processing) {
    t.onCommand(id, [d, handler = handler] { (d->*handler)(); });
    // Per-channel equalising has a condition of its own; the other commands in this table share
    // the general image processing one.
    if (id == ID_EQUALIZE_PER_CHANNEL)
      t.onUpdate(id, [d](ui::CommandUI& ui) { ui.Enable(d->OnUpdateEqualizePerChannel()); });
    else
      t.onUpdate(id, [d](ui::CommandUI& ui) { ui.Enable(d->OnUpdateImageProcessing()); });
  }
  // Each template instance is an ordinary function with the same signature as RunGammaCorrection,
  // so both kinds fit in one table. Gamma needs its own function because the dialog type is chosen
  // only when the command runs.
  const std::pair<int, void (*)(CZeltoDICOMDoc*)> adjustments[] = {
      {ID_THRESHOLD, &RunAdjustmentDialog<processing::MCDlgThresholding>},
      {ID_BRIGHTNESS_CONTRAST, &RunAdjustmentDialog<processing::MCDlgBrightnessContrast>},
      {ID_GAMMA_CORRECTION, &RunGammaCorrection},
      {ID_CURVES, &RunAdjustmentDialog<processing::MCDlgCurves>},
      {ID_HUE_SATURATION_VALUE, &RunAdjustmentDialog<processing::MCDlgHSV>},
      {ID_SIMPLE_MASK, &RunAdjustmentDialog<processing::MCDlgSimpleMask>}};
  for (const auto& [id, run] : adjustments) {
    t.onCommand(id, [d, run = run] { run(d); });
    if (id == ID_HUE_SATURATION_VALUE)
      t.onUpdate(id, [d](ui::CommandUI& ui) { ui.Enable(d->OnUpdateHueSaturationValue()); });
    else
      t.onUpdate(id, [d](ui::CommandUI& ui) { ui.Enable(d->OnUpdateImageProcessing()); });
  }
  for (const FilterDialogCommand& c : kFilterDialogCommands) {
    // The row may be captured by reference because the filter table has static storage and
    // outlives the handlers, unlike the local tables in this function.
    t.onCommand(c.id, [d, &c] { RunFilterDialog(d, c); });
    t.onUpdate(c.id, [d](ui::CommandUI& ui) { ui.Enable(d->OnUpdateImageProcessing()); });
  }
  t.onCommand(ID_SUBTRACTION, [d] { RunSubtraction(d); });
  t.onUpdate(ID_SUBTRACTION, [d](ui::CommandUI& ui) { ui.Enable(d->OnUpdateSubtraction()); });
  for (int id : {ID_FFT_LOW_PASS, ID_FFT_BAND_PASS, ID_FFT_BAND_REJECT, ID_FFT_HIGH_PASS, ID_FFT_INVERSE_FILTERING,
                 ID_FFT_CUSTOM_FILTER, ID_POWER_SPECTRUM}) {
    // The spectrum only displays, so it goes to its own function. The filters share one function
    // and capture the command number by value, since the loop variable ends with its iteration.
    if (id == ID_POWER_SPECTRUM) t.onCommand(id, [d] { RunPowerSpectrum(d); });
    else t.onCommand(id, [d, id] { RunFourierFilter(d, id); });
    t.onUpdate(id, [d](ui::CommandUI& ui) { ui.Enable(d->OnUpdateImageProcessing()); });
  }
}

void AddColourDocumentCommands(ui::CommandTarget& t, CZeltoDICOMDoc* d) {
  t.onCommand(ID_MODE_GRAYSCALE, [d] { d->OnGrayscale(); });
  t.onCommand(ID_DISCOLORATION, [d] { d->OnDiscoloration(); });
  for (int id : {ID_MODE_GRAYSCALE, ID_DISCOLORATION})
    t.onUpdate(id, [d](ui::CommandUI& ui) { ui.Enable(d->OnUpdateColorToGray()); });
  t.onCommand(ID_MODE_RGB_COLOR, [d] { d->OnRgbColor(); });
  t.onUpdate(ID_MODE_RGB_COLOR, [d](ui::CommandUI& ui) { ui.Enable(d->OnUpdateRgbColor()); });
  using Update = bool (CZeltoDICOMDoc::*)(std::optional<bool>&) const;
  // Each palette has its own update method, which returns whether it is enabled and reports the
  // check mark through an optional. Handler and update must name the same palette in a row, or the
  // mark would appear on the wrong item.
  const std::tuple<int, void (CZeltoDICOMDoc::*)(), Update> palettes[] = {
      {ID_PALETTE_BLACKBODY, &CZeltoDICOMDoc::OnPaletteBlackbody, &CZeltoDICOMDoc::OnUpdatePaletteBlackbody},
      {ID_PALETTE_CARDIAC, &CZeltoDICOMDoc::OnPaletteCardiac, &CZeltoDICOMDoc::OnUpdatePaletteCardiac},
      {ID_PALETTE_FIVERAMP, &CZeltoDICOMDoc::OnPaletteFiveramp, &CZeltoDICOMDoc::OnUpdatePaletteFiveramp},
      {ID_PALETTE_FLOW, &CZeltoDICOMDoc::OnPaletteFlow, &CZeltoDICOMDoc::OnUpdatePaletteFlow},
      {ID_PALETTE_FUSION16, &CZeltoDICOMDoc::OnPaletteFusion16, &CZeltoDICOMDoc::OnUpdatePaletteFusion16},
      {ID_PALETTE_GE_COLOR, &CZeltoDICOMDoc::OnPaletteGeColor, &CZeltoDICOMDoc::OnUpdatePaletteGeColor},
      {ID_PALETTE_GRAYRAIN, &CZeltoDICOMDoc::OnPaletteGrayrain, &CZeltoDICOMDoc::OnUpdatePaletteGrayrain},
      {ID_PALETTE_GRAYSCALE, &CZeltoDICOMDoc::OnPaletteGrayscale, &CZeltoDICOMDoc::OnUpdatePaletteGrayscale},
      {ID_PALETTE_HOTIRON, &CZeltoDICOMDoc::OnPaletteHotiron, &CZeltoDICOMDoc::OnUpdatePaletteHotiron},
      {ID_PALETTE_NIH, &CZeltoDICOMDoc::OnPaletteNih, &CZeltoDICOMDoc::OnUpdatePaletteNih},
      {ID_PALETTE_SPECTRUM, &CZeltoDICOMDoc::OnPaletteSpectrum, &CZeltoDICOMDoc::OnUpdatePaletteSpectrum},
      {ID_PALETTE_SLOPE, &CZeltoDICOMDoc::OnPaletteSlope, &CZeltoDICOMDoc::OnUpdatePaletteSlope}};
  // A palette item without a current bitmap keeps its check mark.
  auto show = [](ui::CommandUI& ui, bool enabled, const std::optional<bool>& checked) {
    ui.Enable(enabled);
    if (checked) ui.SetCheck(*checked);
  };
  for (const auto& [id, handler, update] : palettes) {
    t.onCommand(id, [d, handler = handler] { (d->*handler)(); });
    t.onUpdate(id, [d, show, update = update](ui::CommandUI& ui) {
      // Empty at the start of each update, so a mark is changed only when the document has given
      // an answer in this very call.
      std::optional<bool> checked;
      const bool enabled = (d->*update)(checked);
      show(ui, enabled, checked);
    });
  }
  // One handler serves the whole range and receives the chosen number; the update handler asks the
  // item for its number instead. Both ends of the range must be the same in the two calls, or some
  // items would have a command without an enable rule.
  t.onCommandRange(ID_CUSTOM_PALETTE_FIRST, ID_CUSTOM_PALETTE_LAST, [d](int id) { d->OnCustomPalette(id); });
  t.onUpdateRange(ID_CUSTOM_PALETTE_FIRST, ID_CUSTOM_PALETTE_LAST, [d, show](ui::CommandUI& ui) {
    std::optional<bool> checked;
    const bool enabled = d->OnUpdateCustomPalette(ui.id(), checked);
    show(ui, enabled, checked);
  });
  // This item gets only an enable rule here and no command.
  t.onUpdate(ID_NO_CUSTOM_PALETTES, [d](ui::CommandUI& ui) { ui.Enable(d->OnUpdateNoCustomPalettes()); });
  t.onCommand(ID_VIEW_PALETTES, [d] { d->OnViewPalettes(); });
  t.onUpdate(ID_VIEW_PALETTES, [d](ui::CommandUI& ui) { ui.Enable(d->OnUpdateViewPalettes()); });
  t.onCommand(ID_EXTRACT_PALETTE, [d] { d->OnExtractPalette(); });
  t.onUpdate(ID_EXTRACT_PALETTE, [d](ui::CommandUI& ui) { ui.Enable(d->OnUpdateExtractPalette()); });
}

void AddRegionDocumentCommands(ui::CommandTarget& t, CZeltoDICOMDoc* d) {
  const std::pair<int, void (CZeltoDICOMDoc::*)()> regions[] = {{ID_US_REGION_FIRST, &CZeltoDICOMDoc::OnFirstUSRegion},
                                                                {ID_US_REGION_PREVIOUS, &CZeltoDICOMDoc::OnPreviousUSRegion},
                                                                {ID_US_REGION_NEXT, &CZeltoDICOMDoc::OnNextUSRegion},
                                                                {ID_US_REGION_LAST, &CZeltoDICOMDoc::OnLastUSRegion},
                                                                {ID_US_REGION_DETAILS, &CZeltoDICOMDoc::OnUSRegionDetails}};
  for (const auto& [id, handler] : regions) t.onCommand(id, [d, handler = handler] { (d->*handler)(); });
  // First and previous share one condition, next and last another, so both buttons of a direction
  // are enabled or greyed together. Details has a separate condition.
  for (int id : {ID_US_REGION_FIRST, ID_US_REGION_PREVIOUS})
    t.onUpdate(id, [d](ui::CommandUI& ui) { ui.Enable(d->OnUpdateFirstPreviousUSRegion()); });
  for (int id : {ID_US_REGION_NEXT, ID_US_REGION_LAST})
    t.onUpdate(id, [d](ui::CommandUI& ui) { ui.Enable(d->OnUpdateNextLastUSRegion()); });
  t.onUpdate(ID_US_REGION_DETAILS, [d](ui::CommandUI& ui) { ui.Enable(d->OnUpdateUSRegionDetails()); });
  t.onCommand(ID_KEEP_SELECTION, [d] { d->OnKeepSelection(); });
  t.onCommand(ID_SEPARATE_AND_KEEP, [d] { d->OnSeparateAndKeepSelections(); });
  // Keeping the selection and separating it are available under the same condition, although they
  // run different handlers.
  for (int id : {ID_KEEP_SELECTION, ID_SEPARATE_AND_KEEP})
    t.onUpdate(id, [d](ui::CommandUI& ui) { ui.Enable(d->OnUpdateKeepSelection()); });
}

}  // namespace tavren::viewer
