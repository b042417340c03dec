// The patient name mismatch check over a tree of generated files, with the send of the files whose
// patient the database lacks; and the bitmap to DICOM test conversion.
#include "AdminTestSupport.h"
#include "platform/dicom/DicomDataSet.h"
#include "server/admin/NameMismatch.h"
#include "server/admin/TestConversion.h"
#include "server/core/tests/ServerTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QProcess>

#include <filesystem>
#include <set>

using namespace tavren;
using namespace tavren::server;
namespace fs = std::filesystem;

namespace {

// The tree mixes files the check must read with files it must pass over. The latter carry WRONG
// names under the known patient P1, so reading one by mistake would add a mismatch line and upset
// the line count.
class MismatchTest : public test::AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    if (!ready()) return;
    patient(QStringLiteral("P1"), QStringLiteral("DOE"));
    // The comma is dropped before comparing: the image says ONEIL and counts as a match. Case is
    // not ignored, so SMITH against the image's Smith is a mismatch.
    patient(QStringLiteral("P2"), QStringLiteral("O,NEIL"));
    patient(QStringLiteral("P3"), QStringLiteral("SMITH"));
    // The second folder lies beside the tree and is reached only through the symbolic link made
    // below, which the walk must not follow.
    root = folders_.root() / "tree";
    outside = folders_.root() / "outside";
    for (const fs::path& p : {root / "a_sub", root / "System Volume Information", outside}) fs::create_directories(p);
    auto recipe = [](const fs::path& file, const char* id, const char* name) {
      test::ImageRecipe r;
      r.file = file;
      r.attrs[QStringLiteral("PatientID")] = QString::fromLatin1(id);
      r.attrs[QStringLiteral("PatientName")] = QString::fromLatin1(name);
      // The check needs the patient attributes only, so the files are made without pixels.
      r.pixels = false;
      return r;
    };
    // P9 is in no patient row. The fixed instance UID lets the send test recognise this file at
    // the receiving node.
    auto unknown = recipe(root / "d.dcm", "P9", "UNKNOWN^PAT");
    unknown.attrs[QStringLiteral("SOPInstanceUID")] = QStringLiteral("1.2.826.0.1.3680043.2.1143.9");
    // "b.DCM" is to be read despite its upper-case extension, while "e.txt" is to be skipped
    // although it is made as a DICOM file too.
    const bool made = test::makeImages(
        {recipe(root / "a_sub" / "x.dcm", "P1", "DOE^JOHN"),
         recipe(root / "System Volume Information" / "y.dcm", "P1", "WRONG^Y"),
         recipe(outside / "z.dcm", "P1", "WRONG^Z"), recipe(root / "b.DCM", "P2", "ONEIL^ANN"),
         recipe(root / "c.dcm", "P3", "Smith^J"), unknown, recipe(root / "e.txt", "P1", "WRONG^E")},
        folders_.root());
    if (!made) TAVREN_MISSING_TOOL() << "pydicom is not available";
    fs::create_symlink(outside, root / "link");
    // The name passes the extension test but the content does not parse, which produces the unread
    // file. It sorts after d.dcm, so its line follows that of the unknown patient. The text
    // reaches the disk when junk goes out of scope at the end of SetUp.
    QFile junk(QString::fromStdString((root / "f.dcm").string()));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("no DICOM file");
  }
  fs::path root, outside;
};

