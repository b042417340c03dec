// The document's dialog commands in the running program: Save As Image, Histogram, File Header
// and Cine Options, answered through scripted dialogs.
#include "viewer/app/CMainFrame.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/DocumentDialogCommands.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/app/tests/ProgramFixture.h"
#include "viewer/dicom/MCDicom.h"
#include "viewer/processing/dialogs/MCDlgHistogram.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <numeric>

namespace tavren::viewer {
namespace {

// Reads a dialog of type T once it has been set up, before the scripted answer closes it (this
// filter is installed after the answerer, so it sees the dialog first and its reading runs first).
template <typename T>
class DialogReader : public QObject {
 public:
  // Qt calls the filter installed last first, so the reader must be created after the answerer,
  // which Start() or the fixture has in place by then.
  explicit DialogReader(std::function<void(T*)> read) : read_(std::move(read)) { qApp->installEventFilter(this); }
  ~DialogReader() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show)
      if (auto* dialog = qobject_cast<T*>(watched)) {
        // The dialog may be gone before the timer fires. The guarded pointer then turns null and
        // the reading is skipped.
        QPointer<T> guard(dialog);
        // A zero timer puts the reading off until control is back in the event loop, after the
        // Show event has been handled. With this as its context, the timer is dropped if the
        // reader is destroyed first.
        QTimer::singleShot(0, this, [this, guard] {
          if (guard) read_(guard.data());
        });
      }
    // The event is only watched. Returning true would keep it from the answerer and from the
    // dialog itself.
    return false;
  }

 private:
  std::function<void(T*)> read_;
};

// Each test makes its files first, then calls Start() and drives the program by command ids.
// Answers are queued before the command that opens the dialog, because Run() returns only when
// that dialog has closed.
class DocumentDialogs : public ProgramTest {
 protected:
  // A failed ASSERT leaves only this helper, not the test that called it. app_ is null until this
  // has run, and the other helpers need it.
  void Start() {
    app_ = std::make_unique<CZeltoDICOMApp>();
    ASSERT_TRUE(app_->InitInstance({"ZeltoViewer"}));
    QApplication::processEvents();
  }
  // The text of the newest prompt, or an empty string when none has been shown.
  std::string LastPrompt() const {
    const auto& t = ui::prompts().transcript();
    return t.empty() ? std::string() : t.back().text;
  }
  // Tells whether the router carried out the command, not whether the dialog was accepted: a
  // cancelled dialog also gives true. Events are processed so that work posted by the command is
  // done before the test looks at the result.
  bool Run(int command) {
    const bool ran = app_->Router().execute(command);
    QApplication::processEvents();
    return ran;
  }
  bool Enabled(int command) { return app_->Router().state(command).enabled(); }
};

// Whether the JPEG file holds the quantization tables PIL writes at `quality` for an image of its
// size and mode.
bool JpegQualityIs(const std::filesystem::path& file, int quality) {
  return test::RunProgram({TAVREN_TEST_PYTHON, "-c",
                           "import io,sys; from PIL import Image\n"
                           "im=Image.open(sys.argv[1]); b=io.BytesIO()\n"
                           "Image.new(im.mode, im.size).save(b,'JPEG',quality=int(sys.argv[2]))\n"
                           "sys.exit(0 if Image.open(b).quantization==im.quantization else 1)",
                           file.string(), std::to_string(quality)}) == 0;
}

