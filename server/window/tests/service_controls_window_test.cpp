// The service controls of the maintenance screen over a started core: the Events list with its
// date and its delete, the two verification tests, "Send Image" and "Open Containing Folder".
#include "platform/db/Connection.h"
#include "platform/testing/TestSupport.h"
#include "server/admin/ServiceControls.h"
#include "server/forward/SendQueue.h"
#include "server/core/ServerCore.h"
#include "server/core/tests/ServerTestSupport.h"
#include "server/settings/ServerSettings.h"
#include "server/window/ServerForm.h"
#include "server/window/tests/ShownServerForm.h"
#include "server/window/frmFolderTransmit.h"
#include "platform/com/Components.h"
#include "platform/shell/testing/ShellFakes.h"
#include "server/host/HostFramework.h"
#include "platform/dicom/DicomDataSet.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDynamicPropertyChangeEvent>
#include <QRegularExpression>
#include <QFile>
#include <QJsonObject>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QDateTime>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include <filesystem>

using namespace tavren;
using namespace tavren::server;
namespace fs = std::filesystem;

namespace {

// A storescp storage node with the AE title NODE on the port, writing into the folder; ready once
// it accepts connections.
bool startNode(QProcess& node, const fs::path& folder, int port) {
  // storescp does not create its output folder, so the folder has to exist before the process
  // starts.
  fs::create_directories(folder);
  node.start(QStringLiteral("storescp"), {QStringLiteral("-aet"), QStringLiteral("NODE"), QStringLiteral("-od"),
                                          QString::fromStdString(folder.string()), QString::number(port)});
  // waitForStarted only tells that the process was launched; the port probe after it tells that
  // storescp listens. Without the second wait an echo or a send could come too early and fail.
  return node.waitForStarted(5000) && test::waitForPort(port, 5000);
}

// The service window with its questions and messages recorded.
struct ServiceShown : windowtest::ShownServerForm {
  // Both lists grow over the whole test, so the checks look either at the total size or at the
  // last entry.
  QStringList asked, told;
  // The reply to every question until a test changes it; false plays an operator who answers No.
  bool answer = true;
  // The base has already built the form when this body runs. Both callbacks capture this object by
  // pointer, so it must stay in place for as long as the form can ask or tell something.
  ServiceShown() {
    form.ask = [this](const QString& q) {
      asked << q;
      return answer;
    };
    form.tell = [this](const QString& t) { told << t; };
  }
  // Reads the table past the grid, so that a check can tell what is stored from what is displayed.
  // COUNT(*) gives a row even for an empty table, so -1 means that the query itself gave nothing.
  int eventCount() {
    db::Cursor c = core.database().MainConnection()->exec(db::Statement(QStringLiteral("SELECT COUNT(*) FROM Events")));
    return c.next() ? c.value(0).toInt() : -1;
  }
  // Does nothing unless the environment variable names a folder, so ordinary runs write no
  // pictures. Pending events are processed first to let outstanding layout and painting reach the
  // picture.
  void grab(const QString& name) {
    if (const char* shot = std::getenv("TAVREN_SCREENSHOT_DIR")) {
      QCoreApplication::processEvents();
      form.grab().save(QString::fromLocal8Bit(shot) + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
  }
};

// The rows are written straight through the core's main connection and then read back through the
// form's buttons. The steps build on each other: the rejected date expects the 34 rows of the
// filter before it, and the delete expects all 250 rows still stored.
TEST(ServiceControlsWindow, EventsNewestFirstLaterThanTheDateAndDeletedAfterTheQuestion) {
  ServiceShown shown;
  ServerForm& form = shown.form;
  // Empties the table first, so that the exact counts below hold whatever it contained.
  ASSERT_TRUE(admin::DeleteEvents(shown.core.database()));
  // 250 events, one an hour, the newest last.
  db::Connection& db = *shown.core.database().MainConnection();
  // Starting at half past midnight keeps every event off the midnight that the date filter
  // compares with. Event i lies i hours later, so event 216 is nine days on, at 00:30 of 10 March.
  const QDateTime first(QDate(2026, 3, 1), QTime(0, 30));
  for (int i = 0; i < 250; ++i)
    ASSERT_TRUE(db.exec(db::Statement(QStringLiteral("INSERT INTO Events (DateTime, Severity, PatientID, Description) "
                                                     "VALUES (?, 1, 'P', ?)"),
                                      {first.addSecs(3600LL * i), QStringLiteral("event %1").arg(i)}))
                    .ok());
  form.SSTab1->setCurrentIndex(7);

  // An empty date box means no limit, so all rows are expected.
  form.txtEventDate->clear();
  form.cmdRefreshEvents->click();
  ASSERT_EQ(form.grdEvents->rowCount(), 250);
  EXPECT_EQ(form.grdEvents->item(0, 5)->text(), "event 249");
  EXPECT_EQ(form.grdEvents->item(249, 5)->text(), "event 0");
  // Compared as numbers, because as text "99" would sort above "100".
  EXPECT_GT(form.grdEvents->item(0, 1)->text().toInt(), form.grdEvents->item(1, 1)->text().toInt());
  // The flag is still set after the click has returned and the grid is filled; it is cleared
  // further down by the Stop button.
  EXPECT_TRUE(form.maintenance().Loading);
  shown.grab(QStringLiteral("ServerForm-Events"));

  // Strictly later than midnight of the date: 03/10/2026 00:00 keeps hours 9*24-0.5 h on.
  form.txtEventDate->setText(QStringLiteral("03/10/2026"));
  form.cmdRefreshEvents->click();
  // Nine full days, 1 to 9 March, hold 9 * 24 = 216 events (0 to 215). That leaves 34, with event
  // 216 as the oldest and so in the last row.
  EXPECT_EQ(form.grdEvents->rowCount(), 250 - 216);
  EXPECT_EQ(form.grdEvents->item(form.grdEvents->rowCount() - 1, 5)->text(), "event 216");

  // Text that is no date is told and goes nowhere: the list stays, nothing is deleted.
  form.txtEventDate->setText(QStringLiteral("x' or 1=1"));
  form.cmdRefreshEvents->click();
  // One message in total also proves that the two refreshes before it raised none.
  EXPECT_EQ(shown.told.size(), 1);
  EXPECT_EQ(form.grdEvents->rowCount(), 34);
  EXPECT_EQ(shown.eventCount(), 250);

  // "Stop" of the Events tab clears the loading flag.
  form.cmdStopEvents->click();
  EXPECT_FALSE(form.maintenance().Loading);

  // "Delete Events" asks; No keeps them, Yes empties table and grid.
  form.txtEventDate->clear();
  shown.answer = false;
  // With the answer No the count is read from the table, since an unchanged grid alone would not
  // prove that the rows survived.
  form.cmdClearEvents->click();
  EXPECT_EQ(shown.asked.size(), 1);
  EXPECT_EQ(shown.eventCount(), 250);
  shown.answer = true;
  form.cmdClearEvents->click();
  EXPECT_EQ(shown.eventCount(), 0);
  EXPECT_EQ(form.grdEvents->rowCount(), 0);
}

// "Test Echo" of the four boxes (cmdEchoTest) is tried with unusable text, then against a closed
// port, then against a storescp started on that same port. The boxes keep their values between the
// last two, so only the listener turns "fail" into "OK".
TEST(ServiceControlsWindow, EchoTestsShowOkFailOrTheError) {
  ServiceShown shown;
  ServerForm& form = shown.form;
  // The initial texts: "port" is no number, so the error alone.
  form.cmdEchoTest->click();
  ASSERT_EQ(shown.told.size(), 1);
  EXPECT_EQ(shown.told.back(), "Type mismatch");

  // A closed port: "fail".
  const int closed = test::freePort();
  form.txtECHOIP->setText(QStringLiteral("127.0.0.1"));
  form.txtEchoPort->setText(QString::number(closed));
  form.txtechoCallinAEName->setText(QStringLiteral("TAVREN"));
  form.txtCalledAEName->setText(QStringLiteral("NODE"));
  form.cmdEchoTest->click();
  EXPECT_EQ(shown.told.back(), "fail");

  // "Test Echo" with an empty "transmit to" box: "fail", or the error with its four values.
  serverSettings().changeText(Setting::StoragePort, "104.4");
  form.txtSendTO->clear();
  form.cmdEcho->click();
  // "104.4" still counts as a number, so the test is carried out and fails; "none" below cannot be
  // converted and gives the error instead.
  EXPECT_EQ(shown.told.back(), "fail");
  serverSettings().changeText(Setting::StoragePort, "none");
  form.cmdEcho->click();
  // Only the start is compared, because the message goes on with values that this test has not
  // set.
  EXPECT_TRUE(shown.told.back().startsWith("Type mismatch  none ")) << shown.told.back().toStdString();

  // Everything above needs no outside program, so those checks have already run where storescp is
  // absent.
  if (!test::haveTool(QStringLiteral("storescp"))) TAVREN_MISSING_TOOL() << "storescp is not installed";
  QProcess node;
  ASSERT_TRUE(startNode(node, shown.folders.data() / "node", closed));
  form.cmdEchoTest->click();
  EXPECT_EQ(shown.told.back(), "OK");
  // cmdEcho takes the port and the AE title from the settings and the host from the "transmit to"
  // box, unlike cmdEchoTest, which uses its own four boxes. All three must match the running node.
  serverSettings().changeText(Setting::StoragePort, std::to_string(closed));
  serverSettings().changeText(Setting::StorageAE, "NODE");
  form.txtSendTO->setText(QStringLiteral("127.0.0.1"));
  form.cmdEcho->click();
  EXPECT_EQ(shown.told.back(), "OK");
  // Asks the node to end and waits up to three seconds; a QProcess destroyed while its program
  // still runs would kill it.
  node.terminate();
  node.waitForFinished(3000);
}

// The core's send hook and the form's folder opener are replaced by recorders, so nothing is sent
// and no file manager opens. One image has a path inside its drive and the other a path that
// climbs out, and the two buttons must treat that difference differently.
TEST(ServiceControlsWindow, SendImageAndContainingFolder) {
  ServiceShown shown;
  ServerForm& form = shown.form;
  QStringList queued, opened;
  // Both recorders write into local lists by reference, so they may be called only while this
  // test's locals exist.
  shown.core.queueImageForSending = [&](const QString& uid) { queued << uid; };
  form.openFolder = [&](const QString& folder) {
    opened << folder;
    return true;
  };
  // The folder drives/D plays the root of drive D:, so D:\IMAGES\2026\CT\a.dcm belongs to this
  // folder. The image file itself is never created; the folder is enough to be opened.
  const fs::path drive = shown.folders.data() / "drives" / "D" / "IMAGES" / "2026" / "CT";
  fs::create_directories(drive);
  db::Connection& db = *shown.core.database().MainConnection();
  // The images below refer to this series through SeriesUID_FKey, and the form loads them by the
  // same UID.
  ASSERT_TRUE(db.exec(db::Statement(QStringLiteral(
                          "INSERT INTO SeriesTable (SeriesUID, StudyUID_FKey, Modality, SeriesNumber) "
                          "VALUES ('1.8.1', '1.8', 'CT', '1')")))
                  .ok());
  ASSERT_TRUE(db.exec(db::Statement(QStringLiteral("INSERT INTO ImageTable (InstanceUID, SeriesUID_FKey, "
                                                   "InstanceNumber, Filename) VALUES (?, '1.8.1', ?, ?)"),
                                    {QStringLiteral("1.8.1.1"), QStringLiteral("1"),
                                     QStringLiteral("D:\\IMAGES\\2026\\CT\\a.dcm")}))
                  .ok());
  // Three steps up from drives/D lead past the test's data folder, so this path must not be turned
  // into a folder to open.
  ASSERT_TRUE(db.exec(db::Statement(QStringLiteral("INSERT INTO ImageTable (InstanceUID, SeriesUID_FKey, "
                                                   "InstanceNumber, Filename) VALUES (?, '1.8.1', ?, ?)"),
                                    {QStringLiteral("1.8.1.2"), QStringLiteral("2"),
                                     QStringLiteral("D:\\..\\..\\..\\etc\\b.dcm")}))
                  .ok());
  form.txtSeriesUID->setText(QStringLiteral("1.8.1"));
  form.cmdLoadImages->click();
  ASSERT_EQ(form.GridImages->rowCount(), 2);

  // Nothing is queued while "transmit to" names no node; the operator is told where to set it.
  form.GridImages->setCurrentCell(0, 0);
  // The handler is called directly because setCurrentCell moves the selection without emitting a
  // click. It fills the Instance UID box that is read below.
  form.GridImages_Click();
  form.cmdSendImage->click();
  EXPECT_TRUE(queued.isEmpty());
  // Stops the test here if no message came, since back() on an empty list is not allowed.
  ASSERT_FALSE(shown.told.isEmpty());
  EXPECT_TRUE(shown.told.back().contains(QStringLiteral("\"transmit to\""))) << shown.told.back().toStdString();
  form.txtSendTO->setText(QStringLiteral("127.0.0.1"));
  // Running the change handler by hand makes the step independent of which signal of the box it is
  // bound to.
  form.txtSendTO_Change();

  // No current row: nothing.
  form.GridImages->setCurrentCell(-1, -1);
  form.cmdOpenContainingFolder->click();
  EXPECT_TRUE(opened.isEmpty());

  // Visits both rows without relying on their order; the UID in the box tells which image is
  // current. Since the climbing path opens nothing, the good row must find exactly one opened
  // folder whichever comes first.
  for (int r = 0; r < 2; ++r) {
    form.GridImages->setCurrentCell(r, 0);
    form.GridImages_Click();
    form.cmdOpenContainingFolder->click();
    if (form.txtInstanceUID->text() == "1.8.1.1") {
      ASSERT_EQ(opened.size(), 1);
      // Both sides are resolved the same way, so symbolic links or a different spelling of the
      // temporary folder cannot make equal folders look different.
      EXPECT_EQ(fs::weakly_canonical(fs::path(opened.back().toStdString())), fs::weakly_canonical(drive));
    }
    form.cmdSendImage->click();
  }
  // The path that climbs out of its root opened nothing.
  EXPECT_EQ(opened.size(), 1);
  // Both images are queued, also the one whose folder could not be opened, because sending goes by
  // the UID. The attempt made without a node has left no entry.
  EXPECT_EQ(queued, QStringList({"1.8.1.1", "1.8.1.2"}));
}

// "Send Image" end to end: an image stored through the listener, chosen in the images grid and
// sent from the window reaches a storescp storage node, and its row is marked sent.
TEST(ServiceControlsWindow, SendImageReachesTheStorageNodeAndIsMarkedSent) {
  ServiceShown shown;
  if (!test::haveTool(QStringLiteral("storescp")) || !test::haveTool(QStringLiteral("storescu")))
    TAVREN_MISSING_TOOL() << "the DCMTK tools are not installed";
  ServerForm& form = shown.form;
  // The images reach the database through the core's own listener, so without it nothing below can
  // work.
  ASSERT_TRUE(shown.core.isListening());
  // Only the button sends: a stored image is not forwarded on its own.
  serverSettings().click(Setting::chkAuotEcho, 0);
  const int nodePort = test::freePort();
  serverSettings().changeText(Setting::StoragePort, std::to_string(nodePort));
  serverSettings().changeText(Setting::StorageAE, "NODE");
  // Declared after the window, so the queue is destroyed before the core it works on.
  forward::SendQueue queue(shown.core);
  // A short interval keeps the wait at the end brief.
  queue.tmrQueue().setInterval(50);

  const fs::path received = shown.folders.data() / "node";
  QProcess node;
  ASSERT_TRUE(startNode(node, received, nodePort));

  // Only the last component differs, so neither UID is the ending of the other; the file name
  // check below depends on that. The same component serves as the instance number, "71" for the
  // first image.
  const QString uids[] = {QStringLiteral("1.2.3.1.71"), QStringLiteral("1.2.3.1.72")};
  std::vector<test::ImageRecipe> recipes;
  QStringList files;
  for (const QString& uid : uids) {
    recipes.push_back({shown.folders.data() / (uid.toStdString() + ".dcm"),
                       QJsonObject{{QStringLiteral("SOPInstanceUID"), uid},
                                   {QStringLiteral("InstanceNumber"), uid.section(QLatin1Char('.'), -1)}},
                       {},
                       true});
    files << QString::fromStdString(recipes.back().file.string());
  }
  ASSERT_TRUE(test::makeImages(recipes, shown.folders.data()));
  const auto stored = test::storeFiles(std::stoi(serverSettings().text(Setting::Port)), files);
  ASSERT_EQ(stored.exitCode, 0) << stored.output.toStdString();
  // Comes before the grid is loaded, because the row count below needs both images in the
  // database.
  ASSERT_TRUE(test::settleConversions(shown.core));

  form.txtSeriesUID->setText(QStringLiteral("1.2.3.1"));
  form.cmdLoadImages->click();
  ASSERT_EQ(form.GridImages->rowCount(), 2);
  // Stops at the row whose click shows the second UID, which leaves that row current for the send.
  // The check after the loop catches the case where neither row matched.
  for (int r = 0; r < 2 && form.txtInstanceUID->text() != uids[1]; ++r) {
    form.GridImages->setCurrentCell(r, 0);
    form.GridImages_Click();
  }
  ASSERT_EQ(form.txtInstanceUID->text(), uids[1]);
  form.txtSendTO->setText(QStringLiteral("127.0.0.1"));
  form.txtSendTO_Change();
  form.cmdSendImage->click();

  db::Connection& db = *shown.core.database().MainConnection();
  // "(no row)" keeps a missing image apart from an unsent one when the status is printed after a
  // timeout.
  const auto syncStatus = [&](const QString& uid) {
    db::Cursor c = db.exec(
        db::Statement(QStringLiteral("SELECT SyncStatus FROM ImageTable WHERE InstanceUID = ?"), {uid}));
    return c.next() ? c.text(QStringLiteral("SyncStatus")) : QStringLiteral("(no row)");
  };
  // storescp names a file after a modality prefix and the instance UID, such as "CT.1.2.3.1.72",
  // so the end of the name is compared.
  const auto arrived = [&](const QString& uid) {
    for (const auto& e : fs::directory_iterator(received))
      if (QString::fromStdString(e.path().filename().string()).endsWith(uid)) return true;
    return false;
  };
  // Waits for both the file and the status, because the file can be in the node's folder before
  // the row is marked. Events are processed inside the condition so that the form and the queue
  // can go on working; 30 seconds is the upper limit.
  EXPECT_TRUE(test::waitUntil(
      [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return arrived(uids[1]) && syncStatus(uids[1]) == QLatin1String("1");
      },
      30000))
      << syncStatus(uids[1]).toStdString() << "\n" << queue.LogText.toStdString();
  // The other image of the series stays where it was: not sent, not marked.
  EXPECT_FALSE(arrived(uids[0]));
  EXPECT_NE(syncStatus(uids[0]), QLatin1String("1"));
  node.terminate();
  node.waitForFinished(3000);
}

// The tree the folder windows work on: three images (one in a subfolder), a file with a DICOM
// name that is no DICOM file, an image of a class no storage node takes, a dot folder and a link.
struct FolderTree {
  fs::path root;
  explicit FolderTree(const fs::path& base) : root(base / "tree") {
    const fs::path samples = "/usr/lib/python3/dist-packages/pydicom/data/test_files";
    // Creates the root as well, being the parent of "sub".
    fs::create_directories(root / "sub");
    fs::create_directories(root / ".hidden");
    fs::copy_file(samples / "CT_small.dcm", root / "a.dcm");
    // The capital extension checks that the pattern "*.dcm" is matched without regard to case.
    fs::copy_file(samples / "MR_small.dcm", root / "B.DCM");
    fs::copy_file(samples / "SC_rgb_small_odd.dcm", root / "sub" / "d.dcm");
    // A perfectly good image, so only its dot folder can be the reason why it is neither listed
    // nor deleted.
    fs::copy_file(samples / "CT_small.dcm", root / ".hidden" / "c.dcm");
    // Its name fits the pattern but its content cannot be read, so it fails before anything could
    // be sent.
    QFile junk(QString::fromStdString((root / "junk.dcm").string()));
    junk.open(QIODevice::WriteOnly);
    junk.write("not an image\n");
    junk.close();
    // Readable, but with a SOP Class UID (0008,0016) that storescp does not accept. It also gets
    // its own instance UID (0008,0018), so it is not a second a.dcm. Together with junk.dcm this
    // gives one file for each kind of failure.
    dicom::DicomDataSet odd;
    odd.readFile((samples / "CT_small.dcm").string());
    odd.setString(0x0008, 0x0016, "1.2.826.0.1.3680043.2.1143.99.1");
    odd.setString(0x0008, 0x0018, "1.2.826.0.1.3680043.2.1143.99.2");
    odd.writeFile((root / "refused.dcm").string(), dicom::TransferSyntax::ExplicitLittleEndian);
    fs::create_symlink(root / "a.dcm", root / "link.dcm");
  }
  // A constructor cannot use the ASSERT macros, so each test asks here. refused.dcm exists only if
  // the data set could be written.
  bool ready() const { return fs::exists(root / "refused.dcm") && fs::exists(root / "a.dcm"); }
  // An empty name gives the root with a trailing slash, the form in which the tests type it into
  // the folder box.
  QString path(const char* name) const { return QString::fromStdString((root / name).string()); }
  // An unreadable file gives an empty array, which cannot equal a real SHA-256 value of 32 bytes.
  QByteArray sum(const char* name) const {
    QFile f(path(name));
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                                       : QByteArray();
  }
};

// The click on the start button returns before the work is done, so results may be read only after
// this. It processes events until the window reports no run, and gives false after 60 seconds.
// Where no run was started it returns true at once.
bool finish(FolderToolWindow& w) {
  return test::waitUntil(
      [&] {
        QCoreApplication::processEvents();
        return !w.running();
      },
      60000);
}

// One window goes through five steps on the same tree: search, test run, stopped run, full run and
// deleting run. The order matters, because the last one removes the files that the others send.
TEST(ServiceControlsWindow, FolderTransmitCountsSendsAndDeletesOnlyWhatThePeerTook) {
  if (!fs::exists("/usr/lib/python3/dist-packages/pydicom/data/test_files/CT_small.dcm"))
    TAVREN_MISSING_TOOL() << "the sample images are missing";
  ServiceShown shown;
  ServerForm& form = shown.form;
  FolderTree tree(shown.folders.data());
  ASSERT_TRUE(tree.ready());

  form.cmdFolderTransmit->click();
  frmFolderTransmit* w = form.folderTransmitWindow();
  ASSERT_NE(w, nullptr);
  form.cmdFolderTransmit->click();
  EXPECT_EQ(form.folderTransmitWindow(), w);  // opened once
  EXPECT_EQ(w->windowTitle(), "Folder Transmit");
  EXPECT_EQ(w->txtExt->text(), "*.dcm");
  EXPECT_EQ(w->Command1->text(), "Begin Search");
  EXPECT_TRUE(w->chkView->isChecked());
  int asked = 0;
  // Counts the questions and checks that each names the folder. The total must stay 0 until the
  // deleting run.
  w->ask = [&](const QString& q) {
    ++asked;
    EXPECT_TRUE(q.contains(tree.path(""))) << q.toStdString();
    return true;
  };

  w->txtDir->setText(tree.path(""));
  w->Check1->setChecked(true);
  w->Command1->click();
  // "." and ".." of both searched folders, seven entries of the top, one of "sub".
  EXPECT_EQ(w->Text3->text(), "12");
  // The five are a.dcm, B.DCM, junk.dcm, refused.dcm and sub/d.dcm. The link and the dot folder
  // count as entries but are neither listed nor followed.
  EXPECT_EQ(w->Text4->text(), "5");
  EXPECT_TRUE(w->Text5->text().endsWith("  seconds"));
  QStringList listed;
  for (int i = 0; i < w->List1->count(); ++i) listed << w->List1->item(i)->text();
  // Directory order is not fixed, so the list is sorted. The sort is by character code, which puts
  // "B.DCM" before "a.dcm".
  listed.sort();
  EXPECT_EQ(listed, QStringList({tree.path("B.DCM"), tree.path("a.dcm"), tree.path("junk.dcm"),
                                 tree.path("refused.dcm"), tree.path("sub/d.dcm")}));
  w->txtSleepTime->setText(QStringLiteral("0"));

  // "Test": every path to the log, nothing sent.
  w->cmdTrasmit->click();
  ASSERT_TRUE(finish(*w));
  for (const QString& p : listed) EXPECT_TRUE(shown.core.log().logText().contains(p)) << p.toStdString();
  // chkView is still checked, as it was when the window opened, and that makes this a run without
  // sending.
  EXPECT_EQ(w->tool().Sent, 0);

  if (!test::haveTool(QStringLiteral("storescp"))) TAVREN_MISSING_TOOL() << "storescp is not installed";
  const int port = test::freePort();
  const fs::path received = shown.folders.data() / "node";
  fs::create_directories(received);
  QProcess node;
  node.start(QStringLiteral("storescp"), {QStringLiteral("-aet"), QStringLiteral("NODE"), QStringLiteral("-od"),
                                          QString::fromStdString(received.string()), QString::number(port)});
  ASSERT_TRUE(node.waitForStarted(5000));
  ASSERT_TRUE(test::waitForPort(port, 5000));
  // This window takes its destination from the settings, not from a box of its own.
  serverSettings().changeText(Setting::StorageNode, "127.0.0.1");
  serverSettings().changeText(Setting::StoragePort, std::to_string(port));
  serverSettings().changeText(Setting::StorageAE, "NODE");

  // "Stop on Fail": the run ends at the first failed file.
  w->chkView->setChecked(false);
  w->chkStopOnFail->setChecked(true);
  w->cmdTrasmit->click();
  ASSERT_TRUE(finish(*w));
  // Two files of the tree would fail, so a count of 1 shows that the run ended early.
  EXPECT_EQ(w->tool().Failed, 1);
  const QString failedFirst = w->txtFailed->toPlainText().trimmed();
  // Which of the two comes first depends on the directory order, so either is accepted. The next
  // check wants it as the last file handled, with nothing after it.
  EXPECT_TRUE(failedFirst == tree.path("junk.dcm") || failedFirst == tree.path("refused.dcm"));
  EXPECT_TRUE(w->txtTrans->toPlainText().trimmed().endsWith(failedFirst));

  // A real run with a new Institution Name: the node's copies carry it, the sources keep theirs.
  const QByteArray before = tree.sum("a.dcm");
  w->chkStopOnFail->setChecked(false);
  w->txtInstitutionName->setText(QStringLiteral("NEWINST"));
  w->cmdTrasmit->click();
  ASSERT_TRUE(finish(*w));
  // Sent are a.dcm, B.DCM and sub/d.dcm. The counters start again with each run: the failure of
  // the stopped run would otherwise make the next number 3.
  EXPECT_EQ(w->tool().Sent, 3);
  EXPECT_EQ(w->tool().Failed, 2);
  EXPECT_TRUE(w->txtFailed->toPlainText().contains(tree.path("junk.dcm")));
  EXPECT_TRUE(w->txtFailed->toPlainText().contains(tree.path("refused.dcm")));
  EXPECT_EQ(tree.sum("a.dcm"), before);
  // Counts only files whose Institution Name (0008,0080) is the new one, so copies left by the
  // stopped run do not disturb the result.
  int carrying = 0;
  for (const auto& e : fs::directory_iterator(received)) {
    dicom::DicomDataSet got;
    if (got.readFile(e.path().string()) && got.getString(0x0008, 0x0080) == "NEWINST") ++carrying;
  }
  EXPECT_EQ(carrying, 3);
  EXPECT_EQ(asked, 0);

  // With delete: asked once; what the peer took is gone, the refused and the unreadable stay.
  w->chkDeleteAfterTransmit->setChecked(true);
  w->cmdTrasmit->click();
  ASSERT_TRUE(finish(*w));
  // One question covers the whole run, not one for each file.
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(fs::exists(tree.root / "a.dcm"));
  EXPECT_FALSE(fs::exists(tree.root / "B.DCM"));
  EXPECT_FALSE(fs::exists(tree.root / "sub" / "d.dcm"));
  EXPECT_TRUE(fs::exists(tree.root / "junk.dcm"));
  EXPECT_TRUE(fs::exists(tree.root / "refused.dcm"));
  EXPECT_TRUE(fs::exists(tree.root / ".hidden" / "c.dcm"));
  // is_symlink looks at the link itself. Its target a.dcm is gone by now, so exists() would follow
  // the link and report false.
  EXPECT_TRUE(fs::is_symlink(tree.root / "link.dcm"));
  if (const char* shot = std::getenv("TAVREN_SCREENSHOT_DIR"))
    w->grab().save(QString::fromLocal8Bit(shot) + QStringLiteral("/frmFolderTransmit.png"));
  node.terminate();
  node.waitForFinished(3000);
}

// No storage node is involved here, so being readable decides what goes. That is why refused.dcm,
// which stayed in the transmit test, is deleted in this one.
TEST(ServiceControlsWindow, MoveFolderDeletesTheReadableFilesAfterItsQuestion) {
  if (!fs::exists("/usr/lib/python3/dist-packages/pydicom/data/test_files/CT_small.dcm"))
    TAVREN_MISSING_TOOL() << "the sample images are missing";
  ServiceShown shown;
  ServerForm& form = shown.form;
  FolderTree tree(shown.folders.data());
  ASSERT_TRUE(tree.ready());
  form.SSTab1->setCurrentIndex(8);
  shown.grab(QStringLiteral("ServerForm-Update"));
  form.cmdCopyFolder->click();
  frmCopyFolder* w = form.copyFolderWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->windowTitle(), "Move Folder");
  EXPECT_EQ(w->cmdTrasmit->text(), "GO");
  QStringList asked;
  bool answer = false;
  w->ask = [&](const QString& q) {
    asked << q;
    return answer;
  };
  w->txtDir->setText(tree.path(""));
  w->Command1->click();
  // The four are a.dcm, B.DCM, junk.dcm and refused.dcm; sub/d.dcm is left out because Check1
  // stays off.
  EXPECT_EQ(w->Text4->text(), "4");  // no subfolders
  w->chkView->setChecked(false);
  w->chkDeleteAfterTransmit->setChecked(true);
  w->cmdTrasmit->click();  // answered No: nothing runs
  EXPECT_EQ(asked.size(), 1);
  // The question is put inside the click, before any run begins, so after a No there is nothing to
  // wait for.
  EXPECT_FALSE(w->running());
  EXPECT_TRUE(fs::exists(tree.root / "a.dcm"));
  answer = true;
  w->cmdTrasmit->click();
  ASSERT_TRUE(finish(*w));
  EXPECT_EQ(asked.size(), 2);
  EXPECT_FALSE(fs::exists(tree.root / "a.dcm"));
  EXPECT_FALSE(fs::exists(tree.root / "B.DCM"));
  EXPECT_FALSE(fs::exists(tree.root / "refused.dcm"));
  EXPECT_TRUE(fs::exists(tree.root / "junk.dcm"));
  EXPECT_TRUE(fs::exists(tree.root / "sub" / "d.dcm"));
  // Compared as a whole, so no second file may appear among the failures.
  EXPECT_EQ(w->txtFailed->toPlainText().trimmed(), tree.path("junk.dcm"));
  if (const char* shot = std::getenv("TAVREN_SCREENSHOT_DIR"))
    w->grab().save(QString::fromLocal8Bit(shot) + QStringLiteral("/frmCopyFolder.png"));
}

// Records the names and values of the properties set on the host's browse object, in order.
class PropertyOrder : public QObject {
 public:
  QStringList seen;
  // Qt sends this event after setProperty has changed a property that the class does not declare,
  // so the new value can already be read here. Clearing a property raises it too. The window
  // pointer differs from run to run and is recorded as the fixed word "window"; returning false
  // lets the event go on to its object.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::DynamicPropertyChange) {
      const QByteArray name = static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName();
      const QVariant v = watched->property(name.constData());
      seen << QString::fromLatin1(name) + QLatin1Char('=') +
                  (v.metaType().id() == QMetaType::QObjectStar ? QStringLiteral("window") : v.toString());
    }
    return false;
  }
};

