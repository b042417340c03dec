// The film printer routes against DCMTK's print provider on loopback, read back from its dump.
#include "client/output/print/FilmJob.h"
#include "client/output/print/frmDicomViewerPrinting.h"
#include "client/output/print/frmDicomViewerPrintingPreview.h"
#include "client/output/print/tests/PrintFixture.h"
#include "platform/dicom/DicomDataSet.h"
#include "platform/dicom/tests/DicomTestSupport.h"
#include "platform/dicom/tests/FilmPrinter.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

#include <sys/stat.h>

namespace tavren::client::test {
namespace {

using dicom::test::FilmPrinter;
using dicom::test::kFilmPrinterAe;

// Counts the places where needle starts. The search resumes one character on, so overlapping
// matches would count too. The needle must not be empty.
std::size_t count(const std::string& text, const std::string& needle)
{
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// The requested image sizes (2020,0030) of the image box N-SET requests of a dump, in order (the
// printer echoes them in its answers, which are not counted).
std::vector<std::string> requestedSizes(const std::string& dump)
{
    // The raw string keeps the backslashes for the regex; its one group captures the value between
    // the square brackets.
    const std::regex requested(R"(\(2020,0030\) DS \[([^\]]*)\])");
    std::vector<std::string> sizes;
    for (auto at = dump.find("N-SET RQ"); at != std::string::npos; at = dump.find("N-SET RQ", at + 1)) {
        // Each request is cut at its own end mark, so a size belonging to a later message cannot
        // be taken for this one. If the end mark is absent, the cut runs to the end of the dump.
        const std::string message = dump.substr(at, dump.find("END DIMSE MESSAGE", at) - at);
        std::smatch m;
        // A request without the attribute adds nothing. The list can therefore be shorter than the
        // number of image boxes, which is why callers compare sizes before they index.
        if (std::regex_search(message, m, requested)) sizes.push_back(m[1].str());
    }
    return sizes;
}

class FilmPrintTest : public PrintTest {
protected:
    void SetUp() override
    {
        // The base goes first, since it provides the application and the temporary configuration.
        PrintTest::SetUp();
        if (!printer_.started())
            TAVREN_MISSING_TOOL() << "dcmprscp not available";
    }
    // Gives a complete set of film settings aimed at the test printer, so that a test changes just
    // the one it is about. The port is asked of the running printer and is not fixed.
    PrintLayout Layout()
    {
        PrintLayout layout(&caller);
        layout.Film.txtPrintNode = "127.0.0.1";
        layout.Film.txtPrintPort = QString::number(printer_.port());
        layout.Film.txtPrintAE = kFilmPrinterAe;
        layout.Film.txtPrintCallingAE = "TAVREN";
        layout.Film.PrintFormat = "STANDARD\\2,2";
        layout.Film.FilmSize = "8INX10IN";
        layout.Film.PrintOrientation = "PORTRAIT";
        layout.Film.Magnification = "CUBIC";
        return layout;
    }
    // Says yes to every question and records the questions and messages in the test's lists. Those
    // lists carry over from one job to the next within a test, so a test that counts messages
    // clears them first. Busy is left unset.
    FilmJobUi Ui()
    {
        FilmJobUi ui;
        ui.Ask = [this](const QString& q) { asked << q; return true; };
        ui.Message = [this](const QString& m) { shown << m; };
        return ui;
    }
    // An image 40 pixels wide and 30 high of Modality, with Texts (group, element, value) besides.
    std::shared_ptr<DicomImage> Image40x30(const char* modality,
                                           std::vector<std::tuple<std::uint16_t, std::uint16_t, std::string>> texts)
    {
        // The sides differ on purpose: after a quarter turn the printed width comes from the 30
        // rows instead of the 40 columns, so a mix-up of the two shows in the result.
        Fixture f;
        f.width = 40;
        f.height = 30;
        f.sopInstanceUid += "." + std::to_string(++pictures_);
        f.texts = std::move(texts);
        // The modality is added after the caller's list has been moved in; added earlier, it would
        // be overwritten.
        f.texts.emplace_back(0x0008, 0x0060, modality);
        return OpenFixture(images_, f, ("picture" + std::to_string(pictures_) + ".dcm").c_str());
    }
    // Members are built in this order and destroyed in reverse, so the folder exists before the
    // printer starts in it and outlasts the printer.
    dicom::test::TempDir printerDir_;
    FilmPrinter printer_{printerDir_};
    int pictures_ = 0;
    QStringList asked, shown;
};

// Nine images at four to a box need three boxes, holding 4, 4 and 1. That gives nine N-SET
// requests, one an image, and three N-ACTION requests, one a box.
TEST_F(FilmPrintTest, FilmBoxRouteFillsFilmBoxesInOrderAndPrintsEach)
{
    PrintLayout layout = Layout();
    for (int i = 1; i <= 9; ++i)
        layout.Images().Add(Image(16, 16, i));
    FilmJob job(layout, Ui());
    ASSERT_TRUE(job.PrintToFilmBox()) << shown.join("\n").toStdString();
    const std::string root = job.UidRoot();
    ASSERT_EQ(root.back(), '.');
    const std::string dump = printer_.released();
    // The three film boxes take the numbers 2 to 4 under the job's UID root, so the number 1 is
    // looked for separately.
    for (int b = 2; b <= 4; ++b)
        EXPECT_NE(dump.find(root + std::to_string(b)), std::string::npos) << b << "\n" << dump;
    EXPECT_NE(dump.find(root + "1"), std::string::npos);
    EXPECT_EQ(count(dump, "N-ACTION RQ"), 3u);
    EXPECT_EQ(count(dump, "N-SET RQ"), 9u);
    for (const char* text : {"BLACK", "241", "STANDARD\\2,2", "8INX10IN", "CUBIC", "PORTRAIT"})
        EXPECT_NE(dump.find(text), std::string::npos) << text;
    EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
}

// A job without images is not an error. The single N-CREATE is the session's, so no film box is
// made and nothing is sent to print.
TEST_F(FilmPrintTest, EmptyListOpensCreatesTheSessionAndReleases)
{
    PrintLayout layout = Layout();
    FilmJob job(layout, Ui());
    EXPECT_TRUE(job.PrintToFilmBox());
    std::string dump = printer_.released();
    EXPECT_EQ(count(dump, "N-GET RQ"), 1u);
    EXPECT_EQ(count(dump, "N-CREATE RQ"), 1u);
    EXPECT_EQ(count(dump, "N-SET RQ"), 0u);
    // The dump above was copied before this second job, so its counts cover the film box route
    // alone. This route asks before it prints, even for no images, and ends with "Done."; the one
    // message in the list shows that the film box route said nothing.
    EXPECT_TRUE(job.PrintToFilm());
    EXPECT_EQ(asked.value(0), "Print 0 images at STANDARD\\2,2?");
    EXPECT_EQ(shown, QStringList{"Done."});
}

// The spacing gives rows first, then columns, so the width is 2000 columns x 0.15 mm = 300 mm.
// Using the row spacing by mistake would give 200.
TEST_F(FilmPrintTest, RealSizeAsksForTheImageWidthOnFilm)
{
    PrintLayout layout = Layout();
    layout.ModalityOption = "CR";
    Fixture f;
    f.width = 2000;
    f.height = 2;
    f.texts.emplace_back(0x0008, 0x0060, "CR");
    f.texts.emplace_back(0x0018, 0x1164, "0.1\\0.15");
    layout.Images().Add(OpenFixture(images_, f, "cr.dcm"));
    layout.Film.chkRealSize = true;
    FilmJob job(layout, Ui());
    ASSERT_TRUE(job.PrintToFilm()) << shown.join("\n").toStdString();
    const std::string dump = printer_.released();
    EXPECT_NE(dump.find("[300]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("CROP"), std::string::npos);
    EXPECT_EQ(count(dump, "N-ACTION RQ"), 1u);

    // Without the spacing attribute the job ends with a message.
    layout.ModalityOption = "CT";
    // Cleared so that the single message expected below is known to come from the second job.
    shown.clear();
    Fixture g;
    g.width = 20;
    g.height = 2;
    g.sopInstanceUid += ".2";
    layout.Images().Remove(1);
    layout.Images().Add(OpenFixture(images_, g, "ct.dcm"));
    EXPECT_FALSE(FilmJob(layout, Ui()).PrintToFilm());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains("(0028,0030)")) << shown[0].toStdString();
}

// Real Size asks for the printed picture's width: the columns by the column spacing, or after a
// quarter turn the rows by the row spacing (the first of the pair); a radiograph by Imager Pixel Spacing.
TEST_F(FilmPrintTest, RealSizeMeasuresTheWidthOfThePictureAsTurned) {
  // The expected widths follow from 40 columns and 30 rows. With 0.5\0.25 an upright picture is 40
  // x 0.25 = 10 wide, and after a quarter turn it is 30 x 0.5 = 15. The radiograph with 0.2\0.1
  // gives 40 x 0.1 = 4 upright and 30 x 0.2 = 6 turned. The square pixels still tell the two sides
  // apart, as 20 and 15.
  struct Case {
    const char* name;
    const char* modality;
    int tag;              // 0x0030: Pixel Spacing (0028,0030); 0x1164: Imager Pixel Spacing (0018,1164)
    const char* spacing;  // rows \ columns
    int rotation;
    const char* width;
  };
  // 40 columns, 30 rows.
  const Case cases[] = {
      {"square", "CT", 0x0030, "0.5\\0.5", 0, "20"},
      {"square, a quarter turn", "CT", 0x0030, "0.5\\0.5", 1, "15"},
      {"anisotropic", "MR", 0x0030, "0.5\\0.25", 0, "10"},
      {"anisotropic, a quarter turn", "MR", 0x0030, "0.5\\0.25", 1, "15"},
      {"anisotropic, three quarters", "MR", 0x0030, "0.5\\0.25", 3, "15"},
      {"anisotropic, a half turn", "MR", 0x0030, "0.5\\0.25", 2, "10"},
      {"radiograph, Imager Pixel Spacing", "CR", 0x1164, "0.2\\0.1", 0, "4"},
      {"radiograph, a quarter turn", "DX", 0x1164, "0.2\\0.1", 1, "6"},
  };
  PrintLayout layout = Layout();
  // This choice measures by Pixel Spacing. The two radiographs carry Imager Pixel Spacing alone,
  // so they are measured by that instead.
  layout.ModalityOption = "Other";
  layout.Film.chkRealSize = true;
  for (const Case& c : cases) {
    auto image = Image40x30(c.modality, {{c.tag == 0x1164 ? 0x0018 : 0x0028, c.tag, c.spacing}});
    ASSERT_TRUE(image) << c.name;
    // Rotation counts quarter turns, so 1 and 3 swap the sides while 0 and 2 keep them.
    image->SetRotation(c.rotation);
    layout.Images().Add(image);
  }
  // All the cases go out in one job, and the sizes come back in sending order, so position k in
  // the dump belongs to case k.
  ASSERT_TRUE(FilmJob(layout, Ui()).PrintToFilm()) << shown.join("\n").toStdString();
  const std::string dump = printer_.released();
  const std::vector<std::string> widths = requestedSizes(dump);
  // This must stop the test when the counts differ, because the loop below uses the position in
  // one list to read the other.
  ASSERT_EQ(widths.size(), std::size(cases)) << dump;
  for (std::size_t k = 0; k < widths.size(); ++k) EXPECT_EQ(widths[k], cases[k].width) << cases[k].name;
}

// The window's modality choice, not the image's modality, says which spacing Real Size measures
// by: "CR" Imager Pixel Spacing, any other choice Pixel Spacing; an image that lacks the chosen
// one is measured by the other.
TEST_F(FilmPrintTest, RealSizeMeasuresByTheChosenSpacingElseTheOther) {
  // In the cases below, "CR" gives 40 x 0.1 = 4 for the two pictures with both spacings and for
  // the one with imager spacing alone, and 40 x 0.5 = 20 for the one without it. "Other" gives 20
  // for every picture that has Pixel Spacing, and 4 for the last.
  struct Picture {
    const char* modality;
    const char* pixelSpacing;   // (0028,0030); empty: none
    const char* imagerSpacing;  // (0018,1164); empty: none
  };
  // 40 columns: Pixel Spacing gives 20 mm, Imager Pixel Spacing 4 mm.
  const Picture pictures[] = {
      {"CT", "0.5\\0.5", "0.2\\0.1"},
      {"CR", "0.5\\0.5", "0.2\\0.1"},
      {"DX", "0.5\\0.5", ""},
      {"MR", "", "0.2\\0.1"},
  };
  const struct {
    const char* choice;
    std::vector<std::string> widths;
  } cases[] = {
      {"CR", {"4", "4", "20", "4"}},
      {"Other", {"20", "20", "20", "4"}},
  };
  // Collects the widths of both jobs in order, since the printer's dump keeps growing and is
  // compared as a whole at the end.
  std::vector<std::string> expected;
  int jobs = 0;
  for (const auto& c : cases) {
    PrintLayout layout = Layout();
    layout.ModalityOption = c.choice;
    layout.Film.chkRealSize = true;
    for (const Picture& p : pictures) {
      std::vector<std::tuple<std::uint16_t, std::uint16_t, std::string>> spacings;
      // Tests the first character, so an empty string leaves the attribute out of the file
      // altogether instead of writing it blank.
      if (*p.pixelSpacing) spacings.emplace_back(0x0028, 0x0030, p.pixelSpacing);
      if (*p.imagerSpacing) spacings.emplace_back(0x0018, 0x1164, p.imagerSpacing);
      auto image = Image40x30(p.modality, spacings);
      ASSERT_TRUE(image) << p.modality;
      layout.Images().Add(image);
    }
    ASSERT_TRUE(FilmJob(layout, Ui()).PrintToFilm()) << c.choice << ": " << shown.join("\n").toStdString();
    ++jobs;
    // One job after the other on the one printer: its dump holds both.
    ASSERT_TRUE(tavren::test::waitUntil([&] { return count(printer_.dump(), "Association Release") >= std::size_t(jobs); }))
        << printer_.dump();
    expected.insert(expected.end(), c.widths.begin(), c.widths.end());
  }
  EXPECT_EQ(requestedSizes(printer_.dump()), expected) << printer_.dump();
}

// Colour and 16-bit images become 8-bit MONOCHROME2 items, RAW or not; RAW sends stored 8-bit grey.
TEST_F(FilmPrintTest, ImageBoxesCarryEightBitGrey)
{
    // This colour picture comes from the test data installed with pydicom, and the test fails at
    // once where that is not installed.
    const auto rgb = DicomImage::Open("/usr/lib/python3/dist-packages/pydicom/data/test_files/SC_rgb_small_odd.dcm");
    ASSERT_TRUE(rgb);
    const auto ct = Image(16, 16, 1);
    for (const auto& image : {rgb, ct})
        for (bool raw : {false, true}) {
            dicom::DicomDataSet item;
            QString error;
            // Neither picture is stored as 8-bit grey, so asking for RAW must not change the kind
            // of item produced. One sample a pixel shows that the colour is gone, and the column
            // count shows that the width is kept.
            ASSERT_TRUE(FilmJob::ImageItem(*image, raw, false, item, &error)) << error.toStdString();
            EXPECT_EQ(item.getString(0x0028, 0x0004), "MONOCHROME2");
            EXPECT_EQ(item.getString(0x0028, 0x0100), "8");
            EXPECT_EQ(item.getString(0x0028, 0x0002), "1");
            EXPECT_EQ(item.getString(0x0028, 0x0011), std::to_string(image->Width()));
        }
}

// RAW sends an 8-bit grey image's stored pixels, not the windowed ones.
TEST_F(FilmPrintTest, RawSendsStoredEightBitGreyAsItStands)
{
    dicom::DicomDataSet stored;
    stored.setString(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7");
    stored.setString(0x0008, 0x0018, "1.2.826.0.1.3680043.2.1143.44.77.1");
    for (const auto& [g, e, v] : std::vector<std::tuple<uint16_t, uint16_t, const char*>>{
             {0x0028, 0x0002, "1"}, {0x0028, 0x0004, "MONOCHROME2"}, {0x0028, 0x0010, "4"}, {0x0028, 0x0011, "4"},
             {0x0028, 0x0100, "8"}, {0x0028, 0x0101, "8"}, {0x0028, 0x0102, "7"}, {0x0028, 0x0103, "0"}})
        stored.setString(g, e, v);
    std::vector<uint8_t> pixels(16);
    // Pixel i holds 10 * i + 5, from 5 up to 155, so every value differs and fits in a byte. In a
    // picture 4 wide, column 1 of row 1 is pixel 5, which holds 55.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(10 * i + 5);
    ASSERT_TRUE(stored.setBytes(0x7FE0, 0x0010, pixels));
    const std::string path = (images_.path() / "grey8.dcm").string();
    ASSERT_TRUE(stored.writeFile(path, dicom::TransferSyntax::ExplicitLittleEndian));
    const auto image = DicomImage::Open(path);
    ASSERT_TRUE(image);
    // With centre 100 and width 2, the value 55 lies far below the window and is drawn as 0.
    // Stored and windowed pixels thus give clearly different answers at the same spot.
    image->SetWindow(100, 2);  // shown almost all black or white
    for (bool raw : {true, false}) {
        dicom::DicomDataSet item;
        ASSERT_TRUE(FilmJob::ImageItem(*image, raw, false, item, nullptr));
        // The item has no identity of its own, so the test adds a class and an instance UID before
        // writing it as a file that can be opened again.
        EXPECT_FALSE(item.exists(0x0008, 0x0018));  // only the pixel module goes
        item.setString(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7");
        item.setString(0x0008, 0x0018, "1.2.826.0.1.3680043.2.1143.44.77.2");
        const std::string sent = (images_.path() / (raw ? "raw.dcm" : "shown.dcm")).string();
        ASSERT_TRUE(item.writeFile(sent, dicom::TransferSyntax::ExplicitLittleEndian));
        const auto back = DicomImage::Open(sent);
        ASSERT_TRUE(back);
        double value = 0;
        ASSERT_TRUE(back->ModalityValue(1, 1, value));  // pixel 5: stored 55
        if (raw)
            EXPECT_EQ(value, 55);
        else
            EXPECT_EQ(value, 0);
    }
}

// Every film size and magnification the window offers goes as a term the printer takes, and
// settings in the old spellings go as those terms.
TEST_F(FilmPrintTest, EveryOfferedFilmSizeAndMagnificationIsAccepted) {
  // The terms are read from the real window's boxes, so a term added there is tested without a
  // change here.
  frmDicomViewerPrinting window(&caller);
  QStringList sizes, magnifications;
  for (int i = 0; i < window.FilmSize->count(); ++i) sizes << window.FilmSize->itemText(i);
  for (int i = 0; i < window.Magnification->count(); ++i) magnifications << window.Magnification->itemText(i);
  sizes << "14INx17IN"
        << "3INx5IN";  // stored by earlier versions
  magnifications << "LINEAR";
  // Guards against boxes that came up empty, in which case the loops below would pass while
  // checking next to nothing.
  ASSERT_GE(sizes.size(), 6);
  ASSERT_GE(magnifications.size(), 3);
  PrintLayout layout = Layout();
  layout.Images().Add(Image(16, 16, 1));
  // Each term gets a job of its own, so a refusal is reported with the term that caused it. The
  // second loop runs with the last size tried here, in its old spelling.
  for (const QString& size : sizes) {
    layout.Film.FilmSize = size;
    EXPECT_TRUE(FilmJob(layout, Ui()).PrintToFilmBox()) << size.toStdString() << ": " << shown.join("\n").toStdString();
  }
  for (const QString& magnification : magnifications) {
    layout.Film.Magnification = magnification;
    EXPECT_TRUE(FilmJob(layout, Ui()).PrintToFilmBox())
        << magnification.toStdString() << ": " << shown.join("\n").toStdString();
  }
  EXPECT_EQ(FilmSizeTerm("14INx17IN"), "14INX17IN");
  EXPECT_EQ(MagnificationTerm("LINEAR"), "BILINEAR");
  EXPECT_EQ(MagnificationTerm("cubic"), "CUBIC");
  const std::string dump = printer_.released();
  // Acceptance alone would not show that the spelling was converted, so the dump is also searched
  // for the old form.
  EXPECT_EQ(dump.find("14INx17IN"), std::string::npos);
  EXPECT_EQ(dump.find("illegal"), std::string::npos) << dump;
}

TEST_F(FilmPrintTest, RefusedFilmBoxSaysWhatWasRefusedAndReleases) {
  PrintLayout layout = Layout();
  layout.Film.FilmSize = "11INX14IN";  // not in the printer's configuration
  // With two images waiting, the absence of N-SET requests further down means that the job
  // stopped, not that it had nothing to send.
  for (int i = 1; i <= 2; ++i) layout.Images().Add(Image(16, 16, i));
  EXPECT_FALSE(FilmJob(layout, Ui()).PrintToFilmBox());
  const std::string dump = printer_.released();
  ASSERT_EQ(shown.size(), 1);
  // The printer names no attribute: the message says the kind of refusal and the values sent.
  EXPECT_TRUE(shown[0].startsWith("The film printer refused the film box: a value it does not accept among"))
      << shown[0].toStdString();
  // Status 0106H is DICOM's code for an invalid attribute value. The job has to list the values it
  // sent itself, since the printer's answer does not say which one was wrong.
  for (const char* part : {"Film Size ID \"11INX14IN\"", "Magnification Type \"CUBIC\"",
                           "Image Display Format \"STANDARD\\2,2\"", "(Film box N-CREATE, status 0106H)"})
    EXPECT_TRUE(shown[0].contains(QLatin1String(part))) << part << "\n" << shown[0].toStdString();
  EXPECT_EQ(count(dump, "N-SET RQ"), 0u);
  EXPECT_EQ(count(dump, "N-ACTION RQ"), 0u);
  // The association must be released even after a refusal.
  EXPECT_NE(dump.find("Association Release"), std::string::npos);
}

TEST_F(FilmPrintTest, BadPortOrNoPrinterEndsWithAMessage)
{
    PrintLayout layout = Layout();
    // No printer set: said at once, with no question about printing.
    layout.Film.txtPrintNode.clear();
    EXPECT_FALSE(FilmJob(layout, Ui()).PrintToFilm());
    EXPECT_FALSE(FilmJob(layout, Ui()).PrintToFilmBox());
    EXPECT_TRUE(asked.isEmpty()) << asked.join("\n").toStdString();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0].startsWith("No film printer is set")) << shown[0].toStdString();
    shown.clear();
    layout.Film.txtPrintNode = "127.0.0.1";
    // The text starts with digits, so a parser that stopped at the first bad character would
    // accept it as 10.
    layout.Film.txtPrintPort = "10x4";
    EXPECT_FALSE(FilmJob(layout, Ui()).PrintToFilmBox());
    // A free port has no listener, so this job gets past the number check and fails at the
    // connection. The short timeout keeps the test from hanging where the connection is not
    // refused at once.
    layout.Film.txtPrintPort = QString::number(dicom::test::freePort());
    FilmJob job(layout, Ui());
    job.TimeoutSeconds = 5;
    EXPECT_FALSE(job.PrintToFilmBox());
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0].contains("not a number"));
    EXPECT_TRUE(shown[1].startsWith("The film printer cannot be reached"));
}

// Runs the real command line tool as a separate process and judges it by its exit code, its error
// output and what the printer received.
TEST_F(FilmPrintTest, PacstoolFilmRunsARouteAndRefusesAFileItCannotRead)
{
    QStringList files;
    for (int i = 1; i <= 5; ++i)
        files << QString::fromStdString(Image(16, 16, i)->Path());
    // Runs the tool on the film box route and returns its exit code and error text.
    auto film = [&](const QStringList& images, const char* format = "STANDARD\\2,2") {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The override made in SetUp holds in this process alone, so the tool is told of the
        // temporary folder through its environment.
        env.insert(QStringLiteral("TAVREN_CONFIG_DIR"), QString::fromStdString(config_.path()));
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral(TAVREN_BINARY_DIR "/bin/pacstool"),
                   QStringList{"film", "--route", "filmbox", "--node", "127.0.0.1", "--port", QString::number(printer_.port()),
                               "--aet", kFilmPrinterAe, "--format", format, "--size", "8INX10IN"} +
                       images);
        EXPECT_TRUE(tool.waitForFinished(120000));
        return std::make_pair(tool.exitCode(), QString::fromUtf8(tool.readAllStandardError()));
    };

