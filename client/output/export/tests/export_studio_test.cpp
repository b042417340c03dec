// The Export Studio: opened from the search window, the USB and Email tabs with the packed
// archive handed to the e-mail window only when complete, the names and empty "File:" refused,
// Transmit to storescp (anonymized copies, a node that is not there, an empty list), the guarded
// "Clear Image Cache", the confirmed new CDs, and pacstool's studio verb.
#include "client/core/ClientState.h"
#include "client/core/FlexGrid.h"
#include "client/core/tests/ClientTestSupport.h"
#include "client/output/export/ExportStudio.h"
#include "client/output/export/frmExportStudio.h"
#include "client/output/mail/frmEMAIL.h"
#include "client/search/frmSearchExamAdv.h"
#include "platform/burn/FolderLock.h"
#include "platform/dicom/DicomDataSet.h"
#include "platform/settings/Settings.h"
#include "platform/testing/HostileDataSets.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/PromptService.h"

#include "DicomTestSupport.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace tavren;
using namespace tavren::client;

// The patient's folder name under the local images folder. The same text is expected again as the
// export folder, the "File:" box and the archive's stem, so one constant ties those checks
// together.
const QString kPatient = QStringLiteral("PAT DOE^JOHN - P1");

// Every file under a folder, relative to it, in name order.
QStringList filesUnder(const fs::path& root)
{
    // A missing root gives an empty list, so a test can compare with an empty list whether a
    // folder was never made or holds nothing.
    QStringList all;
    if (fs::exists(root))
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file())
                all << QString::fromStdString(fs::relative(e.path(), root).string());
    // Directory iteration has no fixed order. Sorting lets tests compare whole lists, by character
    // code: ".rename to zp" comes before "OTHER PATIENT/x.dcm".
    all.sort();
    return all;
}

// SHA-256 of the file's bytes, used to show that a file was left unchanged. A file that can't be
// opened gives an empty array.
QByteArray digest(const fs::path& file)
{
    QFile f(QString::fromStdString(file.string()));
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) : QByteArray();
}

// Saves a PNG of the widget only when TAVREN_SCREENSHOT_DIR is set; in a plain run it does
// nothing, so no check depends on it.
void screenshot(QWidget* w, const char* name)
{
    if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"))
        w->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
}

// Fixture with one patient of four images on disk and every folder the studio writes to placed
// below the test's own root. Tests open the window with studio(), click its buttons, then look at
// the files and at the prompt transcript.
class ExportStudio : public test::ClientTest {
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        // When the base fixture isn't ready, nothing below may run, since it needs the folders,
        // the settings and the client state. StudioTransmit repeats this check after calling here.
        if (!ready())
            return;
        root_ = folders_.root();
        local_ = root_ / "SavedImages";
        // Set in this process's client state only. The tests that start pacstool save
        // txtLocalFolder as a setting as well, because another process can't see this one.
        Client().Settings.txtLocalFolder = QString::fromStdString(local_.string());
        SaveSetting("PACS", "MAIN", "ExportResourceFolder", (root_ / "install").string());
        // The CD tab works in this folder. It isn't created here, so tests may find it missing
        // until an export makes it.
        SaveSetting("PACS", "Burn", "StagingFolder", (root_ / "staging").string());
        attach_ = root_ / "attach";
        fs::create_directories(attach_);
        Client().Options.setText("txtTempAttachPath", QString::fromStdString(attach_.string()));
        // Forms are looked up by name, so both sets are registered before a test asks for a
        // window. The first e-mail test swaps in its own frmEMAIL factory and registers the mail
        // forms again at its end.
        RegisterExportStudioForms();
        RegisterMailForms();
        savePatient();
    }

    // Two studies of one series of two images each.
    void savePatient(const QString& patient = kPatient, const std::string& uidRoot = "1.2.826.0.1.3680043.2.1143.126",
                     const std::string& name = "DOE^JOHN", const std::string& id = "P1")
    {
        int n = 0;
        for (int study = 1; study <= 2; ++study) {
            const std::string studyUid = uidRoot + "." + std::to_string(study);
            // Gives for instance "PAT DOE^JOHN - P1/STU <root>.1/SER <root>.1.1/0001.dcm", where
            // <root> is uidRoot. A second patient needs another root, or both would share study,
            // series and image UIDs.
            const fs::path series = local_ / patient.toStdString() / ("STU " + studyUid) / ("SER " + studyUid + ".1");
            fs::create_directories(series);
            for (int image = 1; image <= 2; ++image) {
                dicom::test::TestImage t;
                t.patientName = name;
                t.patientId = id;
                t.studyUid = studyUid;
                t.seriesUid = studyUid + ".1";
                t.sopInstanceUid = studyUid + ".1." + std::to_string(image);
                t.rows = t.columns = 8;
                const fs::path file = series / ("000" + std::to_string(image) + ".dcm");
                dicom::test::writeTestImage(file.string(), t);
                // The order is study 1 images 1 and 2, then study 2 images 1 and 2. Tests index
                // into it: sources_[1] is the second image of the first study. A further
                // savePatient call appends its files.
                sources_.push_back(file);
                ++n;
            }
        }
    }

    // EXPECT_NE records a missing window but doesn't stop the test, so each caller follows with
    // ASSERT_TRUE before using the pointer.
    frmExportStudio* studio()
    {
        auto* w = DefaultFormAs<frmExportStudio>(QStringLiteral("frmExportStudio"));
        EXPECT_NE(w, nullptr);
        return w;
    }
    // The messages shown, without the questions asked.
    static QStringList messages()
    {
        // Questions can stand in the transcript with the kind Message too; their "yes" or "no"
        // answer tells them apart. The list covers the whole transcript, so later checks in a test
        // count earlier messages again.
        QStringList texts;
        for (const auto& r : ui::prompts().transcript())
            if (r.kind == ui::PromptKind::Message && r.answer != "yes" && r.answer != "no")
                texts << QString::fromStdString(r.text);
        return texts;
    }

    // The test's root, the local images folder and the e-mail attachment folder, the last two
    // below the first.
    fs::path root_, local_, attach_;
    // The images written by savePatient, in the order they were written.
    std::vector<fs::path> sources_;
};

