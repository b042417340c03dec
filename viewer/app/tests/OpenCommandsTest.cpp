// The File menu's open commands, answered through scripted dialogs, with injected disc drives.
#include "viewer/app/CChildFrame.h"
#include "viewer/app/CMainFrame.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/PixelSpacingCommand.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/app/tests/ProgramFixture.h"
#include "viewer/dicom/MCDicom.h"
#include "viewer/dicom/ReadMonitor.h"
#include "viewer/media/MCStudyList.h"
#include "viewer/media/tests/MediaFixtures.h"
#include "viewer/media/dialogs/MCDlgOpenCDRom.h"
#include "viewer/ui/controls/MCDlgWait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace tavren::viewer {
namespace {

// `count` series of one study; false without pydicom.
bool WriteSeriesFolder(const std::filesystem::path& folder, int count) {
  std::filesystem::create_directories(folder);
  for (int n = 1; n <= count; ++n) {
    const std::string name = "s" + std::to_string(n) + ".dcm";
    if (test::MakeImage(folder / name, {"--set", "0020,000D,UI,1.2.3.4", "--set",
                                        "0020,000E,UI,1.2.3." + std::to_string(n)})
            .empty())
      return false;
  }
  return true;
}

// Watches the "Open DICOMDIR contents" window while its loop lets events through.
class WaitWindowWatch : public QObject {
 public:
  explicit WaitWindowWatch(std::function<void(ui::MCDlgWaitForDICOMDIR*)> look) : look_(std::move(look)) {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      for (QWidget* w : QApplication::allWidgets())
        if (auto* wait = qobject_cast<ui::MCDlgWaitForDICOMDIR*>(w); wait && wait->isVisible()) look_(wait);
    });
    timer_.start();
  }

 private:
  QTimer timer_;
  std::function<void(ui::MCDlgWaitForDICOMDIR*)> look_;
};

// Three series of one study, named as a DICOMDIR can list them (S1, S2, S3); false without pydicom.
bool WriteThreeSeriesFolder(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  int n = 0;
  for (const char* series : {"1", "2", "3"}) {
    const std::string name = "S" + std::to_string(++n);
    if (test::MakeImage(folder / name, {"--set", "0020,000D,UI,1.2.3.4", "--set",
                                        std::string("0020,000E,UI,1.2.3.") + series})
            .empty())
      return false;
  }
  return true;
}

class FixedVolumes : public media::MCVolumeSource {
 public:
  std::vector<media::MCVolume> volumes;
  std::vector<media::MCVolume> Volumes() const override { return volumes; }
};

media::MCVolume Disc(const std::filesystem::path& root) {
  media::MCVolume v;
  v.rootPath = QString::fromStdString(root.string());
  v.fileSystemType = "iso9660";
  v.bytesTotal = 1 << 20;
  v.ready = true;
  return v;
}

class OpenCommands : public ProgramTest {
 protected:
  void Start() {
    app_ = std::make_unique<CZeltoDICOMApp>();
    ASSERT_TRUE(app_->InitInstance({"ZeltoViewer"}));
    QApplication::processEvents();
  }
  int Documents() const { return static_cast<int>(app_->MainFrame()->Children().size()); }
  std::string LastPrompt() const {
    const auto& t = ui::prompts().transcript();
    return t.empty() ? std::string() : t.back().text;
  }
  void Run(int command) {
    EXPECT_TRUE(app_->Router().execute(command));
    QApplication::processEvents();
  }
};

TEST_F(OpenCommands, OpenFileOpensPicturesFirstThenTheBrowserAndNamesAFileThatOpensAsNothing) {
  const auto folder = folders_.root() / "mixed";
  if (!WriteThreeSeriesFolder(folder)) TAVREN_MISSING_TOOL() << "pydicom cannot write the test images";
  ASSERT_EQ(WriteDicomdirForFolder(folder.string(), false), 1);
  std::filesystem::rename(folder / "DICOMDIR", folder / "dicomdir");
  std::ofstream(folder / "picture.psd") << "not a picture any reader takes";
  Start();
  SetLastFolder(folder.string());

  // Two images and the DICOMDIR: both images open before the browser, which is then cancelled.
  ui::prompts().queueAnswer("1152=\"dicomdir\" \"S1\" \"S2\"");
  ui::prompts().queueAnswer("cancel");
  Run(ID_FILE_OPEN);
  EXPECT_EQ(Documents(), 2);
  EXPECT_FALSE(ui::prompts().hasAnswer()) << "the DICOMDIR browser was not shown";

  const std::string psd = (folder / "picture.psd").string();
  ui::prompts().queueAnswer("1152=" + psd);
  Run(ID_FILE_OPEN);
  EXPECT_EQ(LastPrompt(), "Could not open file: \"" + psd + "\"    \nIt is not a DICOM file");
  EXPECT_EQ(Documents(), 2);
  EXPECT_EQ(GetLastFolder(), folder.string());

  // A file that is not a DICOMDIR, chosen for the browser.
  ui::prompts().queueAnswer("1152=" + (folder / "S1").string());
  Run(ID_FILE_OPEN_DICOMDIR);
  EXPECT_EQ(LastPrompt(), "Invalid DICOMDIR file.      ");
}

// A damaged DICOM file whose preamble starts like a TIFF file is tried as a picture as well: the
// TIFF library's complaints stay off standard error, the box says why it did not open.
TEST_F(OpenCommands, ADamagedFileThatStartsLikeATiffFailsWithoutTheTiffLibrarysWarnings) {
  std::string bytes("II*\0\x08\0\0\0\x02\0\xFF\xFF", 12);
  bytes.resize(128, '\0');
  bytes += "DICM" + std::string(64, '\x5A');
  const auto broken = folders_.root() / "broken.dcm";
  std::ofstream(broken, std::ios::binary) << bytes;
  Start();
  std::fflush(stderr);
  const std::string log = (folders_.root() / "stderr.txt").string();
  const int kept = ::dup(2);
  const int into = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(into, 0);
  ::dup2(into, 2);
  const bool opened = app_->OpenDocumentFile(broken.string()) != nullptr;
  std::fflush(stderr);
  ::dup2(kept, 2);
  ::close(kept);
  ::close(into);
  EXPECT_FALSE(opened);
  std::ifstream written(log);
  const std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("TIFF"), std::string::npos) << text;
  EXPECT_EQ(LastPrompt().rfind("Cannot open " + broken.string(), 0), 0u) << LastPrompt();
}

