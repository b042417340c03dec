/*
 * Exercises the preview, save and simple file dialogs, the filter parser, the preview button and
 * the header tools that pick files through the preview dialog. The fixture builds a folder of
 * DICOM files and pictures for each test; a test points a dialog at it, selects names through
 * Choose, which keeps events running until the folder has been read, and reads labels by control
 * number. Prompts and nested dialogs go to a scripted service whose transcript is then checked.
 * Some results are measured from outside the dialog: bytes read by the process, text sent to
 * standard error, and the JSON that zvtool prints.
 */
#include "viewer/media/dialogs/MCFileDialog.h"
#include "viewer/media/dialogs/MCFileDialogSimple.h"
#include "viewer/media/dialogs/MCPreviewButton.h"
#include "viewer/media/dialogs/MCSaveDialog.h"
#include "viewer/header/MCDlgCompareFiles.h"
#include "viewer/header/MCDlgHexEditor.h"
#include "viewer/header/MCDlgHexViewer.h"
#include "viewer/header/OpenFileChooser.h"
#include "viewer/ui/controls/MCDropFilesCombo.h"

#include "platform/testing/TestSupport.h"
#include "platform/ui/PromptService.h"
#include "viewer/app/AvailableMemory.h"
#include "viewer/app/ExportHelpers.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/dicom/MCDicom.h"
#include "viewer/dicom/ReadMonitor.h"
#include "viewer/imaging/qt/MCBitmapExchange.h"
#include "viewer/ui/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDateTime>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSlider>
#include <QTest>
#include <QTreeView>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <tuple>

#include <fcntl.h>
#include <unistd.h>

namespace tavren::media {
namespace {

// pydicom's sample files must be installed here. The fixture copies from this folder, and
// copy_file throws when a source is missing.
const std::string kSamples = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";
// Filter texts and patterns alternate between bars, semicolons part the patterns, and a double bar
// ends the list. The blanks and tabs before some names belong to those names, and the parser test
// expects them back.
const char* const kOpenFilter =
    "All Files (*.*)|*.*|Bitmap Files (*.bmp)|*.bmp|JPEG Files (*.jpg,*.jpe,*.jpeg)|*.jpg;*.jpe;*.jpeg| "
    "\t\t\t\t\t\t\t\tPhotoshop Files (*.psd)|*.psd|Tiff Files (*.tif)|*.tif;*.tiff|PNG Files (*.png)|*.png| "
    "\t\t\t\t\t\t\t\tCompuServe GIF Files (*.gif)|*.gif|JPEG2000 Files (*.jp2,j2k)|*.jp2;*.j2k||";
// The tests choose a type by its exact text, and the JPEG entry is worded differently here than in
// the open filter.
const char* const kSaveImageFilter =
    "Bitmap Files (*.bmp)|*.bmp|JPEG Files (*.jpg)|*.jpg;*.jpe;*.jpeg|Tiff Files (*.tif)|*.tif|PNG Files "
    "(*.png)|*.png|JPEG2000 Files (*.jp2,j2k)|*.jp2;*.j2k|All Files (*.*)|*.*||";

// A copy of a sample with some elements changed or removed.
void WriteVariant(const std::string& source, const std::filesystem::path& target,
                  const std::function<void(dicom::MCDicom&)>& change) {
    // A failed ASSERT leaves just this helper, not the caller, so a variant that could not be made
    // shows up as a recorded failure while the caller carries on.
    dicom::MCDicom ds;
    ASSERT_TRUE(ds.OpenDirect(source));
    change(ds);
    ASSERT_TRUE(ds.SaveFile(target.string()));
}

// The folder the tests browse: DICOM files without an extension and pictures of every kind.
class FolderFixture {
public:
    FolderFixture() {
        namespace fs = std::filesystem;
        fs::copy_file(kSamples + "CT_small.dcm", dir_ / "IM0001");
        fs::copy_file(kSamples + "MR_small.dcm", dir_ / "IM0002");
        // IM0003 differs from IM0001 in its Photometric Interpretation alone, which is what the
        // inversion check relies on. The value has 11 letters and gets a space, as DICOM values
        // have an even length.
        WriteVariant(kSamples + "CT_small.dcm", dir_ / "IM0003", [](dicom::MCDicom& ds) {
            dicom::MCDicomTag el(0x0028, 0x0004);
            el.SetValueBytes("MONOCHROME1 ", 12);
            ds.SetTag(&el);
        });
        // IM0004 has no Patient's Name element at all, as opposed to an empty one.
        WriteVariant(kSamples + "CT_small.dcm", dir_ / "IM0004",
                     [](dicom::MCDicom& ds) { ds.RemoveTag(0x0010, 0x0010); });
        QImage photo(40, 30, QImage::Format_RGB32);
        // The colour matters: a later test looks for a strong red and a weak green in the middle
        // of this picture's preview, with room for JPEG loss.
        photo.fill(QColor(200, 40, 40));
        photo.save(QString::fromStdString((dir_ / "photo.jpg").string()), "JPEG");
        // The capital extension is there for the filter test, where "*.jpg" has to match it too.
        photo.save(QString::fromStdString((dir_ / "UPPER.JPG").string()), "JPEG");
        QImage alpha(20, 20, QImage::Format_ARGB32);
        alpha.fill(QColor(0, 255, 0, 128));
        alpha.save(QString::fromStdString((dir_ / "alpha.png").string()), "PNG");
        QImage grey(32, 16, QImage::Format_Grayscale16);
        // A 16-bit ramp from left to right: the last column holds 31 * 2000 = 62000, which still
        // fits in 65535.
        for (int y = 0; y < grey.height(); ++y)
            for (int x = 0; x < grey.width(); ++x)
                reinterpret_cast<quint16*>(grey.scanLine(y))[x] = quint16(x * 2000);
        grey.save(QString::fromStdString((dir_ / "grey16.tif").string()), "TIFF");
        // The JPEG 2000 picture is written by the viewer's own export function, which takes a DIB,
        // so the photo is converted first.
        imaging::MCDib dib;
        imaging::CreateDibFromGdiplus(dib, &photo);
        viewer::WriteJpeg2000File((dir_ / "picture.jp2").string(), &dib, 100);
        std::ofstream(dir_ / "notes.txt") << "not an image\n";
    }
    // Returns a string rather than a path, so a result can be joined with + to a command line or a
    // scripted answer. The division binds tighter than the +, so no brackets are needed there.
    std::string operator/(const std::string& name) const { return (dir_ / name).string(); }
    QString folder() const { return QString::fromStdString(dir_.path().string()); }

private:
    tavren::test::TempDir dir_;
};

class FileDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        ui::test::app();
        ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
    }
    // The memory source is shared by the whole process. Clearing it keeps one test's pretended
    // shortage from reaching the next.
    void TearDown() override { viewer::SetAvailableMemorySource({}); }

