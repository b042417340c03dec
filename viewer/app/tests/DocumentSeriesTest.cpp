/*
 * Opens documents from a study list and checks the order of the files, the combined data set,
 * titles, reading on demand, the messages for files that cannot be opened, and loads that are
 * cancelled or cut short. A test writes small files with Make, reads the folder with LoadList and
 * then calls OpenSeries; several change the files or the list in between to bring about a failure.
 * Error texts collect in boxes_ instead of being shown. The frame link, error route and memory
 * source are set for the whole program, and TearDown removes them.
 */
#include "viewer/app/AvailableMemory.h"
#include "viewer/app/BackgroundRead.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/ViewerMessages.h"
#include "viewer/app/tests/AppFixtures.h"
#include "viewer/media/MCStudyList.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

namespace tavren::viewer {
namespace {

// A wait window that lets a test step in during a load: onPump runs wherever the load lets events
// through, just as a user's click or a closing window would arrive there.
class ScriptedProgress : public MCSeriesProgress {
 public:
  void SetRange(std::int32_t, std::int32_t) override {}
  void SetPosition(std::int32_t) override {}
  void SetText(const std::string& text) override { texts.push_back(text); }
  void PumpMessages() override {
    ++pumps;
    // The counter is raised first, so the callback sees 1 at the first pump.
    if (onPump) onPump(pumps);
  }
  bool Cancelled() const override { return cancel; }

  std::vector<std::string> texts;
  int pumps = 0;
  bool cancel = false;
  std::function<void(int)> onPump;
};

// The main frame's side of a document's own series loads: the wait window it hands out and the
// windows it is asked to close.
class SeriesFrame : public CZeltoDICOMDoc::FrameLink {
 public:
  class Window : public MCSeriesProgress {
   public:
    // The window belongs to the load and goes with it, so the texts and the cancel state are kept
    // in the frame, where the test can still read them afterwards.
    explicit Window(SeriesFrame& frame) : frame_(frame) {}
    void SetRange(std::int32_t, std::int32_t) override {}
    void SetPosition(std::int32_t) override {}
    void SetText(const std::string& text) override { frame_.texts.push_back(text); }
    // The cancel takes effect at a pump and not when the window opens, and once set it stays set,
    // as a pressed button would.
    void PumpMessages() override { frame_.cancelled = frame_.cancelled || frame_.cancelAtPump; }
    bool Cancelled() const override { return frame_.cancelled; }

   private:
    SeriesFrame& frame_;
  };
  bool IsActiveDocument(const CZeltoDICOMDoc*) const override { return false; }
  void ShowWindowLevel(std::int32_t, std::int32_t) override {}
  void RefreshFrameControls() override {}
  void UpdateFrameSlider(const CZeltoDICOMDoc*) override {}
  std::unique_ptr<MCSeriesProgress> BeginSeriesProgress() override {
    ++windows;
    return std::make_unique<Window>(*this);
  }
  // Just notes the request and leaves the document alive, so the test can still look at it.
  void CloseDocumentLater(CZeltoDICOMDoc* doc) override { closed.push_back(doc); }

  int windows = 0;
  bool cancelAtPump = false, cancelled = false;
  std::vector<std::string> texts;
  std::vector<CZeltoDICOMDoc*> closed;
};

class DocumentSeriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureGuiApplication();
    SetErrorBoxRoute([this](const std::string& text) { boxes_.push_back(text); });
  }
  void TearDown() override {
    CZeltoDICOMDoc::SetFrameLink(nullptr);
    SetErrorBoxRoute(nullptr);
    SetAvailableMemorySource(nullptr);
  }

  // One file of series `series` (study "1.2.3.STUDY") in the folder; false without pydicom.
  bool Make(const std::string& name, const std::string& series, std::vector<std::string> extra = {}) {
    // The study number is the same for each file and the series number ends in the given text, so
    // files made with "1" and "2" become two series of one study.
    std::vector<std::string> options = {"--set", "0020,000D,UI,1.2.3.4", "--set", "0020,000E,UI,1.2.3." + series,
                                        "--set", "0008,1030,LO,Head study"};
    options.insert(options.end(), extra.begin(), extra.end());
    return !test::MakeImage(dir_ / name, options).empty();
  }

  void LoadList() { list_.LoadFolder(dir_.path().string(), false, std::string()); }

