// The adjustments and filters that run without a dialog: which frames they reach, what enters
// the histories, how a failing operation ends the run, and when their menu items are enabled.
#include "viewer/app/tests/ImageCommandFixture.h"
#include "viewer/processing/MCImageProc.h"

#include <functional>
#include <vector>

namespace tavren::viewer {
namespace {

// Adds byte snapshots of a frame's image to the command fixture, so that a test can tell a changed
// frame from an untouched one without knowing what the filter computes.
class DocumentProcessingTest : public ImageCommandTest {
 protected:
  // Copies the stored buffer of a frame, row length times height, so bytes that pad a row are
  // compared too. It has to be a copy: the runs below change or replace the image, and a pointer
  // kept from before would show the new state or none.
  static std::vector<std::uint8_t> Pixels(const CZeltoDICOMDoc& doc, int position) {
    const MCBitmap* b = doc.GetFrameItem(position)->GetLayer()->GetBitmap();
    return {b->GetBits(), b->GetBits() + b->GetRowBytes() * b->GetHeight()};
  }
};

TEST_F(DocumentProcessingTest, AllFramesRunReachesHiddenFramesWithOneEntryEachAndUndoRestores) {
  OPEN_OR_SKIP(doc, {"--frames", "5", "--rows", "16", "--cols", "16"});
  doc->m_bApplyProcessingToAll = true;
  // Position 2 is hidden and frame 1 is the current one, so a run that took just the visible
  // frames, or started at the current one, would leave an unchanged image behind.
  doc->m_ImageList.order[2].visible = false;
  doc->GoToFrame(1);
  std::vector<std::vector<std::uint8_t>> before;
  for (int p = 0; p < 5; ++p) before.push_back(Pixels(*doc, p));
  doc->OnInvert();
  for (int p = 0; p < 5; ++p) {
    // Two entries are the image as opened and the inverted one; a third would mean that the run
    // had reached the frame twice.
    EXPECT_EQ(doc->GetFrameItem(p)->GetHistoryCount(), 2) << p;
    EXPECT_NE(Pixels(*doc, p), before[p]) << p;
  }
  // The progress moves one step for each of the five frames, the hidden one included, and both
  // counters are back at zero once the run has returned.
  EXPECT_EQ(frame_.progressMade, 5);
  EXPECT_EQ(frame_.progressWindows, 0);
  EXPECT_EQ(frame_.waitCursors, 0);
  EXPECT_TRUE(errors_.empty());
  // One undo takes back the whole run: with processing still set to reach every frame, each of the
  // five returns to its first image.
  doc->OnEditUndo();
  for (int p = 0; p < 5; ++p) EXPECT_EQ(Pixels(*doc, p), before[p]) << p;
}

TEST_F(DocumentProcessingTest, OneFrameRunStaysInsideAPartialSelection) {
  OPEN_OR_SKIP(doc, {"--frames", "3", "--rows", "16", "--cols", "16", "--bits", "8"});
  doc->GoToFrame(1);
  // Both corners belong to the box, so columns 2 to 7 and rows 2 to 7 are selected, 36 pixels.
  doc->SelectRectangle(2, 2, 7, 7);
  const MCBitmap* start = doc->GetCurrentBitmap();
  // The row length is read before the run, and the bitmap pointer is not used after it.
  const std::int32_t rowBytes = start->GetRowBytes();
  const std::vector<std::uint8_t> before = Pixels(*doc, 1);
  doc->OnInvert();
  const std::vector<std::uint8_t> after = Pixels(*doc, 1);
  ASSERT_EQ(after.size(), before.size());
  int changedInside = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // Rows may be stored bottom up; the box is symmetric enough to test either way round.
      const bool inside = x >= 2 && x <= 7 && ((y >= 2 && y <= 7) || (15 - y >= 2 && 15 - y <= 7));
      // With 8 bits a pixel is one byte, so x counts bytes within the row, while the step from row
      // to row is the stored row length, which may be more than the 16 columns.
      const std::size_t i = static_cast<std::size_t>(y) * rowBytes + x;
      // Accepted rows are 2 to 7 and, for the other storage order, 8 to 13. One of these two bands
      // lies outside the real selection and stays as it was, so an unchanged pixel in the accepted
      // area is no failure; it is enough that some of them changed.
      if (!inside) EXPECT_EQ(after[i], before[i]) << x << "," << y;
      else if (after[i] != before[i]) ++changedInside;
    }
  EXPECT_GT(changedInside, 0);
  EXPECT_EQ(doc->GetFrameItem(0)->GetHistoryCount(), 1);
  EXPECT_EQ(doc->GetFrameItem(1)->GetHistoryCount(), 2);
  EXPECT_EQ(doc->GetFrameItem(2)->GetHistoryCount(), 1);
  // A run on a single frame moves no progress, unlike the run on all frames above.
  EXPECT_EQ(frame_.progressMade, 0);
}

TEST_F(DocumentProcessingTest, AFailingFrameEndsTheRunWithOneMessageAndLeavesItAndTheRestAlone) {
  OPEN_OR_SKIP(doc, {"--frames", "5", "--rows", "16", "--cols", "16"});
  doc->m_bApplyProcessingToAll = true;
  std::vector<std::vector<std::uint8_t>> before;
  for (int p = 0; p < 5; ++p) before.push_back(Pixels(*doc, p));
  int calls = 0;
  doc->RunDirectProcessing([&calls](const processing::MCImageProc& proc) {
    // The frames are taken in order of position, so the third call is the one for position 2:
    // positions 0 and 1 are finished by then, 3 and 4 not yet begun.
    if (++calls == 3) throw processing::MCImageProc::MCError("broken frame");
    return proc.Invert();
  });
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "broken frame");
  for (int p = 0; p < 5; ++p) {
    // Finished frames keep their new entry: the run stops at the failure but does not roll back
    // what came before it.
    EXPECT_EQ(doc->GetFrameItem(p)->GetHistoryCount(), p < 2 ? 2 : 1) << p;
    if (p >= 2) {
      EXPECT_EQ(Pixels(*doc, p), before[p]) << p;
    }
  }
  // The exception leaves the loop early, and the progress window and wait cursor must be given
  // back on that path as well.
  EXPECT_EQ(frame_.progressWindows, 0);
  EXPECT_EQ(frame_.waitCursors, 0);
  // A frame for which no image is made keeps its image and gets no second entry of it.
  doc->RunDirectProcessing([](const processing::MCImageProc&) { return std::unique_ptr<MCBitmap>(); });
  // The empty result raises no message here, so the count is still the one from the failing run.
  // Frame 0 keeps its two entries from that run and frame 4 its single one.
  EXPECT_EQ(errors_.size(), 1u);
  EXPECT_EQ(doc->GetFrameItem(0)->GetHistoryCount(), 2);
  EXPECT_EQ(doc->GetFrameItem(4)->GetHistoryCount(), 1);
}