// File > Open over a shown document: the file it opened comes to the front, not only into the
// Document List.
TEST_F(OpenCommands, OpenFileShowsTheDocumentItOpened) {
  const auto a = test::MakeImage(folders_.root() / "a.dcm", {"--rows", "16", "--cols", "16"});
  REQUIRE_IMAGE(a);
  const auto b = test::MakeImage(folders_.root() / "b.dcm", {"--rows", "16", "--cols", "16"});
  app_ = std::make_unique<CZeltoDICOMApp>();
  ASSERT_TRUE(app_->InitInstance({"ZeltoViewer", a.string()}));
  // The user has been working in the first image: its view has the focus of the active window.
  app_->MainFrame()->activateWindow();
  QApplication::processEvents();
  app_->MainFrame()->ActiveView()->setFocus();
  ui::prompts().queueAnswer("1152=" + b.string());
  Run(ID_FILE_OPEN);
  ASSERT_EQ(Documents(), 2);
  EXPECT_EQ(app_->MainFrame()->ActiveDocument()->GetTitle(), "b.dcm");
  EXPECT_NE(app_->MainFrame()->windowTitle().indexOf("b.dcm"), -1) << app_->MainFrame()->windowTitle().toStdString();
}

TEST_F(OpenCommands, QuickOpenOpensEverySeriesAndOpenSeriesByIndexStopsAtTheCount) {
  const auto folder = folders_.root() / "three";
  if (!WriteThreeSeriesFolder(folder)) TAVREN_MISSING_TOOL() << "pydicom cannot write the test images";
  ASSERT_EQ(WriteDicomdirForFolder(folder.string(), false), 1);
  std::filesystem::rename(folder / "DICOMDIR", folder / "dicomdir");
  Start();
  SetLastFolder(folder.string());
  ui::prompts().queueAnswer("1152=" + (folder / "dicomdir").string());
  Run(ID_FILE_QUICK_OPEN_DICOMDIR);
  EXPECT_EQ(Documents(), 3);

  media::MCStudyList list;
  list.LoadFolder(folder.string(), false, std::string());
  EXPECT_EQ(OpenSeriesByIndex(*app_, list, 3), nullptr);
  EXPECT_EQ(Documents(), 3);
  EXPECT_NE(OpenSeriesByIndex(*app_, list, 2), nullptr);
  EXPECT_EQ(Documents(), 4);
}

// Open Large Dataset takes only a DICOMDIR: another file is refused before any dialog, a DICOMDIR
// brings up the dialog over it; either way its folder becomes the last used one.
TEST_F(OpenCommands, OpenLargeDatasetShowsItsDialogForADicomdirOnly) {
  const auto folder = folders_.root() / "large";
  if (!WriteThreeSeriesFolder(folder)) TAVREN_MISSING_TOOL() << "pydicom cannot write the test images";
  ASSERT_EQ(WriteDicomdirForFolder(folder.string(), false), 1);
  Start();
  SetLastFolder(folders_.root().string());

  ui::prompts().queueAnswer("1152=" + (folder / "S1").string());
  Run(ID_FILE_OPEN_LARGE_DATASET);
  EXPECT_EQ(LastPrompt(), "Invalid DICOMDIR file      ");
  EXPECT_EQ(GetLastFolder(), folder.string());

  SetLastFolder(folders_.root().string());
  ui::prompts().queueAnswer("1152=" + (folder / "DICOMDIR").string());
  ui::prompts().queueAnswer("cancel");
  Run(ID_FILE_OPEN_LARGE_DATASET);
  EXPECT_FALSE(ui::prompts().hasAnswer()) << "the dialog was not shown";
  EXPECT_EQ(LastPrompt(), "Open Large Dataset");
  EXPECT_EQ(GetLastFolder(), folder.string());
  EXPECT_EQ(Documents(), 0);
}

// Loads handed no created wait window count their files in the loader's own window, which goes
// when the load is over; a step to the next series and Revert count them in the cancellable
// "Open DICOMDIR contents" window the frame puts up for them.
TEST_F(OpenCommands, SeriesLoadsHandedNoWindowCountTheirFilesInTheLoadersOwn) {
  const auto folder = folders_.root() / "two";
  std::filesystem::create_directories(folder);
  for (const char* series : {"1", "2"})
    for (const char* instance : {"1", "2"})
      if (test::MakeImage(folder / (std::string("S") + series + "I" + instance),
                          {"--set", "0020,000D,UI,1.2.3.4", "--set", std::string("0020,000E,UI,1.2.3.") + series,
                           "--set", std::string("0020,0013,IS,") + instance})
              .empty())
        TAVREN_MISSING_TOOL() << "pydicom cannot write the test images";
  Start();
  media::MCStudyList list;
  list.LoadFolder(folder.string(), false, std::string());
  std::vector<std::string> lines;
  QTimer watch;
  watch.setInterval(0);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::allWidgets()) {
      std::string line;
      if (auto* wait = qobject_cast<ui::MCDlgWaitProgress*>(w); wait && wait->isVisible())
        line = wait->m_strText.toStdString();
      else if (auto* dir = qobject_cast<ui::MCDlgWaitForDICOMDIR*>(w); dir && dir->isVisible())
        line = dir->m_Lower->text().toStdString();
      if (line.rfind("Open File ", 0) == 0 && (lines.empty() || lines.back() != line)) lines.push_back(line);
    }
  });
  watch.start();
  const std::vector<std::string> counted{"Open File 1 from 2 Files", "Open File 2 from 2 Files"};

  CZeltoDICOMDoc* doc = OpenSeriesByIndex(*app_, list, 0);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(lines, counted) << "a wait window that was never created";
  lines.clear();
  ASSERT_TRUE(app_->Router().execute(ID_NEXT_SERIES));
  EXPECT_EQ(doc->m_ImageList.selectedSeries, 1u);
  EXPECT_EQ(lines, counted) << "a step to the next series";
  lines.clear();
  doc->OnRevert();
  EXPECT_EQ(lines, counted) << "Revert";
  EXPECT_EQ(doc->GetFrameCount(), 2u);
  for (QWidget* w : QApplication::allWidgets())
    if (auto* wait = qobject_cast<ui::MCDlgWaitProgress*>(w)) EXPECT_FALSE(wait->isVisible());
}

