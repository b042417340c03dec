// "Open a file from Internet" against a loopback web server of the test's own: the status line and
// the names an address gives, whole downloads through the dialog, the failures it shows, Close
// during a transfer, and the recent list it keeps.
#include "viewer/media/dialogs/MCDlgOpenFromInternet.h"

#include "platform/net/testing/HttpFixture.h"
#include "platform/settings/Settings.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/PromptService.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/dicom/MCDicom.h"
#include "viewer/ui/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>

namespace tavren::media {
namespace {

const std::string kCT = "/usr/lib/python3/dist-packages/pydicom/data/test_files/CT_small.dcm";

QString Str(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

QByteArray ReadAll(const std::filesystem::path& path) {
    QFile f(Str(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const auto& r : ui::prompts().transcript()) out.push_back(r.text);
    return out;
}

class OpenFromInternet : public ::testing::Test {
protected:
    void SetUp() override {
        ui::test::app();
        ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
        // A DICOM file of 2 MiB and more: the sample with a large private element.
        dicom::MCDicom ds;
        ASSERT_TRUE(ds.OpenDirect(kCT));
        dicom::MCDicomTag big(0x0009, 0x1010);
        const std::string filler(2 * 1024 * 1024, '\x5a');
        big.SetValueBytes(filler.data(), static_cast<std::uint32_t>(filler.size()));
        ds.SetTag(&big);
        ASSERT_TRUE(ds.SaveFile((served_ / "big.dcm").string()));
        std::ofstream(served_ / "x.dcm") << "small";
        std::ofstream(served_ / "X.DCM") << "SMALL";
        ASSERT_GT(server_.port(), 0);
        base_ = QStringLiteral("http://127.0.0.1:%1/").arg(server_.port());
    }

    // Downloads Address into the folder through the dialog's controls.
    void Download(MCDlgOpenFromInternet& dlg, const QString& address) {
        dlg.m_cmbURL->setEditText(address);
        dlg.m_editLocalFile->setText(Str(into_.path()) + "/");
        dlg.m_btnDownload->click();
    }
    std::string Recent(int slot) { return GetSetting(viewer::kProfileApp, "Recent URL List", "URL" + std::to_string(slot)); }

    tavren::test::TempSuiteFolders folders_;
    tavren::test::TempDir served_, into_;
    tavren::test::HttpFixture server_{Str(served_.path())};
    QString base_;
};

TEST(OpenFromInternetTexts, StatusLineAndBar) {
    struct Case {
        std::uint64_t done, total;
        const char* text;
        int percent;
    };
    const Case cases[] = {
        {512, 2097152, "Downloaded 512.00 Bytes of 2.00 MBytes", 0},
        {1536, 0, "Downloaded 1.50 KBytes(total size unknown)", 0},
        {0, 0, "Downloaded 0 Bytes(total size unknown)", 0},
        {1023, 2048, "Downloaded 1023.00 Bytes of 2.00 KBytes", 49},
        {1048576, 1048576, "Downloaded 1.00 MBytes of 1.00 MBytes", 100},
        // Past 4 GiB the counts still hold.
        {5ull << 30, 10ull << 30, "Downloaded 5120.00 MBytes of 10240.00 MBytes", 50},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MCBindStatusCallback::StatusText(c.done, c.total).toStdString(), c.text);
        EXPECT_EQ(MCBindStatusCallback::Percent(c.done, c.total), c.percent) << c.text;
    }
}

TEST(OpenFromInternetTexts, NamesAnAddressGives) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://host/a/scan.dcm", "scan.dcm"},
        {"http://host/a/scan.dcm?x=1/2#f/g", "scan.dcm"},
        {"ftp://host/My%20Scan.dcm", "My Scan.dcm"},
        {"host\\share\\IM0", "IM0"},
        {"http://host/", nullptr},
        {"http://host/..", nullptr},
        {"http://host/a/.", nullptr},
        {"http://host/..%2Fetc%2Fpasswd", nullptr},
        {"http://host/a%5Cb", nullptr},
    };
    for (const auto& [address, name] : cases) {
        QString reason;
        const auto got = MCDlgOpenFromInternet::LocalNameFromAddress(address, &reason);
        if (name) {
            EXPECT_EQ(got.value_or("(none)").toStdString(), name) << address;
        } else {
            EXPECT_FALSE(got) << address << " gave " << got->toStdString();
            EXPECT_FALSE(reason.isEmpty()) << address;
        }
    }
}

TEST_F(OpenFromInternet, DownloadsAFileThatOpens) {
    MCDlgOpenFromInternet dlg;
    dlg.show();
    Download(dlg, base_ + "big.dcm");
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.LocalFile(), Str(into_ / "big.dcm"));
    EXPECT_EQ(ReadAll(into_ / "big.dcm"), ReadAll(served_ / "big.dcm"));
    dicom::MCDicom ds;
    EXPECT_TRUE(ds.OpenDirect((into_ / "big.dcm").string()));
    EXPECT_TRUE(dlg.m_txtStatus->text().startsWith("Downloaded 2.")) << dlg.m_txtStatus->text().toStdString();
    EXPECT_EQ(dlg.m_Progress->value(), 100);
    EXPECT_EQ(Messages().back(), "Download completed successfully!");
    EXPECT_EQ(Recent(1), (base_ + "big.dcm").toStdString());
    ui::test::SaveScreenshot(dlg, "MCDlgOpenFromInternet");

