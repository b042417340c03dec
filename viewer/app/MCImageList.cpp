#include "viewer/app/MCImageList.h"

#include "viewer/app/AvailableMemory.h"
#include "viewer/app/ViewerMessages.h"

#include <ctime>
#include <new>

namespace tavren::viewer {

MCImageList::~MCImageList() { Clear(); }

void MCImageList::Clear() {
  selectedPatient = selectedStudy = selectedSeries = 0;
  // Items go before the files: an item hands edited frames back to its file as it leaves.
  items.clear();
  files.clear();
  DeletePristineCopies();
  workDataset.reset();
  workDataset2.reset();
  order.clear();
  currentFile = 0;
  currentFrame = 0;
  isDicom = false;
  isSeries = false;
}

void MCImageList::DeletePristineCopies() { asLoaded.clear(); }

bool MCImageList::LoadFile(const std::string& path) {
  Clear();
  auto file = std::make_unique<MCDicomFile>();
  if (!file->OpenHeader(path)) return false;
  if (NeedsFramesOnDemand(static_cast<double>(file->dicom.memoryEstimate))) framesOnDemand = true;
  file = std::make_unique<MCDicomFile>();
  const bool opened = framesOnDemand ? file->OpenOnDemand(path, true) : file->OpenDirect(path, true);
  if (!opened) return false;
  framesOnDemand = file->onDemand;
  const std::int32_t n = file->dicom.GetFrameCount();
  if (n <= 0) {
    ShowErrorBox("Unknown file format    ");
    return false;
  }
  try {
    MCDicomFile* f = file.get();
    files.push_back(std::move(file));
    currentFile = 0;
    auto copy = std::make_unique<MCDicomFile>();
    copy->CopyConstruct(f);
    asLoaded.push_back(std::move(copy));
    MCBitmap* first = framesOnDemand ? f->GetFrame(0) : nullptr;
    for (std::int32_t i = 0; i < n; ++i) {
      MCBitmap* bitmap = framesOnDemand ? first : f->GetFrame(static_cast<std::uint32_t>(i));
      items.push_back(std::make_unique<MCImageItem>(framesOnDemand, f, bitmap, i));
      order.push_back({i, true});
    }
    if (framesOnDemand) f->ReleaseFrame(0);
    f->ownsFrames = false;
    workDataset = std::make_unique<MCDicomFile>();
    workDataset->CopyConstruct(f);
    workDataset2 = std::make_unique<MCDicomFile>();
    workDataset2->CopyConstruct(workDataset.get());
  } catch (const std::bad_alloc&) {
    Clear();
    ShowErrorBox("There is not enough memory    ");
    return false;
  }
  isDicom = true;
  return true;
}

bool MCImageList::LoadFromBitmap(MCBitmap* bitmap) {
  Clear();
  if (!bitmap) return false;
  items.push_back(MCImageItem::CreateFromBitmap(bitmap));
  order.push_back({0, true});
  CreateWorkDatasets();
  return true;
}

void MCImageList::CreateWorkDatasets() {
  workDataset = std::make_unique<MCDicomFile>();
  workDataset2 = std::make_unique<MCDicomFile>();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[16];
  std::snprintf(date, sizeof date, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  const struct {
    std::uint16_t group, element;
    std::string value;
  } elements[] = {{0x0010, 0x0010, "Anonymous"},
                  {0x0010, 0x1001, "Anonymous"},
                  {0x0010, 0x0020, "000000"},
                  {0x0010, 0x0040, "M "},
                  {0x0008, 0x0020, date}};
  for (const auto& e : elements) {
    dicom::MCDicomTag tag;
    if (!tag.ConstructWithValue(e.group, e.element, static_cast<std::uint32_t>(e.value.size()),
                                e.value.data()))
      continue;
    workDataset->dicom.SetTag(&tag);
    workDataset2->dicom.SetTag(&tag);
  }
}

bool MCImageList::SaveFile(const std::string& path) {
  if (!workDataset) return false;
  MCDicomFile& work = *workDataset;
  const std::int32_t n = work.dicom.GetFrameCount();
  const bool hasPixelData = work.dicom.FindTag(0x7FE0, 0x0010) != nullptr;
  for (const auto& f : files) work.pixelsChanged = work.pixelsChanged || (f && f->pixelsChanged);
  if (framesOnDemand && hasPixelData) return work.SaveAs(path);

  // The working data set borrows the frames the items show for the length of the save. Frames
  // nobody edited come back from the file they were read from, as they were stored.
  std::vector<MCBitmap*> borrowed(static_cast<std::size_t>(std::max(n, 0)), nullptr);
  for (std::int32_t i = 0; i < n; ++i) {
    MCImageItem* item = ItemAt(static_cast<std::uint32_t>(i));
    if (item && item->GetLayer()) borrowed[static_cast<std::size_t>(i)] = item->GetLayer()->GetBitmap();
  }
  std::vector<bool> edited(borrowed.size(), true);
  if (files.size() == 1) {
    work.SetPath(files[0]->fullPath);
    for (std::size_t i = 0; i < edited.size(); ++i)
      edited[i] = i < files[0]->editedFrames.size() && files[0]->editedFrames[i];
  }
  work.contentKind = MCDicomFile::kContentImage;
  work.frames = borrowed;
  work.frameCount = n;
  work.ownsFrames = false;
  work.editedFrames = edited;
  const bool saved = work.SaveAs(path);
  std::fill(work.frames.begin(), work.frames.end(), nullptr);
  if (framesOnDemand) {
    for (auto& item : items)
      if (item) item->ReleaseLayerBitmap();
  }
  return saved;
}

MCImageItem* MCImageList::ItemAt(std::uint32_t position) const {
  if (position >= order.size()) return nullptr;
  const std::int32_t index = order[position].index;
  if (index < 0 || static_cast<std::size_t>(index) >= items.size()) return nullptr;
  return items[static_cast<std::size_t>(index)].get();
}

MCDicomFile* MCImageList::CurrentFile() const {
  return currentFile < files.size() ? files[currentFile].get() : nullptr;
}

MCDicomFile* MCImageList::FileOfFrame(std::uint32_t position) const {
  if (files.empty()) return nullptr;
  std::uint64_t sum = 0;
  for (const auto& f : files) {
    sum += static_cast<std::uint64_t>(std::max(f->GetFrameCount(), 0));
    if (sum > position) return f.get();
  }
  return files.front().get();
}

void MCImageList::GoToFirstVisibleFrame() {
  for (std::uint32_t p = 0; p < order.size(); ++p) {
    if (order[p].visible) {
      currentFrame = p;
      UpdateCurrentFile();
      return;
    }
  }
}

void MCImageList::UpdateCurrentFile() {
  if (files.size() < 2) return;
  std::uint64_t sum = 0;
  for (std::uint32_t i = 0; i < files.size(); ++i) {
    sum += static_cast<std::uint64_t>(std::max(files[i]->GetFrameCount(), 0));
    if (sum >= static_cast<std::uint64_t>(currentFrame) + 1) {
      currentFile = i;
      return;
    }
  }
  // Past the frames of all files: the last file, so the index always names a file.
  currentFile = static_cast<std::uint32_t>(files.size() - 1);
}

bool MCImageList::GetPixelSpacing(double& rowSpacing, double& columnSpacing) const {
  rowSpacing = columnSpacing = 0;
  bool found = false;
  if (isDicom) {
    const MCDicomFile* source = workDataset ? workDataset.get() : CurrentFile();
    if (source) found = source->dicom.GetPixelSpacing(rowSpacing, columnSpacing);
  }
  if (rowSpacing == 0) rowSpacing = 1;
  if (columnSpacing == 0) columnSpacing = 1;
  return found;
}

bool MCImageList::AllFramesHaveVoiLut() const {
  if (items.empty()) return false;
  for (const auto& item : items)
    if (!item || !item->asLoaded || !item->asLoaded->HasVoiLut()) return false;
  return true;
}

}  // namespace tavren::viewer
