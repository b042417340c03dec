// The hand-off of a series to 3D: the control's own MPR view, one MPR image for the exam
// viewer, the 3D window, and the message of a series too short for 3D.
#include "client/viewer-control/tests/DViewerFixture.h"

#include "client/imaging/VolumeView.h"
#include "client/viewer-control/frm3D.h"
#include "platform/com/Components.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/InputSimulation.h"

#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>

using namespace tavren;
using namespace tavren::client;
using tavren::test::DViewerTest;

namespace {

// Axial CT slices of 16 x 16 pixels, 2 mm apart, with their geometry: eight, or as many as the
// second argument says.
const char* kSlices = R"(
import sys
import numpy as np
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian
count = int(sys.argv[2]) if len(sys.argv) > 2 else 8
for n in range(1, count + 1):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.2'
    meta.MediaStorageSOPInstanceUID = '1.2.9.%d' % n
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = 'CT'
    ds.SeriesInstanceUID = '1.2.9'
    ds.InstanceNumber = n
    ds.ImagePositionPatient = [0, 0, 2 * n]
    ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
    ds.PixelSpacing = [1, 1]
    ds.SliceThickness = 2
    ds.Rows = ds.Columns = 16
    ds.BitsAllocated = 16
    ds.BitsStored = 12
    ds.HighBit = 11
    ds.PixelRepresentation = 0
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = 'MONOCHROME2'
    ds.PixelData = ((np.arange(256, dtype=np.uint32) * n) % 4096).astype(np.uint16).tobytes()
    ds.save_as('%s/%d.dcm' % (sys.argv[1], n), write_like_original=False)
)";

}  // namespace