    // The next run lists it; picking it names the local file after it.
    MCDlgOpenFromInternet again;
    ASSERT_EQ(again.m_cmbURL->count(), 1);
    again.m_editLocalFile->setText(Str(into_ / "old.dcm"));
    again.m_cmbURL->setCurrentIndex(0);
    again.OnSelChangeURL();
    EXPECT_EQ(again.m_editLocalFile->text(), Str(into_ / "big.dcm"));
}

TEST_F(OpenFromInternet, TheLocalFileStartsInTheCurrentFolder) {
    const std::filesystem::path was = std::filesystem::current_path();
    std::filesystem::current_path(into_.path());
    MCDlgOpenFromInternet dlg;
    std::filesystem::current_path(was);
    EXPECT_EQ(dlg.m_editLocalFile->text(), Str(into_.path()) + "/");
    // "Download" names the file after the address, in that folder.
    dlg.m_cmbURL->setEditText(base_ + "x.dcm");
    dlg.m_btnDownload->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.LocalFile(), Str(into_ / "x.dcm"));
    EXPECT_EQ(ReadAll(into_ / "x.dcm"), "small");
}

TEST_F(OpenFromInternet, FailuresAreShownAndNothingIsRecorded) {
    std::ofstream(into_ / "missing") << "old";
    std::ofstream(into_ / "x.dcm") << "old";
    const std::pair<QString, const char*> cases[] = {
        {base_ + "missing", "Download failed.  Error = 0x800C0005\n\n"},
        {base_, "Download failed.  Error = 0x800C0002\n\n"},
        {base_ + "a/..", "Download failed.  Error = 0x800C0002\n\n"},
        {"", "Please enter a URL    "},
    };
    for (const auto& [address, message] : cases) {
        MCDlgOpenFromInternet dlg;
        dlg.show();
        Download(dlg, address);
        EXPECT_TRUE(dlg.isVisible()) << address.toStdString();
        EXPECT_EQ(Messages().back().rfind(message, 0), 0u) << Messages().back();
    }
    EXPECT_EQ(ReadAll(into_ / "missing"), "old");
    EXPECT_EQ(Recent(1), "");

    // Declining to overwrite stops before anything is fetched.
    ui::prompts().queueAnswer("no");
    MCDlgOpenFromInternet dlg;
    Download(dlg, base_ + "x.dcm");
    EXPECT_EQ(Messages().back(), "Local file already exists.    \nOverwrite existing file?\n\n" + (into_ / "x.dcm").string());
    EXPECT_EQ(ReadAll(into_ / "x.dcm"), "old");
}