    // Selects files in the dialog's list once its folder has been read, as clicks would.
    static void Choose(MCFileDialog& dlg, const std::vector<std::string>& names) {
        // Qt reads a folder in the background and adds the rows through events, so SelectFiles is
        // tried again, with events processed in between, until it succeeds or five seconds pass. A
        // failure returns from Choose alone; the test that called it runs on.
        ASSERT_TRUE(tavren::test::waitUntil(
            [&] {
                QApplication::processEvents();
                return dlg.SelectFiles(names);
            },
            5000));
    }
    // The control numbers used below are 1750 patient name, 1751 study ID, 1752 date, 1022
    // modality, 1030 frames, 1433 file size and 1635 memory needed.
    static QString TextOf(const MCFileDialog& dlg, int id) { return dlg.Text(id)->text(); }
    static bool IsPlaceholder(const MCFileDialog& dlg) {
        // QImage compares by content, so this holds whenever the placeholder is what the panel
        // shows, whatever led to it.
        return dlg.PreviewPicture() == MCFileDialog::PlaceholderPicture();
    }

    tavren::test::TempSuiteFolders folders_;
    FolderFixture files_;
};

// The names the dialog's list shows once the folder has been read.
std::set<std::string> Listed(QFileDialog& dlg) {
    // "listView" is the object name Qt gives the list inside its own file dialog. The wait ends at
    // the first row, so a folder with nothing to show costs the full five seconds and returns an
    // empty set.
    auto* view = dlg.findChild<QListView*>(QStringLiteral("listView"));
    std::set<std::string> names;
    tavren::test::waitUntil(
        [&] {
            QApplication::processEvents();
            return view->model()->rowCount(view->rootIndex()) > 0;
        },
        5000);
    // One more turn: the model may still be adding rows.
    QApplication::processEvents();
    for (int i = 0; i < view->model()->rowCount(view->rootIndex()); ++i)
        names.insert(view->model()->index(i, 0, view->rootIndex()).data().toString().toStdString());
    return names;
}

TEST(FileFilters, TextsKeptPatternsForQt) {
    const auto filters = ParseFilterText(kOpenFilter);
    // Eight pairs give eight filters: the closing double bar adds no empty one.
    ASSERT_EQ(filters.size(), 8u);
    EXPECT_EQ(filters[0].text, "All Files (*.*)");
    // "*.*" becomes "*", because Qt would take the dot literally and hide names without an
    // extension, such as IM0001.
    EXPECT_EQ(filters[0].patterns, std::vector<std::string>{"*"});
    EXPECT_EQ(filters[2].patterns, (std::vector<std::string>{"*.jpg", "*.jpe", "*.jpeg"}));
    // The leading blank and tabs survive, since the text is kept to the letter.
    EXPECT_EQ(filters[3].text, " \t\t\t\t\t\t\t\tPhotoshop Files (*.psd)");
    EXPECT_EQ(filters[7].text, "JPEG2000 Files (*.jp2,j2k)");
    // Qt takes its patterns from the last pair of brackets. A second group is therefore added, and
    // "(*.jp2,j2k)" remains mere text.
    EXPECT_EQ(QtNameFilter(filters[7]), QStringLiteral("JPEG2000 Files (*.jp2,j2k) (*.jp2 *.j2k)"));
    const auto dicomdir = ParseFilterText("DICOMDIR Files |DICOMDIR||");
    ASSERT_EQ(dicomdir.size(), 1u);
    EXPECT_EQ(dicomdir[0].patterns, std::vector<std::string>{"DICOMDIR"});
    EXPECT_TRUE(ParseFilterText("").empty());
}

TEST_F(FileDialogs, ListsFilesWithoutExtensionAndMatchesWithoutCase) {
    MCFileDialog dlg({}, kOfnHideReadOnly | kOfnAllowMultiSelect, kOpenFilter);
    dlg.setDirectory(files_.folder());
    dlg.show();
    // The box shows the filter's own text, without the bracketed patterns added for Qt.
    EXPECT_EQ(dlg.FileTypeBox()->currentText(), QStringLiteral("All Files (*.*)"));
    EXPECT_TRUE(Listed(dlg).count("IM0001"));
    ASSERT_TRUE(dlg.SelectFilterText("JPEG Files (*.jpg,*.jpe,*.jpeg)"));
    // A new filter reaches the list through later events, so the old rows may still be there at
    // first. The result of the wait is not used, because the comparison below reports a list that
    // never changed.
    tavren::test::waitUntil(
        [&] {
            QApplication::processEvents();
            return !Listed(dlg).count("IM0001");
        },
        5000);
    EXPECT_EQ(Listed(dlg), (std::set<std::string>{"photo.jpg", "UPPER.JPG"}));
    EXPECT_EQ(dlg.GetFilterText(), "JPEG Files (*.jpg,*.jpe,*.jpeg)");
}