TEST_F(DocumentDialogs, SaveAsImageWritesByTheLastExtensionWithTheSlidersQualityForOneSave) {
  // The folder name has a dot of its own, which must not be taken for the start of the file's
  // extension.
  const auto folder = folders_.root() / "scans.2024";
  std::filesystem::create_directories(folder);
  const auto ct = test::MakeImage(folder / "ct.1.2.dcm", {"--rows", "32", "--cols", "32"});
  REQUIRE_IMAGE(ct);
  Start();
  CZeltoDICOMDoc* doc = app_->OpenDocumentFile(ct.string());
  ASSERT_NE(doc, nullptr);
  std::string proposedFolder, proposedName;
  SaveAsImageProposal(doc, proposedFolder, proposedName);
  EXPECT_EQ(proposedFolder, folder.string() + "/");
  EXPECT_EQ(proposedName, "ct.1.2.dcm") << "the text after the first dot is no 3- or 4-letter extension";
  ASSERT_TRUE(Enabled(ID_SAVE_AS_IMAGE));

  const auto png = folder / "ct.1.2.png";
  // An answer sets dialog controls by number, separated by semicolons: 1152 takes the file name
  // and, further down, 1196 the quality.
  ui::prompts().queueAnswer("1152=" + png.string());
  EXPECT_TRUE(Run(ID_SAVE_AS_IMAGE));
  EXPECT_EQ(QImageReader(QString::fromStdString(png.string())).format(), "png");

  const auto half = folder / "half.jpg";
  ui::prompts().queueAnswer("1152=" + half.string() + ";1196=50");
  EXPECT_TRUE(Run(ID_SAVE_AS_IMAGE));
  ASSERT_TRUE(std::filesystem::exists(half));
  EXPECT_TRUE(JpegQualityIs(half, 50));
  // The slider's 50 was used for that one file, and the document keeps its 96.
  EXPECT_EQ(doc->m_nJpegQuality, 96);
  // The next save starts again at the document's quality.
  const auto next = folder / "next.jpg";
  ui::prompts().queueAnswer("1152=" + next.string());
  EXPECT_TRUE(Run(ID_SAVE_AS_IMAGE));
  EXPECT_TRUE(JpegQualityIs(next, 96));

  const auto gif = folder / "frame.gif";
  ui::prompts().queueAnswer("1152=" + gif.string());
  // The command counts as run although nothing is written. The refusal shows in the missing file
  // and in the prompt.
  EXPECT_TRUE(Run(ID_SAVE_AS_IMAGE));
  EXPECT_FALSE(std::filesystem::exists(gif));
  EXPECT_EQ(LastPrompt(), "The file type of frame.gif cannot be written    ");

  // Cancel writes nothing.
  const auto count = std::distance(std::filesystem::directory_iterator(folder), {});
  ui::prompts().queueAnswer("cancel");
  EXPECT_TRUE(Run(ID_SAVE_AS_IMAGE));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), count);
}

TEST_F(DocumentDialogs, HistogramCountsAPartialSelectionOnlyAndFileHeaderNeedsADicomFile) {
  const auto ct = test::MakeImage(folders_.root() / "ct.dcm", {"--rows", "16", "--cols", "16", "--bits", "8", "--ramp", "0,255"});
  REQUIRE_IMAGE(ct);
  QImage picture(8, 8, QImage::Format_RGB32);
  picture.fill(Qt::gray);
  const auto png = folders_.root() / "pic.png";
  ASSERT_TRUE(picture.save(QString::fromStdString(png.string())));
  Start();
  CZeltoDICOMDoc* doc = app_->OpenDocumentFile(ct.string());
  ASSERT_NE(doc, nullptr);

  std::vector<std::int64_t> counted;
  // Each counted pixel adds one to a bin of the first histogram, so the sum of the bins is the
  // number of pixels the dialog counted.
  DialogReader<processing::MCDlgHistogram> reader([&](processing::MCDlgHistogram* dialog) {
    const auto& bins = dialog->m_histograms[0];
    counted.push_back(std::accumulate(bins.begin(), bins.end(), std::int64_t{0}));
  });
  doc->SelectRectangle(2, 2, 5, 5);
  // The number is taken from the selection itself, so the test does not depend on whether the
  // rectangle's edges belong to it.
  const std::int64_t selected = doc->GetCurrentFrameItem()->selection.m_nSelected;
  ASSERT_GT(selected, 0);
  // The image has 16 * 16 = 256 pixels. The selection must be smaller, or the two histograms could
  // not be told apart.
  ASSERT_LT(selected, 256);
  ui::prompts().queueAnswer("ok");
  EXPECT_TRUE(Run(ID_HISTOGRAM));
  ASSERT_TRUE(Run(ID_SELECT_ALL));
  ui::prompts().queueAnswer("ok");
  EXPECT_TRUE(Run(ID_HISTOGRAM));
  // One reading per dialog. This stops the test before the indexing below if a dialog never
  // appeared.
  ASSERT_EQ(counted.size(), 2u);
  EXPECT_EQ(counted[0], selected);
  EXPECT_EQ(counted[1], 256);

  EXPECT_TRUE(Enabled(ID_FILE_HEADER));
  ui::prompts().queueAnswer("ok");
  EXPECT_TRUE(Run(ID_FILE_HEADER));
  // An answer is used up by the dialog it closes, so one still in the queue means that no dialog
  // came up.
  EXPECT_FALSE(ui::prompts().hasAnswer()) << "the tag list was not shown";
  // The list is headed by the document's path, not its own name.
  EXPECT_EQ(ui::prompts().transcript().back().caption, doc->GetPathName());
  // The picture becomes the active document. It has pixels to count but no DICOM header to list.
  ASSERT_NE(app_->OpenDocumentFile(png.string()), nullptr);
  EXPECT_FALSE(Enabled(ID_FILE_HEADER));
  EXPECT_TRUE(Enabled(ID_HISTOGRAM));
}

