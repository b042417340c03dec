#pragma once
// The viewer's document: one open DICOM file (later a series or a picture). It owns the image
// list and carries the document-wide state that commands, the view and the panes read. It links
// no windows: the view and the main frame reach it through the two links below.

#include "viewer/app/MCImageList.h"
#include "viewer/imaging/MCColorMaps.h"
#include "viewer/imaging/MCDib.h"

#include <QImage>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavren::processing {
class MCImageProc;
}

namespace tavren::view {
class MCAnnotation;
class MCPointList;
class MCSelection;
}

namespace tavren::viewer {

class MCCinePlayer;

// What a geometry command, Undo or Redo says when annotations had no place on the new image.
extern const char* const kAnnotationsLeftOut;
// What a geometry command says when ultrasound regions had no place on the new image (outside a
// cut, or across a turn by an angle, which no region's rectangle and axes can follow).
extern const char* const kRegionsLeftOut;

class CZeltoDICOMDoc {
 public:
  // What the document asks of its view.
  class ViewLink {
   public:
    virtual ~ViewLink() = default;
    virtual void OnResetView() = 0;  // command 31101
    virtual void Repaint() = 0;
    virtual std::int32_t GetFirstTileFrame() const = 0;
    virtual void SetFirstTileFrame(std::int32_t position) = 0;
    virtual std::int32_t GetTileCount() const = 0;
    virtual void UpdateFrameScrollBar() = 0;
    // Measurement units (0 mm, 1 cm, 2 pixels, 3 ultrasound region units) of the labels of
    // rendered frames; the view's own accessor answers.
    virtual std::int32_t GetMeasurementUnits() const { return 0; }
    // The layout in use (the tile layout in tile display, else 0) and the tile layout setter.
    virtual std::int32_t GetLayoutIndex() const = 0;
    virtual void SetTileMode(std::int32_t layout) = 0;
    // Lays the tiles out again for a new image size, each tile keeping its zoom.
    virtual void Relayout(bool /*redraw*/) {}
    // A window command sent to the view (Deselect from the geometry runs and the kept selections).
    virtual void SendCommand(int /*id*/) {}
    static constexpr int kDeselectCommand = 32935;
    // The navigator's figures of tile n of the layout in use: its client rectangle, the zoomed
    // image's rectangle, its scroll offset (image pixels) and zoom; false when there is no tile n.
    virtual bool GetTileFigures(std::int32_t /*n*/, QRect& /*client*/, QRect& /*image*/, QPoint& /*scroll*/,
                                double& /*zoom*/) const {
      return false;
    }
    // The zoom of the current tile, and the navigator's zoom and pan of the view.
    virtual double GetZoom() const { return 1.0; }
    virtual void SetZoomFactor(bool /*repaint*/, double /*zoom*/) {}
    virtual void ScrollCurrentTile(std::int32_t /*dx*/, std::int32_t /*dy*/) {}
    // Where the current frame's image shows, in screen coordinates; empty when nowhere.
    virtual QRect ShownImageRect() const { return {}; }
  };
  // What the document asks of the main frame and of its child frame.
  class FrameLink {
   public:
    virtual ~FrameLink() = default;
    virtual bool IsActiveDocument(const CZeltoDICOMDoc* doc) const = 0;
    virtual void ShowWindowLevel(std::int32_t centre, std::int32_t width) = 0;
    virtual void RefreshFrameControls() = 0;
    virtual void UpdateFrameSlider(const CZeltoDICOMDoc* doc) = 0;
    // Bars, check marks and the active view follow a tool chosen by the document (cine).
    virtual void ApplyToolChange() {}
    // The colours pane shows the document's foreground and background colours.
    virtual void RefreshColorsPane() {}
    // The panes show the document's restored state (after an image Undo or Redo).
    virtual void AttachDocument(CZeltoDICOMDoc* /*doc*/) {}
    // The thumbnails pane lists the document's thumbnails.
    virtual void FillThumbnailsPane(CZeltoDICOMDoc* /*doc*/) {}
    // The modeless "Please wait..." window of a loop over every frame: made with the bar's range,
    // moved before each frame (it paints; user input waits for the end) and closed.
    virtual void BeginProgress(std::int32_t /*lower*/, std::int32_t /*upper*/) {}
    virtual void SetProgress(std::int32_t /*position*/) {}
    virtual void EndProgress() {}
    // The wait cursor around work on the pixels.
    virtual void BeginWaitCursor() {}
    virtual void EndWaitCursor() {}
    // The zoom display and the navigator follow the active view.
    virtual void ShowZoom(double /*zoom*/) {}
    virtual void RefreshNavigator(bool /*erase*/) {}
    // The palette pane shows palette `number`.
    virtual void ShowFramePalette(std::int32_t /*number*/) {}
    // A palette saved by Extract Palette joins the program's custom palettes at once.
    virtual void AddCustomPalette(const imaging::MCCustomPalette& /*palette*/) {}
    // The "Open DICOMDIR contents" window, shown, that a series load of the document runs under
    // and that the user may cancel; it goes with the object. Null where there is no window.
    virtual std::unique_ptr<MCSeriesProgress> BeginSeriesProgress() { return nullptr; }
    // Closes the document's window once the event being handled is over (the document is still
    // running the code that asks).
    virtual void CloseDocumentLater(CZeltoDICOMDoc* /*doc*/) {}
  };