TEST_P(MismatchTest, LinesInTheirOrderAndTheUnknownPatientSent) {
  if (!ready()) return;
  admin::NameMismatchCheck check(*database);
  check.txtCheckDir = QString::fromStdString(root.string());  // no trailing separator
  check.cmdRead_Click();
  // Every line is written with its line break in front, so the split starts with an empty piece:
  // that one, five files and "DONE." make 7. The subfolder's file comes before those of the root.
  QStringList lines = check.txtCheck.split(QStringLiteral("\r\n"));
  ASSERT_EQ(lines.size(), 7) << check.txtCheck.toStdString();
  EXPECT_EQ(lines[0], QString());
  EXPECT_EQ(lines[1], "match DB:DOE for P1 ");
  EXPECT_EQ(lines[2], "match DB:ONEIL for P2 ");
  EXPECT_EQ(lines[3], "Mismatch DB: SMITH image:Smith for P3 ");
  EXPECT_EQ(lines[4], "Patient not Found. P9 UNKNOWN^PAT");
  // The file that is no DICOM file gives its reason only, never the names of the file before it.
  EXPECT_FALSE(lines[5].isEmpty());
  EXPECT_FALSE(lines[5].contains(QStringLiteral("for P")));
  EXPECT_FALSE(lines[5].contains(QStringLiteral("Patient not Found")));
  EXPECT_EQ(lines[6], "DONE.");
  // The unknown patient's file is not sent here, because chkTransmitNotFound is still off.
  EXPECT_EQ(check.Sent, 0);
  EXPECT_EQ(check.Unread, 1);

  // Transmit: a storage node receives exactly the unknown patient's file; runs add their lines.
  if (!test::haveTool(QStringLiteral("storescp"))) TAVREN_MISSING_TOOL() << "storescp is not installed";
  const int port = test::freePort();
  const fs::path received = folders_.root() / "received";
  fs::create_directories(received);
  QProcess node;
  node.start(QStringLiteral("storescp"), {QStringLiteral("-aet"), QStringLiteral("NODE"), QStringLiteral("-od"),
                                          QString::fromStdString(received.string()), QString::number(port)});
  ASSERT_TRUE(node.waitForStarted(5000));
  // A started process may not be listening yet, so the port is awaited as well before anything is
  // sent.
  ASSERT_TRUE(test::waitForPort(port, 5000));
  check.StorageNode = [] { return QStringLiteral("127.0.0.1"); };
  check.StoragePort = [port] { return QString::number(port); };
  check.StorageAE = [] { return QStringLiteral("NODE"); };
  check.chkTransmitNotFound = true;
  // The same folder with a trailing separator must give the same files.
  check.txtCheckDir += QLatin1Char('/');
  check.cmdRead_Click();
  node.terminate();
  // The node has ended before its folder is listed, so no file is still being written.
  node.waitForFinished(3000);
  EXPECT_EQ(check.Sent, 1);
  EXPECT_EQ(check.txtCheck.count(QStringLiteral("DONE.")), 2);
  // The text grows from run to run: the 7 pieces of the first run and 6 more, five files and
  // "DONE.". A successful send adds no line of its own.
  EXPECT_EQ(check.txtCheck.split(QStringLiteral("\r\n")).size(), 13) << check.txtCheck.toStdString();
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(received)) files.push_back(e.path().filename().string());
  ASSERT_EQ(files.size(), 1u);
  // The UID is searched for within the name, since storescp puts a modality prefix before it.
  EXPECT_NE(files[0].find("1.2.826.0.1.3680043.2.1143.9"), std::string::npos) << files[0];

  // With the node gone, the file to send is counted as not sent.
  check.cmdRead_Click();
  // The counters belong to one run: Sent falls back from 1 to 0 instead of keeping the earlier
  // success.
  EXPECT_EQ(check.Sent, 0);
  EXPECT_EQ(check.Failed, 1) << check.txtCheck.toStdString();

  // A folder that is not there is told and harms nothing.
  check.txtCheckDir = QString::fromStdString((root / "missing").string());
  check.cmdRead_Click();
  // Only the end is compared, as the text still holds the three earlier runs.
  EXPECT_TRUE(check.txtCheck.endsWith(QStringLiteral("Folder not found: ") + check.txtCheckDir +
                                      QStringLiteral("\r\nDONE.")));
}

TEST_P(MismatchTest, DrivePathsGoThroughTheDriveMapAndStopEndsTheFiles) {
  if (!ready()) return;
  // The folder drives/E below the data folder stands for drive E:. It holds a single file, so the
  // whole text can be compared.
  const fs::path drive = folders_.data() / "drives" / "E";
  fs::create_directories(drive);
  fs::copy(root / "c.dcm", drive / "c.dcm");
  admin::NameMismatchCheck check(*database);
  check.txtCheckDir = QStringLiteral("E:");
  check.cmdRead_Click();
  EXPECT_EQ(check.txtCheck, "\r\nMismatch DB: SMITH image:Smith for P3 \r\nDONE.");

  // Without clearing, the result of the drive run would stay in front of the next one.
  check.txtCheck.clear();
  check.txtCheckDir = QString::fromStdString(root.string());
  // The stop is pressed from inside the run, through the hook the check calls while it works. Only
  // the line for a_sub/x.dcm, the first file, gets written.
  check.DoEvents = [&] { check.cmdStopCheck_Click(); };
  check.cmdRead_Click();
  // The first file read stops the work on files; the walk still ends with "DONE.".
  EXPECT_EQ(check.txtCheck, "\r\nmatch DB:DOE for P1 \r\nDONE.");
}

