/*
 * Tests preset answers in the dialogs object, run a command on a document from Open, then check
 * what the command asked for, what it reported and what the data sets now hold. SetUp puts the
 * dialogs, the frame and an error collector into global hooks, through which the documents reach
 * them. TearDown has to empty those hooks, because they point into the fixture object, which is
 * destroyed after each test.
 */
#pragma once
// Documents for the image history, frame list and geometry tests: dialogs answered in code, a
// main frame that counts the wait cursor and the progress window, and element readers.

#include "viewer/app/AvailableMemory.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/MCDocumentDialogs.h"
#include "viewer/app/ViewerMessages.h"
#include "viewer/app/tests/DocumentFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavren::viewer {

// An answer is not used up: it is returned on every call until the test changes it, and one left
// unset comes back as nullopt or false. The recorded arguments keep the latest call only, except
// pixelsAsked, which gathers them all.
class ScriptedDialogs : public MCDocumentDialogs {
 public:
  std::optional<ImageSizeValues> ImageSize(std::int32_t, std::int32_t, double) override { return imageSize; }
  std::optional<CanvasSizeValues> CanvasSize(std::int32_t, std::int32_t, std::int32_t, std::int32_t bits) override {
    canvasBits = bits;
    return canvas;
  }
  std::optional<RotateValues> RotateCustom() override { return rotate; }
  bool ShowHideFrames(CZeltoDICOMDoc&, std::vector<bool>& v) override {
    // With no answer set, the caller's flags stay as they were passed in; otherwise the whole
    // vector is replaced, its length included.
    if (visible) v = *visible;
    return visible.has_value();
  }
  bool SortFrames(CZeltoDICOMDoc&, std::vector<std::int32_t>& frames, std::int32_t& selected) override {
    if (order) frames = *order;
    // Written even when no order is set, so the caller's selection is always overwritten.
    selected = -1;
    return order.has_value();
  }
  void FileInfo(const std::string& text) override { fileInfo = text; }
  std::optional<std::int32_t> SelectionPixels(std::int32_t initial, std::int32_t helpContext) override {
    pixelsAsked.push_back({initial, helpContext});
    return pixels;
  }
  std::optional<std::int32_t> FeatherRadius() override { return feather; }
  void USRegionDetails(CZeltoDICOMDoc& doc) override { regionDetails = doc.USRegionDetailsText(); }
  std::optional<std::array<double, 3>> DiscolorationFactors() override { return weights; }
  std::optional<std::int32_t> ChoosePalette(std::int32_t current) override {
    paletteAsked = current;
    return palette;
  }
  std::optional<std::string> SavePaletteName(const std::string& proposed) override {
    proposedName = proposed;
    return paletteName;
  }
  std::optional<std::string> SavePaletteFile(const std::string& folder, const std::string&) override {
    paletteFolder = folder;
    return paletteFile;
  }

  std::optional<ImageSizeValues> imageSize;
  std::optional<CanvasSizeValues> canvas;
  std::int32_t canvasBits = 0;
  std::optional<RotateValues> rotate;
  std::optional<std::vector<bool>> visible;
  std::optional<std::vector<std::int32_t>> order;
  std::string fileInfo, regionDetails;
  std::optional<std::array<double, 3>> weights;
  std::optional<std::int32_t> palette;
  std::optional<std::int32_t> pixels;
  std::optional<std::int32_t> feather;
  std::vector<std::pair<std::int32_t, std::int32_t>> pixelsAsked;
  // Stays at -100 until ChoosePalette runs, so a recorded 0 or -1 still shows that the question
  // was asked.
  std::int32_t paletteAsked = -100;
  std::optional<std::string> paletteName, paletteFile;
  std::string proposedName, paletteFolder;
};

class CountingFrame : public CZeltoDICOMDoc::FrameLink {
 public:
  bool IsActiveDocument(const CZeltoDICOMDoc*) const override { return active; }
  void ShowWindowLevel(std::int32_t, std::int32_t) override {}
  void RefreshFrameControls() override {}
  void UpdateFrameSlider(const CZeltoDICOMDoc*) override {}
  // A balance, not a total: two begins and one end leave 1, and 0 means that every begin had its
  // end.
  void BeginWaitCursor() override { ++waitCursors; }
  void EndWaitCursor() override { --waitCursors; }
  void BeginProgress(std::int32_t, std::int32_t upper) override {
    ++progressWindows;
    // EndProgress leaves this value, so a test can still see the last upper bound after
    // progressWindows is back at 0.
    progressMade = upper;
  }
  void EndProgress() override { --progressWindows; }
  void ShowFramePalette(std::int32_t number) override { paneShows = number; }
  void AddCustomPalette(const imaging::MCCustomPalette& palette) override { added.push_back(palette); }

  bool active = false;
  int waitCursors = 0, progressWindows = 0, progressMade = 0;
  std::int32_t paneShows = -100;
  std::vector<imaging::MCCustomPalette> added;
};

class ImageCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDocumentDialogs(&dialogs_);
    CZeltoDICOMDoc::SetFrameLink(&frame_);
    SetErrorBoxRoute([this](const std::string& text) { errors_.push_back(text); });
  }
  void TearDown() override {
    SetDocumentDialogs(nullptr);
    CZeltoDICOMDoc::SetFrameLink(nullptr);
    SetErrorBoxRoute(nullptr);
    // SetUp does not install this hook or the next one; clearing them keeps a test's own
    // replacement from reaching the next test.
    SetAvailableMemorySource(nullptr);
    CZeltoDICOMDoc::SetGeometryFrameCheck(nullptr);
  }
  std::unique_ptr<CZeltoDICOMDoc> Open(std::vector<std::string> options) {
    // The counter gives img0.dcm, img1.dcm and so on, so a second document does not overwrite the
    // file of the first.
    return test::OpenGeneratedDocument(dir_ / ("img" + std::to_string(count_++) + ".dcm"), std::move(options));
  }
  // An absent element gives "(none)", an empty one "". Trailing blanks and NULs are cut, since
  // DICOM pads values to even length: "ABC " reads as "ABC".
  static std::string Text(const dicom::MCDicom& ds, std::uint16_t g, std::uint16_t e) {
    const dicom::MCDicomTag* el = ds.FindTag(g, e);
    if (!el) return "(none)";
    std::string t(el->value.begin(), el->value.end());
    while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
    return t;
  }
  static std::int32_t Number(const dicom::MCDicom& ds, std::uint16_t g, std::uint16_t e) {
    const dicom::MCDicomTag* el = ds.FindTag(g, e);
    return el ? el->GetUnsigned() : -1;
  }
  // The data set of the one loaded file and the working data set.
  static std::vector<const dicom::MCDicom*> Sets(const CZeltoDICOMDoc& doc) {
    // The file's set comes first, the working set second. Both pointers are borrowed from the
    // document, which must have a loaded file and a working data set.
    return {&doc.m_ImageList.files[0]->dicom, &doc.m_ImageList.workDataset->dicom};
  }

  ScriptedDialogs dialogs_;
  CountingFrame frame_;
  std::vector<std::string> errors_;
  test::TempDir dir_;
  int count_ = 0;
};

}  // namespace tavren::viewer