TEST_F(OpenCommands, AFolderOpensSeriesCountedInTheWaitWindowAndCancelKeepsWhatIsOpen) {
  const auto three = folders_.root() / "three";
  const auto five = folders_.root() / "five";
  if (!WriteSeriesFolder(three, 3) || !WriteSeriesFolder(five, 5))
    TAVREN_MISSING_TOOL() << "pydicom cannot write the test images";
  Start();
  std::vector<std::string> lines;
  {
    WaitWindowWatch watch([&](ui::MCDlgWaitForDICOMDIR* wait) {
      const std::string line = wait->m_strUpper.toStdString();
      if (line.rfind("Open Series ", 0) == 0 && (lines.empty() || lines.back() != line)) lines.push_back(line);
    });
    ASSERT_NE(app_->OpenDocumentFile(three.string()), nullptr);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"Open Series 1 from 3", "Open Series 2 from 3", "Open Series 3 from 3"}));
  EXPECT_EQ(Documents(), 3);

  ASSERT_TRUE(app_->Router().execute(ID_WINDOW_CLOSE_ALL));
  QApplication::processEvents();
  ASSERT_EQ(Documents(), 0);
  {
    // Cancel once the first series has its document.
    WaitWindowWatch watch([&](ui::MCDlgWaitForDICOMDIR* wait) {
      if (Documents() == 1 && !wait->Cancelled()) wait->m_btnCancel->click();
    });
    EXPECT_NE(app_->OpenDocumentFile(five.string()), nullptr);
  }
  QApplication::processEvents();
  EXPECT_EQ(Documents(), 1);
}

// A folder whose series would take more than half the memory available to open at once opens its
// first series alone, its list holding every series for the DICOMDIR pane, and says so once, on
// the status line and in the log; with twice their estimate available every series opens.
TEST_F(OpenCommands, AFolderTooLargeToOpenWholeOpensItsFirstSeriesAndSaysSo) {
  const auto three = folders_.root() / "three";
  if (!WriteSeriesFolder(three, 3)) TAVREN_MISSING_TOOL() << "pydicom cannot write the test images";
  media::MCStudyList list;
  list.LoadFolder(three.string(), false, std::string());
  const double neededMB = static_cast<double>(list.OpeningEstimate()) / 1048576.0;
  ASSERT_GT(neededMB, 0);
  Start();
  const std::string said = "This DICOMDIR or folder holds 3 series: only its first is open, the others open from the "
                           "DICOMDIR pane. Opening them all would need about ";
  // The memory said is physical: a fifth of it is kept back before half of the rest is offered.
  const struct {
    double availableMB;
    int documents;
  } cases[] = {{neededMB * 1.9, 1}, {neededMB * 2.1, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.availableMB);
    test::AvailableMemoryScope memory(c.availableMB * 1.25);
    app_->MainFrame()->statusBar()->clearMessage();
    ::testing::internal::CaptureStderr();
    CZeltoDICOMDoc* doc = app_->OpenDocumentFile(three.string());
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(Documents(), c.documents);
    EXPECT_NE(doc->m_ImageList.StudyList().GetSeriesAt(2), nullptr);
    const std::string status = app_->MainFrame()->statusBar()->currentMessage().toStdString();
    std::size_t times = 0;
    for (auto at = log.find(said); at != std::string::npos; at = log.find(said, at + 1)) ++times;
    EXPECT_EQ(times, c.documents == 1 ? 1u : 0u) << log;
    if (c.documents == 1)
      EXPECT_EQ(status.rfind(said, 0), 0u) << status;
    else
      EXPECT_EQ(status, "");
    ASSERT_TRUE(app_->Router().execute(ID_WINDOW_CLOSE_ALL));
    QApplication::processEvents();
  }
}

TEST_F(OpenCommands, OneDiscIsSearchedWithoutADialogThroughSubfoldersAndLinkCycles) {
  const auto disc = folders_.root() / "disc";
  if (!WriteThreeSeriesFolder(disc / "a" / "b")) TAVREN_MISSING_TOOL() << "pydicom cannot write the test images";
  ASSERT_EQ(WriteDicomdirForFolder((disc / "a" / "b").string(), false), 1);
  std::filesystem::create_directory_symlink(disc, disc / "loop");
  const auto blank = folders_.root() / "blank";
  std::filesystem::create_directories(blank);
  std::filesystem::create_directory_symlink(blank, blank / "loop");
  FixedVolumes volumes;
  Start();
  app_->SetVolumeSource(&volumes);

  Run(ID_FILE_OPEN_CDROM);
  EXPECT_EQ(LastPrompt(), "CD-Rom drive was not found, or the drive is empty.    ");

  volumes.volumes = {Disc(blank)};
  Run(ID_FILE_OPEN_CDROM);
  EXPECT_EQ(LastPrompt(), "The CD-Rom does not contain a DICOMDIR file.    ");
  EXPECT_EQ(Documents(), 0);

  volumes.volumes = {Disc(disc)};
  const std::size_t shown = ui::prompts().transcript().size();
  Run(ID_FILE_OPEN_CDROM);
  EXPECT_EQ(Documents(), 3);
  EXPECT_EQ(ui::prompts().transcript().size(), shown) << LastPrompt();
  app_->SetVolumeSource(nullptr);
}