TEST_P(ExportStudio, TheSearchWindowsButtonOpensTheOneStudio)
{
    RegisterSearchForms();
    auto* search = qobject_cast<frmSearchExamAdv*>(NewForm(QStringLiteral("frmSearchExamAdv")));
    ASSERT_TRUE(search);
    search->DontAutoSearch = true;
    search->show();
    EXPECT_TRUE(search->cmdExport->isEnabled());
    search->cmdExport->click();
    auto* w = qobject_cast<frmExportStudio*>(LoadedDefaultForm(QStringLiteral("frmExportStudio")));
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    // The second click must bring back the loaded window. The loop below counts the loaded forms
    // by name, so a second studio would make the sum 2.
    search->cmdExport->click();
    int studios = 0;
    for (QWidget* f : LoadedForms())
        studios += FormName(f) == QLatin1String("frmExportStudio");
    EXPECT_EQ(studios, 1);
    EXPECT_EQ(w->lblFolder->text(), "Local Images:  " + Client().Settings.txtLocalFolder);
    ASSERT_EQ(w->grdPatients->Rows(), 1);
    EXPECT_EQ(w->SelectedPatient(), kPatient);
    EXPECT_EQ(w->txtUSBPath->text(), "F:\\");
    EXPECT_EQ(w->txtTempAttach->text(), QString::fromStdString(attach_.string()));
    EXPECT_FALSE(w->cmdSend->isEnabled());
    // No staging folder is shown until the CD tab is refreshed; the CD test below clicks
    // cmdRefresh and then finds the path here.
    EXPECT_TRUE(w->StagingFolder().isEmpty());
    QStringList tabs;
    for (int i = 0; i < w->SSTab1->count(); ++i)
        tabs << w->SSTab1->tabText(i);
    EXPECT_EQ(tabs, (QStringList{"CD", "USB", "Email", "Transmit"}));
    screenshot(w, "frmExportStudio");
    // The page index follows the tab order checked above, with Transmit last.
    w->SSTab1->setCurrentIndex(frmExportStudio::TabTransmit);
    screenshot(w, "frmExportStudio-transmit");
}

TEST_P(ExportStudio, UsbWritesThePatientsExportFolderOnTheDrive)
{
    const fs::path drive = root_ / "usb-stick";
    // Maps the drive letter F to a folder, so the "USB" path the window starts with, "F:\", leads
    // into the test's root.
    SaveSetting("PACS", "Drives", "F", drive.string());
    frmExportStudio* w = studio();
    ASSERT_TRUE(w);
    w->SSTab1->setCurrentIndex(frmExportStudio::TabUSB);
    w->cmdAddStudy->click();
    const QStringList written = filesUnder(drive / kPatient.toStdString());
    // Studies, series and images are numbered instead of named by UID, and the numbering starts
    // again in each parent: the second study has its own SER00001 and I00001. The .jpg in the list
    // shows that pictures are written along with the DICOM files.
    for (const char* file : {"DICOMDIR", "STU00001/SER00001/I00001", "STU00001/SER00001/I00002",
                             "STU00002/SER00001/I00001", "STU00002/SER00001/I00002.jpg"})
        EXPECT_TRUE(written.contains(file)) << file << " in " << written.join(", ").toStdString();
    EXPECT_TRUE(messages().isEmpty()) << messages().join(" | ").toStdString();
}

TEST_P(ExportStudio, EmailPacksTheWholeExportBeforeTheMailOpens)
{
    // The mail window checks the archive at the moment it is made.
    QString atOpen;
    // The factory runs when the mail window is created, so the archive is tested at that moment
    // and not after the click has returned. Should no window be made, atOpen stays empty and the
    // comparison with "complete" fails.
    RegisterFormType(QStringLiteral("frmEMAIL"), [&] {
        std::string listing;
        const fs::path archive = attach_ / (kPatient.toStdString() + ".rename to zp");
        // "zipfile -t" reads through the archive and ends with 0 when it can be read. Otherwise
        // the tool's output goes into atOpen, so the failed check shows the reason.
        const int rc = dicom::test::runTool({TAVREN_TEST_PYTHON, "-m", "zipfile", "-t", archive.string()}, &listing);
        atOpen = rc == 0 ? QStringLiteral("complete") : QString::fromStdString(listing);
        return new frmEMAIL;
    });
    frmExportStudio* w = studio();
    ASSERT_TRUE(w);
    w->SSTab1->setCurrentIndex(frmExportStudio::TabEmail);
    w->cmdAddStudy->click();
    // The export fills in "File:" itself, and the archive made by the next click takes its name
    // from that box.
    EXPECT_EQ(w->txtZipFile->text(), kPatient);
    const QStringList exported = filesUnder(attach_ / kPatient.toStdString());
    ASSERT_TRUE(exported.contains("DICOMDIR"));

    w->cmdEMail->click();
    EXPECT_EQ(atOpen, "complete");
    const QString archive = QString::fromStdString((attach_ / (kPatient.toStdString() + ".rename to zp")).string());
    EXPECT_EQ(w->LastArchive(), archive);
    auto* mail = qobject_cast<frmEMAIL*>(LoadedDefaultForm(QStringLiteral("frmEMAIL")));
    ASSERT_TRUE(mail);
    EXPECT_TRUE(mail->isVisible());
    // Row 0 isn't the attachment; the archive stands in row 1, so two rows mean exactly one
    // attached file.
    ASSERT_EQ(mail->grdA->Rows(), 2);
    EXPECT_EQ(mail->grdA->TextMatrix(1, 0), archive);

    std::string listing;
    ASSERT_EQ(dicom::test::runTool({TAVREN_TEST_PYTHON, "-m", "zipfile", "-l", archive.toStdString()}, &listing), 0)
        << listing;
    // Entries keep the patient folder in front, as in "PAT DOE^JOHN - P1/DICOMDIR", so unpacking
    // gives one folder. Each exported file must be listed.
    for (const QString& file : exported)
        EXPECT_NE(listing.find((kPatient + "/" + file).toStdString()), std::string::npos) << file.toStdString();
    // A ".part" file must not stay beside the finished archive.
    EXPECT_FALSE(fs::exists(archive.toStdString() + ".part"));
    EXPECT_TRUE(messages().isEmpty()) << messages().join(" | ").toStdString();
    // The checking factory refers to this test's state.
    UnloadForm(mail);
    RegisterMailForms();
}