// Beside the preview panel the detail list still shows a file's name, size and date whole, even
// with the dialog at its smallest, and the dialog fits a 1024-pixel screen.
TEST_F(FileDialogs, TheDetailListShowsTheSizeAndDateColumnsWhole) {
    MCFileDialog dlg({}, kOfnHideReadOnly, kOpenFilter);
    dlg.setDirectory(files_.folder());
    dlg.setViewMode(QFileDialog::Detail);
    dlg.show();
    dlg.resize(dlg.minimumSizeHint());
    QApplication::processEvents();
    auto* details = dlg.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(details, nullptr);
    const QHeaderView* header = details->header();
    // Section 1 is the size column. Its left position plus its width gives its right edge, which
    // must not pass the visible area.
    EXPECT_LE(header->sectionViewportPosition(1) + header->sectionSize(1), details->viewport()->width());
    // A long size text serves as the measure: the column must be wider than it, or the figure
    // would be cut short.
    EXPECT_GT(header->sectionSize(1), details->fontMetrics().horizontalAdvance(QStringLiteral("1023.99 KiB")));
    // The date column was past the list's right edge.
    ASSERT_GE(header->count(), 4);
    EXPECT_LE(header->sectionViewportPosition(3) + header->sectionSize(3), details->viewport()->width());
    // Two-digit day, month, hour and minute make this a long date in the dialog's own locale, so
    // the width is tested in the format the user would see.
    const QString date = dlg.locale().toString(QDateTime(QDate(2028, 12, 28), QTime(23, 58, 58)), QLocale::ShortFormat);
    EXPECT_GT(header->sectionSize(3), details->fontMetrics().horizontalAdvance(date));
    EXPECT_LE(dlg.width(), 1000);
}

TEST_F(FileDialogs, PreviewsADicomFile) {
    MCFileDialog dlg({}, kOfnHideReadOnly, kOpenFilter);
    dlg.setDirectory(files_.folder());
    dlg.show();
    // Before a file is chosen there is no picture and no header to view.
    EXPECT_TRUE(IsPlaceholder(dlg));
    EXPECT_FALSE(dlg.m_btnHeader->isEnabled());
    Choose(dlg, {"IM0001"});
    // The closing space is part of the stored value: the name has 21 characters and is padded to
    // 22, and the label shows it unstripped.
    EXPECT_EQ(TextOf(dlg, 1750), QStringLiteral("CompressedSamples^CT1 "));
    EXPECT_EQ(TextOf(dlg, 1751), QStringLiteral("Study ID : 1CT1"));
    EXPECT_EQ(TextOf(dlg, 1752), QStringLiteral("Date : 20040119"));
    EXPECT_EQ(TextOf(dlg, 1022), QStringLiteral("Modality : CT"));
    EXPECT_EQ(TextOf(dlg, 1030), QStringLiteral("Frames : 1"));
    // Whole division rounds down, so a file of 2047 bytes would be shown as 1KB.
    const auto kb = std::filesystem::file_size(files_ / "IM0001") / 1024;
    EXPECT_EQ(TextOf(dlg, 1433).toStdString(), "Size : " + std::to_string(kb) + "KB");
    dicom::MCDicom header;
    ASSERT_TRUE(header.OpenHeader(files_ / "IM0001"));
    char required[32];
    // The expected figure comes from the header's own estimate and the label's format: 1572864
    // bytes would read "1.50MB".
    std::snprintf(required, sizeof required, "%.2fMB", double(header.memoryEstimate) / 1048576.0);
    EXPECT_EQ(TextOf(dlg, 1635), QString::fromLatin1(required));
    EXPECT_FALSE(IsPlaceholder(dlg));
    EXPECT_EQ(dlg.PreviewPicture().size(), QSize(128, 128));
    EXPECT_TRUE(dlg.m_btnHeader->isEnabled());
    EXPECT_EQ(dlg.KeptPath(), files_ / "IM0001");
    EXPECT_FALSE(dlg.IsBlinking());
    ui::test::SaveScreenshot(dlg, "MCFileDialog");

    // "View Header..." lists the kept file.
    ui::installDialogAnswerer(true);
    // No answer is queued, so the header window is recorded in the transcript as an unanswered
    // dialog, which is the proof that it opened.
    dlg.m_btnHeader->click();
    ui::removeDialogAnswerer();
    const auto& transcript = ui::prompts().transcript();
    ASSERT_FALSE(transcript.empty());
    EXPECT_EQ(transcript.back().kind, ui::PromptKind::Dialog);
    EXPECT_EQ(transcript.back().answer, "unanswered");

    // The MONOCHROME1 copy previews inverted.
    const QImage normal = dlg.PreviewPicture();
    Choose(dlg, {"IM0003"});
    const QImage inverted = dlg.PreviewPicture();
    // Its own default window differs, so the test is the order of grey values: what is brighter
    // in the one is darker in the other.
    std::vector<std::pair<int, int>> greys;
    // Samples lie at 8, 24 and so on up to 120 in both directions, which gives 64 pairs of greys
    // from the same spots in the two pictures.
    for (int y = 8; y < 128; y += 16)
        for (int x = 8; x < 128; x += 16) greys.emplace_back(qGray(normal.pixel(x, y)), qGray(inverted.pixel(x, y)));
    // (Its window clips more, so some pairs end equal.)
    int reversed = 0, kept = 0;
    // Each sample is set against the others, and pairs at most 40 grey levels apart in the normal
    // picture are passed over. Greys of 200 and 100 that turn into 60 and 150 count as reversed;
    // 150 and 60 would count as kept.
    for (const auto& a : greys)
        for (const auto& b : greys)
            if (a.first > b.first + 40) {
                if (a.second < b.second) ++reversed;
                if (a.second > b.second) ++kept;
            }
    // More than ten reversals are required, so a flat picture, which would also give no kept
    // pairs, does not pass.
    EXPECT_GT(reversed, 10);
    EXPECT_EQ(kept, 0);

    // Without Patient's Name the label stays.
    Choose(dlg, {"IM0004"});
    // The label falls back to its caption, so the name of the file chosen before does not linger.
    EXPECT_EQ(TextOf(dlg, 1750), QStringLiteral("Patient Name"));
    EXPECT_EQ(TextOf(dlg, 1022), QStringLiteral("Modality : CT"));
}