  // Loads one series of the first study of the first patient. A failed load gives null, and the
  // half-filled document goes with it.
  std::unique_ptr<CZeltoDICOMDoc> OpenSeries(std::uint32_t series, MCSeriesProgress* progress = nullptr) {
    auto doc = std::make_unique<CZeltoDICOMDoc>();
    if (!OpenSeriesInDocument(progress, doc.get(), list_, 0, 0, series, true)) return nullptr;
    return doc;
  }

  // Reads the Instance Number (0020,0013) of each file in the order the document holds them, with
  // -1 where the element is missing. The value is copied to a string first because its bytes need
  // not end in a zero, and strtol passes over leading blanks, so " 2 " becomes 2.
  std::vector<long> InstanceOrder(const CZeltoDICOMDoc& doc) {
    std::vector<long> numbers;
    for (const auto& f : doc.m_ImageList.files) {
      const dicom::MCDicomTag* tag = f->dicom.FindTag(0x0020, 0x0013);
      numbers.push_back(tag ? std::strtol(std::string(tag->value.begin(), tag->value.end()).c_str(), nullptr, 10)
                            : -1);
    }
    return numbers;
  }

  test::TempDir dir_;
  media::MCStudyList list_;
  std::vector<std::string> boxes_;
};

#define MAKE_OR_SKIP(...) \
  if (!Make(__VA_ARGS__)) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image"

TEST_F(DocumentSeriesTest, InstanceNumbersSortAsNumbersAndOneMissingKeepsTheModelsOrder) {
  // Sorted as text, 10 would come before 2 and 9; the blanks around the 2 must not matter either.
  MAKE_OR_SKIP("a.dcm", "1", {"--instance", "10"});
  MAKE_OR_SKIP("b.dcm", "1", {"--instance", " 2 "});
  MAKE_OR_SKIP("c.dcm", "1", {"--instance", "9"});
  MAKE_OR_SKIP("d.dcm", "2", {"--instance", "5"});
  // This file has no instance number, and that alone is enough to leave its whole series unsorted.
  MAKE_OR_SKIP("e.dcm", "2");
  MAKE_OR_SKIP("f.dcm", "2", {"--instance", "1"});
  LoadList();
  ASSERT_EQ(list_.GetPatientCount(), 1u);
  ASSERT_EQ(list_.GetPatient(0)->GetStudy(0)->GetSeriesCount(), 2u);
  auto sorted = OpenSeries(0);
  ASSERT_TRUE(sorted);
  EXPECT_EQ(InstanceOrder(*sorted), (std::vector<long>{2, 9, 10}));
  EXPECT_TRUE(sorted->m_ImageList.isSeries);
  EXPECT_EQ(sorted->GetFrameCount(), 3);

  auto unsorted = OpenSeries(1);
  ASSERT_TRUE(unsorted);
  std::vector<long> model;
  // The expected order is taken from the list itself, so the test does not depend on the order in
  // which the folder was read. The file names are turned into the numbers they were made with, and
  // e.dcm into -1.
  const media::MCSeriesEntry* entry = unsorted->m_ImageList.SelectedSeries();
  for (std::size_t i = 0; i < entry->GetFileCount(); ++i)
    model.push_back(entry->GetFile(i)->GetFileName() == "e.dcm" ? -1 : entry->GetFile(i)->GetFileName() == "d.dcm" ? 5 : 1);
  EXPECT_EQ(InstanceOrder(*unsorted), model);
}

