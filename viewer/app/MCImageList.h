#pragma once
// What an open document shows: its file objects with their as-loaded copies, one frame item per
// frame, the order and visibility of the frames, the current frame and file, and the two working
// data sets that stand for the whole document.

#include "viewer/imaging/MCDicomFile.h"
#include "viewer/imaging/qt/MCImageItem.h"

#include <cstdint>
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

class MCImageList {
 public:
  MCImageList() = default;
  ~MCImageList();
  MCImageList(const MCImageList&) = delete;
  MCImageList& operator=(const MCImageList&) = delete;

  // Reads a DICOM file into the list; false when it is not one (no message) or has no frames
  // ("Unknown file format    ").
  bool LoadFile(const std::string& path);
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
  // Spacing of the working data set (else of the current file); 1 for a missing or zero value.
  bool GetPixelSpacing(double& rowSpacing, double& columnSpacing) const;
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
  std::vector<std::unique_ptr<MCDicomFile>> asLoaded;
  std::unique_ptr<MCDicomFile> workDataset;
  std::unique_ptr<MCDicomFile> workDataset2;
  std::uint32_t selectedPatient = 0, selectedStudy = 0, selectedSeries = 0;
  std::uint32_t currentFrame = 0;
  std::vector<std::unique_ptr<MCImageItem>> items;
  std::vector<MCFrameOrderEntry> order;
  bool framesOnDemand = false;
  bool useVoiLut = false;
};

}  // namespace tavren::viewer