TEST_F(OpenCommands, PatientsStudiesAndSeriesOfTheModelStepInTheSameDocument) {
  // Three patients; the third has one study of one series.
  const auto folder = folders_.root() / "patients";
  std::filesystem::create_directories(folder);
  for (const char* id : {"1", "2", "3"})
    for (const char* series : {"1", "2"}) {
      if (std::string(id) == "3" && std::string(series) == "2") continue;
      const std::string name = std::string("P") + id + "S" + series;
      if (test::MakeImage(folder / name, {"--set", std::string("0010,0020,LO,PID") + id, "--set",
                                          std::string("0010,0010,PN,PAT^") + id, "--set",
                                          std::string("0020,000D,UI,1.2.") + id, "--set",
                                          std::string("0020,000E,UI,1.2.") + id + "." + series})
              .empty())
        TAVREN_MISSING_TOOL() << "pydicom cannot write the test images";
    }
  ASSERT_EQ(WriteDicomdirForFolder(folder.string(), false), 1);
  Start();
  media::MCStudyList list;
  list.LoadDicomdir("DICOMDIR", folder.string() + "/");
  ASSERT_EQ(list.patients.size(), 3u);
  CZeltoDICOMDoc* doc = app_->OpenSeriesDocument(list, 2, 0, 0, nullptr, true);
  ASSERT_NE(doc, nullptr);
  const auto at = [&] {
    const MCImageList& l = doc->m_ImageList;
    return std::vector<std::uint32_t>{l.selectedPatient, l.selectedStudy, l.selectedSeries};
  };
  auto& router = app_->Router();
  for (int id : {ID_NEXT_PATIENT, ID_LAST_PATIENT, ID_FIRST_STUDY, ID_LAST_SERIES, ID_PREVIOUS_SERIES})
    EXPECT_FALSE(router.state(id).enabled()) << id;
  EXPECT_TRUE(router.state(ID_FIRST_PATIENT).enabled());

  // Previous Patient goes to the patient before, not to the first.
  EXPECT_TRUE(router.execute(ID_PREVIOUS_PATIENT));
  EXPECT_EQ(at(), (std::vector<std::uint32_t>{1, 0, 0}));
  EXPECT_TRUE(router.execute(ID_LAST_SERIES));
  EXPECT_EQ(at(), (std::vector<std::uint32_t>{1, 0, 1}));
  EXPECT_FALSE(router.state(ID_NEXT_SERIES).enabled());
  EXPECT_TRUE(router.execute(ID_FIRST_PATIENT));
  EXPECT_EQ(at(), (std::vector<std::uint32_t>{0, 0, 0}));
  EXPECT_FALSE(router.state(ID_PREVIOUS_PATIENT).enabled());
  EXPECT_TRUE(router.execute(ID_LAST_PATIENT));
  EXPECT_EQ(at(), (std::vector<std::uint32_t>{2, 0, 0}));
  EXPECT_EQ(Documents(), 1);
  EXPECT_GT(doc->GetFrameCount(), 0);

  // The model's dialog closed without a choice leaves the document as it was.
  ASSERT_TRUE(router.state(ID_VIEW_DICOMDIR).enabled());
  ui::prompts().queueAnswer("cancel");
  EXPECT_TRUE(router.execute(ID_VIEW_DICOMDIR));
  QApplication::processEvents();
  EXPECT_FALSE(ui::prompts().hasAnswer());
  EXPECT_EQ(Documents(), 1);
}

TEST_F(OpenCommands, PixelSpacingGoesIntoEveryDataSetOrThePictureAlone) {
  const auto folder = folders_.root() / "spacing";
  std::filesystem::create_directories(folder);
  for (const char* n : {"1", "2", "3"})
    if (test::MakeImage(folder / (std::string("f") + n + ".dcm"),
                        {"--set", "0020,000D,UI,1.2.8", "--set", "0020,000E,UI,1.2.9", "--instance", n, "--set", "0028,0030,DS,1.5E0\\1.5"})
            .empty())
      TAVREN_MISSING_TOOL() << "pydicom cannot write the test images";
  QImage picture(8, 8, QImage::Format_RGB32);
  picture.fill(Qt::gray);
  ASSERT_TRUE(picture.save(QString::fromStdString((folder / "pic.png").string())));
  Start();
  const auto text = [](const dicom::MCDicom& ds, std::uint16_t g, std::uint16_t e) {
    const dicom::MCDicomTag* el = ds.FindTag(g, e);
    std::string t = el ? std::string(el->value.begin(), el->value.end()) : std::string();
    while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
    return t;
  };

  CZeltoDICOMDoc* series = app_->OpenDocumentFile(folder.string());
  ASSERT_NE(series, nullptr);
  ASSERT_EQ(series->m_ImageList.files.size(), 3u);
  ui::prompts().queueAnswer("1184=0.5;1186=0.25;1187=2");
  EXPECT_TRUE(app_->Router().execute(ID_PIXEL_SPACING));
  // Written vertical first (the spacing between rows), horizontal second; an exponent letter
  // anywhere in the old text gives both values that form.
  EXPECT_EQ(text(series->m_ImageList.workDataset->dicom, 0x0028, 0x0030), "2.500000E-01\\5.000000E-01");
  for (const auto& f : series->m_ImageList.files) {
    EXPECT_EQ(text(f->dicom, 0x0028, 0x0030), "2.500000E-01\\5.000000E-01");
    EXPECT_EQ(text(f->dicom, 0x0018, 0x0050), "2.000000");
  }

  CZeltoDICOMDoc* pic = app_->OpenDocumentFile((folder / "pic.png").string());
  ASSERT_NE(pic, nullptr);
  ui::prompts().queueAnswer("1184=0.5;1186=0.25;1187=2");
  EXPECT_TRUE(app_->Router().execute(ID_PIXEL_SPACING));
  EXPECT_EQ(pic->m_dPixelSpacingX, 0.5);
  EXPECT_EQ(pic->m_dPixelSpacingY, 0.25);
  EXPECT_EQ(pic->m_dSliceThickness, 2.0);
  EXPECT_EQ(text(series->m_ImageList.files[0]->dicom, 0x0018, 0x0050), "2.000000");
  EXPECT_EQ(DecimalText(0.5, ""), "0.500000");
}