  CZeltoDICOMDoc();
  ~CZeltoDICOMDoc();
  CZeltoDICOMDoc(const CZeltoDICOMDoc&) = delete;
  CZeltoDICOMDoc& operator=(const CZeltoDICOMDoc&) = delete;

  // ---- File road (CZeltoDICOMDocFile.cpp)
  // Tries DICOM, a 16-bit grey TIFF, any picture the imaging library reads, then JPEG 2000.
  bool OnOpenDocument(const std::string& path);
  // One-frame loaders of the document's path name; true when the document now holds a frame.
  bool LoadTiff16();
  bool LoadGdiplusImage();
  bool LoadJpeg2000();
  // Writes the document under `path`: DICOM documents as DICOM whatever the name, pictures by the
  // target's extension (".jp2", ".j2k", ".tif", ".tiff", ".jpg", ".jpeg", ".jpe", ".bmp", ".png").
  // The target is replaced only by a complete file. An extension outside that list, a frame that
  // renders nothing or a failed write shows an error box and returns false.
  bool SaveDocument(const std::string& path);
  // The current frame as rendered (annotations included) written as a picture under `path` by the
  // extension of its file name, whatever the document holds; `quality` (0..100) for JPEG and JPEG
  // 2000. The target is replaced only by a complete file. An extension outside the list above, a
  // frame that renders nothing or a failed write shows an error box and returns false.
  bool SaveFrameAsImage(const std::string& path, std::int32_t quality);
  // The current frame rendered into a JPEG 2000 file under `path`, by its extension.
  bool SaveJpeg2000(const std::string& path, std::uint8_t quality);
  // Why the last of these saves failed ("it is a folder", "File name too long"...; empty when it
  // wrote, or when nothing more was known than its box says).
  const std::string& GetSaveFailure() const { return m_strSaveFailure; }
  // ---- Exports (CZeltoDICOMDocExport.cpp). Every frame position, hidden ones too, rendered as the
  // user sees it, into FOLDER/BASE.EXT for one position or FOLDER/BASE_0001.EXT and onwards (dots
  // of the base become "_"); `extension` is "jpg" or "tif". Frames that render nothing are
  // skipped; the result is the number of frames skipped or not written.
  std::int32_t ExportFrames(const std::string& folder, const std::string& base, const std::string& extension,
                            std::int32_t quality);
  // The HTML report of a DICOM document (nothing for a picture); false when nothing was written.
  bool ExportHtml(const std::string& folder, const std::string& base, std::int32_t quality);
  bool OnUpdateExportHtml() const { return m_ImageList.isDicom; }
  bool OnUpdateNeedsBitmap() const { return GetCurrentBitmap() != nullptr; }

  // Loads series (patient, study, series) of the document's own series model (the DICOMDIR pane's
  // navigation); false when nothing was loaded.
  bool NavigateToSeries(std::uint32_t patient, std::uint32_t study, std::uint32_t series,
                        MCSeriesProgress* progress = nullptr);
  // Reloads the document from its files (command 32775); enabled for a series or a path name.
  void OnRevert();
  bool OnUpdateRevert() const;
  bool IsDicom() const { return m_ImageList.isDicom || m_ImageList.isSeries; }
  const std::string& GetPathName() const { return m_strPathName; }
  // A saved document takes the name it was saved under (Save As).
  void SetPathName(const std::string& path);
  const std::string& GetTitle() const { return m_strTitle; }

  void SetView(ViewLink* view) { m_pView = view; }
  ViewLink* GetView() const { return m_pView; }
  static void SetFrameLink(FrameLink* frame);
  static FrameLink* GetFrameLink();
  // The Ctrl key's state when a window change is committed (the program reads the keyboard).
  static void SetCtrlKeyState(std::function<bool()> isDown);

  // ---- Frame accessors
  MCImageItem* GetCurrentFrameItem() const { return m_ImageList.CurrentItem(); }
  MCImageItem* GetFrameItem(std::int32_t position) const;
  MCBitmap* GetCurrentBitmap() const;
  MCBitmap* GetFrameBitmap(std::int32_t position) const;
  MCDicomFile* GetCurrentFile();
  std::int32_t GetFrameCount() const { return static_cast<std::int32_t>(m_ImageList.GetFrameCount()); }

