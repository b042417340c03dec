#pragma once
// What an open document shows: its file objects with their as-loaded copies, one frame item per
// frame, the order and visibility of the frames, the current frame and file, and the two working
// data sets that stand for the whole document.

#include "viewer/imaging/MCDicomFile.h"
#include "viewer/media/MCStudyList.h"
#include "viewer/view/qt/MCImageItem.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavren::viewer {

using imaging::MCBitmap;
using imaging::MCDicomFile;
using imaging::MCImageItem;

struct MCFrameOrderEntry {
  std::int32_t index = 0;  // the frame item shown at this position
  bool visible = true;
};

// The wait window a series load runs under: it moves the bar, shows the line, lets pending events
// through (the user may press Cancel, close or reload the document meanwhile) and says whether
// Cancel was pressed.
class MCSeriesProgress {
 public:
  virtual ~MCSeriesProgress() = default;
  virtual void SetRange(std::int32_t lower, std::int32_t upper) = 0;
  virtual void SetPosition(std::int32_t position) = 0;
  virtual void SetText(const std::string& text) = 0;
  virtual void PumpMessages() = 0;
  virtual bool Cancelled() const = 0;
  // False for a wait window object that was only handed on, never created: the loader then puts
  // up its own window.
  virtual bool HasWindow() const { return true; }
};

// The loader's own wait window, for a load handed no created window. The program installs what
// makes one (its progress window over the main window); without a route the load shows nothing.
using MCSeriesProgressFactory = std::function<std::unique_ptr<MCSeriesProgress>()>;
void SetOwnSeriesProgressRoute(MCSeriesProgressFactory factory);

class MCImageList {
 public:
  // The words for a DICOM file without frames (one cut short before its pixels); its box names the
  // file and why ("Cannot open PATH: Unknown file format (REASON)"), as the tool does.
  static constexpr const char* kUnknownFileFormat = "Unknown file format    ";

  MCImageList() = default;
  ~MCImageList();
  MCImageList(const MCImageList&) = delete;
  MCImageList& operator=(const MCImageList&) = delete;

  // Reads a DICOM file into the list; false when it is not one (no message) or has no frames
  // ("Cannot open PATH: Unknown file format (REASON)").
  bool LoadFile(const std::string& path);
  // The last LoadFile was stopped by the user's Cancel: nothing more is tried or said.
  bool loadCancelled = false;
  // The last LoadFile found a DICOM file too large for the memory available and read no more of
  // it (loadFailure says how much it needs): it is not tried as a picture.
  bool loadRefused = false;
  // Why the last LoadFile did not open its file as a DICOM document, worked out as it was read
  // (empty when it opened, was stopped, or was no DICOM read at all).
  std::string loadFailure;
  // Loads series (patient, study, series) of the series model. Files go through the model's name
  // resolver: a refused name counts as not found. False when nothing was loaded, when the load was
  // cancelled, or when the list was cleared, reloaded or destroyed while events were let through
  // (then nothing of the list is touched any more).
  bool LoadSeries(std::uint32_t patient, std::uint32_t study, std::uint32_t series,
                  MCSeriesProgress* progress = nullptr);
  // Ascending by Instance Number when every file has one; otherwise the order stays.
  void SortFilesByInstanceNumber();
  // The RGB header on the working data set and every loaded file.
  void SetAllHeadersRgb();
  void SetAllHeadersRgbForDiscoloration() { SetAllHeadersRgb(); }
  // Expires when the list is destroyed: a caller that lets events through checks it afterwards.
  std::weak_ptr<void> LifeToken() const { return life_; }
  // A picture as the document's one frame; the DICOM flag stays clear.
  bool LoadFromBitmap(MCBitmap* bitmap);
  // Writes the working data set with the frames as they are now.
  bool SaveFile(const std::string& path);
  void CreateWorkDatasets();
  void Clear();
  void DeletePristineCopies();

  // The file that holds frame position `position`; the first file past all frames.
  MCDicomFile* FileOfFrame(std::uint32_t position) const;
  void GoToFirstVisibleFrame();
  void UpdateCurrentFile();
  // The spacing of the current frame, as GetFramePixelSpacing gives it.
  bool GetPixelSpacing(double& rowSpacing, double& columnSpacing) const;
  // The spacing of the frame at order position `position`, read from the file the frame came from
  // (MCDicomFile::GetPixelSpacing: each frame of a series or an enhanced image by its own values),
  // else from the working data set; 1 for a value that is not known, with false.
  bool GetFramePixelSpacing(std::uint32_t position, double& rowSpacing, double& columnSpacing) const;
  // The shape of the pixels of that frame (MCDicomFile::GetPixelShape of the same file); 1 for
  // anything not DICOM.
  double GetFramePixelShape(std::uint32_t position) const;
  // The file whose values speak for the frame at order position `position`, and the frame's index
  // in it: the file the frame came from, else the working data set.
  const MCDicomFile* FrameSource(std::uint32_t position, std::uint32_t& frame) const;
  bool AllFramesHaveVoiLut() const;

  std::uint32_t GetFrameCount() const { return static_cast<std::uint32_t>(order.size()); }
  // The item at order position `position`, or none.
  MCImageItem* ItemAt(std::uint32_t position) const;
  MCImageItem* CurrentItem() const { return ItemAt(currentFrame); }
  MCDicomFile* CurrentFile() const;

  std::uint32_t currentFile = 0;
  bool isDicom = false;
  bool isSeries = false;
  std::vector<std::unique_ptr<MCDicomFile>> files;
  // The files' elements as read, one for each of `files`, where their frames' items hold none
  // (a single file, frames decoded on demand); a series' items hold their own file's.
  std::vector<std::unique_ptr<MCDicomFile>> asLoaded;
  std::unique_ptr<MCDicomFile> workDataset;
  std::unique_ptr<MCDicomFile> workDataset2;
  std::uint32_t selectedPatient = 0, selectedStudy = 0, selectedSeries = 0;
  std::uint32_t currentFrame = 0;
  std::vector<std::unique_ptr<MCImageItem>> items;
  std::vector<MCFrameOrderEntry> order;
  bool framesOnDemand = false;
  bool useVoiLut = false;

  // The patients, studies and series the document's series come from: shared with the other
  // documents opened from the same list, never empty of an object.
  media::MCStudyList& StudyList() const { return *studyList_; }
  // Shares `list` (none: an empty list of the document's own).
  void ShareStudyList(std::shared_ptr<media::MCStudyList> list);
  // Leaves the document without a series model: a list held by this document alone is emptied
  // in place, as a pane showing it expects; a shared one is left to the others.
  void ClearStudyList();
  // The series of the list the document shows (selectedPatient, selectedStudy, selectedSeries);
  // none for a document that is no series.
  media::MCSeriesEntry* SelectedSeries() const;

 private:
  std::shared_ptr<media::MCStudyList> studyList_ = std::make_shared<media::MCStudyList>();

  // Counts the loads and clears: a series load that sees another number after letting events
  // through knows that its list was cleared or reloaded meanwhile.
  std::shared_ptr<std::uint64_t> life_ = std::make_shared<std::uint64_t>(0);
};

}  // namespace tavren::viewer