// A name that leaves the folder is refused; an empty "File:" packs the whole "Path:" folder into
// ".rename to zp" and the mail opens with it.
TEST_P(ExportStudio, EmailWithAnEmptyFilePacksTheWholeFolderAndRefusesNamesThatLeaveIt)
{
    fs::create_directories(attach_ / "OTHER PATIENT");
    std::ofstream(attach_ / "OTHER PATIENT" / "x.dcm") << "x";
    // Makes "../x" lead to a folder that exists. The refusal below then comes from the name itself
    // and not from a folder that wasn't found.
    fs::create_directories(root_ / "x");
    frmExportStudio* w = studio();
    ASSERT_TRUE(w);
    w->SSTab1->setCurrentIndex(frmExportStudio::TabEmail);
    w->txtZipFile->setText(QStringLiteral("../x"));
    const auto before = ui::prompts().transcript().size();
    w->cmdEMail->click();
    // Exactly one prompt is added. Comparing sizes first also makes sure that back() is the prompt
    // of this click.
    ASSERT_EQ(ui::prompts().transcript().size(), before + 1);
    const QString said = QString::fromStdString(ui::prompts().transcript().back().text);
    EXPECT_TRUE(said.contains("Not a patient folder name")) << said.toStdString();
    EXPECT_EQ(LoadedDefaultForm(QStringLiteral("frmEMAIL")), nullptr);
    // The refused name leaves the attachment folder as it was, and the next check looks for an
    // archive one level up, where "../x" would have put it.
    EXPECT_EQ(filesUnder(attach_), QStringList{"OTHER PATIENT/x.dcm"});
    EXPECT_FALSE(fs::exists(root_ / "x.rename to zp"));

    const QString archive = QString::fromStdString((attach_ / ".rename to zp").string());
    // A name of blanks counts as empty. Both rounds write the same archive, and in the second
    // round the archive of the first already lies in the folder being packed.
    for (const char* file : {"", "  "}) {
        SCOPED_TRACE(file);
        w->txtZipFile->setText(QString::fromLatin1(file));
        w->cmdEMail->click();
        EXPECT_EQ(w->LastArchive(), archive);
        std::string listing;
        ASSERT_EQ(dicom::test::runTool({TAVREN_TEST_PYTHON, "-m", "zipfile", "-l", archive.toStdString()}, &listing), 0)
            << listing;
        // The entries begin with the packed folder's own name, here "attach", just as a patient's
        // archive begins with the patient folder.
        EXPECT_NE(listing.find("attach/OTHER PATIENT/x.dcm"), std::string::npos) << listing;
        // The archive lies inside the folder it packs, so it must leave itself out, as well as the
        // one from the round before.
        EXPECT_EQ(listing.find(".rename to zp"), std::string::npos) << listing;
        auto* mail = qobject_cast<frmEMAIL*>(LoadedDefaultForm(QStringLiteral("frmEMAIL")));
        ASSERT_TRUE(mail);
        EXPECT_TRUE(mail->isVisible());
        // The last row is read because the mail window of the first round is still loaded in the
        // second, so the row number isn't fixed.
        EXPECT_EQ(mail->grdA->TextMatrix(mail->grdA->Rows() - 1, 0), archive);
    }
    // Still only the message about "../x": packing with an empty name shows none.
    EXPECT_EQ(messages(), QStringList{"Not a patient folder name: ../x"});
    UnloadForm(LoadedDefaultForm(QStringLiteral("frmEMAIL")));

    // The builder and the sending refuse the same names.
    QString why;
    // Called without the window, so this shows that the functions check the name themselves and
    // don't rely on the form to do it.
    EXPECT_FALSE(TransmitPatient(Client().Settings.txtLocalFolder, "../x", {"127.0.0.1", "104", "A", "B"}, false, &why));
    EXPECT_TRUE(ExportPatient(QString::fromStdString(attach_.string()), true, "../x", ExportOptions{}).isEmpty());
    EXPECT_EQ(filesUnder(attach_), (QStringList{".rename to zp", "OTHER PATIENT/x.dcm"}));
}

TEST_P(ExportStudio, AnAnonymousEmailExportIsPackedUnderItsAnonymousName)
{
    frmExportStudio* w = studio();
    ASSERT_TRUE(w);
    w->SSTab1->setCurrentIndex(frmExportStudio::TabEmail);
    w->chkAnonymize->setChecked(true);
    w->cmdAddStudy->click();
    // The exported folder is called "Anonymous", and "File:" follows it. The archive's name
    // therefore doesn't carry the patient's name, which the folder name would have put there.
    EXPECT_EQ(w->txtZipFile->text(), "Anonymous");
    // Packs directly, without the button that goes on to open the mail window.
    const QString archive = w->PackAttachment();
    EXPECT_EQ(archive, QString::fromStdString((attach_ / "Anonymous.rename to zp").string()));
    EXPECT_TRUE(messages().isEmpty()) << messages().join(" | ").toStdString();
}