// A DICOM file whose preamble reads as a TIFF header (as pydicom's CT sample's does) previews as
// DICOM without the picture readers' complaints reaching the terminal. The preamble is free for
// any use, so the copy gets the TIFF byte order mark whatever the sample holds.
TEST_F(FileDialogs, ADicomFileWithATiffLikePreambleIsPreviewedQuietly) {
    {
        // Opening for both reading and writing keeps the rest of the file, so just the first four
        // bytes change. The length is given because the mark ends in a zero byte, and the block
        // closes the file before the dialog reads it.
        std::fstream out(files_ / "IM0001", std::ios::binary | std::ios::in | std::ios::out);
        ASSERT_TRUE(out.write("II*\0", 4).good());
    }
    MCFileDialog dlg({}, kOfnHideReadOnly, kOpenFilter);
    dlg.setDirectory(files_.folder());
    dlg.show();
    // Text already waiting in the buffer goes to the real terminal now and does not end up in the
    // log.
    std::fflush(stderr);
    tavren::test::TempDir dir;
    const std::string log = (dir.path() / "stderr.txt").string();
    // The picture libraries may write to standard error directly, so the descriptor itself is
    // redirected. This copy of it is what brings the terminal back.
    const int kept = ::dup(2);
    const int into = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(into, 0);
    ::dup2(into, 2);
    // A failure inside Choose returns just from Choose, so the lines that restore standard error
    // still run.
    Choose(dlg, {"IM0001"});
    // The buffer is emptied while the descriptor still leads to the log, otherwise late complaints
    // would miss it.
    std::fflush(stderr);
    ::dup2(kept, 2);
    ::close(kept);
    ::close(into);
    std::ifstream written(log);
    const std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("TIFF"), std::string::npos) << text;
    // A quiet log alone would prove little: the file must also have been read as DICOM.
    EXPECT_EQ(TextOf(dlg, 1022), QStringLiteral("Modality : CT"));
}

TEST_F(FileDialogs, SumsTheMemoryOfSeveralFilesAndBlinksWhenShort) {
    MCFileDialog dlg({}, kOfnHideReadOnly, kOpenFilter);
    dlg.setDirectory(files_.folder());
    dlg.show();
    double sum = 0;
    // The expected total is worked out from the same headers, opened one by one outside the
    // dialog.
    for (const char* name : {"IM0001", "IM0002", "IM0003"}) {
        dicom::MCDicom header;
        ASSERT_TRUE(header.OpenHeader(files_ / name));
        sum += double(header.memoryEstimate);
    }
    Choose(dlg, {"IM0001", "IM0002", "IM0003"});
    EXPECT_EQ(dlg.Names(), (std::vector<std::string>{"IM0001", "IM0002", "IM0003"}));
    char required[32];
    std::snprintf(required, sizeof required, "%.2fMB", sum / 1048576.0);
    EXPECT_EQ(TextOf(dlg, 1635), QString::fromLatin1(required));
    EXPECT_EQ(TextOf(dlg, 1750), QStringLiteral("CompressedSamples^CT1 "));
    EXPECT_FALSE(dlg.IsBlinking());

    // Less memory available than one file needs: the figure blinks until the selection changes.
    viewer::SetAvailableMemorySource([] { return 0.001; });
    Choose(dlg, {"IM0002"});
    EXPECT_TRUE(dlg.IsBlinking());
    const QString figure = TextOf(dlg, 1635);
    EXPECT_FALSE(figure.isEmpty());
    // Both halves of the blink are awaited: first the label goes empty, then the same figure
    // returns.
    EXPECT_TRUE(tavren::test::waitUntil([&] {
        QApplication::processEvents();
        return TextOf(dlg, 1635).isEmpty();
    }, 5000));
    EXPECT_TRUE(tavren::test::waitUntil([&] {
        QApplication::processEvents();
        return TextOf(dlg, 1635) == figure;
    }, 5000));
    // A picture has no memory figure of its own, so choosing one ends the blinking.
    Choose(dlg, {"photo.jpg"});
    EXPECT_FALSE(dlg.IsBlinking());
}

// The preview reads the header and the frame it draws, never the frames after it, and nothing
// of the pixels of a file the memory cannot hold.
TEST_F(FileDialogs, PreviewReadsOneFrameAndNoneOfAFileThatCannotFit) {
    const std::string multi = files_ / "MF0001";
    // Makes a four-frame file by repeating the sample's pixels four times and correcting the frame
    // count. It is written before the dialog opens, so the name is there when the folder is read.
    ASSERT_EQ(std::system((TAVREN_TEST_PYTHON " -c \"import pydicom,sys; d=pydicom.dcmread(sys.argv[1]);"
                           " d.NumberOfFrames=4; d.PixelData=d.PixelData*4; d.save_as(sys.argv[2])\" " +
                           kSamples + "CT_small.dcm " + multi)
                              .c_str()),
              0);
    dicom::MCDicom whole;
    ASSERT_TRUE(whole.OpenDirect(multi));
    const dicom::MCDicomTag* pixels = whole.FindTag(0x7FE0, 0x0010);
    ASSERT_NE(pixels, nullptr);
    // A quarter of the pixel data is one frame: with 32768 bytes each, the second starts 32768
    // bytes after the value does.
    const std::uint64_t secondFrame = pixels->valueOffset + pixels->GetDataLength() / 4;
    // Keeps the highest position reported, so a later read nearer the start of the file does not
    // lower it.
    struct Furthest : dicom::ReadMonitor {
        std::uint64_t at = 0;
        bool Progress(std::uint64_t done, std::uint64_t) override {
            at = std::max(at, done);
            return true;
        }
    };
    // The first pass has enough memory and must draw a picture; the second has too little and must
    // show the placeholder. The frame count appears in both, since it comes from the header.
    for (const bool short_ : {false, true}) {
        if (short_) viewer::SetAvailableMemorySource([] { return 0.001; });
        MCFileDialog dlg({}, kOfnHideReadOnly, kOpenFilter);
        dlg.setDirectory(files_.folder());
        dlg.show();
        Furthest furthest;
        // The monitor starts after the dialog is shown, so it covers the selection alone. It is
        // declared after the counter it points to and is therefore destroyed first.
        dicom::ReadMonitorScope scope(&furthest);
        Choose(dlg, {"MF0001"});
        EXPECT_EQ(TextOf(dlg, 1030), QStringLiteral("Frames : 4"));
        EXPECT_EQ(IsPlaceholder(dlg), short_);
        // With enough memory, reading must stop short of the second frame. With too little it may
        // reach the start of the pixel value but take nothing from it, hence the + 1 with a strict
        // comparison.
        EXPECT_LT(furthest.at, short_ ? pixels->valueOffset + 1 : secondFrame) << short_;
    }
}