TEST_F(DocumentSeriesTest, WorkingDataSetKeepsSharedElementsAndCountsAllFrames) {
  // The two value ranges do not overlap, so a window range taken from one file alone would show in
  // the checks below.
  MAKE_OR_SKIP("a.dcm", "1", {"--instance", "1", "--frames", "2", "--ramp", "0,100"});
  MAKE_OR_SKIP("b.dcm", "1", {"--instance", "2", "--frames", "2", "--ramp", "500,3000"});
  LoadList();
  auto doc = OpenSeries(0);
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->GetFrameCount(), 4);
  for (const auto* work : {doc->m_ImageList.workDataset.get(), doc->m_ImageList.workDataset2.get()}) {
    // The SOP Instance UID belongs to a single file and must not stand for the series, while the
    // patient's name, shared by both files, stays.
    EXPECT_EQ(work->dicom.FindTag(0x0008, 0x0018), nullptr);
    const dicom::MCDicomTag* frames = work->dicom.FindTag(0x0028, 0x0008);
    ASSERT_NE(frames, nullptr);
    // The frames of both files are added up, 2 + 2 = 4, where each file alone says 2.
    EXPECT_EQ(std::atoi(std::string(frames->value.begin(), frames->value.end()).c_str()), 4);
    EXPECT_NE(work->dicom.FindTag(0x0010, 0x0010), nullptr);
  }
  // Window and level behave alike over the series: every item carries the same four ranges.
  const MCImageItem* first = doc->GetFrameItem(0);
  for (std::int32_t p = 1; p < 4; ++p)
    for (int k : {2, 3, 6, 7}) EXPECT_EQ(doc->GetFrameItem(p)->window[k], first->window[k]) << p << " " << k;
  // The common range has to reach from the lowest value of the first file, 0, to the highest of
  // the second, 3000.
  EXPECT_LE(first->window[2], 0);
  EXPECT_GE(first->window[3], 3000);
  EXPECT_EQ(doc->m_nWandTolerance, 100);
}

TEST_F(DocumentSeriesTest, OneMultiFrameFileKeepsItsOwnElementsAndTitle) {
  MAKE_OR_SKIP("only.dcm", "1", {"--frames", "3"});
  LoadList();
  auto doc = OpenSeries(0);
  ASSERT_TRUE(doc);
  // With one file there is nothing to combine, so its own UID stays, unlike in the series of two
  // files above.
  EXPECT_NE(doc->m_ImageList.workDataset->dicom.FindTag(0x0008, 0x0018), nullptr);
  EXPECT_EQ(doc->GetTitle(), "only.dcm");
  EXPECT_EQ(doc->GetPathName(), dir_.path().string() + "/only.dcm");
}

TEST_F(DocumentSeriesTest, TitleIsPatientAndSeriesElseStudyDescriptionAndThePathHasNoSeparators) {
  MAKE_OR_SKIP("a.dcm", "1", {"--instance", "1", "--set", "0008,103E,LO,Axial: 1/2"});
  MAKE_OR_SKIP("b.dcm", "1", {"--instance", "2", "--set", "0008,103E,LO,Axial: 1/2"});
  // A description of blanks alone counts as none, so the title of this series falls back to the
  // study's description.
  MAKE_OR_SKIP("c.dcm", "2", {"--instance", "1", "--set", "0008,103E,LO,  "});
  MAKE_OR_SKIP("d.dcm", "2", {"--instance", "2", "--set", "0008,103E,LO,  "});
  LoadList();
  const media::MCStudyEntry* study = list_.GetPatient(0)->GetStudy(0);
  ASSERT_EQ(study->GetSeriesCount(), 2u);
  // The order of the two series in the list is not taken for granted: the one with a description
  // is looked up, and 1 - described is the other.
  const std::uint32_t described = study->GetSeries(0)->GetSeriesDescription().empty() ? 1 : 0;
  auto withSeries = OpenSeries(described);
  ASSERT_TRUE(withSeries);
  // The title may keep the colon and the slash, since it is for reading and not a file name.
  EXPECT_EQ(withSeries->GetTitle(), list_.GetPatient(0)->GetPatientName() + " - Axial: 1/2");
  const std::string name = dicom::GetFileNameOfPath(withSeries->GetPathName());
  EXPECT_EQ(name.find_first_of(":/\\"), std::string::npos) << name;
  // Each separator turns into one blank: the colon next to the blank already there gives two, and
  // the slash between 1 and 2 gives one.
  EXPECT_NE(name.find("Axial  1 2"), std::string::npos) << name;
  auto withStudy = OpenSeries(1 - described);
  ASSERT_TRUE(withStudy);
  EXPECT_EQ(withStudy->GetTitle(), list_.GetPatient(0)->GetPatientName() + " - Head study");
}

