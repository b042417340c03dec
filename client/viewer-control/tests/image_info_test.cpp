// The image information listing: tags, descriptions cut or padded to 30 characters, sequences
// with one ">" per depth, multi-valued elements listed up to an upper bound of 32, pixel data
// never read; the window shows it, and pacstool prints it.
#include "client/core/Forms.h"
#include "client/imaging/DicomImage.h"
#include "client/viewer-control/GeneralRoutines.h"
#include "client/viewer-control/frmInformationAdv.h"
#include "platform/ui/tests/UiTestApp.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>

using namespace tavren;
using namespace tavren::client;

namespace {

// Checks the text listing of a DICOM file's elements by three routes: the formatting routine
// called directly, the pacstool command, and the information window. The input is either a small
// file written by a Python script with pydicom, which packs the edge cases together, or
// CT_small.dcm from the installed pydicom test data in this folder. Where Python, pydicom or that
// data is absent, the test ends through TAVREN_MISSING_TOOL instead of comparing anything.
const QString kPydicomData = QStringLiteral("/usr/lib/python3/dist-packages/pydicom/data/test_files/");

// A 2 x 2 image with an empty sequence whose description is longer than 30 characters, a
// sequence nested in a sequence, 33 and 34 values.
const char* kFixture = R"(
import sys
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.sequence import Sequence
from pydicom.uid import ExplicitVRLittleEndian
meta = FileMetaDataset()
meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.7'
meta.MediaStorageSOPInstanceUID = '1.2.3.4'
meta.TransferSyntaxUID = ExplicitVRLittleEndian
ds = Dataset()
ds.file_meta = meta
ds.SOPClassUID = meta.MediaStorageSOPClassUID
ds.SOPInstanceUID = '1.2.3.4'
ds.ReferencedPerformedProcedureStepSequence = Sequence([])
code = Dataset()
code.CodeMeaning = 'Inner'
item = Dataset()
item.ConceptNameCodeSequence = Sequence([code])
ds.ContentSequence = Sequence([item])
ds.FrameTimeVector = [str(i) for i in range(33)]
ds.add_new(0x00286040, 'US', list(range(34)))
ds.PatientName = 'DOE^JANE'
ds.Rows = 2
ds.Columns = 2
ds.BitsAllocated = 8
ds.BitsStored = 8
ds.HighBit = 7
ds.PixelRepresentation = 0
ds.SamplesPerPixel = 1
ds.PhotometricInterpretation = 'MONOCHROME2'
ds.PixelData = bytes([0, 1, 2, 3])
ds.save_as(sys.argv[1], write_like_original=False)
)";

// Opens the file and formats its attributes. A file that cannot be opened comes back as text with
// the reason, so the comparison in the calling test fails and shows why.
QString listing(const std::string& path) {
  std::string error;
  const auto image = DicomImage::Open(path, &error);
  if (!image) return QString::fromStdString("cannot open: " + error);
  QString text;
  GeneralRoutines::AttributesToText(text, QString(), image->Attributes());
  return text;
}

// The Qt application is made once for the suite, since the window test creates widgets and these
// need one. Each test gets its own folder, removed with the fixture.
class ImageInfoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::ensureApplication(); }
  QTemporaryDir dir;
};

}  // namespace