// Adds a running storescp to the studio fixture and fills in the node's options, so the Transmit
// tab has a real receiver. The tests of ExportStudio aren't run again for this class, since TEST_P
// ties a test to the suite it names.
class StudioTransmit : public ExportStudio {
protected:
    void SetUp() override
    {
        ExportStudio::SetUp();
        if (!ready())
            return;
        port_ = dicom::test::freePort();
        received_ = root_ / "RX";
        // storescp needs its output folder to exist when it starts.
        fs::create_directories(received_);
        scp_ = std::make_unique<dicom::test::ChildProcess>(
            std::vector<std::string>{"storescp", "-aet", "NODE", "-od", received_.string(), std::to_string(port_)},
            (root_ / "storescp.log").string());
        // The child starts on its own time. Without this wait the first send could come before it
        // listens and be refused.
        ASSERT_TRUE(test::waitForPort(port_));
        // The options are set before a test opens the studio, whose boxes are filled from them;
        // the first test below finds "WS1" in AEName.
        Client().Options.setText("AEName", "WS1");
        Client().Options.setText("StorageNode", "127.0.0.1");
        Client().Options.setText("StoragePort", QString::number(port_));
        Client().Options.setText("StorageAE", "NODE");
    }
    void TearDown() override
    {
        // scp_ is null when SetUp returned early. The receiver is stopped before the base class
        // tears down, as it writes below the test's root.
        if (scp_)
            scp_->kill();
        ExportStudio::TearDown();
    }
    std::vector<std::string> received() const { return dicom::test::filesIn(received_.string()); }

    int port_ = 0;
    fs::path received_;
    std::unique_ptr<dicom::test::ChildProcess> scp_;
};

TEST_P(StudioTransmit, EveryFileArrivesAndAnonymizedCopiesLeaveTheLocalFilesAlone)
{
    std::vector<QByteArray> before;
    // Taken before the first send, so the comparison at the end covers both the plain and the
    // anonymized one.
    for (const fs::path& f : sources_)
        before.push_back(digest(f));
    frmExportStudio* w = studio();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->AEName->text(), "WS1");
    w->SSTab1->setCurrentIndex(frmExportStudio::TabTransmit);
    w->cmdAddStudy->click();
    // The send ends saying how many images went, and where.
    const QString went = QStringLiteral("4 images went to NODE at 127.0.0.1:%1.").arg(port_);
    EXPECT_EQ(messages(), QStringList{went});
    EXPECT_TRUE(w->LastTransmitWhole());
    // The receiver is another process, so its files are waited for instead of counted once.
    ASSERT_TRUE(test::waitUntil([&] { return received().size() == sources_.size(); }));
    for (const std::string& file : received()) {
        std::string name;
        // Prints only Patient's Name (0010,0010), so the output holds the name as it arrived at
        // the receiver.
        dicom::test::runTool({"dcmdump", "+P", "0010,0010", file}, &name);
        EXPECT_NE(name.find("DOE^JOHN"), std::string::npos) << file;
    }

    // Empties the receiver's folder, so the four files counted after the second send can't be left
    // over from the first.
    for (const auto& f : fs::directory_iterator(received_))
        fs::remove(f.path());
    w->chkAnonymize->setChecked(true);
    w->cmdAddStudy->click();
    // The same sentence twice: the anonymized send also reports four images, and messages() still
    // includes the first report.
    EXPECT_EQ(messages(), (QStringList{went, went}));
    ASSERT_TRUE(test::waitUntil([&] { return received().size() == sources_.size(); }));
    for (const std::string& file : received()) {
        std::string name;
        // Exit code 0 with no output means the file was read and has no Patient's Name. The code
        // is checked because an unreadable file could also print no name.
        EXPECT_EQ(dicom::test::runTool({"dcmdump", "+P", "0010,0010", file}, &name), 0) << file;
        EXPECT_EQ(name, "") << file;
    }
    // Anonymizing must work on copies: the local files have to keep the same bytes.
    for (std::size_t i = 0; i < sources_.size(); ++i)
        EXPECT_EQ(digest(sources_[i]), before[i]) << sources_[i];
}

TEST_P(StudioTransmit, ANodeThatIsNotListeningShowsOneMessageAndAnEmptyListDoesNothing)
{
    frmExportStudio* w = studio();
    ASSERT_TRUE(w);
    w->SSTab1->setCurrentIndex(frmExportStudio::TabTransmit);
    // A free port has no listener, so the connection is refused while the fixture's own storescp
    // keeps running on port_.
    w->StoragePort->setText(QString::number(dicom::test::freePort()));
    w->cmdAddStudy->click();
    EXPECT_EQ(messages().size(), 1) << messages().join(" | ").toStdString();
    // With nothing sent the message still gives the total: 0 of 4, and 4 not sent. Its first line
    // ends there and the list of files follows.
    EXPECT_TRUE(messages().value(0).startsWith(QStringLiteral("0 of 4 images went to NODE at 127.0.0.1:%1; not sent (4):\n")
                                                   .arg(w->StoragePort->text())))
        << messages().join(" | ").toStdString();
    EXPECT_FALSE(w->LastTransmitWhole());

    // The folder is removed behind the window's back; the patient list changes only when it is
    // refreshed.
    fs::remove_all(local_ / kPatient.toStdString());
    w->cmdRefreshPatients->click();
    EXPECT_EQ(w->grdPatients->Rows(), 0);
    // The port that does answer is put back, so nothing arriving below is due to the empty list
    // and not to a dead node.
    w->StoragePort->setText(QString::number(port_));
    w->cmdAddStudy->click();
    // Still the one message from the failed send: with no patient listed, the click neither sends
    // nor complains.
    EXPECT_EQ(messages().size(), 1);
    EXPECT_TRUE(received().empty());
}