TEST_F(OpenCommands, ASavedSeriesCarriesTheSpacingOfEveryDataSet) {
  const auto folder = folders_.root() / "saved";
  std::filesystem::create_directories(folder);
  for (const char* n : {"1", "2", "3"})
    if (test::MakeImage(folder / (std::string("f") + n + ".dcm"), {"--set", "0020,000D,UI,1.2.8", "--set",
                                                                   "0020,000E,UI,1.2.9", "--instance", n, "--set",
                                                                   "0028,0030,DS,1.5\\1.5"})
            .empty())
      TAVREN_MISSING_TOOL() << "pydicom cannot write the test images";
  Start();
  CZeltoDICOMDoc* series = app_->OpenDocumentFile(folder.string());
  ASSERT_NE(series, nullptr);
  ASSERT_EQ(series->m_ImageList.files.size(), 3u);
  ui::prompts().queueAnswer("1184=0.5;1186=0.25;1187=2");
  ASSERT_TRUE(app_->Router().execute(ID_PIXEL_SPACING));
  const auto out = folders_.root() / "series.dcm";
  ui::prompts().queueAnswer("1152=" + out.string());
  ASSERT_TRUE(app_->Router().execute(ID_FILE_SAVE));
  ASSERT_TRUE(std::filesystem::exists(out));
  std::string dump;
  ASSERT_EQ(test::RunProgram({"dcmdump", "+P", "0028,0030", "+P", "0018,0050", out.string()}, &dump), 0);
  EXPECT_NE(dump.find("[0.250000\\0.500000]"), std::string::npos) << dump;
  EXPECT_NE(dump.find("[2.000000]"), std::string::npos) << dump;
  const auto text = [](const dicom::MCDicom& ds) {
    const dicom::MCDicomTag* el = ds.FindTag(0x0028, 0x0030);
    std::string t = el ? std::string(el->value.begin(), el->value.end()) : std::string();
    while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
    return t;
  };
  EXPECT_EQ(text(series->m_ImageList.workDataset->dicom), "0.250000\\0.500000");
  for (const auto& f : series->m_ImageList.files) EXPECT_EQ(text(f->dicom), "0.250000\\0.500000");
}

// Save As of an edited image: the window caption and the header File Header shows follow the
// file written, its name and the new SOP Instance UID that edited pixels get.
TEST_F(OpenCommands, SaveAsShowsTheNewNameAndTheUidItWrote) {
  const auto a = test::MakeImage(folders_.root() / "a.dcm", {"--rows", "16", "--cols", "16"});
  REQUIRE_IMAGE(a);
  Start();
  CZeltoDICOMDoc* doc = app_->OpenDocumentFile(a.string());
  ASSERT_NE(doc, nullptr);
  const auto uid = [](const dicom::MCDicom& ds, std::uint16_t group) {
    const dicom::MCDicomTag* el = ds.FindTag(group, group == 2 ? 0x0003 : 0x0018);
    std::string t = el ? el->GetValueString() : std::string();
    while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
    return t;
  };
  const std::string before = uid(doc->GetCurrentFile()->dicom, 8);
  ASSERT_TRUE(app_->Router().execute(ID_INVERT));
  // Gone from the disc, the first file is no longer the save dialog's preselected (and then
  // overwritten) name: the scripted name box decides, as the user's typing does.
  std::filesystem::remove(a);
  const auto b = folders_.root() / "b.dcm";
  ui::prompts().queueAnswer("1152=" + b.string());
  ASSERT_TRUE(app_->Router().execute(ID_FILE_SAVE_AS));
  ASSERT_TRUE(std::filesystem::exists(b));
  dicom::MCDicom written;
  ASSERT_TRUE(written.OpenDirect(b.string()));
  ASSERT_NE(uid(written, 8), before);
  for (std::uint16_t group : {std::uint16_t(2), std::uint16_t(8)})
    EXPECT_EQ(uid(doc->GetCurrentFile()->dicom, group), uid(written, group)) << group;
  EXPECT_EQ(app_->MainFrame()->ActiveChild()->windowTitle(), "b.dcm");
  EXPECT_EQ(doc->GetTitle(), "b.dcm");
}

// `zvtool run` with its arguments: the documents of its state and its exit status; `all` gets the
// state with the prompts it reported before it.
QJsonArray ZvtoolDocuments(const std::vector<std::string>& arguments, int* status, std::string* all = nullptr) {
  std::vector<std::string> args = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1",
                                   std::string(TAVREN_BINARY_DIR) + "/bin/zvtool", "run"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  args.push_back("--state");
  std::string out;
  *status = test::RunProgram(args, &out);
  if (all) *all = out;
  const auto start = out.find('{'), end = out.rfind('}');
  if (start == std::string::npos || end < start) return {};
  const QByteArray json = QByteArray::fromStdString(out.substr(start, end - start + 1));
  return QJsonDocument::fromJson(json).object()["documents"].toArray();
}