// A dialog's run on every frame: a frame the operation makes no image for, with memory to spare,
// is of a kind it does not work on; the message names those frames rather than the memory.
TEST_F(DocumentProcessingTest, FramesAnOperationDoesNotWorkOnAreNamedNotTakenForMemory) {
  OPEN_OR_SKIP(doc, {"--frames", "5", "--rows", "16", "--cols", "16"});
  doc->m_bApplyProcessingToAll = true;
  MCImageItem* current = doc->GetCurrentFrameItem();
  auto previewed = processing::MCImageProc(current->GetLayer()->GetBitmap()).Invert();
  // Sets up the state a dialog leaves behind: the current frame already shows the processed image
  // before the run starts. SetBitmap gets a plain pointer and previewed still owns the bitmap,
  // until release() gives it up to ApplyProcessing.
  ASSERT_TRUE(previewed && current->SetBitmap(previewed.get()));
  int calls = 0;
  // The run counts as a success although two frames got no image; those are reported in the
  // message instead.
  EXPECT_TRUE(doc->ApplyProcessing(previewed.release(), [&calls](const processing::MCImageProc& proc) {
    // The current frame, position 0, brings its image from the preview, so the four calls are for
    // positions 1 to 4. Calls 2 and 4 return nothing, which are positions 2 and 4, or frames 3 and
    // 5 as the message counts them from one.
    return ++calls % 2 == 0 ? std::unique_ptr<MCBitmap>() : proc.Invert();
  }));
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "Frames 3 and 5 are of a kind of image this operation does not work on: they stayed as they "
                        "were.");
  for (int p = 0; p < 5; ++p) EXPECT_EQ(doc->GetFrameItem(p)->GetHistoryCount(), p == 2 || p == 4 ? 1 : 2) << p;
}