  // ---- Window and level (modality units for DICOM documents)
  std::int32_t GetWindowCenter();
  std::int32_t GetWindowWidth();
  std::int32_t GetFrameWindowCenter(std::int32_t position);
  std::int32_t GetFrameWindowWidth(std::int32_t position);
  std::int32_t GetDefaultWindowCenter();
  std::int32_t GetDefaultWindowWidth();
  std::int32_t GetMinValue();  // the current frame's smallest and largest pixel value
  std::int32_t GetMaxValue();
  std::int32_t GetMinWindowWidth();
  std::int32_t GetMaxWindowWidth();
  void SetWindowLevel(std::int32_t centre, std::int32_t width);
  void SetCurrentFrameWindowLevel(std::int32_t centre, std::int32_t width);
  bool CanUndoWindowLevel() const;
  bool CanRedoWindowLevel() const;
  void OnApplyDefaultWindow();
  bool OnUpdateApplyDefaultWindow();
  void OnUndoWindow();
  void OnRedoWindow();

  // ---- Colours and geometry
  std::int32_t GetForegroundColor();
  std::int32_t GetBackgroundColor();
  // The value new pixels of frame `position` take (Canvas Size, Rotate Custom): the background
  // colour, for a grey frame as the stored value that shows it, held to what Bits Stored and Pixel
  // Representation allow; FF000000 (hexadecimal) when the current frame has no bitmap.
  std::uint32_t GetFillValue(std::int32_t position);
  void ResetColors();
  // Millimetres between columns (horizontal) and between rows (vertical) of the current frame;
  // true when they are known (the data set gave them, or the user set a picture's), else 1 and 1
  // for DICOM data: what is measured then is pixels.
  bool GetPixelSpacing(double& horizontal, double& vertical) const;
  // A pixel's height over its width for the frame at `position` (the current frame when
  // negative): its spacing's rows over columns, else its Pixel Aspect Ratio (MCImageList::
  // GetFramePixelShape); 1 for square pixels and for anything not DICOM. The views, thumbnails,
  // rendered pictures and prints draw the stored pixels that shape.
  double GetPixelAspect(std::int32_t position = -1) const;
  // The same of the frame at order position `position`.
  bool GetFramePixelSpacing(std::int32_t position, double& horizontal, double& vertical) const;
  bool GetSliceThickness(double& thickness) const;
  void SetPickPoint(bool set, std::int32_t column, std::int32_t row, std::int32_t tool);

  // ---- Pixel values (modality units for DICOM, of the file that holds the frame)
  bool GetFramePixelValue(std::int32_t position, std::int32_t column, std::int32_t row,
                          std::int32_t& value, std::uint8_t& red, std::uint8_t& green,
                          std::uint8_t& blue);
  bool SamplePixelArea(std::int32_t column, std::int32_t row, std::int32_t size, std::int32_t kind,
                       std::int32_t& value, std::uint8_t& red, std::uint8_t& green,
                       std::uint8_t& blue);
  bool SampleFramePixelArea(std::int32_t position, std::int32_t column, std::int32_t row,
                            std::int32_t size, std::int32_t kind, std::int32_t& value,
                            std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue);
  std::uint32_t ValueToDisplayColor(std::int32_t value);
  std::uint32_t FrameValueToDisplayColor(std::int32_t position, std::int32_t value);
  std::int32_t GetMinPixelValue();
  std::int32_t GetMaxPixelValue();
  std::int32_t GetFrameMinPixelValue(std::int32_t position);
  std::int32_t GetFrameMaxPixelValue(std::int32_t position);
  std::int32_t GetFrameSelectionMin(std::int32_t position, const view::MCSelection* selection);
  std::int32_t GetFrameSelectionMax(std::int32_t position, const view::MCSelection* selection);
  double GetFrameSelectionMean(std::int32_t position, const view::MCSelection* selection);
  double GetFrameSelectionStdDev(std::int32_t position, const view::MCSelection* selection);

  // ---- Frame navigation
  std::int32_t GetCurrentFrameIndex();
  void GoToFrame(std::int32_t position);
  void OnFirstFrame();
  void OnPreviousFrame();
  void OnNextFrame();
  void OnLastFrame();
  bool OnUpdateFirstPreviousFrame();
  bool OnUpdateNextLastFrame();
  void OnFrameChanged();
  void UpdateFramePanes();
  void ReleaseOffscreenFrames();
  // The navigator's figures of the tile that shows the current frame (CZeltoDICOMDocPanes.cpp);
  // each leaves its out values as they were when the frame has no tile.
  void GetCurrentTileSize(QRect& rect) const;
  void GetCurrentTileImageRect(QRect& rect) const;
  void GetCurrentTileScrollAndZoom(QPoint& scroll, double& zoom) const;
  // The current frame's display picture with its overlay planes, built when missing; none
  // without a current frame or layer.
  const QImage* GetCurrentGdiplusBitmap();
  // The data sets' VOI LUT switched on (only when every frame has one) or off; the frames are
  // converted again for display.
  void EnableVoiLut(bool on);
  void DropDisplayBitmaps();