    // A cut file or a damaged frame beside good ones: no sheet goes out, not even those of the
    // good images before it (one a film box), and the run names it and what failed here (no
    // printer status, since the printer was never asked).
    const std::string cut = (images_ / "cut.dcm").string();
    std::filesystem::copy_file(files[0].toStdString(), cut);
    // Half of the file is kept, so it still exists and has content but ends early.
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);
    QStringList bad{QString::fromStdString(cut)};
    for (const char* encoder : {"dcmcjpeg +e1", "dcmcrle"}) {
        // The first word is the program and the rest its options, so "dcmcjpeg +e1" gives
        // "dcmcjpeg". An encoder that is not installed drops its own case and leaves the others in
        // place.
        const QString program = QString::fromLatin1(encoder).section(QLatin1Char(' '), 0, 0);
        if (QStandardPaths::findExecutable(program).isEmpty())
            continue;
        const std::string damaged = (images_ / (program + "-cut.dcm").toStdString()).string();
        ASSERT_TRUE(WriteDamaged((images_ / "plain.dcm").string(), encoder, Harm::Cut,
                                 (images_ / (program + ".dcm").toStdString()).string(), damaged));
        bad << QString::fromStdString(damaged);
    }
    // The dump grows through the whole test, so its length is kept to count just the requests made
    // from here on.
    const std::size_t printerBefore = printer_.dump().size();
    for (const QString& file : bad) {
        // The bad file goes alone and then after a good one. At STANDARD\1,1 the good image has a
        // film box to itself, which a job checking files as it went would already have sent.
        for (const QStringList& images : {QStringList{file}, QStringList{files[0], file}})
          for (const char* format : {"STANDARD\\2,2", "STANDARD\\1,1"}) {
            const auto [status, err] = film(images, format);
            EXPECT_EQ(status, 1) << err.toStdString();
            EXPECT_TRUE(err.contains(file)) << err.toStdString();
            EXPECT_FALSE(err.contains("Done")) << err.toStdString();
            EXPECT_FALSE(err.contains("status C000")) << err.toStdString();
          }
    }
    EXPECT_EQ(count(printer_.dump().substr(printerBefore), "N-SET RQ"), 0u);
    EXPECT_EQ(count(printer_.dump(), "N-ACTION RQ"), 0u);