TEST_F(DViewerTest, MprReplacesTheSeriesByTwoReformatsUntilTheNextLoad) {
  RegisterVolumeForms();
  QTemporaryDir dir;
  QProcess python;
  python.start(TAVREN_TEST_PYTHON, {"-c", kSlices, dir.path()});
  if (!python.waitForFinished(60000) || python.exitCode() != 0) TAVREN_MISSING_TOOL() << "pydicom is not available";
  load("1.2.46.1", "1.2.46", "1", "CT");
  // The control's series made of the slices.
  pane->MyViewerM->Images().Clear();
  for (int n = 1; n <= 8; ++n) pane->MyViewerM->Images().Add(DicomImage::Open(dir.filePath(QStringLiteral("%1.dcm").arg(n)).toStdString()));
  pane->ChangeImage(5, 0, true);
  pane->cmdMPR->click();
  auto* window = qobject_cast<frm3D*>(LoadedDefaultForm("frm3D"));
  ASSERT_NE(window, nullptr);
  // Images 2 to 7 went to the 3D window, which stays hidden.
  EXPECT_EQ(window->Collection.Count(), 6);
  EXPECT_FALSE(window->isVisible());
  ASSERT_EQ(pane->MyViewerM->Images().Count(), 2) << log.join('|').toStdString();
  EXPECT_TRUE(pane->Is3DImage);
  EXPECT_EQ(pane->MyViewerM->Columns(), 2);
  // The two are shown from the first tile; IntImg keeps the slice the series stood at. With the
  // series gone from the control, the MPR and 3D buttons are too.
  EXPECT_EQ(pane->IntImg, 5);
  EXPECT_EQ(pane->MyViewerM->CurrentIndex(), 1);
  EXPECT_TRUE(pane->CurrentImage());
  for (QPushButton* b : {pane->cmdMPR, pane->cmd3D[0], pane->cmd3D[1]}) EXPECT_TRUE(b->isHidden());
  const auto A = pane->MyViewerM->Images().Item(1);
  ASSERT_TRUE(A->View3D());
  EXPECT_EQ(A->View3D()->ViewMode(), 2);
  EXPECT_TRUE(A->View3D()->FullQuality());
  // Each carries the other's reference line among its labels.
  EXPECT_GT(A->Labels().Count(), 0);
  EXPECT_GT(pane->MyViewerM->Images().Item(2)->Labels().Count(), 0);
  EXPECT_TRUE(pane->scriptState()["Is3DImage"].toBool());

  // A drag turns the first reformat's view, by a 400th of a radian a pixel: across about its
  // vertical axis, up and down about its horizontal one. The second keeps its view.
  const auto B = pane->MyViewerM->Images().Item(2);
  const auto dot = [](const Vector3& a, const Vector3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  const Vector3 right = A->View3D()->PatientRight(), down = A->View3D()->PatientDown(), rightB = B->View3D()->PatientRight();
  const QPoint at = pane->MyViewerM->TileRect(1).center();
  ui::SendMousePress(pane->MyViewerM, Qt::LeftButton, at);
  ui::SendMouseMove(pane->MyViewerM, Qt::LeftButton, at + QPoint(80, 0));
  EXPECT_NEAR(dot(A->View3D()->PatientRight(), right), std::cos(0.2), 1e-9);
  EXPECT_NEAR(dot(A->View3D()->PatientDown(), down), 1, 1e-9);
  const Vector3 turned = A->View3D()->PatientRight();
  ui::SendMouseMove(pane->MyViewerM, Qt::LeftButton, at + QPoint(80, 60));
  ui::SendMouseRelease(pane->MyViewerM, Qt::LeftButton, at + QPoint(80, 60));
  EXPECT_NEAR(dot(A->View3D()->PatientDown(), down), std::cos(0.15), 1e-9);
  EXPECT_NEAR(dot(A->View3D()->PatientRight(), turned), 1, 1e-9);
  EXPECT_NEAR(dot(B->View3D()->PatientRight(), rightB), 1, 1e-12);
  EXPECT_EQ(pane->IntImg, 5);

  // Nothing of the series is left to reformat until the next load: the exam viewer's MPR image
  // of this pane is none, and the reformats stay.
  EXPECT_FALSE(pane->MakeMPRImage());
  ASSERT_EQ(pane->MyViewerM->Images().Count(), 2);
  EXPECT_EQ(pane->MyViewerM->Images().Item(1), A);
  load("1.2.46.1", "1.2.46", "1", "CT");
  EXPECT_FALSE(pane->Is3DImage);
  for (int i = 1; i <= pane->MyViewerM->Images().Count(); ++i) EXPECT_FALSE(pane->MyViewerM->Images().Item(i)->View3D()) << i;

  // The exam viewer's MPR image: one full-quality reformat fitted to its tile; the series stays.
  pane->MyViewerM->Images().Clear();
  for (int n = 1; n <= 8; ++n) pane->MyViewerM->Images().Add(DicomImage::Open(dir.filePath(QStringLiteral("%1.dcm").arg(n)).toStdString()));
  const auto image = pane->MakeMPRImage();
  ASSERT_TRUE(image);
  EXPECT_TRUE(image->View3D()->FullQuality());
  EXPECT_TRUE(image->StretchToFit);
  EXPECT_EQ(pane->MyViewerM->Images().Count(), 8);
}

// A long CT series paged to its middle in one tile: the reformats take the tiles from the first on,
// so the pane shows them rather than the empty tile where image 150 stood.
TEST_F(DViewerTest, MprOfALongSeriesShowsTheReformatsWhereverTheSeriesStood) {
  RegisterVolumeForms();
  QTemporaryDir dir;
  QProcess python;
  python.start(TAVREN_TEST_PYTHON, {"-c", kSlices, dir.path(), "300"});
  if (!python.waitForFinished(120000) || python.exitCode() != 0) TAVREN_MISSING_TOOL() << "pydicom is not available";
  load("1.2.46.1", "1.2.46", "1", "CT");
  pane->MyViewerM->Images().Clear();
  for (int n = 1; n <= 300; ++n) pane->MyViewerM->Images().Add(DicomImage::Open(dir.filePath(QStringLiteral("%1.dcm").arg(n)).toStdString()));
  pane->cmnuTile1x1_Click();
  pane->ChangeImage(150, 0, true);
  ASSERT_EQ(pane->MyViewerM->CurrentIndex(), 150);
  pane->cmdMPR->click();
  ASSERT_EQ(pane->MyViewerM->Images().Count(), 2) << log.join('|').toStdString();
  EXPECT_EQ(pane->MyViewerM->CurrentIndex(), 1);
  for (int index : {1, 2}) EXPECT_FALSE(pane->MyViewerM->TileRect(index).isEmpty()) << index;
  // Each tile shows its reformat whole: the volume (16 mm across, 598 mm long) in the middle of
  // the tile, not a corner of a picture larger than the tile, nor the black of an empty tile.
  const QImage shown = pane->MyViewerM->Render();
  if (const char* shots = std::getenv("TAVREN_SCREENSHOT_DIR")) pane->grab().save(QString(shots) + "/DViewer-MPR.png");
  for (int index : {1, 2}) {
    const QPoint centre = pane->MyViewerM->TileRect(index).center();
    int lit = 0;
    for (int y = centre.y() - 3; y <= centre.y() + 3; ++y)
      for (int x = centre.x() - 3; x <= centre.x() + 3; ++x) lit += qGray(shown.pixel(x, y)) > 16;
    EXPECT_GT(lit, 20) << "tile " << index;
  }
  // Turning the pane's grid back to one tile keeps the first reformat in it.
  pane->cmnuTile1x1_Click();
  EXPECT_EQ(pane->MyViewerM->CurrentIndex(), 1);
}

TEST_F(DViewerTest, MprWithoutAVolumeKeepsTheSeries) {
  RegisterVolumeForms();
  // The stored series carries no orientation: the 3D window builds no volume.
  load("1.2.46.1", "1.2.46", "1", "CT");
  pane->cmdMPR_Click();
  EXPECT_EQ(pane->MyViewerM->Images().Count(), 24);
  EXPECT_FALSE(pane->Is3DImage);
  EXPECT_FALSE(pane->cmdMPR->isHidden());
  // The button says why; the exam viewer's own MPR image stays without a word.
  EXPECT_EQ(tavren::test::prompted().filter("MPR cannot be made of this series: an image has no orientation.").size(), 1)
      << tavren::test::prompted().join('|').toStdString();
  EXPECT_FALSE(pane->MakeMPRImage());
  EXPECT_EQ(tavren::test::prompted().size(), 1);
}

TEST_F(DViewerTest, ThreeDNeedsMoreThanOneImage) {
  RegisterVolumeForms();
  load("1.2.46.3", "1.2.46", "3", "CT");
  ASSERT_EQ(pane->MyViewerM->Images().Count(), 1);
  for (int index : {0, 1}) pane->cmd3D_Click(index);
  EXPECT_EQ(tavren::test::prompted().filter("More than 1 image is needed for 3D.").size(), 2);
  EXPECT_EQ(LoadedDefaultForm("frm3D"), nullptr);
  // MPR on it does nothing and keeps the image.
  pane->cmdMPR_Click();
  EXPECT_EQ(pane->MyViewerM->Images().Count(), 1);
  EXPECT_FALSE(pane->Is3DImage);
  EXPECT_FALSE(pane->MakeMPRImage());
}

TEST_F(DViewerTest, ThreeDAOpensTheWindowWithTheInnerImages) {
  RegisterVolumeForms();
  load("1.2.46.2", "1.2.46", "2", "CR");
  pane->cmd3D_Click(0);
  auto* window = qobject_cast<frm3D*>(LoadedDefaultForm("frm3D"));
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  ASSERT_EQ(window->Collection.Count(), 6);
  EXPECT_EQ(window->Collection.Item(1), pane->MyViewerM->Images().Item(2));
  EXPECT_EQ(window->Collection.Item(6), pane->MyViewerM->Images().Item(7));
  window->close();
}

TEST_F(DViewerTest, ThreeDBHandsTheOutsideProgramTheCachedFilesInInstanceOrder) {
  QTemporaryDir cache;
  Client().Settings.txtCacheFolder = cache.path();
  Client().SiteName = "NORTH";
  load("1.2.46.2", "1.2.46", "2", "CR");
  const auto calls = [] { return qApp->property("Outside3DCalls").toStringList(); };

  struct Restore {
    ~Restore() { com::setLibraryFolder({}); }
  } restore;
  // Without the program in the installation's folder the hand-off only logs.
  QTemporaryDir empty;
  com::setLibraryFolder(empty.path());
  pane->cmd3D_Click(1);
  EXPECT_TRUE(log.contains("The outside 3D component prjTAVRENPACS3D.cls3d is not available.")) << log.join('|').toStdString();
  EXPECT_TRUE(calls().isEmpty());

  com::setLibraryFolder(QStringLiteral(TAVREN_BINARY_DIR "/bin/outside-3d-test"));
  QStringList expected;
  db::Cursor rows = tavren::test::viewerArchive().connection->exec(db::Statement(
      "SELECT Filename FROM DICOM.ImageTable WHERE SeriesUID_FKey = ? ORDER BY CAST(InstanceNumber AS INTEGER)", {"1.2.46.2"}));
  while (rows.next())
    expected << "AddImage " + cache.path() + "/NORTH" + rows.text("Filename").mid(2).replace('\\', '/');
  ASSERT_EQ(expected.size(), 8);
  pane->cmd3D_Click(1);
  EXPECT_EQ(calls(), expected + QStringList({"Show", "DefaultView"}));

  // Instance numbers sort as numbers; a stored path that climbs out of the cache is refused.
  const auto add = [](const char* uid, const char* number, const char* file) {
    ASSERT_TRUE(tavren::test::viewerArchive()
                    .connection->exec(db::Statement("INSERT INTO DICOM.ImageTable (InstanceUID, SeriesUID_FKey, InstanceNumber, "
                                                    "Filename) VALUES (?, '1.2.46.99', ?, ?)",
                                                    {uid, number, file}))
                    .ok());
  };
  add("1.2.46.99.1", "10", "D:\\IMAGES\\X\\10.dcm");
  add("1.2.46.99.2", "2", "D:\\IMAGES\\X\\2.dcm");
  add("1.2.46.99.3", "1", "D:\\IMAGES\\..\\..\\..\\etc\\passwd");
  qApp->setProperty("Outside3DCalls", QStringList());
  log.clear();
  pane->MyobjExam->SeriesUID = "1.2.46.99";
  pane->cmd3D_Click(1);
  EXPECT_EQ(calls(), (QStringList{"AddImage " + cache.path() + "/NORTH/IMAGES/X/2.dcm",
                                  "AddImage " + cache.path() + "/NORTH/IMAGES/X/10.dcm", "Show", "DefaultView"}));
  EXPECT_TRUE(log.join('|').contains("The path leaves the cache folder: D:\\IMAGES\\..\\..\\..\\etc\\passwd")) << log.join('|').toStdString();

  // A site name that climbs out refuses every file: nothing is handed on or shown.
  Client().SiteName = "../../tmp";
  qApp->setProperty("Outside3DCalls", QStringList());
  pane->cmd3D_Click(1);
  EXPECT_TRUE(calls().isEmpty());
  EXPECT_TRUE(log.join('|').contains("The site name leaves the cache folder")) << log.join('|').toStdString();
  tavren::test::viewerArchive().connection->exec(db::Statement("DELETE FROM DICOM.ImageTable WHERE SeriesUID_FKey = '1.2.46.99'"));
}