  // ---- Frames out of the program (CZeltoDICOMDocRender.cpp): frame N at image size with its
  // overlay planes, information texts, kept selections and marks as the View switches show them;
  // a null image (none) when it cannot be rendered. The current frame stays current.
  QImage RenderFrame(std::int32_t position);
  std::unique_ptr<imaging::MCDib> RenderFrameToBitmap(std::int32_t position);

  // ---- Cine (the play modes of MCCineMode)
  void OnCinePlay();
  void OnCineReverse();
  void OnCineLoop();
  void OnCineSweep();
  void OnCineFastForward();
  void OnCineRewind();
  bool OnUpdateCineRewind() const;
  // Enabled, and checked when the mode plays; a tool other than cine first clears the play mode.
  bool OnUpdateCineMode(std::int32_t mode, bool& checked) const;
  MCCinePlayer* GetCinePlayer() const { return m_pCine.get(); }
  // Playback ends at once without touching the view (the view or the document goes away).
  void AbandonCine();

  // ---- Regions of interest (the kept selections of a frame) and ultrasound
  std::int32_t GetFrameRoiCount(std::int32_t position) const;
  const view::MCSelection* GetFrameRoi(std::int32_t position, std::int32_t index) const;
  std::int32_t GetRoiCount() const { return GetFrameRoiCount(static_cast<std::int32_t>(m_ImageList.currentFrame)); }
  // The file of the current frame is an ultrasound image (a hidden current frame first gives way
  // to the first visible one).
  bool IsUltrasound();

  // ---- Ultrasound regions and kept selections (CZeltoDICOMDocRegions.cpp). The region commands
  // choose the current region of the current frame's file.
  void OnFirstUSRegion();
  void OnPreviousUSRegion();
  void OnNextUSRegion();
  void OnLastUSRegion();
  bool OnUpdateFirstPreviousUSRegion();
  bool OnUpdateNextLastUSRegion();
  void OnUSRegionDetails();
  bool OnUpdateUSRegionDetails();
  // One line per region of the current file: spatial format, physical units and deltas.
  std::string USRegionDetailsText();
  // A copy of the selection kept on the current frame, or on every frame with processing applied
  // to all; the live selection is then cleared through the view's Deselect.
  void OnKeepSelection();
  void KeepSelection();
  // Each connected part of 16 pixels or more kept by itself; the live selection cleared too.
  void OnSeparateAndKeepSelections();
  bool OnUpdateKeepSelection();
  // The kept selections of the current frame by index, as the statistics dialogs edit them: the
  // selection (false when there is no current frame or no such entry; `selection` untouched),
  // its colour (0x00BBGGRR; an index out of range is ignored), one removed or all of them.
  bool GetRoi(std::int32_t index, const view::MCSelection*& selection);
  void SetRoiColor(std::int32_t index, std::uint32_t color);
  void DeleteRoi(std::int32_t index);
  void DeleteAllRois();