TEST(OpenCommandsTool, NextPatientOfADcmmkdirDicomdirAndDiscsListedForTheTool) {
  test::TempSuiteFolders folders;
  const auto disc = folders.root() / "disc";
  const auto media = disc / "media";
  std::filesystem::create_directories(media);
  // Three patients; the third has one series. The names are the media's own (8 capitals).
  std::vector<std::string> names;
  for (const char* p : {"1", "2", "3"})
    for (const char* r : {"1", "2"}) {
      if (std::string(p) == "3" && std::string(r) == "2") continue;
      const std::string name = std::string("P") + p + "S" + r;
      if (test::MakeImage(media / name, {"--set", std::string("0010,0020,LO,PID") + p, "--set",
                                         std::string("0010,0010,PN,PAT^") + p, "--set",
                                         std::string("0020,000D,UI,1.2.") + p, "--set",
                                         std::string("0020,000E,UI,1.2.") + p + "." + r})
              .empty())
        TAVREN_MISSING_TOOL() << "pydicom cannot write the test images";
      names.push_back(name);
    }
  std::vector<std::string> mkdir = {"/bin/sh", "-c", "cd \"$0\" && dcmmkdir -q +r -Pgp +I \"$@\"", media.string()};
  mkdir.insert(mkdir.end(), names.begin(), names.end());
  if (test::RunProgram(mkdir) != 0 || !std::filesystem::exists(media / "DICOMDIR"))
    TAVREN_MISSING_TOOL() << "dcmmkdir failed";
  const std::string dicomdir = (media / "DICOMDIR").string();

  int status = -1;
  QJsonArray docs = ZvtoolDocuments({"--open", dicomdir, "--cmd", "33485", "--cmd", "33487"}, &status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(docs.size(), 5);
  const QJsonObject moved = docs.at(4).toObject();
  EXPECT_EQ(moved["model"].toObject()["patient"].toInt(), 1) << "First Patient, then the next one";
  EXPECT_EQ(moved["model"].toObject()["patients"].toInt(), 3);
  EXPECT_EQ(moved["title"].toString(), "P2S1") << "the second patient's first series";
  // Every series is open, the last patient's last: there is no next patient.
  docs = ZvtoolDocuments({"--open", dicomdir, "--cmd", "33487"}, &status);
  EXPECT_EQ(status, 1);
  ASSERT_EQ(docs.size(), 5);
  EXPECT_EQ(docs.at(4).toObject()["model"].toObject()["patient"].toInt(), 2);

  // The disc's DICOMDIR lies in a subfolder; one disc needs no choice.
  docs = ZvtoolDocuments({"--drive", disc.string(), "--cmd", "33388"}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(docs.size(), 5);
  // A multi-patient disc: each patient's folder with its own DICOMDIR. Both patients are listed,
  // in one list, and every series opens.
  const auto multi = folders.root() / "multi";
  for (const auto& [folder, patient] :
       {std::pair{"P1 PAT^1 burn 01022024093000", "1"}, {"P2 PAT^2 burn 01022024093100", "2"}}) {
    std::filesystem::create_directories(multi / folder);
    std::vector<std::string> own = {"/bin/sh", "-c", "cd \"$0\" && dcmmkdir -q +r -Pgp +I \"$@\"",
                                    (multi / folder).string()};
    for (const std::string& name : names)
      if (name[1] == patient[0]) {
        std::filesystem::copy_file(media / name, multi / folder / name);
        own.push_back(name);
      }
    ASSERT_EQ(test::RunProgram(own), 0) << folder;
  }
  // A third patient folder whose DICOMDIR cannot be read is named.
  std::filesystem::create_directories(multi / "P3 PAT^3 burn 01022024093200");
  std::ofstream(multi / "P3 PAT^3 burn 01022024093200" / "DICOMDIR") << "not a DICOMDIR";
  std::string out;
  docs = ZvtoolDocuments({"--drive", multi.string(), "--cmd", "33388"}, &status, &out);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(docs.size(), 4);
  for (const auto& doc : docs) EXPECT_EQ(doc.toObject()["model"].toObject()["patients"].toInt(), 2);
  EXPECT_EQ(docs.at(2).toObject()["title"].toString(), "P2S1");
  EXPECT_NE(out.find("Cannot open " + (multi / "P3 PAT^3 burn 01022024093200" / "DICOMDIR").string()),
            std::string::npos)
      << out;
  docs = ZvtoolDocuments({"--drive", "", "--cmd", "33388"}, &status, &out);
  EXPECT_EQ(docs.size(), 0);
  EXPECT_NE(out.find("CD-Rom drive was not found, or the drive is empty.    "), std::string::npos) << out;
}


// A disc whose one PATIENT record lists a file of another patient (another Patient ID, study and
// series): each file opens under its own patient, never as a frame of the other's series, each
// document titled by its patient (the file names alone would not tell the two apart), and the
// user hears that the disc's index disagrees.
TEST(OpenCommandsTool, ADiscIndexListingTwoPatientsUnderOneRecordOpensEachUnderItsOwn) {
  const auto patient = [](const char* id, const char* name, const char* uid) {
    return std::vector<std::string>{"--set", std::string("0010,0020,LO,") + id, "--set", std::string("0010,0010,PN,") + name,
                                    "--set", std::string("0020,000D,UI,") + uid, "--set",
                                    std::string("0020,000E,UI,") + uid + ".1"};
  };
  // The index is written while both files claim patient A; then each file takes its own values,
  // and where `blankRecord` the PATIENT record's ID is blanked (to blanks of the same length, so
  // that the record offsets stay true). `said` is the word on IM2 ("" where none is due).
  struct Disc {
    const char* name;
    bool blankRecord;
    std::vector<std::string> im1, im2;
    std::vector<int> frames;
    std::set<std::string> bars;
    std::vector<std::string> titles;  // in the order the documents open
    std::string said;
  };
  const std::string pa = "ALPHA ANN, F, 19700101, ID: PA";
  const Disc discs[] = {
      {"another patient, study and series", false, patient("PA", "ALPHA^ANN", "1.2.826.1"),
       patient("PB", "BETA^BOB", "1.2.826.2"), {1, 1}, {pa, "BETA BOB, F, 19700101, ID: PB"},
       {"ALPHA^ANN", "BETA^BOB"}, "Patient ID \"PA\" where the file holds \"PB\""},
      {"an ID and none under a blank record", true, patient("QQZZ9", "ONE^A", "1.2.826.1"),
       patient("", "TWO^B", "1.2.826.1"), {1, 1}, {"ONE A, F, 19700101, ID: QQZZ9", "TWO B, F, 19700101, ID: --"},
       {"ONE^A", "TWO^B"}, "no Patient ID, and the file holds none where IM1 holds \"QQZZ9\": the disc's index does not tell them apart"},
      {"two IDs under a blank record", true, patient("P1", "ALPHA^ANN", "1.2.826.1"),
       patient("P2", "ALPHA^ANN", "1.2.826.1"), {1, 1},
       {"ALPHA ANN, F, 19700101, ID: P1", "ALPHA ANN, F, 19700101, ID: P2"}, {"ALPHA^ANN", "ALPHA^ANN"},
       "no Patient ID, and the file holds \"P2\" where IM1 holds \"P1\": the disc's index does not tell them apart"},
      {"no IDs and two names under a blank record", true, patient("", "ONE^A", "1.2.826.1"),
       patient("", "TWO^B", "1.2.826.1"), {1, 1}, {"ONE A, F, 19700101, ID: --", "TWO B, F, 19700101, ID: --"},
       {"ONE^A", "TWO^B"}, "no Patient ID, and neither the file nor IM1 holds one, but their Patient Names \"TWO^B\" and \"ONE^A\" "
       "differ: the disc's index does not tell them apart"},
      {"one ID with and without trailing blanks", true, patient("P1", "ALPHA^ANN", "1.2.826.1"),
       patient("P1  ", "ALPHA^ANN", "1.2.826.1"), {2}, {"ALPHA ANN, F, 19700101, ID: P1"}, {"ALPHA^ANN"}, ""},
  };
  for (const Disc& c : discs) {
    SCOPED_TRACE(c.name);
    test::TempSuiteFolders folders;
    const auto disc = folders.root() / "disc";
    std::filesystem::create_directories(disc);
    for (const char* name : {"IM1", "IM2"})
      if (test::MakeImage(disc / name, patient("PA", "ALPHA^ANN", "1.2.826.1")).empty())
        TAVREN_MISSING_TOOL() << "pydicom cannot write the test images";
    ASSERT_EQ(WriteDicomdirForFolder(disc.string(), false), 1);
    ASSERT_FALSE(test::MakeImage(disc / "IM1", c.im1).empty());
    ASSERT_FALSE(test::MakeImage(disc / "IM2", c.im2).empty());
    if (c.blankRecord)
      ASSERT_EQ(test::RunProgram({TAVREN_TEST_PYTHON, "-c",
                                  "import pydicom,sys; d=pydicom.dcmread(sys.argv[1]);"
                                  "[setattr(r,'PatientID',' '*len(r.PatientID)) for r in d.DirectoryRecordSequence"
                                  " if r.DirectoryRecordType=='PATIENT'];"
                                  "d.save_as(sys.argv[1])",
                                  (disc / "DICOMDIR").string()}),
                0);

    int status = -1;
    std::string out;
    const QJsonArray docs = ZvtoolDocuments({"--drive", disc.string(), "--cmd", "33388"}, &status, &out);
    EXPECT_EQ(status, 0) << out;
    ASSERT_EQ(docs.size(), static_cast<qsizetype>(c.frames.size())) << out;
    std::set<std::string> bars;
    std::vector<std::string> titles;
    for (qsizetype i = 0; i < docs.size(); ++i) {
      const QJsonObject d = docs[i].toObject();
      EXPECT_EQ(d["frames"].toInt(), c.frames[static_cast<std::size_t>(i)]) << out;
      bars.insert(d["infoBar"].toObject()["text"].toString().section("   ", 0, 0).toStdString());
      titles.push_back(d["title"].toString().toStdString());
    }
    EXPECT_EQ(bars, c.bars) << out;
    EXPECT_EQ(titles, c.titles) << out;
    if (c.said.empty()) {
      EXPECT_EQ(out.find("disagrees"), std::string::npos) << out;
      continue;
    }
    std::string said = c.said;
    if (const std::size_t at = said.find("IM1"); at != std::string::npos) said.replace(at, 3, (disc / "IM1").string());
    said = "The DICOMDIR disagrees with " + (disc / "IM2").string() + ": its records give " + said;
    EXPECT_NE(out.find("ZeltoViewer: " + said), std::string::npos) << out;
    EXPECT_NE(out.find("zvtool: prompt \"" + said), std::string::npos) << out;
  }
}

// The files the reads of this thread open, and of the workers it starts, told apart by the thread
// that opened them.
class OpenedFiles : public dicom::ReadMonitor {
 public:
  void Opened(const std::string& path) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++(std::this_thread::get_id() == main_ ? onMain_ : onWorkers_)[path];
  }
  int OnMain(const std::filesystem::path& path) const { return Count(onMain_, path); }
  int OnWorkers(const std::filesystem::path& path) const { return Count(onWorkers_, path); }

 private:
  int Count(const std::map<std::string, int>& counts, const std::filesystem::path& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = counts.find(path.string());
    return found == counts.end() ? 0 : found->second;
  }
  mutable std::mutex mutex_;
  const std::thread::id main_ = std::this_thread::get_id();
  std::map<std::string, int> onMain_, onWorkers_;
};

// Every road that reads a disc or a file from a command, a dialog, a drop, the recent list or a
// hand-over reads it on a worker while the windows stay alive: the main thread opens none of the
// disc's files, neither for its index, nor for the open-file dialog's preview, nor for the series.
TEST_F(OpenCommands, DiscsAndFilesAreReadAwayFromTheWindowsOnEveryRoad) {
  const auto folder = folders_.root() / "away";
  if (!WriteThreeSeriesFolder(folder)) TAVREN_MISSING_TOOL() << "pydicom cannot write the test images";
  ASSERT_EQ(WriteDicomdirForFolder(folder.string(), false), 1);
  const std::string dicomdir = (folder / "DICOMDIR").string();
  Start();
  struct Road {
    const char* name;
    std::vector<std::string> answers;
    std::function<void()> run;
    int documents;
  } roads[] = {
      {"Open DICOMDIR", {"1152=" + dicomdir, "cancel"}, [this] { Run(ID_FILE_OPEN_DICOMDIR); }, 0},
      {"Open Many Series", {"1152=" + dicomdir, "cancel"}, [this] { Run(ID_FILE_OPEN_MANY_SERIES); }, 0},
      {"Open Large Dataset", {"1152=" + dicomdir, "cancel"}, [this] { Run(ID_FILE_OPEN_LARGE_DATASET); }, 0},
      {"Quick Open DICOMDIR", {"1152=" + dicomdir}, [this] { Run(ID_FILE_QUICK_OPEN_DICOMDIR); }, 3},
      {"Open File", {"1152=" + (folder / "S2").string()}, [this] { Run(ID_FILE_OPEN); }, 1},
      {"a dropped DICOMDIR", {}, [&] { app_->OpenDocumentFile(dicomdir); }, 3},
      {"a dropped folder", {}, [&] { app_->OpenDocumentFile(folder.string()); }, 3},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    for (CChildFrame* child : app_->MainFrame()->Children()) child->close();
    QApplication::processEvents();
    for (const std::string& answer : road.answers) ui::prompts().queueAnswer(answer);
    OpenedFiles opened;
    {
      dicom::ReadMonitorScope scope(&opened);
      road.run();
    }
    EXPECT_FALSE(ui::prompts().hasAnswer());
    EXPECT_EQ(Documents(), road.documents);
    int read = 0;
    for (const char* name : {"DICOMDIR", "S1", "S2", "S3"}) {
      EXPECT_EQ(opened.OnMain(folder / name), 0) << name << " was read with the windows standing still";
      read += opened.OnWorkers(folder / name);
    }
    EXPECT_GT(read, 0);
  }
}

// Why a file did not open is worked out where it was read: the box says it without the main
// thread reading the file again (a hostile file that took long to refuse would cost as much
// again with the windows standing still).
TEST_F(OpenCommands, WhyAFileDidNotOpenComesFromItsReadNotFromReadingItAgain) {
  const auto minus = test::MakeImage(folders_.root() / "minus.dcm", {"--set", "0028,0008,IS,-1"});
  REQUIRE_IMAGE(minus);
  const auto cut = folders_.root() / "cut.dcm";
  std::filesystem::copy_file(test::MakeImage(folders_.root() / "whole.dcm", {"--frames", "2"}), cut);
  std::filesystem::resize_file(cut, std::filesystem::file_size(cut) - 10);
  Start();
  const std::string truncated = "it is truncated or damaged: its elements run past what can be read";
  const struct {
    std::filesystem::path path;
    bool command;
    std::string box;
  } cases[] = {
      {minus, false, "Cannot open " + minus.string() + ": its Number of Frames is invalid (-1)"},
      {minus, true, "Cannot open " + minus.string() + ": its Number of Frames is invalid (-1)"},
      {cut, false, "Cannot open " + cut.string() + ": " + truncated},
      {cut, true, "Could not open file: \"" + cut.string() + "\"    \nIt is truncated or damaged: its elements run past "
                  "what can be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string() + (c.command ? " by Open File" : " dropped"));
    OpenedFiles opened;
    {
      dicom::ReadMonitorScope scope(&opened);
      if (c.command) {
        ui::prompts().queueAnswer("1152=" + c.path.string());
        Run(ID_FILE_OPEN);
      } else {
        EXPECT_EQ(app_->OpenDocumentFile(c.path.string()), nullptr);
      }
    }
    EXPECT_EQ(LastPrompt(), c.box);
    EXPECT_EQ(opened.OnMain(c.path), 0);
    EXPECT_GT(opened.OnWorkers(c.path), 0);
    EXPECT_EQ(Documents(), 0);
  }

  // A file of a series that does not open (here the one file of its series) is named in the
  // series' box with why, as its read found it.
  const auto series = folders_.root() / "series";
  std::filesystem::create_directories(series);
  std::filesystem::copy_file(folders_.root() / "whole.dcm", series / "a.dcm");
  std::filesystem::copy_file(minus, series / "b.dcm");
  OpenedFiles opened;
  {
    dicom::ReadMonitorScope scope(&opened);
    EXPECT_NE(app_->OpenDocumentFile(series.string()), nullptr);
  }
  EXPECT_EQ(LastPrompt(), "DICOM file(s) not found.    \nCannot open " + (series / "b.dcm").string() +
                              ": its Number of Frames is invalid (-1)");
  EXPECT_EQ(opened.OnMain(series / "b.dcm"), 0);
}

// A disc whose index names one file in a thousand records opens it as one document of a frame for
// each record, having read that file twice: its header for the list, whose size the series takes,
// and the file whole for the document (holding every file of a disc whole from the list build on
// would take the memory of the whole disc).
TEST_F(OpenCommands, AFileADiscNamesInThousandsOfRecordsIsReadForItsHeaderAndOnceWhole) {
  const auto disc = folders_.root() / "disc";
  media::testing::FileSpec spec;
  media::testing::WriteFile(disc / "IMAGES" / "IM1", spec);
  media::testing::WriteDirectory(disc / "DICOMDIR", std::vector<std::string>(1000, "IMAGES\\IM1"));
  Start();
  OpenedFiles opened;
  {
    dicom::ReadMonitorScope scope(&opened);
    ASSERT_NE(app_->OpenDocumentFile((disc / "DICOMDIR").string()), nullptr);
  }
  EXPECT_EQ(Documents(), 1);
  EXPECT_EQ(app_->MainFrame()->ActiveDocument()->m_ImageList.files.size(), 1000u);
  EXPECT_EQ(app_->MainFrame()->ActiveDocument()->GetFrameCount(), 1000);
  EXPECT_EQ(opened.OnWorkers(disc / "DICOMDIR"), 1);
  EXPECT_EQ(opened.OnWorkers(disc / "IMAGES" / "IM1"), 2);
  EXPECT_EQ(opened.OnMain(disc / "IMAGES" / "IM1"), 0);
}

}  // namespace
}  // namespace tavren::viewer