TEST_F(DocumentSeriesTest, MemoryTestDecidesFramesOnDemandAtTheAvailableEstimate) {
  MAKE_OR_SKIP("a.dcm", "1", {"--instance", "1"});
  MAKE_OR_SKIP("b.dcm", "1", {"--instance", "2"});
  LoadList();
  SetAvailableMemorySource([] { return 1024.0; });  // 819.2 MB available
  const struct {
    std::uint64_t mb;
    bool onDemand;
  } cases[] = {{819, false}, {820, true}};
  for (const auto& c : cases) {
    // Overwrites the size in the list, as the real files are tiny. 819 MB lies just under the
    // 819.2 available and is read at once; 820 lies just over and is left to be read on demand.
    list_.GetPatient(0)->GetStudy(0)->GetSeries(0)->totalSize = c.mb * 1048576ull;
    auto doc = OpenSeries(0);
    ASSERT_TRUE(doc) << c.mb;
    EXPECT_EQ(doc->m_ImageList.framesOnDemand, c.onDemand) << c.mb;
    EXPECT_EQ(doc->GetFrameCount(), 2) << c.mb;
    // A frame left on demand must still be delivered when it is asked for.
    ASSERT_NE(doc->GetFrameBitmap(1), nullptr) << c.mb;
  }
}

TEST_F(DocumentSeriesTest, MissingRefusedAndCancelledFiles) {
  for (const char* name : {"a.dcm", "b.dcm", "c.dcm"}) MAKE_OR_SKIP(name, "1", {"--instance", "1"});
  LoadList();
  media::MCSeriesEntry* entry = list_.GetPatient(0)->GetStudy(0)->GetSeries(0);
  // A name that climbs out of the root counts as not found, named as its record has it.
  const dicom::MCDicom noHeader;
  // Adds a fourth record to the three files read from the folder, as a directory on a disc could
  // name it.
  entry->AddFileEntry(&noHeader, "..\\x.dcm", 4);
  // The file does exist one level above the root, so it is the way its name leads that gets it
  // refused, not a missing file.
  std::filesystem::copy_file(dir_ / "a.dcm", dir_.path().parent_path() / "x.dcm",
                             std::filesystem::copy_options::overwrite_existing);
  // Removed after the list was read, so the list still names it and the load is what finds it
  // gone.
  std::filesystem::remove(dir_ / "b.dcm");
  auto doc = OpenSeries(0);
  // The copy lies outside the test's own folder, and it is removed before a failing ASSERT could
  // end the test.
  std::filesystem::remove(dir_.path().parent_path() / "x.dcm");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->GetFrameCount(), 2);
  // Both kinds of trouble are gathered into one message, and the two good files, a.dcm and c.dcm,
  // open all the same.
  ASSERT_EQ(boxes_.size(), 1u);
  // The files that exist under the root are named with why.
  // Each heading counts what it names: the one file not found, the one record off the disc.
  const std::string offDisc = "\n1 DICOMDIR record(s) naming a file outside the disc, not opened:\n..\\x.dcm";
  EXPECT_EQ(boxes_[0],
            "1 file(s) not found    \nCannot open " + (dir_ / "b.dcm").string() + ": the file does not exist" + offDisc);

  ScriptedProgress cancel;
  cancel.onPump = [&](int) { cancel.cancel = true; };
  EXPECT_FALSE(OpenSeries(0, &cancel));
  // The count in the text is that of the records, so the missing file and the refused one are part
  // of the four.
  EXPECT_EQ(cancel.texts.front(), "Open File 1 from 4 Files");

  boxes_.clear();
  std::filesystem::remove(dir_ / "a.dcm");
  std::filesystem::remove(dir_ / "c.dcm");
  // With no file left to open the load fails, and the message starts with another heading that
  // carries no count.
  EXPECT_FALSE(OpenSeries(0));
  std::string none = "DICOM file(s) not found.    ";
  for (const char* name : {"a.dcm", "b.dcm", "c.dcm"})
    none += "\nCannot open " + (dir_ / name).string() + ": the file does not exist";
  EXPECT_EQ(boxes_, std::vector<std::string>{none + offDisc});
}

TEST_F(DocumentSeriesTest, DocumentGoneOrReloadedWhileLoadingEndsTheLoadCleanly) {
  for (const char* name : {"a.dcm", "b.dcm"}) MAKE_OR_SKIP(name, "1", {"--instance", "1", "--frames", "2"});
  LoadList();
  // These pumps fall at different points of a load of two files, so the document is gone at an
  // early, a middle and a late stage.
  for (int stopAt : {1, 3, 5}) {
    auto doc = std::make_unique<CZeltoDICOMDoc>();
    ScriptedProgress closing;
    closing.onPump = [&](int n) {
      // The load holds just a plain pointer to the document, so after each pump it has to find out
      // that the document is gone before touching it again.
      if (n == stopAt) doc.reset();
    };
    EXPECT_FALSE(OpenSeriesInDocument(&closing, doc.get(), list_, 0, 0, 0, true)) << stopAt;
    // Also shows that the load got as far as this pump; had it ended earlier, the document would
    // still be there.
    EXPECT_EQ(doc, nullptr);
  }
  auto doc = std::make_unique<CZeltoDICOMDoc>();
  ScriptedProgress reloading;
  reloading.onPump = [&](int n) {
    // Here the document lives on but its list was emptied in the middle of the load. Frames that
    // were still on their way must not be put into it.
    if (n == 2) doc->m_ImageList.Clear();
  };
  EXPECT_FALSE(OpenSeriesInDocument(&reloading, doc.get(), list_, 0, 0, 0, true));
  EXPECT_EQ(doc->GetFrameCount(), 0);
}

