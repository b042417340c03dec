// A structured report as indented text: the kinds of item it prints, the levels it indents, the
// items it passes over, hostile files, and the window that shows it.
#include "client/core/Forms.h"
#include "client/viewer-control/GeneralRoutines.h"
#include "client/viewer-control/frmSR.h"
#include "client/viewer-control/modSR.h"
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

// Reports built with pydicom, each named by its first argument.
const char* kReports = R"(
import sys
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.sequence import Sequence
from pydicom.uid import ExplicitVRLittleEndian

def code(meaning):
    c = Dataset()
    c.CodeMeaning = meaning
    return Sequence([c])

def item(kind, name=None, **values):
    d = Dataset()
    d.ValueType = kind
    if name is not None:
        d.ConceptNameCodeSequence = code(name) if name != '' else Sequence([])
    for k, v in values.items():
        setattr(d, k, v)
    return d

def save(path, content):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.88.11'
    meta.MediaStorageSOPInstanceUID = '1.2.3'
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = '1.2.3'
    ds.Modality = 'SR'
    if content is not None:
        ds.ContentSequence = Sequence(content)
    ds.save_as(path, write_like_original=False)

def nest(depth, leaf):
    node = leaf
    for n in range(depth, 0, -1):
        node = item('CONTAINER', 'L%d' % n, ContentSequence=Sequence([node]))
    return node

folder = sys.argv[1]
ref = Dataset()
ref.ReferencedSOPInstanceUID = '1.2.3.4.5'
findings = item('CONTAINER', 'Findings', ContentSequence=Sequence([
    item('TEXT', 'Finding', TextValue='Normal'),
    item('CODE', 'Laterality', ConceptCodeSequence=code('Left')),
    item('CONTAINER', 'Empty'),
    item('TEXT', 'Blank', TextValue=''),
    item('IMAGE', 'Key', ReferencedSOPSequence=Sequence([ref])),
    item('PNAME', 'Reader', PersonName='DOE^JANE'),
    item('DATE', 'Seen', Date='20240131'),
    item('TIME', 'At', Time='101500'),
    item('DATETIME', 'When', DateTime='20240131101500'),
    item('Text', 'Mixed case', TextValue='never shown'),
    item('NUM', 'Diameter'),
    item('TEXT', None, TextValue='no name'),
    item('CODE', 'No value'),
    item('IMAGE', 'No reference'),
    item('TEXT', '', TextValue='empty name sequence'),
]))
save(folder + '/kinds.dcm', [findings, item('CONTAINER', None, ContentSequence=Sequence([item('TEXT', 'Hidden', TextValue='x')]))])
save(folder + '/deep.dcm', [nest(7, item('TEXT', 'Leaf', TextValue='deep')), item('CODE', 'After', ConceptCodeSequence=code('one'))])
save(folder + '/num.dcm', [item('NUM', 'A'), item('NUM', 'B')])
save(folder + '/none.dcm', None)
save(folder + '/hostile.dcm', [nest(200, item('TEXT', 'Bottom', TextValue='x'))])
)";

// The reports are written once for the whole suite, by a Python child process into a temporary
// folder that all tests read from. If that process fails, its error text is kept and SetUp gives
// it as the reason before each test.
class SrTextTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::ensureApplication();
    dir_ = new QTemporaryDir;
    QProcess python;
    python.start(TAVREN_TEST_PYTHON, {"-c", kReports, dir_->path()});
    if (!python.waitForFinished(60000) || python.exitCode() != 0) missing_ = python.readAllStandardError().toStdString();
  }
  // Deleting the QTemporaryDir also removes the generated files, so it must wait until the last
  // test of the suite has run.
  static void TearDownTestSuite() { delete dir_; }
  void SetUp() override {
    if (!missing_.empty()) TAVREN_MISSING_TOOL() << "pydicom is not available: " << missing_;
  }
  static QString report(const char* name) {
    std::string error;
    const DicomAttributes object = GeneralRoutines::ReadObject(dir_->filePath(name).toStdString(), &error);
    // EXPECT is used because ASSERT returns without a value and would not compile in a function
    // that returns a QString.
    EXPECT_EQ(error, "");
    return modSR::ReportText(object);
  }
  // How the developer tool ends, what it prints and what it says.
  struct Run {
    int rc = -1;
    QString out, err;
  };
  // The tool runs as a process of its own, so a crash on a bad file shows up as a result to check
  // and does not take the test program down with it.
  static Run tool(const QString& verb, const QString& file) {
    QProcess p;
    p.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/pacstool"), {verb, file});
    p.waitForFinished(60000);
    // A crash is mapped to -1, which keeps it apart from the exit code 1 of a reported error.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
  }
  static inline QTemporaryDir* dir_ = nullptr;
  static inline std::string missing_;
};

}  // namespace