TEST(Hex4, PadsCutsAndWritesUpperCase) {
  // Short numbers are padded to four digits and longer ones keep the low four, so 0xABCDE gives
  // BCDE. A negative number is taken by its bit pattern: -1 is FFFFFFFF, cut to FFFF.
  const std::pair<std::int32_t, const char*> cases[] = {
      {0x16, "0016"}, {0x7FE0, "7FE0"}, {0xABCDE, "BCDE"}, {0, "0000"}, {-1, "FFFF"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(GeneralRoutines::Hex4(n), text) << n;
}

TEST_F(ImageInfoTest, ListsSequencesArraysAndCutsDescriptions) {
  const QString file = dir.filePath("edge.dcm");
  QProcess python;
  python.start(TAVREN_TEST_PYTHON, {"-c", kFixture, file});
  // A missing interpreter, a failed pydicom import and a run of over a minute all end here, with
  // whatever Python wrote to its error output.
  if (!python.waitForFinished(60000) || python.exitCode() != 0)
    TAVREN_MISSING_TOOL() << "pydicom is not available: " << python.readAllStandardError().toStdString();
  const QString text = listing(file.toStdString());
  // The file meta elements come first; a two-byte OB is an array of two values.
  EXPECT_TRUE(text.startsWith("(0002,0000) : Group Length                  : "));
  EXPECT_TRUE(text.contains("(0002,0001) : File Meta Information Version : Multiple values :\r\n              0 : 1\r\n"));
  // Lines follow tag order, not the order of the script. "Referenced Performed Procedure" is cut
  // at exactly 30 characters. A rule follows the sequence heading and each item, so an empty
  // sequence has one and a single item two. The 33 frame times have indices 0 to 32 and are still
  // written out; the 34 pointers reach index 33, over the bound, and the number printed is that
  // upper index, not the count.
  const QString expected =
      "(0008,0016) : SOP Class UID                 : 1.2.840.10008.5.1.4.1.1.7\r\n"
      "(0008,0018) : SOP Instance UID              : 1.2.3.4\r\n"
      "(0008,1111) : Referenced Performed Procedure: Sequence of 0 items:\r\n"
      ">---------------\r\n"
      "(0010,0010) : Patient's Name                : DOE^JANE\r\n"
      "(0018,1065) : Frame Time Vector             : Multiple values :\r\n"
      "              0 : 1 : 2 : 3 : 4 : 5 : 6 : 7 : 8 : 9 : 10 : 11 : 12 : 13 : 14 : 15 : 16 : 17 : 18 : 19 : 20 : "
      "21 : 22 : 23 : 24 : 25 : 26 : 27 : 28 : 29 : 30 : 31 : 32\r\n"
      "(0028,0002) : Samples per Pixel             : 1\r\n"
      "(0028,0004) : Photometric Interpretation    : MONOCHROME2\r\n"
      "(0028,0010) : Rows                          : 2\r\n"
      "(0028,0011) : Columns                       : 2\r\n"
      "(0028,0100) : Bits Allocated                : 8\r\n"
      "(0028,0101) : Bits Stored                   : 8\r\n"
      "(0028,0102) : High Bit                      : 7\r\n"
      "(0028,0103) : Pixel Representation          : 0\r\n"
      "(0028,6040) : R Wave Pointer                : Multiple values :\r\n"
      "              Array of 33 elements\r\n"
      "(0040,A730) : Content Sequence              : Sequence of 1 items:\r\n"
      ">---------------\r\n"
      ">(0040,A043) : Concept Name Code Sequence    : Sequence of 1 items:\r\n"
      ">>---------------\r\n"
      ">>(0008,0104) : Code Meaning                  : Inner\r\n"
      ">>---------------\r\n"
      ">---------------\r\n"
      "(7FE0,0010) : Frame Data                    : Pixel data\r\n";
  // Compares from the first element after the file meta group, because that group also holds
  // values that depend on the installed pydicom. Standard strings let a mismatch print readably.
  EXPECT_EQ(text.mid(text.indexOf("(0008,0016)")).toStdString(), expected.toStdString());

  // The developer tool prints the same text.
  QProcess tool;
  // Compared with the whole listing, meta group included, so the tool may add nothing of its own,
  // not even a final line break.
  tool.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/pacstool"), {"image-info", file});
  ASSERT_TRUE(tool.waitForFinished(60000));
  EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
  EXPECT_EQ(QString::fromUtf8(tool.readAllStandardOutput()).toStdString(), text.toStdString());
}

TEST_F(ImageInfoTest, ListsCtSmallAsDcmdumpReadsIt) {
  const std::string path = (kPydicomData + "CT_small.dcm").toStdString();
  if (!QFile::exists(QString::fromStdString(path))) TAVREN_MISSING_TOOL() << "no pydicom test files";
  // Whole lines are looked up, so padding and line ends count as well as values. A multi-valued
  // element takes two lines, its heading and its values, and is checked as two entries. Numbers
  // lose their trailing zeros: 5.000000 is listed as 5.
  const QStringList lines = listing(path).split("\r\n");
  // Values as dcmdump shows them: (0018,0050) DS [5.000000], (0020,0032) DS [-158.135803\-179.035797\-75.699997],
  // the sequence (0010,1002) of two items.
  for (const char* line : {"(0008,0060) : Modality                      : CT",
                           "(0010,0010) : Patient's Name                : CompressedSamples^CT1",
                           "(0010,1002) : Other Patient IDs Sequence    : Sequence of 2 items:",
                           ">(0010,0020) : Patient ID                    : ABCD1234",
                           "(0018,0050) : Slice Thickness               : 5",
                           "(0020,0032) : Image Position (Patient)      : Multiple values :",
                           "              -158.135803 : -179.035797 : -75.699997",
                           "(0028,0010) : Rows                          : 128",
                           "(7FE0,0010) : Frame Data                    : Pixel data"})
    EXPECT_TRUE(lines.contains(line)) << line;
}

TEST_F(ImageInfoTest, TheWindowListsTheImageItIsGiven) {
  const std::string path = (kPydicomData + "CT_small.dcm").toStdString();
  if (!QFile::exists(QString::fromStdString(path))) TAVREN_MISSING_TOOL() << "no pydicom test files";
  // Has to come before the lookup by name below, which relies on the registered forms.
  RegisterInformationForms();
  auto* window = DefaultFormAs<frmInformationAdv>("frmInformationAdv");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), "Image Information");
  // Setting the image and filling the list are two steps: NewData works on the image the window
  // holds at that moment, so the order matters.
  window->DICOMImage = DicomImage::Open(path);
  window->NewData();
  // The listing ends its lines with CR LF, but a plain text edit gives its text back with a bare
  // LF, hence the different ending here.
  EXPECT_TRUE(window->AttributeList->toPlainText().contains("(0008,0060) : Modality                      : CT\n"));
  EXPECT_TRUE(window->AttributeList->isReadOnly());
  // Closing unloads the default form, so the pointer must not be used afterwards; the last check
  // asks for the form by name instead.
  window->cmdClose_Click();
  EXPECT_EQ(LoadedDefaultForm("frmInformationAdv"), nullptr);
}
