#include "viewer/app/AvailableMemory.h"
#include "viewer/app/MCImageList.h"
#include "viewer/app/ViewerMessages.h"
#include "viewer/app/tests/AppFixtures.h"
#include "viewer/dicom/ReadMonitor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tavren::viewer {
namespace {

struct Messages {
  Messages() {
    SetErrorBoxRoute([this](const std::string& t) { shown.push_back(t); });
  }
  ~Messages() { SetErrorBoxRoute(nullptr); }
  std::vector<std::string> shown;
};

using Memory = test::AvailableMemoryScope;

// Counts the files a read opens.
struct Opens : dicom::ReadMonitor {
  int count = 0;
  void Opened(const std::string&) override { ++count; }
};

// A load refused for want of memory reads the file's header and nothing more, and says why.
void ExpectRefusedAfterItsHeader(const std::filesystem::path& path) {
  Opens opens;
  MCImageList list;
  {
    dicom::ReadMonitorScope scope(&opens);
    EXPECT_FALSE(list.LoadFile(path.string()));
  }
  EXPECT_EQ(opens.count, 1) << "its header, nothing more";
  EXPECT_TRUE(list.loadRefused);
  EXPECT_EQ(list.loadFailure, "it needs 1 MB of memory, and 0 MB are available");
}

TEST(AvailableMemory, EstimateAndOnDemandThreshold) {
  EXPECT_DOUBLE_EQ(ParseMemAvailableBytes("MemTotal: 10 kB\nMemAvailable:    2048 kB\n"), 2048.0 * 1024);
  EXPECT_EQ(ParseMemAvailableBytes("MemTotal: 10 kB\n"), 0.0);
  Memory gigabyte(1024);
  EXPECT_DOUBLE_EQ(GetAvailableMemoryMB(), 819.2);
  EXPECT_TRUE(NeedsFramesOnDemand(820.0 * 1048576));
  EXPECT_FALSE(NeedsFramesOnDemand(819.0 * 1048576));
}

TEST(ImageList, LoadsFramesAndMapsPositionsToFiles) {
  test::TempDir dir;
  const auto path = test::MakeImage(dir / "mf.dcm", {"--frames", "4"});
  REQUIRE_IMAGE(path);
  for (const double memory : {100000.0, 0.0}) {  // decoded at open, then on demand
    Memory m(memory);
    MCImageList list;
    ASSERT_TRUE(list.LoadFile(path.string()));
    EXPECT_EQ(list.framesOnDemand, memory == 0.0);
    EXPECT_TRUE(list.isDicom);
    EXPECT_EQ(list.GetFrameCount(), 4u);
    EXPECT_EQ(list.FileOfFrame(3), list.files[0].get());
    EXPECT_EQ(list.FileOfFrame(99), list.files[0].get());
    ASSERT_NE(list.ItemAt(2), nullptr);
    EXPECT_EQ(list.ItemAt(2)->GetLayer()->GetBitmap()->GetWidth(), 16);
    EXPECT_EQ(list.ItemAt(4), nullptr);
    // Hidden positions are skipped by the first-visible rule.
    list.order[0].visible = list.order[1].visible = false;
    list.GoToFirstVisibleFrame();
    EXPECT_EQ(list.currentFrame, 2u);
    double row = 0, column = 0;
    EXPECT_FALSE(list.GetPixelSpacing(row, column));
    EXPECT_EQ(row, 1.0);
    EXPECT_EQ(column, 1.0);
    list.Clear();
    EXPECT_FALSE(list.isDicom);
    EXPECT_EQ(list.GetFrameCount(), 0u);
    EXPECT_EQ(list.framesOnDemand, memory == 0.0);  // Clear leaves the mode
  }
}

// Decoded on demand a file's pixels are held once, as read: one that does not fit even so is
// refused having read its header alone, naming the memory it needs and the memory available.
TEST(ImageList, AFileTheMemoryCannotHoldIsRefusedUnread) {
  test::TempDir dir;
  const auto path = test::MakeImage(dir / "mf.dcm", {"--frames", "4"});
  REQUIRE_IMAGE(path);
  const double fileMB = static_cast<double>(std::filesystem::file_size(path)) / 1048576.0;
  {
    Memory half(fileMB / 2 * 1.25);
    ExpectRefusedAfterItsHeader(path);
  }
  Memory enough(fileMB * 2 * 1.25);
  MCImageList list;
  ASSERT_TRUE(list.LoadFile(path.string()));
  // Stored pixels cost the same decoded at open as held for decoding on demand.
  EXPECT_FALSE(list.framesOnDemand);
  EXPECT_FALSE(list.loadRefused);
}

// A process under an address space limit (ulimit -v) has only what is left of it, however much
// memory the machine has free: the check made before reading counts it.
struct AddressSpaceRoom {
  explicit AddressSpaceRoom(double bytes) {
    dicom::SetAddressSpaceRoomSource([bytes] { return bytes; });
  }
  ~AddressSpaceRoom() { dicom::SetAddressSpaceRoomSource(nullptr); }
};

TEST(AvailableMemory, TheAddressSpaceLimitBoundsTheMemoryAnOpenMayFill) {
  const struct {
    double physicalMB, roomBytes, openingMB;
  } cases[] = {{1250, -1, 1000},               // no limit: the memory available
               {1250, 300 * 1048576.0, 300},   // the limit's room, below it
               {1250, 5000 * 1048576.0, 1000},  // the memory available, below the room
               {0, 300 * 1048576.0, 300}};     // the room alone where the memory is not known
  for (const auto& c : cases) {
    SCOPED_TRACE(c.roomBytes);
    Memory memory(c.physicalMB);
    AddressSpaceRoom room(c.roomBytes);
    EXPECT_DOUBLE_EQ(OpeningRoomMB(), c.openingMB);
    EXPECT_EQ(NeedsFramesOnDemand((c.openingMB + 1) * 1048576.0), true);
    EXPECT_EQ(NeedsFramesOnDemand((c.openingMB - 1) * 1048576.0), false);
    EXPECT_EQ(MemoryShortfall((c.openingMB - 1) * 1048576.0), "");
  }
  Memory plenty(100000);
  AddressSpaceRoom room(2800 * 1048576.0);
  EXPECT_EQ(MemoryShortfall(4097 * 1048576.0), "it needs 4097 MB of memory, and 2800 MB are available");
}

TEST(ImageList, AFileBeyondTheAddressSpaceLimitIsRefusedUnread) {
  test::TempDir dir;
  const auto path = test::MakeImage(dir / "mf.dcm", {"--frames", "4"});
  REQUIRE_IMAGE(path);
  const double fileBytes = static_cast<double>(std::filesystem::file_size(path));
  Memory plenty(100000.0);
  AddressSpaceRoom room(fileBytes / 2);
  ExpectRefusedAfterItsHeader(path);
}

// A header can hold megabytes (a large private value): the frames of a file hold its elements as
// read once between them, not a copy each, and a frame whose copy changes gets its own.
TEST(ImageList, FramesOfAFileShareOneCopyOfItsElementsAsRead) {
  test::TempDir dir;
  const auto path = test::MakeImage(dir / "mf.dcm", {"--frames", "3"});
  REQUIRE_IMAGE(path);
  Memory plenty(100000.0);
  MCImageList list;
  ASSERT_TRUE(list.LoadFile(path.string()));
  ASSERT_EQ(list.items.size(), 3u);
  const auto& first = list.items[0]->asLoaded;
  ASSERT_TRUE(first);
  for (const auto& item : list.items) EXPECT_EQ(item->asLoaded.get(), first.get());
  dicom::MCDicom* own = list.items[1]->EditAsLoaded();
  ASSERT_NE(own, nullptr);
  own->RemoveTag(0x0010, 0x0010);
  EXPECT_NE(list.items[1]->asLoaded.get(), first.get());
  EXPECT_NE(first->FindTag(0x0010, 0x0010), nullptr) << "the other frames keep the elements as read";
  EXPECT_EQ(list.items[2]->asLoaded.get(), first.get());
}

TEST(ImageList, RefusesWhatIsNotAnImage) {
  test::TempDir dir;
  std::ofstream(dir / "text.txt") << "not a DICOM file at all";
  const auto frameless = test::MakeFramelessImage(dir / "nopix.dcm");
  REQUIRE_IMAGE(frameless);
  Messages messages;
  MCImageList list;
  EXPECT_FALSE(list.LoadFile((dir / "text.txt").string()));
  EXPECT_FALSE(list.LoadFile((dir / "missing.dcm").string()));
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_FALSE(list.LoadFile(frameless.string()));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].rfind("Cannot open " + frameless.string() + ": Unknown file format (", 0), 0u)
      << messages.shown[0];
}