    // A film settings file that is there but cannot be read (a folder, a pipe, which is never
    // opened, a link loop): the run says so and asks the printer nothing.
    const QString ini = QString::fromStdString(config_.path().string()) + "/TavrenPacs/tavrenpacs.ini";
    const std::string iniPath = ini.toStdString();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(ini).path()));
    // Each entry puts something unreadable at the settings path. The loop removes it at the end of
    // every round, or the next entry could not be created there.
    const std::pair<const char*, std::function<void()>> unreadable[] = {
        {"folder", [&] { std::filesystem::create_directory(iniPath); }},
        {"pipe", [&] { ASSERT_EQ(::mkfifo(iniPath.c_str(), 0600), 0); }},
        {"link loop", [&] { std::filesystem::create_symlink(iniPath, iniPath); }}};
    for (const auto& [what, make] : unreadable) {
        SCOPED_TRACE(what);
        make();
        const auto [status, err] = film(files);
        EXPECT_EQ(status, 1) << err.toStdString();
        EXPECT_TRUE(err.contains("the film settings cannot be read")) << err.toStdString();
        EXPECT_FALSE(err.contains("Done")) << err.toStdString();
        EXPECT_EQ(count(printer_.dump(), "N-ACTION RQ"), 0u);
        std::filesystem::remove(iniPath);
    }

    // Starts a fresh count for the run that is meant to succeed, with no settings file left in the
    // way.
    const std::size_t before = printer_.dump().size();
    const auto [status, err] = film(files);
    EXPECT_EQ(status, 0) << err.toStdString();
    std::string dump;
    // The tool can exit before the printer has written the release to its dump, so the test waits
    // for that line before it counts.
    tavren::test::waitUntil([&] {
        dump = printer_.dump().substr(before);
        return dump.find("Association Release") != std::string::npos;
    }, 10000);
    // Five images at four to a box make two boxes, holding 4 and 1: five N-SET requests and two
    // N-ACTION requests.
    EXPECT_EQ(count(dump, "N-SET RQ"), 5u);
    EXPECT_EQ(count(dump, "N-ACTION RQ"), 2u);
}

}  // namespace
}  // namespace tavren::client::test
