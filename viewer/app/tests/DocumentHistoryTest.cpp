// Image Undo and Redo, File Info, the frame list commands, the apply-to-all switches, the
// thumbnails and Send Mail.
#include "viewer/app/tests/ImageCommandFixture.h"

#include <QImage>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace tavren::viewer {
namespace {

// Opens generated images as documents, runs their commands directly and checks what the frames,
// data sets, thumbnails and disk then hold. A test asks a command's OnUpdate method whether it is
// enabled where that matters, then calls its On method. The frame list tests work on
// m_ImageList.order, where each position carries a frame index and a visible flag. Answers to
// dialogs are put into dialogs_ before the command that asks for them runs.
class DocumentHistoryTest : public ImageCommandTest {};

TEST_F(DocumentHistoryTest, ASizeChangingUndoWritesTheStoredColumnsAndRowsWhateverTheAspectRatio) {
  // The 16 x 16 frames stay 16 x 16 whatever their Pixel Aspect Ratio: Columns and Rows are the
  // frame's own size after the crop and after its Undo.
  for (const char* aspect : {"2\\1", "1\\2"}) {
    // The literal "2\\1" is the text 2\1, the two values of the tag, since a backslash separates
    // values in DICOM.
    auto doc = Open({"--rows", "16", "--cols", "16", "--set", std::string("0028,0034,IS,") + aspect});
    if (!doc) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
    ASSERT_EQ(doc->GetCurrentBitmap()->GetWidth(), 16);
    ASSERT_EQ(doc->GetCurrentBitmap()->GetHeight(), 16);
    // The corners belong to the rectangle: 0 to 7 gives 8 columns and 0 to 3 gives 4 rows.
    doc->CropToRect(0, 0, 7, 3);
    for (const dicom::MCDicom* ds : Sets(*doc)) {
      EXPECT_EQ(Number(*ds, 0x0028, 0x0011), 8) << aspect;
      EXPECT_EQ(Number(*ds, 0x0028, 0x0010), 4) << aspect;
    }
    ASSERT_TRUE(doc->OnUpdateEditUndo());
    doc->OnEditUndo();
    EXPECT_EQ(doc->GetCurrentBitmap()->GetWidth(), 16);
    for (const dicom::MCDicom* ds : Sets(*doc)) {
      EXPECT_EQ(Number(*ds, 0x0028, 0x0011), 16) << aspect;
      EXPECT_EQ(Number(*ds, 0x0028, 0x0010), 16) << aspect;
    }
    ASSERT_TRUE(doc->OnUpdateEditRedo());
    doc->OnEditRedo();
    EXPECT_EQ(doc->GetCurrentBitmap()->GetWidth(), 8);
    // The crop was the one step, so after its Redo nothing is left to redo.
    EXPECT_FALSE(doc->OnUpdateEditRedo());
  }
}

TEST_F(DocumentHistoryTest, UndoOnAllFramesStepsBackOnlyFramesWithHistory) {
  OPEN_OR_SKIP(doc, {"--frames", "3"});
  doc->GoToFrame(1);
  doc->OnFlipHorizontal();  // every frame, and processing now applies to all
  // A reset leaves one entry at index 0, so this frame has nothing to step back to while the other
  // two still hold their flip.
  doc->GetFrameItem(2)->ResetHistory();
  doc->OnEditUndo();
  EXPECT_EQ(doc->GetFrameItem(0)->GetHistoryIndex(), 0);
  EXPECT_EQ(doc->GetFrameItem(1)->GetHistoryIndex(), 0);
  EXPECT_EQ(doc->GetFrameItem(2)->GetHistoryIndex(), 0);
  EXPECT_EQ(doc->GetFrameItem(2)->GetHistoryCount(), 1);
}

TEST_F(DocumentHistoryTest, FileInfoText) {
  const std::string dashes(102, '-');
  struct Case {
    std::uintmax_t size;
    mode_t mode;
    std::string expected;  // a line the block holds
  };
  // Exactly 1048576 bytes still reads in KB (1048576 / 1024 = 1024.00), while 1572864 bytes reads
  // in MB (1572864 / 1048576 = 1.50).
  const Case cases[] = {
      {1048576, 0644, "File Size:    1024.00KB\r\n\r\n"},
      {1572864, 0644, "File Size:    1.50MB\r\n\r\n"},
      {10, 0444, "Permissions:    Read\r\n\r\n"},
      {10, 0644, "Permissions:    Read-Write\r\n\r\n"},
  };
  for (const Case& c : cases) {
    const std::string path = (dir_ / "info.bin").string();
    // The read-only case leaves a file that an ordinary user cannot open for writing, so each case
    // starts by removing the last one.
    std::filesystem::remove(path);
    { std::ofstream(path) << std::string(c.size, 'x'); }
    ::chmod(path.c_str(), c.mode);
    const std::string text = CZeltoDICOMDoc::FileInfoText({path});
    // A search from the right that may start only at position 0 finds the text there or not at
    // all, which makes this a test of how the block begins.
    EXPECT_EQ(text.rfind(dashes + "\r\nFile Name:    info.bin\r\nFile Path:    " + dir_.path().string() + "/\r\n" +
                             dashes + "\r\n\r\nFile Size:    ",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nCreated:    "), std::string::npos);
    // The permissions line ends the whole text, so nothing may follow it.
    if (c.mode == 0444) {
      EXPECT_EQ(text.substr(text.size() - c.expected.size()), c.expected);
    }
  }
  // A file whose status cannot be read gives only its name and path block.
  const std::string missing = CZeltoDICOMDoc::FileInfoText({"C:\\images\\gone.dcm"});
  // The path is split after its last backslash, and the folder part keeps that separator.
  EXPECT_EQ(missing, dashes + "\r\nFile Name:    gone.dcm\r\nFile Path:    C:\\images\\\r\n" + dashes + "\r\n\r\n");
}

TEST_F(DocumentHistoryTest, InvertFrameOrderSwapsFramesAndKeepsHiddenPositions) {
  OPEN_OR_SKIP(doc, {"--frames", "5"});
  auto& order = doc->m_ImageList.order;
  // Positions 1 and 4 are hidden, which leaves three to show.
  order[1].visible = order[4].visible = false;
  ASSERT_TRUE(doc->OnUpdateFrameList());
  doc->OnInvertFrameOrder();
  // The frames turn round but the visible flags stay with their positions: position 1 is hidden
  // before and after, first holding frame 1 and then frame 3.
  const std::vector<std::int32_t> frames = {4, 3, 2, 1, 0};
  const std::vector<bool> visible = {true, false, true, true, false};
  for (int p = 0; p < 5; ++p) {
    EXPECT_EQ(order[p].index, frames[p]);
    EXPECT_EQ(order[p].visible, visible[p]);
  }
  EXPECT_EQ(doc->GetThumbnails().size(), 3u);
  // Sort Frames takes the order back; an answer that is no rearrangement changes nothing.
  dialogs_.order = std::vector<std::int32_t>{1, 2, 3, 4, 5};
  // The dialog's answer counts frames from 1, so its first entry, 1, becomes index 0.
  doc->OnSortFrames();
  EXPECT_EQ(order[0].index, 0);
  // Frame 1 stands here twice and frame 2 is missing. Had the answer been taken, position 1 would
  // hold index 0 instead of 1.
  dialogs_.order = std::vector<std::int32_t>{1, 1, 3, 4, 5};
  doc->OnSortFrames();
  EXPECT_EQ(order[1].index, 1);
  // Show - Hide Frames never hides every frame.
  dialogs_.visible = std::vector<bool>(5, false);
  doc->OnShowHideFrames();
  EXPECT_TRUE(order[0].visible);
  dialogs_.visible = std::vector<bool>{false, true, true, true, true};
  doc->OnShowHideFrames();
  EXPECT_FALSE(order[0].visible);
  // With position 0 hidden, the current frame is the first one still shown.
  EXPECT_EQ(doc->GetCurrentFrameIndex(), 1);
}

TEST_F(DocumentHistoryTest, SwitchingProcessingOffLeavesEmptySelectionsAndOneEntryHistories) {
  OPEN_OR_SKIP(doc, {"--frames", "10"});
  doc->OnFlipHorizontal();
  doc->OnFlipVertical();
  ASSERT_TRUE(doc->m_bApplyProcessingToAll);
  for (int p = 0; p < 10; ++p) {
    MCImageItem* item = doc->GetFrameItem(p);
    // The mask has one byte for each pixel, and the two bytes set to 255 are what makes the
    // selection non-empty.
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(item->width * item->height), 0);
    mask[0] = mask[1] = 255;
    item->SelectFromMask(mask.data());
    ASSERT_FALSE(item->selection.m_pPoints.empty());
  }
  // The flips have left the switch on, so the first call turns it off, which drops the selections
  // and histories, and the second turns it on.
  doc->OnApplyProcessingToAll();
  doc->OnApplyProcessingToAll();  // on again brings nothing back
  for (int p = 0; p < 10; ++p) {
    const MCImageItem* item = doc->GetFrameItem(p);
    EXPECT_EQ(item->GetHistoryCount(), 1);
    EXPECT_TRUE(item->selection.m_pPoints.empty());
    EXPECT_FALSE(item->selection.HasMask());
    EXPECT_EQ(item->selection.HistoryCount(), 0);
  }
}

TEST_F(DocumentHistoryTest, ApplyToAllSwitchesOnOneFrameAreDisabledAndChecked) {
  OPEN_OR_SKIP(one, {});
  OPEN_OR_SKIP(two, {"--frames", "2"});
  // The one-frame document shows a check mark for either value, while the two-frame document shows
  // the value it is given.
  for (bool value : {false, true}) {
    bool checked = false;
    EXPECT_FALSE(one->OnUpdateApplyToAll(value, checked));
    EXPECT_TRUE(checked);
    EXPECT_TRUE(two->OnUpdateApplyToAll(value, checked));
    EXPECT_EQ(checked, value);
  }
  const bool zoom = two->m_bApplyZoomToAll;
  two->OnApplyZoomToAll();
  EXPECT_NE(two->m_bApplyZoomToAll, zoom);
}

TEST_F(DocumentHistoryTest, VisibleOnDemandFramesGetPlaceholders) {
  // With no memory reported as free, the document keeps its frames on demand. The source has to be
  // in place before the document opens.
  SetAvailableMemorySource([] { return 0.0; });
  OPEN_OR_SKIP(doc, {"--frames", "4"});
  ASSERT_TRUE(doc->m_ImageList.framesOnDemand);
  doc->m_ImageList.order[2].visible = false;
  // Writing the visible flag does not touch the thumbnails, so they are rebuilt by hand.
  doc->RebuildThumbnails();
  ASSERT_EQ(doc->GetThumbnails().size(), 3u);
  for (const QImage& t : doc->GetThumbnails()) {
    EXPECT_EQ(t.size(), QSize(96, 96));
    // The frames share one picture, which shows that it is a placeholder and not drawn from their
    // pixels.
    EXPECT_EQ(t, doc->GetThumbnails()[0]);
  }
}

TEST_F(DocumentHistoryTest, SendMailHandsOneAbsolutePathInAPrivateFolderToTheMailProgram) {
  OPEN_OR_SKIP(doc, {});
  const auto bin = dir_ / "bin";
  std::filesystem::create_directory(bin);
  const auto out = dir_ / "out";
  std::filesystem::create_directory(out);
  {
    std::ofstream script(bin / "xdg-email");
    script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << (out / "args.tmp").string() << "\" && mv \""
           << (out / "args.tmp").string() << "\" \"" << (out / "args").string() << "\"\n";
  }
  std::filesystem::permissions(bin / "xdg-email", std::filesystem::perms::owner_all);
  // The test's folder goes in front of the old PATH, so its script is found before an installed
  // xdg-email.
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
  const int watch = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  // The watch is set before the command runs, so even a very quick script cannot finish unseen. It
  // reports the rename and not the earlier writes.
  inotify_add_watch(watch, out.c_str(), IN_MOVED_TO);

  ASSERT_TRUE(doc->OnUpdateSendMail());
  {
    // A picture's document is sent as it saves: the command stands enabled for it too.
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    ASSERT_TRUE(picture.save(QString::fromStdString((dir_ / "pic.png").string())));
    CZeltoDICOMDoc pic;
    ASSERT_TRUE(pic.OnOpenDocument((dir_ / "pic.png").string()));
    EXPECT_TRUE(pic.OnUpdateSendMail());
  }
  // Starting from a cleared flag shows that sending does not mark the document as modified.
  doc->SetModifiedFlag(false);
  // PATH is put back right after this call, though the script may still be running then, hence the
  // wait below.
  doc->OnSendMail();
  ::setenv("PATH", oldPath.c_str(), 1);
  EXPECT_FALSE(doc->IsModified());
  EXPECT_TRUE(errors_.empty());
  pollfd fd{watch, POLLIN, 0};
  ASSERT_EQ(::poll(&fd, 1, 20000), 1) << "the mail program did not run";
  ::close(watch);
  std::ifstream args(out / "args");
  std::string flag, path, extra;
  std::getline(args, flag);
  std::getline(args, path);
  EXPECT_EQ(flag, "--attach");
  // A third line would mean a further argument, so failing to read one proves that exactly one
  // path was passed.
  EXPECT_FALSE(std::getline(args, extra));
  ASSERT_TRUE(std::filesystem::path(path).is_absolute()) << path;
  EXPECT_TRUE(std::filesystem::exists(path));
  struct stat st {};
  ASSERT_EQ(::stat(std::filesystem::path(path).parent_path().c_str(), &st), 0);
  // Mode 0700 lets the owner alone list or enter the folder that holds the attachment.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace tavren::viewer