TEST_F(DocumentProcessingTest, EveryDirectCommandAddsOneEntryAndFramesOnDemandRefuseThemAll) {
  OPEN_OR_SKIP(doc, {"--rows", "16", "--cols", "16"});
  using Handler = void (CZeltoDICOMDoc::*)();
  // Each handler works on the result of the one before. The 19 of them take the history from 1 to
  // 20 entries, so a command that adds none, or two, shows at its own step.
  const Handler handlers[] = {
      &CZeltoDICOMDoc::OnEqualize, &CZeltoDICOMDoc::OnInvert, &CZeltoDICOMDoc::OnAutoLevels,
      &CZeltoDICOMDoc::OnAutoContrast, &CZeltoDICOMDoc::OnBlur, &CZeltoDICOMDoc::OnBlurMore,
      &CZeltoDICOMDoc::OnGaussianBlur, &CZeltoDICOMDoc::OnSharpen, &CZeltoDICOMDoc::OnSharpenMore,
      &CZeltoDICOMDoc::OnEnhanceFocus, &CZeltoDICOMDoc::OnLaplacian, &CZeltoDICOMDoc::OnLaplacianOfGaussian,
      &CZeltoDICOMDoc::OnPrewitt, &CZeltoDICOMDoc::OnSobel, &CZeltoDICOMDoc::OnKirsch,
      &CZeltoDICOMDoc::OnEnhanceEdgesLaplacian, &CZeltoDICOMDoc::OnEnhanceEdgesPrewitt,
      &CZeltoDICOMDoc::OnEnhanceEdgesSobel, &CZeltoDICOMDoc::OnEnhanceEdgesKirsch};
  const MCImageItem* item = doc->GetCurrentFrameItem();
  int expected = 1;
  for (Handler h : handlers) {
    (doc.get()->*h)();
    EXPECT_EQ(item->GetHistoryCount(), ++expected) << expected;
  }
  EXPECT_TRUE(errors_.empty());
  EXPECT_TRUE(doc->OnUpdateImageProcessing());
  doc->m_ImageList.framesOnDemand = true;
  // The handlers are called directly, not through their menu items, so the refusal has to sit in
  // the handlers themselves and not just in the enabling.
  for (Handler h : handlers) (doc.get()->*h)();
  EXPECT_EQ(item->GetHistoryCount(), expected);
  EXPECT_FALSE(doc->OnUpdateImageProcessing());
  EXPECT_FALSE(doc->OnUpdateEqualizePerChannel());
  EXPECT_FALSE(doc->OnUpdateSubtraction());
}

TEST_F(DocumentProcessingTest, UpdateHandlersFollowTheDepthOfTheCurrentImage) {
  struct Case {
    const char* bits;
    bool processing, perChannel, hsv, subtraction;
  };
  // Both depths are grey images: neither has channels to equalize one by one, and hue and
  // saturation are offered at 8 bits but not at 16.
  const Case cases[] = {{"8", true, false, true, true}, {"16", true, false, false, true}};
  for (const Case& c : cases) {
    auto doc = Open({"--bits", c.bits});
    if (!doc) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
    EXPECT_EQ(doc->OnUpdateImageProcessing(), c.processing) << c.bits;
    EXPECT_EQ(doc->OnUpdateEqualizePerChannel(), c.perChannel) << c.bits;
    EXPECT_EQ(doc->OnUpdateHueSaturationValue(), c.hsv) << c.bits;
    EXPECT_EQ(doc->OnUpdateSubtraction(), c.subtraction) << c.bits;
  }
  // Colour images: a palette-colour one allows none of them, true colour all but Subtraction.
  const struct {
    const char* kind;
    std::function<bool(MCBitmap&)> make;
    bool processing, perChannel, hsv, subtraction;
  } colours[] = {
      {"palette",
       [](MCBitmap& b) {
         // A palette has 256 entries of four bytes, blue, green, red and one unused. Only the byte
         // at offset 2 is filled, so entry 200 has 200 at index 802 and is a red, which keeps the
         // palette from passing as a grey one.
         std::uint8_t palette[1024] = {};
         for (int i = 0; i < 256; ++i) palette[4 * i + 2] = static_cast<std::uint8_t>(i);  // shades of red
         return b.SetPalette(palette);
       },
       false, false, false, false},
      {"24", [](MCBitmap& b) { return b.ConvertTo24Bit() > 0; }, true, true, true, false},
      {"32", [](MCBitmap& b) { return b.ConvertTo32Bit() > 0; }, true, true, true, false},
  };
  for (const auto& c : colours) {
    // Each kind starts from a newly opened 8-bit document, because make converts the current
    // bitmap in place.
    auto doc = Open({"--bits", "8", "--ramp", "0,255"});
    if (!doc) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
    ASSERT_TRUE(c.make(*doc->GetCurrentBitmap())) << c.kind;
    EXPECT_EQ(doc->OnUpdateImageProcessing(), c.processing) << c.kind;
    EXPECT_EQ(doc->OnUpdateEqualizePerChannel(), c.perChannel) << c.kind;
    EXPECT_EQ(doc->OnUpdateHueSaturationValue(), c.hsv) << c.kind;
    EXPECT_EQ(doc->OnUpdateSubtraction(), c.subtraction) << c.kind;
  }
}

}  // namespace
}  // namespace tavren::viewer