TEST(ImageList, SaveKeepsUneditedPixelsAndWorkingElements) {
  test::TempDir dir;
  const auto path = test::MakeImage(dir / "ct.dcm", {"--frames", "2", "--intercept", "-1024"});
  REQUIRE_IMAGE(path);
  MCImageList list;
  ASSERT_TRUE(list.LoadFile(path.string()));
  const std::string out = (dir / "out.dcm").string();
  ASSERT_TRUE(list.SaveFile(out));
  std::string same;
  ASSERT_EQ(test::RunProgram({TAVREN_TEST_PYTHON, "-c",
                              "import pydicom,sys; a=pydicom.dcmread(sys.argv[1]);"
                              "b=pydicom.dcmread(sys.argv[2]);"
                              "print(a.PixelData==b.PixelData, a.PatientName==b.PatientName,"
                              " b.NumberOfFrames)",
                              path.string(), out},
                             &same),
            0);
  EXPECT_EQ(same, "True True 2\n");
}

TEST(ImageList, PictureHasOnlyTheDefaultWorkingElements) {
  MCImageList list;
  const std::vector<std::uint8_t> pixels(16, 7);
  auto* bitmap = new MCBitmap(MCBitmap::CreateFromPixels(pixels.data(), 8, 4, 4, false, 0, 0));
  ASSERT_TRUE(list.LoadFromBitmap(bitmap));
  EXPECT_FALSE(list.isDicom);
  ASSERT_TRUE(list.workDataset);
  int elements = 0;  // group lengths aside
  for (const auto& tag : list.workDataset->dicom.Tags()) elements += tag->element != 0;
  EXPECT_EQ(elements, 5);
  EXPECT_NE(list.workDataset2->dicom.FindTag(0x0010, 0x0040), nullptr);
}

}  // namespace
}  // namespace tavren::viewer