// Boxes answered as the scripted service does, with the icon each was shown with.
class IconRecorder : public ui::ScriptedPromptService {
public:
    std::vector<ui::MsgIcon> icons;

protected:
    ui::MsgResult showMessage(const ui::MessageRequest& request, QWidget* parent) override {
        icons.push_back(request.icon);
        return ScriptedPromptService::showMessage(request, parent);
    }
};

// Typed into the address box and sent at once, as a user types a second address after a failed
// one and presses Download: the file is named by the address it came from, and a file the user
// named is only replaced after a question that names it.
TEST_F(OpenFromInternet, TheLocalNameFollowsTheAddressAsItIsTyped) {
    std::ofstream(served_ / "mr small.dcm") << "the scan";
    auto recorder = std::make_unique<IconRecorder>();
    IconRecorder* icons = recorder.get();
    ui::setPromptService(std::move(recorder));
    MCDlgOpenFromInternet dlg;
    dlg.show();
    dlg.m_editLocalFile->setText(Str(into_.path()) + "/");
    const auto type = [&](const QString& address) {
        dlg.m_cmbURL->lineEdit()->clear();
        QTest::keyClicks(dlg.m_cmbURL->lineEdit(), address);
        dlg.m_btnDownload->click();
    };
    type(base_ + "missing%20scan.dcm");
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(Messages().back().rfind("Download failed.  Error = 0x800C0005", 0), 0u) << Messages().back();
    EXPECT_EQ(icons->icons.back(), ui::MsgIcon::Critical);
    EXPECT_EQ(dlg.m_editLocalFile->text(), Str(into_ / "missing scan.dcm"));

    type(base_ + "mr%20small.dcm");
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.LocalFile(), Str(into_ / "mr small.dcm"));
    EXPECT_EQ(ReadAll(into_ / "mr small.dcm"), "the scan");
    EXPECT_FALSE(std::filesystem::exists(into_ / "missing scan.dcm"));

    // A name the user typed stays whatever address follows; replacing that file asks, naming it.
    MCDlgOpenFromInternet named;
    named.show();
    named.m_editLocalFile->setText(Str(into_ / "mr small.dcm"));
    ui::prompts().queueAnswer("no");
    named.m_cmbURL->lineEdit()->clear();
    QTest::keyClicks(named.m_cmbURL->lineEdit(), base_ + "x.dcm");
    named.m_btnDownload->click();
    EXPECT_EQ(Messages().back(), "Local file already exists.    \nOverwrite existing file?\n\n" + (into_ / "mr small.dcm").string());
    EXPECT_EQ(ReadAll(into_ / "mr small.dcm"), "the scan");
    EXPECT_FALSE(std::filesystem::exists(into_ / "x.dcm"));
}

TEST_F(OpenFromInternet, CloseStopsATransferAndKeepsTheOldFile) {
    std::ofstream(into_ / "8192") << "old";
    MCDlgOpenFromInternet dlg;
    dlg.show();
    // Close as soon as the first progress shows, from inside the transfer.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (dlg.m_txtStatus->text().startsWith("Downloaded")) {
            closer.stop();
            dlg.m_btnClose->click();
        }
    });
    closer.start(0);
    Download(dlg, base_ + "slow/8192");
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_TRUE(dlg.Cancelled());
    EXPECT_EQ(Messages().back().rfind("Download failed.  Error = 0x80004004", 0), 0u) << Messages().back();
    EXPECT_EQ(ReadAll(into_ / "8192"), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(into_.path()), {}), 1);
    EXPECT_EQ(Recent(1), "");
}