TEST_F(DocumentSeriesTest, RevertReloadsTheSeries) {
  for (const char* name : {"a.dcm", "b.dcm"}) MAKE_OR_SKIP(name, "1", {"--instance", "1"});
  LoadList();
  auto doc = OpenSeries(0);
  ASSERT_TRUE(doc);
  // A hidden frame and a changed window value are two marks that disappear only if the series is
  // really loaded again.
  doc->m_ImageList.order[1].visible = false;
  doc->m_ImageList.items[0]->window[0] = 12345;
  EXPECT_TRUE(doc->OnUpdateRevert());
  doc->OnRevert();
  ASSERT_EQ(doc->GetFrameCount(), 2);
  EXPECT_TRUE(doc->m_ImageList.order[1].visible);
  EXPECT_NE(doc->m_ImageList.items[0]->window[0], 12345);
  EXPECT_TRUE(doc->m_ImageList.isSeries);
}

}  // namespace
}  // namespace tavren::viewer

namespace tavren::viewer {
namespace {

TEST_F(DocumentSeriesTest, NavigationAndRevertLoadUnderACancellableWaitWindow) {
  MAKE_OR_SKIP("a.dcm", "1", {"--instance", "1"});
  MAKE_OR_SKIP("b.dcm", "2", {"--instance", "1"});
  MAKE_OR_SKIP("c.dcm", "2", {"--instance", "2"});
  LoadList();
  // Loaded before the frame is linked, so this first load does not count among the windows.
  auto doc = OpenSeries(0);
  ASSERT_TRUE(doc);
  // Finds the series of two files by its count, since the order in the list is not fixed; 1 -
  // twoFiles is then the series of one file.
  const std::uint32_t twoFiles = list_.GetPatient(0)->GetStudy(0)->GetSeries(0)->GetFileCount() == 2 ? 0 : 1;
  SeriesFrame frame;
  CZeltoDICOMDoc::SetFrameLink(&frame);

  ASSERT_TRUE(doc->NavigateToSeries(0, 0, twoFiles));
  EXPECT_EQ(doc->GetFrameCount(), 2);
  EXPECT_EQ(frame.windows, 1);
  EXPECT_EQ(frame.texts.front(), "Open File 1 from 2 Files");

  doc->OnRevert();
  EXPECT_EQ(frame.windows, 2);
  EXPECT_EQ(doc->GetFrameCount(), 2);

  // Cancel empties the document and its window is closed; nothing else asks for that.
  EXPECT_TRUE(frame.closed.empty());
  // From here on the first pump of the next window cancels the load, as a press on its button
  // would.
  frame.cancelAtPump = true;
  EXPECT_FALSE(doc->NavigateToSeries(0, 0, 1 - twoFiles));
  EXPECT_EQ(frame.windows, 3);
  // The series shown before is gone too: the document was emptied for the new one and is not
  // filled again.
  EXPECT_EQ(doc->GetFrameCount(), 0);
  EXPECT_EQ(frame.closed, std::vector<CZeltoDICOMDoc*>{doc.get()});
}

}  // namespace
}  // namespace tavren::viewer