// The bytes this process has read from files so far, as the system counts them: a read that
// takes a frame's bytes whole reports no progress within it.
std::uint64_t BytesReadSoFar() {
    // Linux lists one "name: value" pair on each line here. "rchar" counts the bytes handed over
    // by read calls, including those served from the cache, so a file read earlier still counts. A
    // system without this file gives 0.
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

// The preview of a large multi-frame file costs its header and first frame, not the file: the
// frames after it are never read.
TEST_F(FileDialogs, PreviewOfALargeMultiFrameFileReadsNoFrameAfterTheFirst) {
    const std::string multi = files_ / "MF0002";
    // The new file has eight frames of 1024 by 1024 two-byte pixels, 16 MB in all, so reading it
    // whole would far exceed the limit checked below.
    ASSERT_EQ(std::system((TAVREN_TEST_PYTHON " -c \"import pydicom,sys; d=pydicom.dcmread(sys.argv[1]);"
                           " d.Rows=d.Columns=1024; d.NumberOfFrames=8; d.PixelData=bytes(8*1024*1024*2);"
                           " d.save_as(sys.argv[2])\" " +
                           kSamples + "CT_small.dcm " + multi)
                              .c_str()),
              0);
    const std::uint64_t frame = 1024 * 1024 * 2;
    MCFileDialog dlg({}, kOfnHideReadOnly, kOpenFilter);
    dlg.setDirectory(files_.folder());
    dlg.show();
    const std::uint64_t before = BytesReadSoFar();
    // A count of zero would mean the system offers no figures, and the difference below would then
    // prove nothing.
    ASSERT_GT(before, 0u);
    Choose(dlg, {"MF0002"});
    EXPECT_EQ(TextOf(dlg, 1030), QStringLiteral("Frames : 8"));
    // A picture must really have been drawn, or the low count could simply mean that the pixels
    // were skipped.
    EXPECT_FALSE(IsPlaceholder(dlg));
    // The header twice and frame 0, with room for what the windows read meanwhile.
    EXPECT_LT(BytesReadSoFar() - before, 2 * frame);
}

// A private value of megabytes is left in the file by the preview, as the header tools leave it:
// the header and the picture cost the elements and one frame (native or RLE), and View Header
// still lists the value.
TEST_F(FileDialogs, PreviewLeavesALargePrivateValueInTheFile) {
    // Both ways of storing pixels are tried, uncompressed and RLE, and the trace names the one
    // that failed.
    for (const char* form : {"native", "rle"}) {
        SCOPED_TRACE(form);
        const std::string name = std::string("PV") + form;
        const std::string rle = std::string(form) == "rle" ? " d.compress(pydicom.uid.RLELossless);" : "";
        // Group 0029 is odd and so private, and it comes before the pixel data in tag order. The
        // reader has to step over its 16 MB to reach the picture.
        ASSERT_EQ(std::system((TAVREN_TEST_PYTHON " -c \"import pydicom,sys; d=pydicom.dcmread(sys.argv[1]);"
                               " d.NumberOfFrames=2; d.PixelData=d.PixelData*2;" +
                               rle + " d.add_new(0x00291010, 'OB', bytes(16*1024*1024)); d.save_as(sys.argv[2])\" " +
                               kSamples + "CT_small.dcm " + (files_ / name))
                                  .c_str()),
                  0);
        MCFileDialog dlg({}, kOfnHideReadOnly, kOpenFilter);
        dlg.setDirectory(files_.folder());
        dlg.show();
        const std::uint64_t before = BytesReadSoFar();
        Choose(dlg, {name});
        EXPECT_EQ(TextOf(dlg, 1030), QStringLiteral("Frames : 2"));
        EXPECT_FALSE(IsPlaceholder(dlg));
        // The limit of 4 MB leaves room for the header and one small frame but is a quarter of the
        // private value.
        EXPECT_LT(BytesReadSoFar() - before, 4u * 1024 * 1024) << "the private value is not read";
        imaging::MCDicomFile* kept = dlg.KeptFile();
        ASSERT_NE(kept, nullptr);
        const dicom::MCDicomTag* value = kept->dicom.FindTag(0x0029, 0x1010);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->GetDataLength(), 16u * 1024 * 1024);
        // The element is known with its full length while its bytes are still on disk.
        EXPECT_TRUE(kept->dicom.IsValueInFile(value));
        // Starts at 1 because the stored bytes are zero: a call that reported success without
        // writing would leave the 1 behind.
        std::uint8_t last = 1;
        // Asks for the very last byte, at offset 16777215, so a value cut short in the file or in
        // its recorded length would show.
        EXPECT_TRUE(kept->dicom.ValueBytes(value, 16 * 1024 * 1024 - 1, &last, 1));
        EXPECT_EQ(last, 0);
    }
}