  // ---- Selections (CZeltoDICOMDocSelection.cpp), in image pixels. Each changes the current
  // frame's selection, or that of every position (hidden ones included) when
  // m_bApplyProcessingToAll is set and there are two positions or more; each change is one state
  // of that frame's selection history.
  void SelectPolygon(const view::MCPointList& points);
  void AddPolygonToSelection(const view::MCPointList& points);
  void IntersectSelectionWithPolygon(const view::MCPointList& points);
  void SubtractPolygonFromSelection(const view::MCPointList& points);
  void SelectRectangle(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
  void AddRectangleToSelection(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
  void IntersectSelectionWithRectangle(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
  void SubtractRectangleFromSelection(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
  void SelectCircle(std::int32_t x, std::int32_t y, std::int32_t radius);
  void AddCircleToSelection(std::int32_t x, std::int32_t y, std::int32_t radius);
  void IntersectSelectionWithCircle(std::int32_t x, std::int32_t y, std::int32_t radius);
  void SubtractCircleFromSelection(std::int32_t x, std::int32_t y, std::int32_t radius);
  void SelectEllipse(std::int32_t x, std::int32_t y, std::int32_t radiusX, std::int32_t radiusY);
  void AddEllipseToSelection(std::int32_t x, std::int32_t y, std::int32_t radiusX, std::int32_t radiusY);
  void IntersectSelectionWithEllipse(std::int32_t x, std::int32_t y, std::int32_t radiusX, std::int32_t radiusY);
  void SubtractEllipseFromSelection(std::int32_t x, std::int32_t y, std::int32_t radiusX, std::int32_t radiusY);
  // The magic wand takes the connected pixels like the seed's, the eye dropper every such pixel
  // (within m_nWandTolerance of the seed in every channel).
  void SelectMagicWand(std::int32_t column, std::int32_t row);
  void AddMagicWandToSelection(std::int32_t column, std::int32_t row);
  void IntersectSelectionWithMagicWand(std::int32_t column, std::int32_t row);
  void SubtractMagicWandFromSelection(std::int32_t column, std::int32_t row);
  void SelectSameColor(std::int32_t column, std::int32_t row);
  void AddSameColorToSelection(std::int32_t column, std::int32_t row);
  void IntersectSelectionWithSameColor(std::int32_t column, std::int32_t row);
  void SubtractSameColorFromSelection(std::int32_t column, std::int32_t row);
  void SelectMagicWandOnFrame(std::int32_t position, std::int32_t column, std::int32_t row);
  void AddMagicWandToSelectionOnFrame(std::int32_t position, std::int32_t column, std::int32_t row);
  void IntersectSelectionWithMagicWandOnFrame(std::int32_t position, std::int32_t column, std::int32_t row);
  void SubtractMagicWandFromSelectionOnFrame(std::int32_t position, std::int32_t column, std::int32_t row);
  void SelectSameColorOnFrame(std::int32_t position, std::int32_t column, std::int32_t row);
  void AddSameColorToSelectionOnFrame(std::int32_t position, std::int32_t column, std::int32_t row);
  void IntersectSelectionWithSameColorOnFrame(std::int32_t position, std::int32_t column, std::int32_t row);
  void SubtractSameColorFromSelectionOnFrame(std::int32_t position, std::int32_t column, std::int32_t row);
  // Whole-selection operations. Feather, Expand, Contract and Trace Contour ask their amount.
  void Deselect();
  void InvertSelection();
  void FeatherSelection();
  void SelectSimilar();
  void SelectSmartSimilar();
  void GrowSelection();
  void SmartGrowSelection();
  void ExpandSelection();
  void ContractSelection();
  void TraceContour();
  void AddInteriorToSelection();
  bool UndoSelection();
  bool RedoSelection();
  void FeatherSelectionOnFrame(std::int32_t position, std::int32_t radius);
  void SelectSimilarOnFrame(std::int32_t position);
  void SelectSmartSimilarOnFrame(std::int32_t position);
  void GrowSelectionOnFrame(std::int32_t position);
  void SmartGrowSelectionOnFrame(std::int32_t position);
  void ExpandSelectionOnFrame(std::int32_t position, std::int32_t pixels);
  void ContractSelectionOnFrame(std::int32_t position, std::int32_t pixels);
  void TraceContourOnFrame(std::int32_t position, std::int32_t pixels);
  // Judged on the current frame, also when the operations act on every frame.
  bool HasSelection();
  bool AnyFrameHasSelection();
  bool CanInvertSelection();
  bool CanUndoSelection();
  bool CanRedoSelection();

  // ---- Annotations (CZeltoDICOMDocAnnotations.cpp). Records handed in are the caller's; every
  // frame means every position, hidden ones included; "frames concerned" are every frame when
  // m_bApplyAnnotationsToAll is set, else the current one.
  std::int32_t GetCurrentAnnotationCount();
  std::int32_t GetFrameAnnotationCount(std::int32_t position) const;
  view::MCAnnotation* FindAnnotationById(std::int32_t serial);
  void AddTextAnnotation(const view::MCAnnotation& record, bool everyFrame);
  void AddArrowAnnotation(const view::MCAnnotation& record);
  void AddDistanceMeasurement(const view::MCAnnotation& record);
  void AddAngleMeasurement(const view::MCAnnotation& record);
  void AddTextAnnotationToFrame(MCImageItem* item, const view::MCAnnotation& record);
  void AddArrowAnnotationToFrame(MCImageItem* item, const view::MCAnnotation& record);
  void AddDistanceMeasurementToFrame(MCImageItem* item, const view::MCAnnotation& record);
  void AddAngleMeasurementToFrame(MCImageItem* item, const view::MCAnnotation& record);
  void SelectAnnotation(MCImageItem* item, view::MCAnnotation* annotation);
  void SelectFirstAnnotationOfKind(std::int32_t kind);
  // The annotation last selected through SelectAnnotation, looked up again in its frame's
  // current state; none when it is gone.
  view::MCAnnotation* GetSelectedAnnotationRecord() const;
  void ApplyAnnotationEdit(const view::MCAnnotation& edited);
  void DeleteAnnotationById(std::int32_t serial);
  void SetSelectedAnnotationFontFace(const std::string& face);
  void SetSelectedAnnotationFont(std::int32_t size);
  void SetSelectedAnnotationFontFaceOnFrame(MCImageItem* item, const std::string& face);
  void SetSelectedAnnotationFontOnFrame(MCImageItem* item, std::int32_t size);
  void MoveSelectedAnnotations(std::int32_t x, std::int32_t y);
  void MoveSelectedAnnotation(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
  // Every angle record's text (and the box it sizes) in its frame's measure: after anything that
  // moves the pixels, the points or the calibration.
  void RelabelAngles();
  void MoveSelectedAngle(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t x3,
                         std::int32_t y3);
  void OnApplyAnnotationsToAll();
  void OnAnnotationColor();
  void OnAnnotationBold();
  void OnAnnotationItalic();
  void OnAnnotationUnderline();
  void OnAnnotationUndo();
  void OnAnnotationRedo();
  bool OnUpdateAnnotationUndo();
  bool OnUpdateAnnotationRedo();
  // The check state of 33005..33007 (0 bold, 1 italic, 2 underline); none leaves it as it is.
  std::optional<bool> OnUpdateAnnotationStyle(int which);
  // Columns and Rows of the files follow the current frame (pixel aspect ratio undone).
  void WriteImageSizeToFiles();

  // ---- Image history and the frame list (CZeltoDICOMDocHistory.cpp)
  void OnEditUndo();
  void OnEditRedo();
  bool OnUpdateEditUndo() const;
  bool OnUpdateEditRedo() const;
  void OnFileInfo();
  bool OnUpdateFileInfo() const;
  // The File Info text of the listed files (CR LF line ends).
  static std::string FileInfoText(const std::vector<std::string>& paths);
  void OnShowHideFrames();
  void OnSortFrames();
  void OnInvertFrameOrder();
  bool OnUpdateFrameList() const;
  // Saves the document into a private folder and hands it to the desktop's mail program.
  void OnSendMail();
  bool OnUpdateSendMail() const;
  void OnApplyProcessingToAll();
  void OnApplyWindowToAll();
  void OnApplyZoomToAll();
  // Enabled with more than one position; checked as the switch with two or more, set with one.
  bool OnUpdateApplyToAll(bool value, bool& checked) const;
  // Thumbnails are made when they are asked for (the thumbnails pane shows the active document's)
  // and dropped when the document leaves the pane: a 96 x 96 thumbnail holds far more than a small
  // frame's own pixels, and a disc of many series would otherwise keep one for every frame.
  // Drops them and refreshes the pane, which asks for them again where it shows this document.
  void RebuildThumbnails();
  // Renders again the held thumbnails of the positions whose images changed (all of them when
  // none is given) and refreshes the pane; the others keep theirs.
  void RefreshThumbnails(const std::vector<std::int32_t>& positions = {});
  // 96 x 96 pictures of the visible positions in order (placeholders for on-demand frames),
  // rendered now where they are not held.
  const std::vector<QImage>& GetThumbnails() const;
  bool HoldsThumbnails() const { return m_bThumbnailsHeld; }
  void DropThumbnails();
  void RepaintView();
  bool IsModified() const { return m_bModified; }
  void SetModifiedFlag(bool modified = true) { m_bModified = modified; }

  // ---- Geometry commands (CZeltoDICOMDocGeometry.cpp)
  void OnImageSize();
  void OnCanvasSize();
  void OnRotateLeft();
  void OnRotateRight();
  void OnRotate180();
  void OnRotateCustom();
  void OnFlipHorizontal();
  void OnFlipVertical();
  bool OnUpdateGeometry() const;
  // Inclusive image pixels; a rectangle reaching past the image is cut at its edges.
  void CropToRect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
  // Called with each position before its frame is processed by a geometry or colour mode run; a
  // check that throws stops the run as an operation error does (tools and tests use it to stop a
  // run midway).
  static void SetGeometryFrameCheck(std::function<void(std::int32_t position)> check);
  // One geometry command with its values.
  struct GeometryRun;

  // ---- Colour modes and palettes (CZeltoDICOMDocColour.cpp). Grayscale and Discoloration make
  // colour frames grey, RGB Color makes grey and palette frames 24-bit; a palette-colour image is
  // converted on every frame and each history then holds only the converted image. A DICOM
  // document's files then describe 8-bit RGB pixels. An operation error or a missing result is
  // shown and leaves every frame and history as it was.
  void OnGrayscale();
  void OnDiscoloration();
  void OnRgbColor();
  bool OnUpdateColorToGray() const;
  bool OnUpdateRgbColor() const;
  // Palette `number` (0..11 built in, 12 + k custom palette k; others show as Grayscale) on the
  // current frame, or on every position, hidden ones included, when "Apply Palettes To All" is on
  // and there are two or more. No pixel, history or element changes.
  void ApplyPalette(std::int32_t number);
  // A palette command: the palette applied and shown in the palette pane.
  void OnPalette(std::int32_t number);
  void OnPaletteBlackbody() { OnPalette(0); }
  void OnPaletteCardiac() { OnPalette(1); }
  void OnPaletteFiveramp() { OnPalette(2); }
  void OnPaletteFlow() { OnPalette(3); }
  void OnPaletteFusion16() { OnPalette(4); }
  void OnPaletteGeColor() { OnPalette(5); }
  void OnPaletteGrayrain() { OnPalette(6); }
  void OnPaletteGrayscale() { OnPalette(7); }
  void OnPaletteHotiron() { OnPalette(8); }
  void OnPaletteNih() { OnPalette(9); }
  void OnPaletteSpectrum() { OnPalette(10); }
  void OnPaletteSlope() { OnPalette(11); }
  // Commands 37001 + k: custom palette k, while there is one.
  void OnCustomPalette(int id);
  // Enabled for a grey frame; checked when it shows `number`. Without a current bitmap the item is
  // disabled and its check mark left as it is (none).
  bool OnUpdatePalette(std::int32_t number, std::optional<bool>& checked) const;
  bool OnUpdatePaletteBlackbody(std::optional<bool>& c) const { return OnUpdatePalette(0, c); }
  bool OnUpdatePaletteCardiac(std::optional<bool>& c) const { return OnUpdatePalette(1, c); }
  bool OnUpdatePaletteFiveramp(std::optional<bool>& c) const { return OnUpdatePalette(2, c); }
  bool OnUpdatePaletteFlow(std::optional<bool>& c) const { return OnUpdatePalette(3, c); }
  bool OnUpdatePaletteFusion16(std::optional<bool>& c) const { return OnUpdatePalette(4, c); }
  bool OnUpdatePaletteGeColor(std::optional<bool>& c) const { return OnUpdatePalette(5, c); }
  bool OnUpdatePaletteGrayrain(std::optional<bool>& c) const { return OnUpdatePalette(6, c); }
  bool OnUpdatePaletteGrayscale(std::optional<bool>& c) const { return OnUpdatePalette(7, c); }
  bool OnUpdatePaletteHotiron(std::optional<bool>& c) const { return OnUpdatePalette(8, c); }
  bool OnUpdatePaletteNih(std::optional<bool>& c) const { return OnUpdatePalette(9, c); }
  bool OnUpdatePaletteSpectrum(std::optional<bool>& c) const { return OnUpdatePalette(10, c); }
  bool OnUpdatePaletteSlope(std::optional<bool>& c) const { return OnUpdatePalette(11, c); }
  // Command 37001 + k is palette 12 + k.
  bool OnUpdateCustomPalette(int id, std::optional<bool>& c) const { return OnUpdatePalette(id - 36989, c); }
  // "Could not be found" stands in for the custom palettes while there is none: never enabled.
  bool OnUpdateNoCustomPalettes() const { return false; }
  void OnViewPalettes();
  bool OnUpdateViewPalettes() const;
  // Saves the colour palette of the current PALETTE COLOR file as a custom palette file.
  void OnExtractPalette();
  bool OnUpdateExtractPalette();

  // ---- After a parameter dialog's OK (CZeltoDICOMDocProcessing.cpp). The current frame shows
  // `previewed`, the dialog's result: it is entered into that frame's history. With processing
  // applied to all and more than one frame, every other frame is run through `operation` within
  // its own selection behind the progress window and entered too. A frame whose operation fails
  // keeps its bitmap and history, and the first reason is shown. False when nothing was entered
  // (frames decoded on demand, no result on the current frame).
  bool ApplyProcessing(MCBitmap* previewed,
                       const std::function<std::unique_ptr<MCBitmap>(const processing::MCImageProc&)>& operation);

  // ---- Adjustments and filters without a dialog (CZeltoDICOMDocProcessing.cpp). Each runs its
  // operation with fixed parameters on the current frame, or on every position, hidden ones
  // included, when processing applies to all; each processed frame gets one history entry.
  void OnEqualize();
  void OnEqualizePerChannel();
  void OnInvert();
  void OnAutoLevels();
  void OnAutoContrast();
  void OnBlur();
  void OnBlurMore();
  void OnGaussianBlur();
  void OnSharpen();
  void OnSharpenMore();
  void OnEnhanceFocus();
  void OnLaplacian();
  void OnLaplacianOfGaussian();
  void OnPrewitt();
  void OnSobel();
  void OnKirsch();
  void OnEnhanceEdgesLaplacian();
  void OnEnhanceEdgesPrewitt();
  void OnEnhanceEdgesSobel();
  void OnEnhanceEdgesKirsch();
  // The common run of those commands. An operation that raises an error stops the run: the frames
  // before keep their results, that frame and the ones after are as they were, and the reason is
  // shown once. A frame for which the operation makes no image keeps its image and history.
  void RunDirectProcessing(
      const std::function<std::unique_ptr<MCBitmap>(const processing::MCImageProc&)>& operation);
  bool OnUpdateImageProcessing() const;
  bool OnUpdateEqualizePerChannel() const;
  bool OnUpdateHueSaturationValue() const;
  bool OnUpdateSubtraction() const;

  // State the commands, view and panes read (copied from the user options at construction).
  bool m_bApplyProcessingToAll = false;
  bool m_bApplyAnnotationsToAll = false;
  bool m_bApplyWindowToAll = true;
  bool m_bApplyZoomToAll = true;
  std::int32_t m_nForegroundColor = -1;
  std::int32_t m_nBackgroundColor = -1;
  std::int32_t m_nWandTolerance = 10;
  bool m_bPickPoint = false;
  std::int32_t m_nPickTool = 0;
  std::int32_t m_nPickX = 0, m_nPickY = 0;
  std::int32_t m_nJpegQuality = 96;
  std::string m_strSaveFailure;
  double m_dPixelSpacingX = 1.0, m_dPixelSpacingY = 1.0, m_dSliceThickness = 0.5;
  bool m_bPixelSpacingGiven = false;  // a picture's spacing was set by the user
  MCImageList m_ImageList;

 private:
  // The file whose rescale converts values of position p (none for pictures).
  MCDicomFile* RescaleFileOf(std::int32_t position) const;
  std::int32_t ToModality(std::int32_t position, std::int32_t stored) const;
  std::int32_t ScaleOf(std::int32_t position, std::int32_t stored) const;
  // Entry `index` of the current frame's window values in modality units, as a width (scaled
  // only) or as a value.
  std::int32_t CurrentWindowValue(int index, bool isWidth);
  void ValidateCurrent() { m_ImageList.GoToFirstVisibleFrame(); }
  bool CurrentIsHidden() const;
  std::int32_t ComputeColor(bool foreground);

  template <typename F>
  void ForEachAnnotationFrame(F f);
  template <typename F>
  void ForEveryFrameItem(F f);
  // Runs f(position, item) on every position or on the current one (see Selections); `validate`
  // first moves a hidden current position to the first visible one; `progress` shows the
  // progress window over an all-frames run.
  template <typename F>
  void ForSelectionFrames(bool validate, bool progress, F f);
  bool SelectionOnAllFrames() const;
  void ToggleAnnotationStyle(int which);
  void RunGeometry(const GeometryRun& run);
  // After a geometry command, Undo or Redo: the files' ultrasound regions read anew from their data
  // sets, and each distance measured in a region's units kept to the region that now holds it.
  void FollowUSRegions();
  // Whether every frame holding an image stands at the same step of its history.
  bool HistoriesInStep() const;
  // Grayscale and Discoloration: `operation` on the current frame, or on every frame.
  void RunColorToGray(const std::function<std::unique_ptr<MCBitmap>(const processing::MCImageProc&)>& operation);
  // What follows a colour mode change: colours, the files' description and the panes.
  void AfterColorMode(bool paletteColor);
  // Undo (back) or Redo on the current frame, or on every frame when processing applies to all.
  void StepImageHistory(bool back);
  // Writes the elements of the shown history entries into the working data set (it holds them
  // too, and the save writes it) and refreshes what depends on the image size.
  void AfterHistoryStep(std::int32_t width, std::int32_t height);

  // What a series load ends with: tolerance, series-wide window ranges, title and path name.
  void FinishSeriesLoad();
  friend bool OpenSeriesInDocument(MCSeriesProgress* progress, CZeltoDICOMDoc* doc,
                                   const media::MCStudyList& source, std::uint32_t patient, std::uint32_t study,
                                   std::uint32_t series, bool wholeModel);

  ViewLink* m_pView = nullptr;
  std::unique_ptr<MCCinePlayer> m_pCine;
  // The selected annotation as (frame position, serial): a pointer into a state would dangle
  // after a commit following an undo, a shrinking image size or a reload.
  std::int32_t m_nSelectedAnnotationFrame = -1;
  std::int32_t m_nSelectedAnnotationSerial = 0;
  std::string m_strPathName;
  std::string m_strTitle;
  // Rendered on demand by GetThumbnails.
  mutable std::vector<QImage> m_Thumbnails;
  mutable bool m_bThumbnailsHeld = false;
  bool m_bModified = false;
  bool m_bSaving = false;
};

// Empties the document and loads one series of `source` into it: the whole model is copied
// when `wholeModel` is set, else only the chosen patient, study and series (then indexes 0, 0, 0).
// False when nothing was loaded, when the load was cancelled, or when the document went away while
// events were let through; the caller then closes (or discards) the document.
bool OpenSeriesInDocument(MCSeriesProgress* progress, CZeltoDICOMDoc* doc, const media::MCStudyList& source,
                          std::uint32_t patient, std::uint32_t study, std::uint32_t series, bool wholeModel);

// Writes the DICOMDIR of the folder's series: -2 when it holds none, 1 written, 0 failed; unless
// written, `why` (when given) says why not.
int WriteDicomdirForFolder(const std::string& folder, bool includeSubfolders, std::string* why = nullptr);

}  // namespace tavren::viewer
