#include "viewer/app/MCImageList.h"

#include "viewer/dicom/OpenFailure.h"
#include "viewer/dicom/ReadMonitor.h"

#include "viewer/app/AvailableMemory.h"
#include "viewer/app/BackgroundRead.h"
#include "viewer/app/ViewerMessages.h"
#include "viewer/media/ListNames.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <chrono>
#include <map>
#include <set>
#include <new>
#include <utility>

namespace tavren::viewer {

MCImageList::~MCImageList() { Clear(); }

void MCImageList::Clear() {
  ++*life_;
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

void MCImageList::ShareStudyList(std::shared_ptr<media::MCStudyList> list) {
  studyList_ = list ? std::move(list) : std::make_shared<media::MCStudyList>();
}

void MCImageList::ClearStudyList() {
  if (studyList_.use_count() == 1)
    studyList_->Clear();
  else
    studyList_ = std::make_shared<media::MCStudyList>();
}

media::MCSeriesEntry* MCImageList::SelectedSeries() const {
  if (!isSeries) return nullptr;
  const media::MCPatientEntry* p = studyList_->GetPatient(selectedPatient);
  const media::MCStudyEntry* s = p ? p->GetStudy(selectedStudy) : nullptr;
  return s ? s->GetSeries(selectedSeries) : nullptr;
}

bool MCImageList::LoadFile(const std::string& path) {
  Clear();
  ClearStudyList();
  loadCancelled = false;
  loadRefused = false;
  loadFailure.clear();
  // The file is read away from the windows, which stay alive meanwhile: the read touches only
  // these locals until it returns.
  std::unique_ptr<MCDicomFile> file;
  bool onDemand = framesOnDemand, opened = false;
  std::string why, refusal;
  const auto read = [&] {
    try {
      auto header = std::make_unique<MCDicomFile>();
      if (header->OpenHeader(path)) {
        if (NeedsFramesOnDemand(static_cast<double>(header->dicom.memoryEstimate))) onDemand = true;
        // Decoded on demand the file's pixels are held as read, once: a file that does not fit
        // even so is refused before it is read, rather than read until the memory runs out.
        if (onDemand) refusal = MemoryShortfall(static_cast<double>(header->dicom.fileSize));
        header.reset();
        if (!refusal.empty()) return;
        file = std::make_unique<MCDicomFile>();
        opened = onDemand ? file->OpenOnDemand(path, true) : file->OpenDirect(path, true);
      }
    } catch (const std::exception&) {
      opened = false;
    }
    // Why it does not open is worked out here too: a hostile file that took long to refuse would
    // otherwise be read again with the windows standing still. A stopped read needs no reason.
    if ((!opened || file->dicom.GetFrameCount() <= 0) && dicom::ReadGoesOn(0, 0)) {
      try {
        why = dicom::DescribeOpenFailure(path);
      } catch (const std::exception&) {
      }
    }
  };
  const std::uint64_t generation = *life_;
  const std::weak_ptr<std::uint64_t> life = life_;
  const bool finished = ReadInBackground("Reading " + dicom::GetFileNameOfPath(path) + "...", read);
  // Cancelled, or the list was cleared or destroyed while events ran: nothing is taken over.
  const auto alive = life.lock();
  if (!alive || *alive != generation) return false;
  loadCancelled = !finished;
  loadRefused = finished && !refusal.empty();
  if (finished) loadFailure = loadRefused ? refusal : why;
  if (!finished || !opened) return false;
  framesOnDemand = file->onDemand;
  const std::int32_t n = file->dicom.GetFrameCount();
  if (n <= 0) {
    // "Unknown file format" with the file and why, as the tool and the command line say it.
    ShowErrorBox(dicom::CannotOpenBoxLine(path, loadFailure));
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
    const auto header = framesOnDemand ? nullptr : MCImageItem::ShareAsLoaded(*f);
    for (std::int32_t i = 0; i < n; ++i) {
      MCBitmap* bitmap = framesOnDemand ? first : f->GetFrame(static_cast<std::uint32_t>(i));
      items.push_back(std::make_unique<MCImageItem>(framesOnDemand, f, bitmap, i, header));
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
  ClearStudyList();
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

namespace {

// A single file's document shows (in its header) the instance it was last saved as: edited pixels
// are written under a new SOP Instance UID and as a derived image.
// The patient's values of two files agree when they differ only in trailing blanks, which DICOM
// does not count: "P1" and "P1  " are one patient and the document keeps the ID.
bool SamePatientValue(const dicom::MCDicomTag& a, const dicom::MCDicomTag& b) {
  if (a.group != 0x0010 || !a.children.empty() || !b.children.empty() || a.GetVR() != b.GetVR()) return false;
  const auto text = [](const dicom::MCDicomTag& t) {
    return media::ListText(std::string(t.value.begin(), t.value.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(
                                                                            t.GetDataLength(), t.value.size()))));
  };
  return text(a) == text(b);
}

void KeepSavedIdentity(const MCDicomFile& saved, MCDicomFile& shown) {
  static constexpr std::pair<std::uint16_t, std::uint16_t> kIdentity[] = {
      {0x0002, 0x0003}, {0x0008, 0x0018}, {0x0008, 0x0008}};
  for (const auto& [group, element] : kIdentity)
    if (const auto copy = saved.dicom.CloneTag(group, element)) shown.dicom.SetTag(copy.get());
}

}  // namespace

bool MCImageList::SaveFile(const std::string& path) {
  if (!workDataset) return false;
  MCDicomFile& work = *workDataset;
  const std::int32_t n = work.dicom.GetFrameCount();
  const bool hasPixelData = work.dicom.FindTag(0x7FE0, 0x0010) != nullptr;
  for (const auto& f : files) {
    work.pixelsChanged = work.pixelsChanged || (f && f->pixelsChanged);
    work.meaningChanged = work.meaningChanged || (f && f->meaningChanged);
  }
  if (framesOnDemand && hasPixelData) {
    const bool saved = work.SaveAs(path);
    if (saved && files.size() == 1 && files[0]) KeepSavedIdentity(work, *files[0]);
    return saved;
  }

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
  if (saved && files.size() == 1 && files[0]) KeepSavedIdentity(work, *files[0]);
  std::fill(work.frames.begin(), work.frames.end(), nullptr);
  if (framesOnDemand) {
    for (auto& item : items)
      if (item) item->ReleaseLayerBitmap();
  }
  return saved;
}

namespace {

std::string FormatCount(const char* format, std::size_t a, std::size_t b) {
  char text[128];
  std::snprintf(text, sizeof text, format, static_cast<int>(a), static_cast<int>(b));
  return text;
}

// Instance Number as the sort reads it: leading white space and a sign allowed, digits up to the
// first other character; no number at the start counts 0.
std::string InstanceNumberText(const MCDicomFile& file) {
  const dicom::MCDicomTag* tag = file.dicom.FindTag(0x0020, 0x0013);
  return tag ? std::string(tag->value.begin(), tag->value.end()) : std::string();
}

// How many of the files that did not open a box names, each with why.
constexpr std::size_t kNamedUnreadable = 20;
// How long the worker of a series load reads files before the calling thread takes them over.
constexpr auto kReadRun = std::chrono::milliseconds(40);

long InstanceNumberOf(const MCDicomFile& file) {
  return std::strtol(InstanceNumberText(file).c_str(), nullptr, 10);
}

MCSeriesProgressFactory& OwnProgressRoute() {
  static MCSeriesProgressFactory route;
  return route;
}

bool HasInstanceNumber(const MCDicomFile& file) {
  const std::string text = InstanceNumberText(file);
  for (unsigned char c : text)
    if (!std::isspace(c) && c != 0) return true;
  return false;
}

}  // namespace

void SetOwnSeriesProgressRoute(MCSeriesProgressFactory factory) { OwnProgressRoute() = std::move(factory); }

bool MCImageList::LoadSeries(std::uint32_t patient, std::uint32_t study, std::uint32_t series,
                             MCSeriesProgress* progress) {
  // The list may be shared with other documents: its own selection is left alone, the document
  // keeps which series it shows. It stays alive while events run, whatever the others do.
  const std::shared_ptr<media::MCStudyList> model = studyList_;
  const media::MCPatientEntry* listedPatient = model->GetPatient(patient);
  const media::MCStudyEntry* listedStudy = listedPatient ? listedPatient->GetStudy(study) : nullptr;
  media::MCSeriesEntry* entry = listedStudy ? listedStudy->GetSeries(series) : nullptr;
  if (!entry || entry->GetFileCount() == 0) return false;
  if (NeedsFramesOnDemand(static_cast<double>(entry->GetTotalSize()))) framesOnDemand = true;
  const std::size_t n = entry->GetFileCount();
  std::vector<std::string> paths(n);
  // The entries that give no frames (missing, unreadable or without frames), named in the box.
  std::vector<std::string> failed;
  // Why each did not open, as worked out where it was read (empty: worked out when it is named).
  std::vector<std::string> reasons;
  // Records whose File ID leads off the disc (a link or "..") or is no File ID at all ("IMAGES/IM2",
  // an empty component) are never opened, only named, each under a heading of its own.
  std::vector<std::string> offDisc, malformed;
  std::size_t existing = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const media::MCFileEntry* f = entry->GetFile(i);
    std::error_code ec;
    std::string path = f ? f->GetFullPath() : std::string();
    if (!path.empty() && std::filesystem::is_regular_file(path, ec)) {
      paths[i] = std::move(path);
      ++existing;
    } else if (!path.empty()) {
      failed.push_back(path);
    } else if (f) {
      (media::IsMalformedListName(f->GetFileName()) ? malformed : offDisc).push_back(f->GetFileName());
    }
  }
  // Each heading counts what it names: files not found (or not opened), and the records refused
  // by their File ID.
  const auto notFound = [&failed, &reasons, &offDisc, &malformed](const std::string& text) {
    std::string box = failed.empty() ? text : text + "\n" + dicom::UnreadableFilesText(failed, reasons, kNamedUnreadable);
    const auto section = [&box](const std::vector<std::string>& names, const char* what) {
      if (names.empty()) return;
      box += (box.empty() ? "" : "\n") + std::to_string(names.size()) + " DICOMDIR record(s) " + what + ", not opened:";
      for (const std::string& name : names) box += "\n" + name;
    };
    section(offDisc, media::kOffDiscRecordWords);
    section(malformed, media::kMalformedRecordWords);
    ShowErrorBox(box);
  };
  if (existing == 0) {
    notFound("DICOM file(s) not found.    ");
    return false;
  }
  Clear();
  selectedPatient = patient;
  selectedStudy = study;
  selectedSeries = series;
  isDicom = isSeries = true;
  // A load handed no window of its own counts its files in the loader's window; it lives until
  // the load returns.
  std::unique_ptr<MCSeriesProgress> own;
  if ((!progress || !progress->HasWindow()) && OwnProgressRoute()) {
    own = OwnProgressRoute()();
    if (own) progress = own.get();
  }

  // Events run between the steps: what is loaded stays in these locals until the end, so that a
  // list cleared, reloaded or destroyed meanwhile is never touched again.
  const std::uint64_t generation = *life_;
  const std::weak_ptr<std::uint64_t> life = life_;
  auto pump = [&] {
    if (progress) progress->PumpMessages();
    const auto alive = life.lock();
    return alive && *alive == generation;
  };
  auto cancelled = [&] { return progress && progress->Cancelled(); };
  const bool onDemand = framesOnDemand;
  std::vector<std::unique_ptr<MCDicomFile>> loaded;
  std::vector<std::unique_ptr<MCImageItem>> newItems;
  std::vector<MCFrameOrderEntry> newOrder;
  std::vector<std::unique_ptr<MCDicomFile>> copies;
  // A file whose frames went partly to items when the load stops: those frames are the items' now.
  MCDicomFile* partial = nullptr;
  std::int32_t partialFrames = 0;
  auto abandon = [&] {
    if (partial && !onDemand)
      for (std::int32_t k = 0; k < partialFrames && static_cast<std::size_t>(k) < partial->frames.size(); ++k)
        partial->frames[static_cast<std::size_t>(k)] = nullptr;
    newItems.clear();
    loaded.clear();
  };

  if (progress) {
    progress->SetRange(0, static_cast<std::int32_t>(n) - 1);
    progress->SetPosition(0);
  }
  // A file that several entries name is read once: the entries after the first take a copy of
  // what that read gave (the file itself, or why it did not open).
  struct Read {
    const MCDicomFile* file = nullptr;
    std::size_t failure = 0;  // its place in `failed`
  };
  std::map<std::string, Read> readAlready;
  // What the worker made of one entry: the file read, or why it did not open.
  struct Taken {
    std::unique_ptr<MCDicomFile> file;
    bool opened = false;
    bool repeated = false;  // a file an entry before it named: not read again
    bool described = false;
    std::string reason;
  };
  // The files the worker has read (or tried), so that a file several entries name is read once.
  std::set<std::string> tried;
  try {
    bool stopped = false;
    for (std::size_t next = 0; next < n && !stopped;) {
      // Files are read away from the windows in runs that take a moment each: a worker for each
      // file would cost more than reading it, where a disc holds many small files. A file that
      // takes long to read keeps the windows alive and its Cancel stops the read.
      const std::size_t first = next, failedBefore = failed.size();
      std::vector<Taken> taken;
      const bool whole = RunReadInBackground(
          [&] {
            const auto began = std::chrono::steady_clock::now();
            std::size_t failures = 0;
            for (std::size_t i = first; i < n; ++i) {
              Taken t;
              if (paths[i].empty() || !tried.insert(paths[i]).second) {
                t.repeated = !paths[i].empty();
                taken.push_back(std::move(t));
                continue;
              }
              t.file = std::make_unique<MCDicomFile>();
              try {
                t.opened = onDemand ? t.file->OpenOnDemand(paths[i], false) : t.file->OpenDirect(paths[i], true);
              } catch (const std::exception&) {
                t.opened = false;
              }
              // A read told to stop is left out whole.
              if (!dicom::ReadGoesOn(0, 0)) return;
              // Why a file the box will name does not open is worked out here too, not by reading
              // it again with the windows standing still.
              if (!t.opened || t.file->dicom.GetFrameCount() <= 0) {
                if (failedBefore + failures++ < kNamedUnreadable) {
                  t.described = true;
                  try {
                    t.reason = dicom::DescribeOpenFailure(paths[i]);
                  } catch (const std::exception&) {
                    t.reason.clear();
                  }
                }
              }
              taken.push_back(std::move(t));
              if (std::chrono::steady_clock::now() - began > kReadRun) return;
            }
          },
          progress, false);
      // The list may have been cleared or destroyed while the read let events through.
      if (const auto alive = life.lock(); !alive || *alive != generation) return false;
      stopped = !whole;
      // A worker that could not even begin (no memory) leaves its first file as not opened.
      if (whole && taken.empty()) taken.emplace_back();
      next = first + taken.size();
      for (std::size_t k = 0; k < taken.size(); ++k) {
        const std::size_t i = first + k;
        Taken& t = taken[k];
        if (progress) {
          progress->SetPosition(static_cast<std::int32_t>(i));
          progress->SetText(FormatCount("Open File %d from %d Files", i + 1, n));
        }
        if (!pump()) return false;
        if (paths[i].empty()) continue;
        if (t.repeated) {
          const auto again = readAlready.find(paths[i]);
          auto twin = std::make_unique<MCDicomFile>();
          if (again != readAlready.end() && again->second.file && twin->CopyOpened(*again->second.file)) {
            loaded.push_back(std::move(twin));
          } else {
            const std::size_t failure = again != readAlready.end() ? again->second.failure : reasons.size();
            reasons.resize(failed.size());
            reasons.push_back(failure < reasons.size() ? reasons[failure] : std::string());
            failed.push_back(paths[i]);
          }
        } else if (t.opened && t.file->dicom.GetFrameCount() > 0) {
          // A file read whole without frames (one cut before its pixels) has nothing to show.
          if (entry->frameOfReferenceUID.empty()) entry->frameOfReferenceUID = t.file->dicom.GetFrameOfReferenceUID();
          if (media::MCFileEntry* f = entry->GetFile(i); f && f->imageType.empty())
            f->imageType = t.file->dicom.GetImageType();
          readAlready[paths[i]].file = t.file.get();
          loaded.push_back(std::move(t.file));
        } else {
          readAlready[paths[i]].failure = failed.size();
          if (t.described) {
            reasons.resize(failed.size());
            reasons.push_back(std::move(t.reason));
          }
          failed.push_back(paths[i]);
        }
        if (cancelled()) {
          stopped = true;
          break;
        }
      }
    }
    if (cancelled()) {
      abandon();
      Clear();
      return false;
    }
    files = std::move(loaded);
    SortFilesByInstanceNumber();
    loaded = std::move(files);
    files.clear();
    if (progress) progress->SetText("Create Images...");
    for (std::size_t w = 0; w < loaded.size() && !cancelled(); ++w) {
      if (progress) progress->SetPosition(static_cast<std::int32_t>(w));
      if (!pump()) {
        abandon();
        return false;
      }
      MCDicomFile* f = loaded[w].get();
      // The file's elements as read are held once, by its frames' items; a file whose frames are
      // decoded on demand has items without them and keeps its own copy.
      if (onDemand) {
        auto copy = std::make_unique<MCDicomFile>();
        copy->CopyConstruct(f);
        copies.push_back(std::move(copy));
      }
      const std::int32_t frames = f->dicom.GetFrameCount();
      partial = f;
      partialFrames = 0;
      MCBitmap* first = onDemand && frames > 0 ? f->GetFrame(0) : nullptr;
      const auto header = onDemand ? nullptr : MCImageItem::ShareAsLoaded(*f);
      for (std::int32_t k = 0; k < frames; ++k) {
        MCBitmap* bitmap = onDemand ? first : f->GetFrame(static_cast<std::uint32_t>(k));
        newItems.push_back(std::make_unique<MCImageItem>(onDemand, f, bitmap, k, header));
        partialFrames = k + 1;
        newOrder.push_back({static_cast<std::int32_t>(newItems.size() - 1), true});
        if (!pump()) {
          abandon();
          return false;
        }
      }
      if (onDemand && frames > 0) f->ReleaseFrame(0);
      f->ownsFrames = false;
      partial = nullptr;
    }
    if (cancelled()) {
      abandon();
      Clear();
      return false;
    }
  } catch (const std::bad_alloc&) {
    abandon();
    Clear();
    ShowErrorBox("Memory allocation error    ");
    return false;
  }
  if (loaded.empty()) {
    Clear();
    notFound("DICOM file(s) not found.    ");
    return false;
  }
  files = std::move(loaded);
  asLoaded = std::move(copies);
  items = std::move(newItems);
  order = std::move(newOrder);
  try {
    workDataset = std::make_unique<MCDicomFile>();
    workDataset->CopyConstruct(files.front().get());
    workDataset2 = std::make_unique<MCDicomFile>();
    workDataset2->CopyConstruct(workDataset.get());
    if (files.size() > 1) {
      // The working data sets keep only what every file shares.
      std::vector<std::pair<std::uint16_t, std::uint16_t>> differing;
      for (const auto& tag : files.front()->dicom.Tags()) {
        for (std::size_t k = 1; k < files.size(); ++k) {
          const dicom::MCDicomTag* other = files[k]->dicom.FindTag(tag->group, tag->element);
          if (!other || !(dicom::MCDicomTag::IsEqual(tag.get(), other) || SamePatientValue(*tag, *other))) {
            differing.emplace_back(tag->group, tag->element);
            break;
          }
        }
      }
      for (const auto& [group, element] : differing) {
        workDataset->dicom.RemoveTag(group, element);
        workDataset2->dicom.RemoveTag(group, element);
      }
      const std::string count = std::to_string(items.size());
      dicom::MCDicomTag frames;
      if (frames.ConstructWithValue(0x0028, 0x0008, static_cast<std::uint32_t>(count.size()), count.data())) {
        frames.PadValue(&workDataset->dicom.padding);
        workDataset->dicom.SetTag(&frames);
        workDataset2->dicom.SetTag(&frames);
      }
    }
  } catch (const std::bad_alloc&) {
    Clear();
    ShowErrorBox("Memory allocation error    ");
    return false;
  }
  currentFile = 0;
  currentFrame = 0;
  if (files.size() < n) notFound(failed.empty() ? std::string() : FormatCount("%d file(s) not found    ", failed.size(), 0));
  return true;
}

void MCImageList::SortFilesByInstanceNumber() {
  if (files.size() < 2) return;
  for (const auto& f : files)
    if (!f || !HasInstanceNumber(*f)) return;
  // Each file's number is read once: a series of a thousand files is compared half a million times.
  std::vector<long> numbers;
  numbers.reserve(files.size());
  for (const auto& f : files) numbers.push_back(InstanceNumberOf(*f));
  for (std::size_t i = 0; i + 1 < files.size(); ++i)
    for (std::size_t j = i + 1; j < files.size(); ++j)
      if (numbers[j] < numbers[i]) {
        std::swap(files[i], files[j]);
        std::swap(numbers[i], numbers[j]);
      }
}

void MCImageList::SetAllHeadersRgb() {
  if (workDataset) workDataset->SetRgbHeader();
  for (auto& f : files)
    if (f) f->SetRgbHeader();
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
  return GetFramePixelSpacing(currentFrame, rowSpacing, columnSpacing);
}

const MCDicomFile* MCImageList::FrameSource(std::uint32_t position, std::uint32_t& frame) const {
  frame = 0;
  if (!isDicom) return nullptr;
  // A frame's own file: the files of a series may differ in spacing (the working data set then
  // holds none), and a geometry command on one frame changes its file alone.
  const MCImageItem* item = ItemAt(position);
  if (item && item->sourceFile) {
    frame = static_cast<std::uint32_t>(std::max(item->frameIndex, 0));
    return item->sourceFile;
  }
  return workDataset ? workDataset.get() : CurrentFile();
}

bool MCImageList::GetFramePixelSpacing(std::uint32_t position, double& rowSpacing, double& columnSpacing) const {
  rowSpacing = columnSpacing = 1;
  std::uint32_t frame = 0;
  const MCDicomFile* source = FrameSource(position, frame);
  return source && source->GetPixelSpacing(frame, rowSpacing, columnSpacing);
}

double MCImageList::GetFramePixelShape(std::uint32_t position) const {
  std::uint32_t frame = 0;
  const MCDicomFile* source = FrameSource(position, frame);
  return source ? source->GetPixelShape(frame) : 1.0;
}

bool MCImageList::AllFramesHaveVoiLut() const {
  if (items.empty()) return false;
  for (const auto& item : items)
    if (!item || !item->asLoaded || !item->asLoaded->HasVoiLut()) return false;
  return true;
}

}  // namespace tavren::viewer