TEST_F(FileDialogs, PicturesPreviewAndKeepTheDicomFile) {
    MCFileDialog dlg({}, kOfnHideReadOnly, kOpenFilter);
    dlg.setDirectory(files_.folder());
    dlg.show();
    Choose(dlg, {"IM0002"});
    // The address is remembered to show later that choosing pictures neither replaces nor reloads
    // this file.
    imaging::MCDicomFile* kept = dlg.KeptFile();
    ASSERT_NE(kept, nullptr);
    for (const char* name : {"photo.jpg", "alpha.png", "grey16.tif", "picture.jp2"}) {
        Choose(dlg, {name});
        EXPECT_FALSE(IsPlaceholder(dlg)) << name;
        EXPECT_TRUE(TextOf(dlg, 1433).startsWith(QStringLiteral("Size : "))) << name;
        EXPECT_TRUE(TextOf(dlg, 1433).endsWith(QStringLiteral("KB"))) << name;
        // Pictures have no study date, yet the label is filled with three two-digit parts, unlike
        // the eight digits shown for a DICOM file.
        EXPECT_TRUE(TextOf(dlg, 1752).contains(QRegularExpression(QStringLiteral("^Date : \\d\\d/\\d\\d/\\d\\d$"))))
            << name << " " << TextOf(dlg, 1752).toStdString();
        // The patient label returns to its caption even though the DICOM file is still held for
        // the header button.
        EXPECT_EQ(TextOf(dlg, 1750), QStringLiteral("Patient Name")) << name;
        EXPECT_EQ(TextOf(dlg, 1635), QString()) << name;
        // "View Header..." still lists the DICOM file.
        EXPECT_EQ(dlg.KeptFile(), kept) << name;
        EXPECT_EQ(dlg.KeptPath(), files_ / "IM0002") << name;
        EXPECT_TRUE(dlg.m_btnHeader->isEnabled()) << name;
    }
    // The red photo is red in the preview's middle.
    Choose(dlg, {"photo.jpg"});
    // The preview is 128 pixels wide, so this is its centre. The limits are loose because JPEG
    // shifts the stored 200, 40, 40 a little.
    const QColor middle = dlg.PreviewPicture().pixelColor(64, 64);
    EXPECT_GT(middle.red(), 150);
    EXPECT_LT(middle.green(), 90);

    // A file that is neither: the reset texts, the placeholder, no header.
    Choose(dlg, {"notes.txt"});
    // Unlike a picture, an unreadable file also switches the header button off.
    EXPECT_TRUE(IsPlaceholder(dlg));
    EXPECT_EQ(TextOf(dlg, 1433), QStringLiteral("Size :"));
    EXPECT_EQ(TextOf(dlg, 1030), QStringLiteral("Frames : "));
    EXPECT_FALSE(dlg.m_btnHeader->isEnabled());
}

TEST_F(FileDialogs, EnableIconsSwitchesAtOnceAndIsRemembered) {
    {
        MCFileDialog dlg({}, kOfnHideReadOnly, kOpenFilter);
        EXPECT_TRUE(dlg.m_chkEnableIcons->isChecked());
        dlg.setDirectory(files_.folder());
        dlg.show();
        Choose(dlg, {"IM0001"});
        ASSERT_FALSE(IsPlaceholder(dlg));
        // A real click is sent rather than a call to setChecked, so the test follows the path a
        // user takes.
        QTest::mouseClick(dlg.m_chkEnableIcons, Qt::LeftButton);
        EXPECT_FALSE(dlg.m_chkEnableIcons->isChecked());
        EXPECT_TRUE(IsPlaceholder(dlg));
        // Only the picture goes; the texts of the chosen file stay.
        EXPECT_EQ(TextOf(dlg, 1750), QStringLiteral("CompressedSamples^CT1 "));
        dlg.reject();
    }
    // The dialog was cancelled, yet the choice is stored. The default passed here is 1, so the 0
    // must come from the settings.
    EXPECT_EQ(viewer::GetProfileInt("Settings", "ShowPreview", 1), 0);
    MCFileDialog next({}, kOfnHideReadOnly, kOpenFilter);
    EXPECT_FALSE(next.m_chkEnableIcons->isChecked());
}

TEST_F(FileDialogs, ACutDicomFilePreviewsAsThePlaceholder) {
    const std::string cut = files_ / "IM0009";
    // CT_small's 32 KB of pixels end the file: most of them are cut off.
    std::filesystem::copy_file(files_ / "IM0001", cut);
    // Of the 32768 pixel bytes 12768 remain. The elements before them are whole, which is why the
    // name still shows and the header can be viewed.
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) - 20000);
    MCFileDialog dlg({}, kOfnHideReadOnly, kOpenFilter);
    dlg.setDirectory(files_.folder());
    dlg.show();
    Choose(dlg, {"IM0009"});
    EXPECT_TRUE(IsPlaceholder(dlg));
    EXPECT_EQ(TextOf(dlg, 1750), QStringLiteral("CompressedSamples^CT1 "));
    EXPECT_TRUE(dlg.m_btnHeader->isEnabled());
    // Still usable: the next file previews.
    Choose(dlg, {"IM0001"});
    EXPECT_FALSE(IsPlaceholder(dlg));
}

TEST_F(FileDialogs, SaveDialogQualityFollowsTheFileType) {
    MCSaveDialog dlg("bmp", {}, 2, kSaveImageFilter);
    dlg.show();
    EXPECT_EQ(dlg.m_nQuality, 75);
    EXPECT_EQ(dlg.m_Value->text(), QStringLiteral("75"));
    EXPECT_EQ(dlg.m_Slider->tickInterval(), 5);
    EXPECT_EQ(dlg.m_Slider->minimum(), 1);
    EXPECT_EQ(dlg.m_Slider->maximum(), 100);
    // Quality applies to JPEG and JPEG 2000 alone, so the slider's area must be off for the other
    // types, including "All Files".
    const std::pair<const char*, bool> types[] = {{"Bitmap Files (*.bmp)", false},
                                                  {"JPEG Files (*.jpg)", true},
                                                  {"Tiff Files (*.tif)", false},
                                                  {"JPEG2000 Files (*.jp2,j2k)", true},
                                                  {"All Files (*.*)", false}};
    for (const auto& [type, enabled] : types) {
        ASSERT_TRUE(dlg.SelectFilterText(type)) << type;
        EXPECT_EQ(dlg.IsCompressionEnabled(), enabled) << type;
        EXPECT_EQ(dlg.m_Value->isEnabled(), enabled) << type;
        EXPECT_EQ(dlg.m_Spin->isEnabled(), enabled) << type;
        EXPECT_EQ(dlg.m_Group->isEnabled(), enabled) << type;
    }
    // The user's own choice in the box.
    dlg.FileTypeBox()->setCurrentIndex(1);
    EXPECT_TRUE(dlg.IsCompressionEnabled());
    ui::test::SaveScreenshot(dlg, "MCSaveDialog");

    // The area lies under the file list, above the name box.
    const QWidget* list = dlg.findChild<QWidget*>(QStringLiteral("splitter"));
    ASSERT_NE(list, nullptr);
    EXPECT_GE(dlg.m_Group->geometry().top(), list->geometry().bottom());
    EXPECT_LE(dlg.m_Group->geometry().bottom(), dlg.FileNameBox()->geometry().top());

    // The spin's arrows stop at 100 and at 1; the slider moves with them and writes the box.
    for (int i = 0; i < 30; ++i) dlg.m_Spin->stepUp();
    EXPECT_EQ(dlg.m_nQuality, 100);
    EXPECT_EQ(dlg.m_Slider->value(), 100);
    EXPECT_EQ(dlg.m_Value->text(), QStringLiteral("100"));
    // The sign is turned round: a negative change raises the quality. From 100, -1 would give 101
    // and is held at 100.
    dlg.OnDeltaPosSpin(-1);
    EXPECT_EQ(dlg.m_nQuality, 100);
    // 100 - 150 gives -50, which is raised to the lowest quality, 1.
    dlg.OnDeltaPosSpin(150);
    EXPECT_EQ(dlg.m_nQuality, 1);
    dlg.m_Spin->stepDown();
    EXPECT_EQ(dlg.m_nQuality, 1);
    EXPECT_EQ(dlg.m_Value->text(), QStringLiteral("1"));
    // Moving the slider must carry through to the stored quality, the text box and the spin box,
    // so the three never disagree.
    dlg.m_Slider->setValue(42);
    EXPECT_EQ(dlg.m_nQuality, 42);
    EXPECT_EQ(dlg.m_Value->text(), QStringLiteral("42"));
    EXPECT_EQ(dlg.m_Spin->value(), 42);
}