// A patient folder that holds no image (what a fetch that brought nothing left) is neither sent
// ("0 images went") nor exported (a DICOMDIR without records): each says so and is not whole.
TEST_P(StudioTransmit, APatientFolderWithoutAnImageIsNeitherSentNorExported)
{
    const QString empty = QStringLiteral("PAT EMPTY - P9");
    // A study folder without files. It is made before the studio opens, so that the patient is in
    // the list and can be selected.
    fs::create_directories(local_ / empty.toStdString() / "STU 1.2.9");
    frmExportStudio* w = studio();
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->SelectPatient(empty));
    w->SSTab1->setCurrentIndex(frmExportStudio::TabTransmit);
    w->cmdAddStudy->click();
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Nothing was sent to NODE at 127.0.0.1:%1: the patient folder holds no image.")
                                          .arg(port_)});
    EXPECT_FALSE(w->LastTransmitWhole());
    EXPECT_TRUE(received().empty());
    // The same click exports on these two tabs, to the staging folder or to the USB path, and
    // neither may report a whole export.
    for (const int tab : {frmExportStudio::TabCD, frmExportStudio::TabUSB}) {
        SCOPED_TRACE(tab);
        w->txtUSBPath->setText(QString::fromStdString((root_ / "usb").string()));
        w->SSTab1->setCurrentIndex(tab);
        w->cmdAddStudy->click();
        EXPECT_FALSE(w->LastExportWhole());
    }
    // Holds whether the staging folder was never made or is empty. The USB folder must not even
    // have been created.
    EXPECT_EQ(filesUnder(root_ / "staging"), QStringList());
    EXPECT_FALSE(fs::exists(root_ / "usb"));
}

// A file cut where an element ends before its pixels (it still reads) and a pipe among the images
// are named and counted, never sent; the other images still go, and the send is not whole.
TEST_P(StudioTransmit, AFileThatIsNotAWholeImageIsNamedAndNotSent)
{
    // The second image of the first study, cut in place just before Pixel Data (7FE0,0010), so its
    // header still reads as a valid data set.
    const std::string cut = sources_[1].string();
    ASSERT_TRUE(test::cutBeforeElement(cut, cut, 0x7FE0, 0x0010));
    const fs::path pipe = sources_[1].parent_path() / "0004.dcm";
    // Opening a pipe for reading blocks until someone writes to it. The sender has to look at the
    // kind of file before it opens it, or this test would hang.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    frmExportStudio* w = studio();
    ASSERT_TRUE(w);
    w->SSTab1->setCurrentIndex(frmExportStudio::TabTransmit);
    w->cmdAddStudy->click();
    EXPECT_FALSE(w->LastTransmitWhole());
    // Five files are four images plus the pipe. Taking away the cut image and the pipe leaves
    // three sent.
    EXPECT_EQ(w->LastTransmit().Files, 5);
    EXPECT_EQ(w->LastTransmit().Sent, 3);
    // The reports follow the folder order: 0002.dcm, the cut one, before 0004.dcm, the pipe. Each
    // entry is the path, a colon and the reason.
    EXPECT_EQ(w->LastTransmit().NotSent,
              (QStringList{QString::fromStdString(cut) + ": not whole: it has no pixel data: it may be truncated",
                           QString::fromStdString(pipe.string()) + ": not whole: it is not a regular file"}));
    EXPECT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages().value(0).startsWith(QStringLiteral("3 of 5 images went to NODE at 127.0.0.1:%1; not sent (2):\n").arg(port_)))
        << messages().join(" | ").toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return received().size() == 3; }));
    // Each file that arrived must have pixel data, so the cut image isn't among the three.
    for (const std::string& file : received()) {
        std::string pixels;
        dicom::test::runTool({"dcmdump", "+P", "7fe0,0010", file}, &pixels);
        EXPECT_NE(pixels, "") << file;
    }
}