TEST_F(OpenFromInternet, RecentAddresses) {
    for (int slot = 1; slot <= 8; ++slot)
        SaveSetting(viewer::kProfileApp, "Recent URL List", "URL" + std::to_string(slot), "http://h/" + std::to_string(slot));
    {
        MCDlgOpenFromInternet dlg;
        EXPECT_EQ(dlg.m_cmbURL->itemText(0), "http://h/8");
        Download(dlg, base_ + "x.dcm");
        ASSERT_EQ(dlg.result(), QDialog::Accepted);
    }
    EXPECT_EQ(Recent(1), "http://h/2");
    EXPECT_EQ(Recent(8), (base_ + "x.dcm").toStdString());
    {
        MCDlgOpenFromInternet dlg;
        Download(dlg, base_ + "X.DCM");
        ASSERT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(ReadAll(into_ / "X.DCM"), "SMALL");
    }
    EXPECT_EQ(Recent(1), "http://h/2");
    EXPECT_EQ(Recent(8), (base_ + "x.dcm").toStdString());

    // A login in the address is used for the transfer and kept nowhere.
    {
        MCDlgOpenFromInternet dlg;
        Download(dlg, QStringLiteral("http://user:secret@127.0.0.1:%1/big.dcm").arg(server_.port()));
        ASSERT_EQ(dlg.result(), QDialog::Accepted);
    }
    EXPECT_EQ(Recent(8), (base_ + "big.dcm").toStdString());
    const QByteArray settings = ReadAll(SettingsFile(viewer::kProfileApp));
    EXPECT_FALSE(settings.isEmpty());
    EXPECT_FALSE(settings.contains("secret"));
    for (const auto& m : Messages()) EXPECT_EQ(m.find("secret"), std::string::npos) << m;
}

// A long recent address or status line widened the dialog past its own fields and the screen: the
// box scrolls its text, the dialog keeps its width.
TEST_F(OpenFromInternet, LongAddressesAndStatusLinesKeepTheDialogsWidth) {
    int plain = 0;
    {
        MCDlgOpenFromInternet dlg;
        dlg.show();
        plain = dlg.width();
    }
    const std::string longAddress = "http://127.0.0.1/" + std::string(600, 'a') + ".dcm";
    SaveSetting(viewer::kProfileApp, "Recent URL List", "URL1", longAddress);
    MCDlgOpenFromInternet dlg;
    dlg.show();
    QApplication::processEvents();
    EXPECT_LE(dlg.width(), plain + 20);
    dlg.m_cmbURL->setCurrentIndex(0);
    dlg.m_txtStatus->setText(QString(300, QLatin1Char('x')));
    QApplication::processEvents();
    EXPECT_LE(dlg.width(), plain + 20);
    EXPECT_LE(dlg.m_cmbURL->geometry().right(), dlg.m_btnDownload->geometry().left());
}

TEST_F(OpenFromInternet, ThroughTheTool) {
    auto run = [](const std::string& args, std::string& out) {
        out.clear();
        FILE* p = ::popen((TAVREN_BINARY_DIR "/bin/zvtool download " + args + " 2>&1").c_str(), "r");
        if (!p) return -1;
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        return WEXITSTATUS(::pclose(p));
    };
    std::string out;
    const std::string folder = into_.path().string();
    EXPECT_EQ(run((base_ + "nolength/1536").toStdString() + " " + folder, out), 0) << out;
    EXPECT_NE(out.find("Downloaded 1.50 KBytes(total size unknown)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Download completed successfully!"), std::string::npos) << out;
    EXPECT_EQ(ReadAll(into_ / "1536").size(), 1536);
    EXPECT_EQ(run((base_ + "missing").toStdString() + " " + folder, out), 1) << out;
    EXPECT_EQ(out.rfind("Download failed.  Error = 0x800C0005", 0), 0u) << out;
    EXPECT_FALSE(std::filesystem::exists(into_ / "missing"));
}

}  // namespace
}  // namespace tavren::media