TEST_F(FileDialogs, SimpleDialogTakesTheOpenersValues) {
    MCFileDialogSimple save(false, "fft", "filter", kOfnHideReadOnly | kOfnOverwritePrompt,
                            "FFT Filter Files (*.fft)|*.fft||");
    EXPECT_EQ(save.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(save.defaultSuffix(), QStringLiteral("fft"));
    // Asking for the overwrite prompt means that Qt's option to skip it must stay off.
    EXPECT_FALSE(save.testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(save.FileNameBox()->text(), QStringLiteral("filter"));
    EXPECT_EQ(save.FileTypeBox()->currentText(), QStringLiteral("FFT Filter Files (*.fft)"));
    // 516 is 4 plus 512. The dialog below, given 4 alone, accepts one file, and the added 512 is
    // what allows several.
    MCFileDialogSimple open(true, {}, {}, 516, "DICOMDIR Files |DICOMDIR||");
    EXPECT_EQ(open.fileMode(), QFileDialog::ExistingFiles);
    MCFileDialogSimple one(true, "exe", {}, 4, "Application Files (*.exe)|*.exe||");
    EXPECT_EQ(one.fileMode(), QFileDialog::ExistingFile);
    ui::test::SaveScreenshot(save, "MCFileDialogSimple");
}

// zvtool's output (standard output only) and its exit status.
std::pair<std::string, int> RunTool(const std::string& arguments, const std::string& env = {}) {
    std::string out;
    // The variable is set in front of the command, so it holds for this run alone. Standard error
    // is dropped to keep messages out of the JSON.
    const std::string command = env + TAVREN_BINARY_DIR "/bin/zvtool " + arguments + " 2>/dev/null";
    // The -1 stays if the tool cannot be started, so a caller that expects 0 fails.
    int status = -1;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        // pclose waits for the tool to end and returns its wait status, which is 0 just for a
        // normal exit with code 0.
        status = ::pclose(p);
    }
    return {out, status};
}

QJsonObject DialogControls(const std::string& json) {
    // Absent keys or unreadable JSON give empty objects, so later lookups return empty texts and
    // false instead of crashing.
    return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object()["dialog"].toObject()["controls"].toObject();
}

TEST_F(FileDialogs, ThroughTheToolStep) {
    tavren::test::TempDir shots;
    const std::string env = "TAVREN_SCREENSHOT_DIR=" + shots.path().string() + " ";
    const std::string folder = files_.folder().toStdString();
    std::filesystem::copy_file(files_ / "IM0001", files_ / "IM0009");
    // Cut as in the placeholder test above, but here the file goes through the separate tool
    // process.
    std::filesystem::resize_file(files_ / "IM0009", std::filesystem::file_size(files_ / "IM0009") - 20000);

    auto [open, status] = RunTool("run --dialog open --dir " + folder + " --select IM0001 --state");
    ASSERT_EQ(status, 0) << open;
    QJsonObject controls = DialogControls(open);
    EXPECT_EQ(controls["1750"].toObject()["value"].toString(), QStringLiteral("CompressedSamples^CT1 "));
    EXPECT_EQ(controls["1030"].toObject()["value"].toString(), QStringLiteral("Frames : 1"));
    const auto kb = std::filesystem::file_size(files_ / "IM0001") / 1024;
    EXPECT_EQ(controls["1433"].toObject()["value"].toString().toStdString(), "Size : " + std::to_string(kb) + "KB");

    // The cut file: its texts, no picture, and the dialog still takes answers.
    std::tie(open, status) = RunTool("run --dialog open --dir " + folder + " --select IM0009 --answer 1753=0 --state", env);
    ASSERT_EQ(status, 0) << open;
    controls = DialogControls(open);
    EXPECT_EQ(controls["1750"].toObject()["value"].toString(), QStringLiteral("CompressedSamples^CT1 "));
    EXPECT_TRUE(controls["1748"].toObject()["enabled"].toBool());
    EXPECT_FALSE(controls["1753"].toObject()["value"].toBool());
    // The run leaves two pictures, one named after the step and one after the dialog class.
    EXPECT_TRUE(std::filesystem::exists(shots / "open.png"));
    EXPECT_TRUE(std::filesystem::exists(shots / "MCFileDialog.png"));

    const auto [bitmap, bitmapStatus] = RunTool("run --dialog save --filter \"Bitmap Files (*.bmp)\" --state", env);
    ASSERT_EQ(bitmapStatus, 0) << bitmap;
    controls = DialogControls(bitmap);
    // 1196 is the quality slider, and with the bitmap type it has to be reported as disabled.
    EXPECT_FALSE(controls["1196"].toObject()["enabled"].toBool());
    EXPECT_FALSE(controls["1112"].toObject()["enabled"].toBool());
    const auto [jpeg, jpegStatus] = RunTool("run --dialog save --filter \"JPEG Files (*.jpg)\" --state");
    ASSERT_EQ(jpegStatus, 0) << jpeg;
    controls = DialogControls(jpeg);
    const QJsonObject slider = controls["1196"].toObject();
    EXPECT_TRUE(slider["enabled"].toBool());
    EXPECT_EQ(slider["value"].toInt(), 75);
    EXPECT_EQ(slider["min"].toInt(), 1);
    EXPECT_EQ(slider["max"].toInt(), 100);
    EXPECT_EQ(controls["1208"].toObject()["value"].toString(), QStringLiteral("75"));
    EXPECT_TRUE(std::filesystem::exists(shots / "MCSaveDialog.png"));

    // A filter that the dialog does not offer must make the tool fail instead of falling back to
    // another.
    EXPECT_NE(RunTool("run --dialog save --filter \"Word Files (*.doc)\"").second, 0);
    EXPECT_EQ(RunTool("run --dialog simple --dir " + folder + " --select notes.txt", env).second, 0);
    EXPECT_TRUE(std::filesystem::exists(shots / "MCFileDialogSimple.png"));
}

// The header tools' "..." and "Browse..." choose through this dialog with its preview panel,
// started in the folder of the file the tool shows, with its name in the name box.
TEST_F(FileDialogs, HeaderToolsChooseTheirFilesThroughThePreviewDialog) {
    struct Shown {
        std::string folder, name, filter;
    };
    // Installed on the application object, this filter sees the events of the widgets in this
    // thread. It notes an MCFileDialog at the moment it is shown, before a scripted answer changes
    // its name box, and returns false so the event goes on as usual.
    class ShowWatch : public QObject {
    public:
        std::vector<Shown> shown;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (auto* dlg = qobject_cast<MCFileDialog*>(watched); dlg && event->type() == QEvent::Show)
                shown.push_back({dlg->CurrentFolder(), dlg->FileNameBox()->text().toStdString(), dlg->GetFilterText()});
            return false;
        }
    } watch;
    qApp->installEventFilter(&watch);
    ui::installDialogAnswerer(true);
    // From here on the header tools ask this chooser for their files, so it must be in place
    // before the first browse.
    InstallHeaderToolsFileChooser();
    const std::string folder = files_.folder().toStdString() + "/";

    header::MCDlgCompareFiles compare;
    // Answers are queued before the call, because the browse returns only after its dialog has
    // been answered. 1152 stands for the file name box.
    ui::prompts().queueAnswer("1152=" + files_ / "IM0001");
    compare.BrowseLeft();
    ui::prompts().queueAnswer("1152=" + files_ / "IM0002");
    compare.BrowseRight();
    EXPECT_EQ(compare.LeftCombo()->currentText().toStdString(), files_ / "IM0001");
    EXPECT_EQ(compare.RightCombo()->currentText().toStdString(), files_ / "IM0002");
    EXPECT_NE(compare.LeftFile(), nullptr);
    EXPECT_NE(compare.RightFile(), nullptr);
    // A cancelled browse must leave the left side on its earlier file.
    ui::prompts().queueAnswer("cancel");
    compare.BrowseLeft();
    EXPECT_EQ(compare.LeftCombo()->currentText().toStdString(), files_ / "IM0001");
    // The report goes through the plain dialog, which adds its default extension.
    ui::prompts().queueAnswer("1152=" + files_ / "report");
    compare.SaveReport();
    // The answer was just "report"; the ending ".html" was added on the way.
    EXPECT_TRUE(std::filesystem::exists(files_ / "report.html"));
    EXPECT_EQ(ui::prompts().transcript().back().kind, ui::PromptKind::Dialog);

    header::MCDlgHexViewer viewer;
    ui::prompts().queueAnswer("1152=" + files_ / "IM0002");
    viewer.OnBrowse();
    EXPECT_EQ(viewer.FileBox()->currentText().toStdString(), files_ / "IM0002");
    ui::prompts().queueAnswer("cancel");
    viewer.OnBrowse();

    header::MCDlgHexEditor editor(nullptr, false, true);
    editor.OnInitDialog();
    ui::prompts().queueAnswer("1152=" + files_ / "notes.txt");
    editor.OnBrowse();
    EXPECT_EQ(editor.CurrentPath(), files_ / "notes.txt");
    ui::prompts().queueAnswer("cancel");
    editor.OnBrowse();

    // The chooser and the answerer are shared by the process and the watcher is a local object.
    // They are undone before the ASSERT below, which could otherwise end the test with them still
    // in place.
    qApp->removeEventFilter(&watch);
    header::SetOpenFileChooser(nullptr);
    ui::removeDialogAnswerer();
    // Three dialogs come from the comparison window (left, right, left again), two from the hex
    // viewer and two from the hex editor. The report's dialog is of another class and is not
    // noted.
    ASSERT_EQ(watch.shown.size(), 7u);
    // Each starts on the file its side or window shows once it has one.
    EXPECT_EQ(watch.shown[2].folder, folder);
    // The name box holds the bare file name, as the folder is already the dialog's own.
    EXPECT_EQ(watch.shown[2].name, "IM0001");
    EXPECT_EQ(watch.shown[4].name, "IM0002");
    EXPECT_EQ(watch.shown[6].folder, folder);
    EXPECT_EQ(watch.shown[6].name, "notes.txt");
    for (const Shown& s : watch.shown) EXPECT_EQ(s.filter, "All Files (*.*)");
}

TEST(PreviewButton, ShowsItsPictureAndIgnoresClicks) {
    ui::test::app();
    MCPreviewButton button;
    button.resize(64, 64);
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
    QImage red(32, 32, QImage::Format_RGB32);
    red.fill(Qt::red);
    button.SetPicture(red);
    button.show();
    // A double click arrives as a different event from a single one, so both are sent and neither
    // may count as a click or leave the button pressed.
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseDClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(button.isDown());
    // The widget is drawn into an image, so this tests what the user sees. Its centre must be
    // plain red, with no text or frame over it.
    const QImage shown = button.grab().toImage();
    EXPECT_EQ(shown.pixelColor(32, 32), QColor(Qt::red));
}

}  // namespace
}  // namespace tavren::media