INSTANTIATE_TEST_SUITE_P(Db, MismatchTest, ::testing::Values(db::Backend::SQLite), test::backendName);

TEST(TestConversion, TwoConversionsAndABitmapThatIsNone) {
  test::app();
  // The folders must be set up before the converter, whose constructor already takes its default
  // file name from the data folder.
  test::TempSuiteFolders folders;
  admin::TestConversion convert;
  EXPECT_EQ(convert.txtFile.toStdString(), (folders.data() / "convert" / "test.bmp").string());
  const fs::path bmp = folders.root() / "in.bmp";
  // Width and height differ so that swapped rows and columns would show. The colours stay within a
  // byte: at most 63 * 4 = 252 and 47 * 5 = 235.
  QImage picture(64, 48, QImage::Format_RGB888);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) picture.setPixel(x, y, qRgb(x * 4, y * 5, 128));
  ASSERT_TRUE(picture.save(QString::fromStdString(bmp.string()), "BMP"));
  convert.txtFile = QString::fromStdString(bmp.string());

  std::set<std::string> uids;
  for (int n = 1; n <= 2; ++n) {
    const auto r = convert.cmdConvert_Click();
    // Output files are numbered from 1 in the new folder, and the same number ends the patient ID:
    // the second run gives 2.dcm and "Test PAT ID2".
    const fs::path out = folders.data() / "convert" / (std::to_string(n) + ".dcm");
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(r.message.toStdString(), "Done. " + out.string());
    dicom::DicomDataSet ds;
    ASSERT_TRUE(ds.readFile(out.string()));
    EXPECT_EQ(ds.getString(0x0010, 0x0010), "Test PAT");
    EXPECT_EQ(ds.getString(0x0010, 0x0020), "Test PAT ID" + std::to_string(n));
    EXPECT_EQ(ds.getString(0x0008, 0x1030), "TEMP");
    EXPECT_EQ(ds.getString(0x0004, 0x1500), std::to_string(n) + ".dcm");
    EXPECT_EQ(ds.getString(0x0008, 0x0020), QDate::currentDate().toString(QStringLiteral("yyyyMMdd")).toStdString());
    // This is the JPEG Extended transfer syntax, so the pixels are compressed; dcmdjpeg below
    // checks that another program can decode them.
    EXPECT_EQ(ds.transferSyntax(), "1.2.840.10008.1.2.4.51");
    EXPECT_EQ(ds.getString(0x0028, 0x0011), "64");
    EXPECT_EQ(ds.getString(0x0028, 0x0010), "48");
    // Study, series and instance UID are collected from both runs. Six different entries at the
    // end mean that no conversion reused one.
    for (auto [g, e] : {std::pair{0x0020, 0x000D}, std::pair{0x0020, 0x000E}, std::pair{0x0008, 0x0018}})
      uids.insert(ds.getString(static_cast<uint16_t>(g), static_cast<uint16_t>(e)));
    if (!test::haveTool(QStringLiteral("dcmdjpeg"))) TAVREN_MISSING_TOOL() << "dcmdjpeg is not installed";
    const auto decoded = test::runTool(QStringLiteral("dcmdjpeg"),
                                       {QString::fromStdString(out.string()),
                                        QString::fromStdString((folders.root() / "plain.dcm").string())});
    EXPECT_EQ(decoded.exitCode, 0) << decoded.output.toStdString();
  }
  EXPECT_EQ(uids.size(), 6u);

  const fs::path notBitmap = folders.root() / "not.bmp";
  QFile f(QString::fromStdString(notBitmap.string()));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("plain text");
  // Closing writes the buffered text out before the converter opens the file.
  f.close();
  convert.txtFile = QString::fromStdString(notBitmap.string());
  const auto r = convert.cmdConvert_Click();
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.message.isEmpty());
  EXPECT_FALSE(r.message.startsWith(QStringLiteral("Done.")));
  // The next number would have been 3, so a failed conversion must leave no file under it.
  EXPECT_FALSE(fs::exists(folders.data() / "convert" / "3.dcm"));
}

}  // namespace