// Each lookup button is pressed against a recording host, and the order of the properties it sets
// is compared with a fixed list. The same host then records what the list view and setup buttons
// do.
TEST(ServiceControlsWindow, HostLookupsSetTheirPropertiesInOrderAndListViewsAreWritten) {
  ServiceShown shown;
  ServerForm& form = shown.form;
  // Without host objects: told, and the server goes on.
  Utilities::ResetHostFramework();
  // Empty factories leave both classes without an object to create, the state in which the button
  // has to report instead of open.
  com::registerFactory("prjTVrnMain.clsProgram", {});
  com::registerFactory("prjTVrn.clsTVrn", {});
  form.cmdDoctors->click();
  EXPECT_EQ(shown.told.size(), 1);

  auto host = std::make_shared<shell::testing::RecordingHost>();
  // The factory hands out the same host each time, so the event filter and the recorded calls
  // belong to the object the form really uses. There is no reset in between: the failed attempt
  // above must not be remembered.
  com::registerFactory("prjTVrnMain.clsProgram", [host] { return host; });
  com::registerFactory("prjTVrn.clsTVrn", [] { return std::make_shared<shell::testing::RecordingHostCore>(); });
  PropertyOrder order;
  host->installEventFilter(&order);
  const QStringList common = {"PropParentWindow=window"};
  const struct {
    QPushButton* button;
    QStringList properties;
  } cases[] = {
      {form.cmdDoctors,
       {"PropTable=tbCoDoctor", "PropDatabaseName=Build_File", "PropOperation=FAED", "PropFindField1=LastName",
        "PropFindLabel1=LastName", "PropParentWindow=window", "propviewtoload=AddDoctor", "PropFieldNameID=DoctorID",
        "PropFormUseOnlyBrowseFields=true", "PropFieldNameDesc=LastName", "PropUseAuditStamps=false",
        "PropAutoFillField3=A"}},
      {form.cmdPatients,
       {"PropTable=PatientTable", "PropDatabaseName=DICOM", "PropOperation=FAED", "PropFindField1=PatientID",
        "PropFindLabel1=PatientID", "PropFindField2=Name_Last", "PropFindLabel2=LastName", "PropParentWindow=window",
        "propviewtoload=PACSPatientList", "PropFieldNameID=PatientID", "PropFormUseOnlyBrowseFields=true",
        "PropFieldNameDesc=Name_Last", "PropUseAuditStamps=false", "PropFindBeforeListing=true"}},
      {form.cmdHISPatients,
       {"PropTable=tbMaster", "PropDatabaseName=Patient_Data", "PropOperation=F", "PropFindField1=HospNum",
        "PropFindLabel1=HospNum", "PropFindField2=LastName", "PropFindLabel2=LastName", "PropParentWindow=window",
        "propviewtoload=HISPatients", "PropFieldNameID=HospNum", "PropFormUseOnlyBrowseFields=true",
        "PropFieldNameDesc=LastName", "PropUseAuditStamps=false", "PropFindBeforeListing=true"}},
  };
  for (const auto& c : cases) {
    // Each lookup starts from a browse object without the properties of the one before.
    for (const QByteArray& name : host->dynamicPropertyNames()) host->setProperty(name.constData(), QVariant());
    // Cleared only after the properties were reset, because each reset raises an event of its own.
    order.seen.clear();
    host->calls.clear();
    c.button->click();
    // The second setting of PropFieldNameID carries the same value; it may raise no event.
    QStringList seen = order.seen;
    // Keeps the first PropFieldNameID and drops later ones. Going from the end to the front means
    // that a removal does not shift the entries still to be visited.
    const int first = static_cast<int>(seen.indexOf(QRegularExpression(QStringLiteral("PropFieldNameID=.*"))));
    for (int i = static_cast<int>(seen.size()) - 1; i > first; --i)
      if (seen[i].startsWith(QStringLiteral("PropFieldNameID="))) seen.removeAt(i);
    // Joined into one string, so a failure prints the whole order at once.
    EXPECT_EQ(seen.join(" | ").toStdString(), c.properties.join(" | ").toStdString());
    EXPECT_TRUE(host->calls.contains("StaffAllowEdit 1"));
    EXPECT_TRUE(host->calls.contains("StaffAllowDelete 1"));
    EXPECT_EQ(host->calls.last(), "newbrowse");
  }

  // "Default List Views": the three views of this server.
  host->records.clear();
  form.cmdDefaultListViews->click();
  EXPECT_EQ(host->records.size(), 3);
  // "INIT TVRN": the host's database utilities for this module.
  host->calls.clear();
  form.cmdInitTvrn->click();
  // Must hold before first() is called on the list below.
  ASSERT_EQ(host->calls.size(), 1);
  EXPECT_TRUE(host->calls.first().startsWith("ShowDBUtils "));

  // The registrations outlive this test, so they are emptied again; otherwise later tests in the
  // same process would get the recording host.
  Utilities::ResetHostFramework();
  com::registerFactory("prjTVrnMain.clsProgram", {});
  com::registerFactory("prjTVrn.clsTVrn", {});
}

}  // namespace