namespace tavren::viewer {
namespace {

// Records refused by their File ID are named under headings that count them and say why: a name
// that is no File ID ("/" inside a component, an empty component) is malformed, even where a file
// of that name is on the disc; one that climbs above the disc leads off it.
TEST_F(DocumentSeriesTest, RefusedFileIdsAreCountedUnderTheirOwnHeadings) {
  MAKE_OR_SKIP("a.dcm", "1", {"--instance", "1"});
  LoadList();
  std::filesystem::create_directories(dir_ / "IMAGES");
  // Real copies lie under both names, so neither record can be turned down for a missing file, and
  // only the form of the name is left as a reason.
  for (const char* name : {"IM2", "IM3"}) std::filesystem::copy_file(dir_ / "a.dcm", dir_ / "IMAGES" / name);
  media::MCSeriesEntry* entry = list_.GetPatient(0)->GetStudy(0)->GetSeries(0);
  const dicom::MCDicom noHeader;
  // In the second name the doubled escapes give two backslashes in a row, with an empty component
  // between them. The third is well formed but leads above the root.
  for (const char* name : {"IMAGES/IM2", "IMAGES\\\\IM3", "..\\x.dcm"}) entry->AddFileEntry(&noHeader, name, 2);
  auto doc = OpenSeries(0);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->GetFrameCount(), 1);
  // The record off the disc is named first although it was added last: the headings have a fixed
  // order, and the names below each keep the order of the records.
  EXPECT_EQ(boxes_, std::vector<std::string>{
                        "1 DICOMDIR record(s) naming a file outside the disc, not opened:\n..\\x.dcm\n"
                        "2 DICOMDIR record(s) with a malformed File ID (its components are separated by \"\\\" only), "
                        "not opened:\nIMAGES/IM2\nIMAGES\\\\IM3"});
}

// A file read under a wait window is read on a worker while the window lets events through; its
// Cancel stops the read, and the document then tries nothing else and says nothing.
TEST_F(DocumentSeriesTest, AFileReadUnderTheWaitWindowStopsOnItsCancel) {
  MAKE_OR_SKIP("a.dcm", "1", {"--frames", "3"});
  // What the wait window saw; it goes with the read.
  struct Seen {
    int pumps = 0;
    bool cancel = false;
    std::thread::id pumpedOn;
    std::vector<std::string> texts;
    std::promise<void> release;
  };
  class Window : public MCSeriesProgress {
   public:
    explicit Window(Seen& seen) : seen_(seen) {}
    void SetRange(std::int32_t, std::int32_t) override {}
    void SetPosition(std::int32_t) override {}
    void SetText(const std::string& text) override { seen_.texts.push_back(text); }
    // The read is held until the window has let events through twice: after a Cancel, the second
    // time comes once the read was told to stop.
    void PumpMessages() override {
      seen_.pumpedOn = std::this_thread::get_id();
      // Exactly at the second pump, not from it on: a promise can be set just once, and a further
      // set_value would throw.
      if (++seen_.pumps == 2) seen_.release.set_value();
    }
    bool Cancelled() const override { return seen_.cancel; }

   private:
    Seen& seen_;
  };
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel);
    Seen seen;
    seen.cancel = cancel;
    // The future can be taken from the promise just once, so it is fetched here, before the hook
    // can wait for it.
    std::shared_future<void> released = seen.release.get_future().share();
    SetReadProgressRoute([&] { return std::make_unique<Window>(seen); });
    std::thread::id readOn;
    // Runs on the worker before it reads and holds it there, so that a small file cannot be
    // finished before the window has pumped at all. Were it to run on the calling thread, the wait
    // would not end, because that thread does the pumping that releases it.
    SetBackgroundReadHook([&] {
      readOn = std::this_thread::get_id();
      released.wait();
    });
    CZeltoDICOMDoc doc;
    const bool opened = doc.OnOpenDocument((dir_ / "a.dcm").string());
    // Hook and route refer to variables of this pass of the loop and are taken out before these
    // go.
    SetBackgroundReadHook(nullptr);
    SetReadProgressRoute(nullptr);
    EXPECT_GE(seen.pumps, 2);
    // Events are let through on the thread that called for the document, and the read goes on
    // another.
    EXPECT_EQ(seen.pumpedOn, std::this_thread::get_id());
    EXPECT_NE(readOn, std::this_thread::get_id());
    EXPECT_EQ(seen.texts, std::vector<std::string>{"Reading a.dcm..."});
    EXPECT_EQ(opened, !cancel);
    // This flag tells a cancelled read from a failed one, which is why no message follows although
    // OnOpenDocument returns false.
    EXPECT_EQ(doc.m_ImageList.loadCancelled, cancel);
    EXPECT_EQ(doc.GetFrameCount(), cancel ? 0 : 3);
    EXPECT_TRUE(boxes_.empty());
  }
}

}  // namespace
}  // namespace tavren::viewer