// Levels 1 to 5 put that many spaces before the line; a level outside that range, such as 0, 6 or
// -2, gets none but is still written.
TEST(SrLine, IndentsLevelsOneToFiveOnly) {
  const std::pair<int, const char*> cases[] = {{0, "x\r\n"}, {1, " x\r\n"}, {5, "     x\r\n"}, {6, "x\r\n"}, {-2, "x\r\n"}};
  for (const auto& [level, expected] : cases) {
    // The text starts with a line of its own to show that the new line is appended and the earlier
    // ones are kept.
    QString text = "a\r\n";
    modSR::AppendSRLine(text, "x", static_cast<std::int16_t>(level));
    EXPECT_EQ(text, QString("a\r\n") + expected) << level;
  }
}

// TEXT and IMAGE lines carry one more space before the name and before the colon than the other
// kinds, hence three leading spaces beside the two of "Laterality" at the same level. A TEXT with
// an empty value is printed, but an item without a name, a CODE or IMAGE without its value, a NUM,
// and a kind not written in capitals are passed over. An unnamed container takes its children with
// it, so "Hidden" does not appear.
TEST_F(SrTextTest, PrintsEachKindAndPassesOverWhatItCannotName) {
  EXPECT_EQ(report("kinds.dcm").toStdString(),
            " Findings\r\n"
            "   Finding  : Normal\r\n"
            "  Laterality : Left\r\n"
            "  Empty\r\n"
            "   Blank  : \r\n"
            "   Key  : 1.2.3.4.5\r\n"
            "  Reader : DOE^JANE\r\n"
            "  Seen : 20240131\r\n"
            "  At : 101500\r\n"
            "  When : 20240131101500\r\n");
}

// L6 and L7 lie past the fifth level and start at the margin. The single space before "Leaf" is
// the one every TEXT line adds, not an indent. "After" shows that the level returns to 1 once the
// nested containers are done.
TEST_F(SrTextTest, WritesLevelsPastFiveUnindentedAndSiblingsAtOneLevel) {
  EXPECT_EQ(report("deep.dcm").toStdString(),
            " L1\r\n  L2\r\n   L3\r\n    L4\r\n     L5\r\nL6\r\nL7\r\n Leaf  : deep\r\n After : one\r\n");
  // A report of NUM items alone, like one with no content sequence at all, gives an empty text and
  // no error.
  EXPECT_EQ(report("num.dcm"), "");
  EXPECT_EQ(report("none.dcm"), "");
}

// The two leading spaces are the indent of level 1 and the extra one of a TEXT line.
TEST_F(SrTextTest, PydicomsReportPrintsItsNamedTopLevelTexts) {
  const QString file = "/usr/lib/python3/dist-packages/pydicom/data/test_files/test-SR.dcm";
  if (!QFile::exists(file)) TAVREN_MISSING_TOOL() << "no pydicom test files";
  const Run run = tool("sr-text", file);
  EXPECT_EQ(run.rc, 0) << run.err.toStdString();
  // Only one top-level item is a named TEXT; the value keeps its inner line breaks, trimmed at its ends.
  EXPECT_EQ(run.out.toStdString(), "  Code  : Sample Text\rA\nB\r\nC\r\n");
}

TEST_F(SrTextTest, HostileFilesEndInAClearError) {
  // 200 containers deep, and a sequence whose length runs past the end of the file.
  QFile whole(dir_->filePath("kinds.dcm"));
  ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
  const QByteArray bytes = whole.readAll();
  QFile cut(dir_->filePath("cut.dcm"));
  ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
  // Dropping the last 40 bytes leaves the start of the file intact, so the damage is met only
  // while the content is being read.
  cut.write(bytes.left(bytes.size() - 40));
  // Closing writes out what is still buffered; the tool opens the file from another process and
  // would otherwise see less of it.
  cut.close();
  for (const QString& file : {dir_->filePath("hostile.dcm"), cut.fileName()})
    for (const char* verb : {"sr-text", "image-info"}) {
      const Run run = tool(verb, file);
      // Exactly 1 is expected: 0 would mean that the file was accepted, and -1 that the tool
      // crashed or ran out of time.
      EXPECT_EQ(run.rc, 1) << verb << " " << file.toStdString();
      EXPECT_TRUE(run.err.contains("cannot read")) << run.err.toStdString();
      // Nothing may reach the output before the error, so a caller does not take half a report for
      // a whole one.
      EXPECT_EQ(run.out, "");
    }
}

TEST_F(SrTextTest, EveryReportOpensItsOwnWindow) {
  // The forms are registered first because NewForm is asked for frmSR by its name.
  RegisterReportForms();
  auto* first = qobject_cast<frmSR*>(NewForm("frmSR"));
  auto* second = qobject_cast<frmSR*>(NewForm("frmSR"));
  ASSERT_TRUE(first && second);
  // Two requests must give two objects, so a second report does not replace the text of one
  // already on screen.
  EXPECT_NE(first, second);
  EXPECT_EQ(first->windowTitle(), "Structured Report");
  first->SetText(report("kinds.dcm"));
  // The report ends its lines with \r\n, but QPlainTextEdit hands its text back with \n alone, so
  // the expected text differs from that of ReportText.
  EXPECT_TRUE(first->txtSR->toPlainText().startsWith(" Findings\n   Finding  : Normal\n"));
  first->cmdClose_Click();
  second->cmdClose_Click();
}