TEST_F(DocumentDialogs, CineOptionsWritesTheFrameTimeIntoEveryFileOnlyWithUpdateHeader) {
  const auto folder = folders_.root() / "cine";
  std::filesystem::create_directories(folder);
  // The same study and series UIDs with different instance numbers let the folder open as one
  // document of three files.
  for (const char* n : {"1", "2", "3"})
    REQUIRE_IMAGE(test::MakeImage(folder / (std::string("f") + n + ".dcm"),
                                  {"--set", "0020,000D,UI,1.2.8", "--set", "0020,000E,UI,1.2.9", "--instance", n}));
  const auto single = test::MakeImage(folders_.root() / "one.dcm");
  REQUIRE_IMAGE(single);
  Start();
  ASSERT_NE(app_->OpenDocumentFile(single.string()), nullptr);
  EXPECT_FALSE(Enabled(ID_CINE_OPTIONS)) << "one frame";

  CZeltoDICOMDoc* doc = app_->OpenDocumentFile(folder.string());
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(doc->m_ImageList.files.size(), 3u);
  ASSERT_TRUE(Enabled(ID_CINE_OPTIONS));
  // DICOM pads text values to an even length, so the five characters of "40.00" are stored with a
  // blank after them. Trailing blanks and nulls are removed before comparing, and "(none)" tells a
  // missing element from an empty one.
  const auto frameTimeText = [](const dicom::MCDicom& ds) {
    const dicom::MCDicomTag* el = ds.FindTag(0x0018, 0x1063);
    std::string t = el ? std::string(el->value.begin(), el->value.end()) : std::string("(none)");
    while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
    return t;
  };

  // Control 1124 is the frame time. The Update Header box, 1604, is left alone here, so the value
  // in memory changes for all the files but the element is not written.
  ui::prompts().queueAnswer("1124=50");
  EXPECT_TRUE(Run(ID_CINE_OPTIONS));
  EXPECT_EQ(doc->m_ImageList.workDataset->dicom.frameTime, 50.0);
  for (const auto& f : doc->m_ImageList.files) {
    EXPECT_EQ(f->dicom.frameTime, 50.0);
    EXPECT_EQ(frameTimeText(f->dicom), "(none)") << "without Update Header only playback changes";
  }
  // "Original Value" is the current file's frame time, as it is now.
  EXPECT_EQ(ReferenceFrameTime(doc), 50.0);

  // With the box ticked, 40 goes into the work dataset and each file as text with two decimals.
  ui::prompts().queueAnswer("1124=40;1604=1");
  EXPECT_TRUE(Run(ID_CINE_OPTIONS));
  EXPECT_EQ(frameTimeText(doc->m_ImageList.workDataset->dicom), "40.00");
  for (const auto& f : doc->m_ImageList.files) {
    EXPECT_EQ(f->dicom.frameTime, 40.0);
    EXPECT_EQ(frameTimeText(f->dicom), "40.00");
    EXPECT_EQ(f->dicom.FindTag(0x0018, 0x1063)->GetVR(), "DS");
  }

  // Cancel must leave the 40 of the previous run in place.
  ui::prompts().queueAnswer("cancel");
  EXPECT_TRUE(Run(ID_CINE_OPTIONS));
  EXPECT_EQ(doc->m_ImageList.workDataset->dicom.frameTime, 40.0);
}

}  // namespace
}  // namespace tavren::viewer