// A send that does not go whole names how many images went and each one that did not, with its
// storage class and why: to a peer that takes CT but not MR, and to one killed after three images.
TEST_P(StudioTransmit, ASendThatStopsShortNamesWhatWentAndEachImageNotSent)
{
    // A third study of two MR images, sent after the four CT images.
    const fs::path mrSeries = local_ / kPatient.toStdString() / "STU 9" / "SER 9.1";
    fs::create_directories(mrSeries);
    QStringList mr;
    for (int image = 1; image <= 2; ++image) {
        dicom::DicomDataSet ds;
        // The MR images are CT files read back and relabelled: storage class, modality and a SOP
        // Instance UID of their own. Without separate instance UIDs they would be the same image
        // to a receiver.
        ASSERT_TRUE(ds.readFile(sources_.front().string()));
        ds.setString(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.4");
        ds.setString(0x0008, 0x0018, "1.2.826.0.1.3680043.2.1143.9.1." + std::to_string(image));
        ds.setString(0x0008, 0x0060, "MR");
        const fs::path file = mrSeries / ("000" + std::to_string(image) + ".dcm");
        // Written as Explicit VR Little Endian, one of the two syntaxes the CT-only peer below
        // takes, so only the storage class can be the cause of its refusal.
        ASSERT_TRUE(ds.writeFile(file.string(), "1.2.840.10008.1.2.1"));
        mr << QString::fromStdString(file.string());
    }
    // The CT paths in sending order, so that ct[3] is the fourth image sent.
    const QStringList ct = [&] {
        QStringList l;
        for (const fs::path& f : sources_)
            l << QString::fromStdString(f.string());
        return l;
    }();

    // storescp that takes CT Image Storage alone.
    const fs::path config = root_ / "ct-only.cfg";
    // The Default profile lists a single presentation context, for CT. storescp still accepts the
    // association but no context for MR, so the failure concerns single images and not the whole
    // connection.
    std::ofstream(config) << "[[TransferSyntaxes]]\n[Uncompressed]\nTransferSyntax1 = LittleEndianExplicit\n"
                             "TransferSyntax2 = LittleEndianImplicit\n[[PresentationContexts]]\n[CTOnly]\n"
                             "PresentationContext1 = CTImageStorage\\Uncompressed\n[[Profiles]]\n[Default]\n"
                             "PresentationContexts = CTOnly\n";
    const int ctPort = dicom::test::freePort();
    dicom::test::ChildProcess ctOnly({"storescp", "-aet", "NODE", "-xf", config.string(), "Default", "-od",
                                      received_.string(), std::to_string(ctPort)},
                                     (root_ / "ct-only.log").string());
    ASSERT_TRUE(test::waitForPort(ctPort));

    // Each row gives the peer, the image that fails first and its reason. The row that kills the
    // fixture's storescp stands last, since nothing answers on port_ afterwards.
    const struct {
        const char* name;
        int port;
        int killAfter;  // 0: never
        int sent;
        QString failed, reason;
    } cases[] = {
        {"a peer that refuses MR", ctPort, 0, 4, mr[0], "MRImageStorage: the peer accepted no presentation context"},
        {"a peer killed after three images", port_, 3, 3, ct[3], "CTImageStorage: association request failed: TCP Initialization Error: Connection refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Counts calls of the progress callback, one for each image that went, and starts again at
        // zero for each case.
        int sent = 0;
        TransmitReport report;
        QString why;
        const bool whole = TransmitPatient(Client().Settings.txtLocalFolder, kPatient,
                                           {"127.0.0.1", QString::number(c.port), "WS1", "NODE"}, false, &why,
                                           [&] {
                                               // The count is raised before it is compared, so it
                                               // starts at 1 and a killAfter of 0 never matches.
                                               // With 3 the receiver dies after the third image,
                                               // and the fourth finds the connection refused.
                                               if (++sent == c.killAfter)
                                                   scp_->kill();
                                           },
                                           &report);
        EXPECT_FALSE(whole);
        EXPECT_EQ(report.Sent, c.sent);
        EXPECT_EQ(report.Files, 6);
        // Sent and not sent add up to six: 4 and 2 for the peer that refuses MR, 3 and 3 for the
        // killed one. The size is asserted because entry 0 is read next.
        ASSERT_EQ(report.NotSent.size(), 6 - c.sent) << why.toStdString();
        EXPECT_TRUE(report.NotSent[0].startsWith(c.failed + ": " + c.reason)) << report.NotSent[0].toStdString();
        // Only the first failure carries a real reason. The images after it are listed as not
        // tried, so none is left out of the report.
        for (qsizetype i = 1; i < report.NotSent.size(); ++i)
            EXPECT_TRUE(report.NotSent[i].endsWith(": not tried, the sending ended at the failure above"))
                << report.NotSent[i].toStdString();
        EXPECT_EQ(why.section('\n', 0, 0), QStringLiteral("%1 of 6 images went to NODE at 127.0.0.1:%2; not sent (%3):")
                                                 .arg(c.sent)
                                                 .arg(c.port)
                                                 .arg(6 - c.sent));
    }
}

// No question comes before the cache goes; the one prompt is "Done.".
TEST_P(ExportStudio, ClearImageCacheAsksNothingAndNeverTouchesTheHomeFolder)
{
    frmExportStudio* w = studio();
    ASSERT_TRUE(w);
    // Makes sure there is something to clear, or the checks on an empty folder would prove
    // nothing.
    ASSERT_FALSE(filesUnder(local_).isEmpty());
    ASSERT_EQ(w->grdPatients->Rows(), 1);
    const auto before = ui::prompts().transcript().size();

    w->cmdClearCache->click();
    // The folder itself stays and only its contents go; the patient list is refreshed by the same
    // click.
    EXPECT_TRUE(fs::is_directory(local_));
    EXPECT_TRUE(fs::is_empty(local_));
    EXPECT_EQ(w->grdPatients->Rows(), 0);
    ASSERT_EQ(ui::prompts().transcript().size(), before + 1);
    EXPECT_EQ(ui::prompts().transcript().back().text, "Done.");

    // A local images folder set to the home folder.
    const fs::path home = root_ / "home";
    fs::create_directories(home / "Documents");
    std::ofstream(home / "Documents" / "letter.txt") << "keep me";
    // HOME points to a folder below the test's root for the rest of the test, so the clearing
    // compares the local folder with this one and not with the user's own home.
    test::ScopedEnv homeEnv("HOME", home.string());
    Client().Settings.txtLocalFolder = QString::fromStdString(home.string());
    w->cmdClearCache->click();
    EXPECT_TRUE(fs::exists(home / "Documents" / "letter.txt"));
    // "Done." from the first clearing and then the refusal, which must mention the home folder.
    // The letter above has to be still there.
    ASSERT_EQ(messages().size(), 2);
    EXPECT_TRUE(messages().back().contains("home folder")) << messages().back().toStdString();
}

// The New CD buttons empty the staging folder without a question and set the CD type.
TEST_P(ExportStudio, TheCdTabFillsTheStagingFolderAndNewCdsAskNothing)
{
    frmExportStudio* w = studio();
    ASSERT_TRUE(w);
    w->SSTab1->setCurrentIndex(frmExportStudio::TabCD);
    // Refreshing the tab reads the staging folder from the settings; it was empty when the window
    // opened.
    w->cmdRefresh->click();
    EXPECT_EQ(w->StagingFolder(), QString::fromStdString((root_ / "staging").string()));
    w->optMultiPatient->setChecked(true);
    w->cmdAddStudy->click();
    ASSERT_EQ(w->Grid1->Rows(), 1);
    // In Multi-Patient mode the grid shows one row for the patient's folder, named as it is under
    // the local images folder.
    EXPECT_EQ(w->Grid1->TextMatrix(0, 0), kPatient);
    const auto before = ui::prompts().transcript().size();

    w->cmdNewCD->click();
    // "New CD" goes back to One Patient although Multi-Patient was chosen above. It empties the
    // staging folder but leaves the folder itself in place.
    EXPECT_TRUE(w->optOnePatient->isChecked());
    EXPECT_TRUE(fs::is_directory(root_ / "staging"));
    EXPECT_TRUE(fs::is_empty(root_ / "staging"));
    EXPECT_EQ(w->Grid1->Rows(), 0);

    w->cmdAddStudy->click();
    ASSERT_GT(w->Grid1->Rows(), 0);
    ASSERT_FALSE(fs::is_empty(root_ / "staging"));
    w->cmdNewMultiCD->click();
    EXPECT_TRUE(w->optMultiPatient->isChecked());
    EXPECT_TRUE(fs::is_empty(root_ / "staging"));
    // Counted from before the first New CD, so neither button asked anything, nor did the add
    // between them, which found an empty staging folder.
    EXPECT_EQ(ui::prompts().transcript().size(), before) << ui::prompts().transcript().back().text;
}

// Every file under a folder with its digest: what a "No" must leave as it was.
std::map<QString, QByteArray> snapshot(const fs::path& root)
{
    // Keyed by relative path, so comparing two snapshots with == finds a file that was added,
    // removed, renamed or changed.
    std::map<QString, QByteArray> files;
    for (const QString& file : filesUnder(root))
        files[file] = digest(root / file.toStdString());
    return files;
}

// "ok N" when the folder's DICOMDIR lists N images, each a file that is there, of the one patient.
QString dicomdirOf(const fs::path& root, const char* patientName)
{
    // A failed assertion in the script, or a missing DICOMDIR, ends it before "ok" is printed, so
    // the caller's comparison with "ok 4" fails. The patient names are compared as a set, so a
    // second patient in the same DICOMDIR fails too.
    std::string out;
    dicom::test::runTool({TAVREN_TEST_PYTHON, "-c",
                          "import os, sys, warnings, pydicom\n"
                          "warnings.simplefilter('ignore')\n"
                          "ds = pydicom.dcmread(os.path.join(sys.argv[1], 'DICOMDIR'))\n"
                          "recs = ds.DirectoryRecordSequence\n"
                          "names = {str(r.PatientName) for r in recs if r.DirectoryRecordType == 'PATIENT'}\n"
                          "assert names == {sys.argv[2]}, names\n"
                          "files = [r.ReferencedFileID for r in recs if r.DirectoryRecordType == 'IMAGE']\n"
                          "for f in files:\n"
                          "    assert os.path.isfile(os.path.join(sys.argv[1], *list(f))), f\n"
                          "print('ok', len(files))\n",
                          root.string(), patientName},
                         &out);
    return QString::fromStdString(out).trimmed();
}

// A second patient never goes over the first in the staging folder: "Add" asks as the Export
// Manager does, "No" changes nothing, and each disc lists its patients whole.
TEST_P(ExportStudio, TheCdTabAsksBeforeAPatientJoinsAStudyAndNoChangesNothing)
{
    const QString other = QStringLiteral("PAT ROE^ANN - P2");
    savePatient(other, "1.2.826.0.1.3680043.2.1143.127", "ROE^ANN", "P2");
    frmExportStudio* w = studio();
    ASSERT_TRUE(w);
    w->SSTab1->setCurrentIndex(frmExportStudio::TabCD);
    const fs::path staging = root_ / "staging";
    const auto question = [] {
        // Counts over the whole transcript, so the numbers expected below run on through the test:
        // 0, 1, 2, 2 and 3.
        return std::count_if(ui::prompts().transcript().begin(), ui::prompts().transcript().end(), [](const auto& r) {
            return r.text == "The CD staging folder holds a study already. Empty it for this study?";
        });
    };
    // Patient folders in name order: DOE first, ROE second.
    ASSERT_TRUE(w->SelectPatient(kPatient));
    w->cmdAddStudy->click();
    EXPECT_EQ(dicomdirOf(staging, "DOE^JOHN"), "ok 4");
    // An empty staging folder is filled without a question.
    EXPECT_EQ(question(), 0);

    const auto before = snapshot(staging);
    ASSERT_TRUE(w->SelectPatient(other));
    // The answer has to be queued before the click, because the prompt is answered while the click
    // is being handled.
    ui::prompts().queueAnswer("no");
    w->cmdAddStudy->click();
    EXPECT_EQ(question(), 1);
    EXPECT_EQ(snapshot(staging), before) << "No changes nothing";

    ui::prompts().queueAnswer("yes");
    w->cmdAddStudy->click();
    EXPECT_EQ(question(), 2);
    EXPECT_EQ(dicomdirOf(staging, "ROE^ANN"), "ok 4");
    // "Yes" empties the folder completely: the first patient's text file, which lies beside the
    // DICOMDIR, is gone as well.
    EXPECT_FALSE(fs::exists(staging / (kPatient.toStdString() + ".txt")));

    // Multi-Patient: each patient whole in a folder of its own, listed by its own DICOMDIR...
    w->cmdNewMultiCD->click();
    for (const QString& patient : {kPatient, other}) {
        ASSERT_TRUE(w->SelectPatient(patient));
        w->cmdAddStudy->click();
    }
    // Patients in folders of their own don't get in each other's way, so adding the second one
    // asks nothing and the count stays at 2.
    EXPECT_EQ(question(), 2);
    EXPECT_EQ(dicomdirOf(staging / kPatient.toStdString(), "DOE^JOHN"), "ok 4");
    EXPECT_EQ(dicomdirOf(staging / other.toStdString(), "ROE^ANN"), "ok 4");
    ASSERT_EQ(w->Grid1->Rows(), 2);

    // ... but never beside a One Patient study, whose DICOMDIR would not list them.
    w->cmdNewCD->click();
    ASSERT_TRUE(w->SelectPatient(kPatient));
    w->cmdAddStudy->click();
    const auto onePatient = snapshot(staging);
    // Only the CD type is switched and the One Patient study stays in staging. The question
    // therefore depends on what the folder holds and not just on the chosen type.
    w->optMultiPatient->setChecked(true);
    ASSERT_TRUE(w->SelectPatient(other));
    ui::prompts().queueAnswer("no");
    w->cmdAddStudy->click();
    EXPECT_EQ(question(), 3);
    EXPECT_EQ(snapshot(staging), onePatient);
    EXPECT_TRUE(messages().isEmpty()) << messages().join(" | ").toStdString();

    // The tool takes the answer as --answer.
    const std::string tool = TAVREN_BINARY_DIR "/bin/pacstool";
    // pacstool runs as its own process and finds the local images folder through the saved
    // settings, not through the client state set in SetUp.
    SaveSetting("PACS", "MAIN", "txtLocalFolder", local_.string());
    const struct {
        const char* answer;
        int rc;
        const char* patientName;
    } cases[] = {{nullptr, 1, "DOE^JOHN"}, {"no", 1, "DOE^JOHN"}, {"yes", 0, "ROE^ANN"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer ? c.answer : "(none)");
        std::vector<std::string> args = {tool, "--config", folders_.config().string(), "studio", "--tab", "cd",
                                         "--patient", other.toStdString()};
        if (c.answer)
            args.insert(args.end(), {"--answer", c.answer});
        std::string out;
        EXPECT_EQ(dicom::test::runTool(args, &out, 120000), c.rc) << out;
        // The question is printed in each case, also when --answer has already settled it.
        EXPECT_NE(out.find("Question: The CD staging folder holds a study already. Empty it for this study? "),
                  std::string::npos)
            << out;
        EXPECT_EQ(dicomdirOf(staging, c.patientName), "ok 4");
    }
}

// While another export or burn holds the staging folder, the CD tab neither adds a patient to it
// nor empties it, and says why; released, the patient is added.
TEST_P(ExportStudio, TheCdTabLeavesAStagingFolderHeldElsewhereAlone)
{
    frmExportStudio* w = studio();
    ASSERT_TRUE(w);
    w->SSTab1->setCurrentIndex(frmExportStudio::TabCD);
    const fs::path staging = root_ / "staging";
    ASSERT_TRUE(w->SelectPatient(kPatient));
    w->cmdAddStudy->click();
    ASSERT_EQ(dicomdirOf(staging, "DOE^JOHN"), "ok 4");
    const auto before = snapshot(staging);

    // A second holder of the same folder, standing in for another export or a burn. It keeps the
    // lock until unlock() below.
    burn::FolderLock other(QString::fromStdString(staging.string()));
    QString why;
    ASSERT_TRUE(other.lock(&why)) << why.toStdString();
    // With "yes" at hand, a question about the study already there can't be what stops the export;
    // only the lock can.
    ui::prompts().queueAnswer("yes");
    w->cmdAddStudy->click();
    w->cmdNewCD->click();
    // Covers both clicks: the add has written nothing and New CD has removed nothing.
    EXPECT_EQ(snapshot(staging), before);
    // The message is shown once for the two clicks together, and the last check of the test finds
    // the count unchanged after the release.
    EXPECT_EQ(messages().filter("is in use by another export or burn").size(), 1) << messages().join(" | ").toStdString();

    other.unlock();
    // The first study is still in staging, so adding it again may ask to empty the folder. "Yes"
    // lets the export go ahead, now that the lock is free.
    ui::prompts().queueAnswer("yes");
    w->cmdAddStudy->click();
    EXPECT_EQ(dicomdirOf(staging, "DOE^JOHN"), "ok 4");
    EXPECT_EQ(messages().filter("is in use").size(), 1);
}

TEST_P(ExportStudio, PacstoolStudio)
{
    // The tool is a separate process, so both folders are saved as settings; SetUp put them only
    // into this process's client state.
    SaveSetting("PACS", "MAIN", "txtLocalFolder", local_.string());
    SaveSetting("PACS", "Main", "txtTempAttachPath", attach_.string());
    const std::string tool = TAVREN_BINARY_DIR "/bin/pacstool";
    std::string out;
    ASSERT_EQ(dicom::test::runTool({tool, "--config", folders_.config().string(), "studio", "--tab", "email",
                                    "--patient", kPatient.toStdString()},
                                   &out, 120000),
              0)
        << out;
    const std::string archive = (attach_ / (kPatient.toStdString() + ".rename to zp")).string();
    // The tool prints the full path of the archive, so a caller can take it from the output
    // instead of building the name.
    EXPECT_NE(out.find("Archive: " + archive), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(archive));

    const fs::path usb = root_ / "usb";
    ASSERT_EQ(dicom::test::runTool({tool, "--config", folders_.config().string(), "studio", "--tab", "usb", "--patient",
                                    kPatient.toStdString(), "--to", usb.string()},
                                   &out, 120000),
              0)
        << out;
    EXPECT_TRUE(fs::exists(usb / kPatient.toStdString() / "DICOMDIR"));
    // A patient name that leaves the folder makes the tool fail on the command line, as it is
    // refused in the window.
    EXPECT_NE(dicom::test::runTool({tool, "--config", folders_.config().string(), "studio", "--tab", "usb", "--patient",
                                    "../x", "--to", usb.string()},
                                   &out, 120000),
              0);
    // Transmit sends the patient's images to another node: for a logged-in user only.
    EXPECT_EQ(dicom::test::runTool({tool, "--config", folders_.config().string(), "studio", "--tab", "transmit",
                                    "--patient", kPatient.toStdString(), "--to", "127.0.0.1:1"},
                                   &out, 120000),
              1);
    // The text is checked besides the exit code, since a send to a port without a listener could
    // fail as well. It shows that the login was what stopped it.
    EXPECT_NE(out.find("needs a logged-in user"), std::string::npos) << out;
}

// A TEST_P suite runs only when it is instantiated, and the derived fixture is a suite of its own,
// so each needs its line. Both run on SQLite alone.
INSTANTIATE_TEST_SUITE_P(Db, ExportStudio, ::testing::Values(db::Backend::SQLite), test::backendName);
INSTANTIATE_TEST_SUITE_P(Db, StudioTransmit, ::testing::Values(db::Backend::SQLite), test::backendName);

}  // namespace
