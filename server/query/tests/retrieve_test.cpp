// Retrieve end to end: images stored through the server's own store road, then moved to a
// registered storescp and fetched with getscu.
#include "QueryTestSupport.h"
#include "platform/db/testing/TestDatabases.h"
#include "platform/files/DriveMap.h"
#include "platform/testing/HostileDataSets.h"
#include "platform/testing/TestSupport.h"
#include "server/query/InstitutionList.h"
#include "server/query/QueryServices.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

#include <QDirIterator>
#include <QHash>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavren;
using namespace tavren::server;
namespace fs = std::filesystem;

namespace {

// Builds the attribute list that test::makeImages turns into one DICOM file, keyed by DICOM
// keyword. Every image belongs to patient P'5, whose quote reaches the database each time an image
// is stored or matched, so a statement that pasted the value into its text would break throughout
// this suite. ImageType and PatientWeight are set because the query test needs attributes that the
// stored files hold and the index does not return.
QJsonObject image(const char* study, const char* series, const char* seriesNumber, const char* uid,
                  const char* instance) {
  QJsonObject o;
  o[QStringLiteral("PatientID")] = QStringLiteral("P'5");
  o[QStringLiteral("StudyInstanceUID")] = QString::fromLatin1(study);
  o[QStringLiteral("SeriesInstanceUID")] = QString::fromLatin1(series);
  o[QStringLiteral("SeriesNumber")] = QString::fromLatin1(seriesNumber);
  o[QStringLiteral("SOPInstanceUID")] = QString::fromLatin1(uid);
  o[QStringLiteral("InstanceNumber")] = QString::fromLatin1(instance);
  // The doubled backslash is a single one in the value, DICOM's separator between values, so
  // ImageType holds three values: ORIGINAL, PRIMARY and AXIAL.
  o[QStringLiteral("ImageType")] = QStringLiteral("ORIGINAL\\PRIMARY\\AXIAL");
  o[QStringLiteral("PatientWeight")] = QStringLiteral("70");
  return o;
}

// A storage peer on a free loopback port, stopped when the test ends.
class StorePeer {
 public:
  // `accept` names storescp's transfer-syntax option; empty: its default, uncompressed only.
  explicit StorePeer(const fs::path& dir, const QString& accept = QStringLiteral("+xa")) : dir_(dir) {
    // The folder has to exist before storescp starts, as it is passed as the output directory. An
    // existing folder is no error here, so a test may create it first.
    fs::create_directories(dir_);
    // Standard output and error are read as one stream, so received() finds the storing lines
    // whichever of the two the tool writes them to.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{QStringLiteral("-v")};
    if (!accept.isEmpty()) args << accept;
    args << QStringLiteral("-aet") << QStringLiteral("STORESCP") << QStringLiteral("-od")
         << QString::fromStdString(dir_.string()) << QString::number(port);
    process_.start(QStringLiteral("storescp"), args);
    // Being started only means the process runs. The wait for the port comes after it because a
    // move sent before storescp listens would fail to connect and look like a fault of the server.
    process_.waitForStarted(5000);
    test::waitForPort(port, 15000);
  }
  // Killing comes first because storescp runs until it is stopped. The wait then lets the process
  // end before QProcess is destroyed, which also frees the port.
  ~StorePeer() {
    process_.kill();
    process_.waitForFinished(5000);
  }
  // The SOP instance UIDs received, in the order they came.
  QStringList received() {
    // No event loop runs for this process, so the wait of up to 200 ms is what brings new output
    // in. The text is added to what earlier calls read and the whole of it is searched again, so
    // each call returns all UIDs since the peer started, not just the new ones. That makes it fit
    // for polling.
    process_.waitForReadyRead(200);
    output_ += QString::fromLocal8Bit(process_.readAll());
    // The greedy part runs to the last slash of the line, then the letters before the first dot
    // are dropped. A line ending in /peer/CT.1.5.9.1 gives 1.5.9.1.
    static const QRegularExpression stored(QStringLiteral("storing DICOM file: .*/[A-Za-z]+\\.(\\S+)"));
    QStringList uids;
    auto it = stored.globalMatch(output_);
    while (it.hasNext()) uids << it.next().captured(1);
    return uids;
  }
  // Lists the files directly in the peer's folder, with their paths. The order of a directory walk
  // is not defined, so callers loop over the list or match by UID; received() is the one to use
  // where the order of arrival matters.
  QStringList files() const {
    QStringList out;
    QDirIterator it(QString::fromStdString(dir_.string()), QDir::Files);
    while (it.hasNext()) out << it.next();
    return out;
  }

  // Initialised before the constructor body runs, which needs it for storescp's arguments. It is
  // public so that a test can register the peer under it in RemoteAETs.
  const int port = test::freePort();

 private:
  fs::path dir_;
  QProcess process_;
  QString output_;
};

// Gives each test its own server on its own port and folders, already holding study 1.5 with four
// images in two series. Tests add their own move destination, because a StorePeer gets a new port
// each time it is made.
class RetrieveTest : public ::testing::Test {
 protected:
  // Stores through storescu and the network port rather than writing rows and files directly, so
  // the tests work on what the server itself filed. An ASSERT that fails here keeps the test body
  // from running.
  void SetUp() override {
    for (const char* tool : {"storescu", "storescp", "movescu", "getscu"})
      if (!test::haveTool(QString::fromLatin1(tool))) TAVREN_MISSING_TOOL() << tool << " is not installed";
    core = test::startServer(port);
    ASSERT_TRUE(core->isListening());
    // Series 9 and 10 of one study, sent out of order.
    std::vector<test::ImageRecipe> recipes;
    const char* images[][4] = {{"1.5.10", "10", "1.5.10.2", "2"}, {"1.5.9", "9", "1.5.9.2", "2"},
                               {"1.5.10", "10", "1.5.10.1", "1"}, {"1.5.9", "9", "1.5.9.1", "1"}};
    QStringList paths;
    for (const auto& i : images) {
      recipes.push_back({folders.root() / (std::string(i[2]) + ".dcm"), image("1.5", i[0], i[1], i[2], i[3]), {}, true});
      paths << QString::fromStdString(recipes.back().file.string());
    }
    ASSERT_TRUE(test::makeImages(recipes, folders.root())) << "pydicom is not available";
    const auto stored = test::storeFiles(port, paths);
    ASSERT_EQ(stored.exitCode, 0) << stored.output.toStdString();
    // These are the titles movescu and getscu call themselves when no -aet is given, so
    // registering them makes the tools known callers. Port 1 only fills the column, as no test
    // here uses either title as a move destination.
    test::addRemoteAet(db(), QStringLiteral("MOVESCU"), 1);
    test::addRemoteAet(db(), QStringLiteral("GETSCU"), 1);
  }
  // The server goes first, while the temporary folders with its database and files still exist.
  void TearDown() override { core.reset(); }

  // The reference belongs to the running server's database, so it must not be kept past TearDown.
  db::Connection& db() { return *core->database().MainConnection(); }

  // Runs movescu against the server and returns its exit code and output. The -d option matters:
  // the status codes and sub-operation counts that the tests search for are part of the debug
  // output. All moves use the study root model (-S), including the one at patient level, and leave
  // the calling title at its default, MOVESCU.
  test::ToolRun move(const QString& destination, const QStringList& keys) {
    QStringList args{QStringLiteral("-d"), QStringLiteral("-S"), QStringLiteral("-aec"), QStringLiteral("TAVREN"),
                     QStringLiteral("-aem"), destination};
    for (const QString& k : keys) args << QStringLiteral("-k") << k;
    args << QStringLiteral("127.0.0.1") << QString::number(port);
    return test::runTool(QStringLiteral("movescu"), args);
  }

  // Declared before the server so that it is created earlier and destroyed later, even if TearDown
  // did not reset the server.
  test::TempSuiteFolders folders;
  int port = test::freePort();
  std::unique_ptr<ServerCore> core;
};

// Moves the whole study and checks it from four sides: the requester's exit code and counts, the
// send queue's report, the order in which the peer received the images, and the server's log.
TEST_F(RetrieveTest, AStudyMovesToARegisteredPeerInSeriesAndInstanceOrder) {
  StorePeer peer(folders.root() / "peer");
  test::addRemoteAet(db(), QStringLiteral("STORESCP"), peer.port);
  QStringList queueLog;
  // Collects what the send queue reports. Set before the move so that no line can be missed.
  core->sendQueueLog = [&](const QString& line) { queueLog << line; };
  const auto r = move(QStringLiteral("STORESCP"), {"QueryRetrieveLevel=STUDY", "StudyInstanceUID=1.5"});
  EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
  // The send queue reports on this thread's timers.
  test::waitUntil([&] {
    QCoreApplication::processEvents();
    return !queueLog.isEmpty();
  });
  // One move of four images gives exactly one line, not one for each image.
  EXPECT_EQ(queueLog, QStringList{QStringLiteral("Send Complete.")});
  EXPECT_TRUE(r.output.contains(QRegularExpression(QStringLiteral("Completed Suboperations\\s+: 4")))) << r.output.toStdString();
  // The order of receipt, not just the set, is compared. Series 9 comes before series 10 and
  // instance 1 before 2, although they were stored the other way round.
  EXPECT_EQ(peer.received(), (QStringList{"1.5.9.1", "1.5.9.2", "1.5.10.1", "1.5.10.2"}));
  // With the default drive the year of each stored path is read as the year it was filed under.
  EXPECT_FALSE(core->log().logText().contains(QStringLiteral("Imgyear"))) << core->log().logText().toStdString();

  // The patient level finds them by a patient ID holding a quote.
  StorePeer second(folders.root() / "second");
  // The STORESCP row still points at the first peer, which keeps running. Changing only its port
  // sends the next move to the second peer, so the count of 4 below also shows that the
  // destination is looked up anew for each move.
  db().exec(db::Statement("UPDATE RemoteAETs SET Port = ? WHERE RemoteAET = 'STORESCP'", {second.port}));
  move(QStringLiteral("STORESCP"), {"QueryRetrieveLevel=PATIENT", "PatientID=P'5"});
  EXPECT_EQ(second.received().size(), 4);
}

// A query is answered from the index alone: the keys the Fields rows map (at the level or a level
// above), the keys matched on and the index columns of the level carry their values; any other
// requested key comes back empty though the stored files hold it, and every answer stays the
// same with the archive's files gone.
TEST_F(RetrieveTest, QueryAnswersComeFromTheIndexAloneAndOpenNoStoredFile) {
  // Checked here because the tool list in SetUp does not include findscu.
  if (!test::haveTool(QStringLiteral("findscu"))) TAVREN_MISSING_TOOL() << "findscu is not installed";
  test::addRemoteAet(db(), QStringLiteral("FINDSCU"), 1);
  // Each case holds the model option, the keys sent and the attributes the single answer must
  // carry as group, element and value. Values such as DOE^JOHN, HEAD or 20220307 are not set by
  // image(), so they depend on what the image generator fills in. The series case matches on
  // PatientName=DOE* and expects DOE^JOHN: the answer carries the stored value, not the pattern
  // that was sent.
  const struct {
    const char* name;
    QString model;
    QStringList keys;
    std::vector<std::tuple<uint16_t, uint16_t, std::string>> expected;  // "": held by the files alone
  } cases[] = {
      {"patient level", "-P",
       {"QueryRetrieveLevel=PATIENT", "PatientID=P'5", "PatientName", "PatientBirthDate", "PatientWeight"},
       {{0x10, 0x10, "DOE^JOHN"}, {0x10, 0x30, "19700101"}, {0x10, 0x1030, ""}}},
      {"study root, study level", "-S",
       {"QueryRetrieveLevel=STUDY", "StudyInstanceUID=1.5", "PatientBirthDate", "PatientSex", "StudyID",
        "StudyDescription", "PatientWeight"},
       {{0x10, 0x30, "19700101"}, {0x10, 0x40, "M"}, {0x20, 0x10, "S1"}, {0x08, 0x1030, "HEAD"}, {0x10, 0x1030, ""}}},
      {"patient root, study level", "-P",
       {"QueryRetrieveLevel=STUDY", "PatientID=P'5", "StudyInstanceUID=1.5", "PatientBirthDate=19700101",
        "PatientName", "PatientSex", "PatientWeight"},
       {{0x10, 0x20, "P'5"}, {0x10, 0x30, "19700101"}, {0x10, 0x10, "DOE^JOHN"}, {0x10, 0x40, "M"},
        {0x10, 0x1030, ""}}},
      {"series level", "-S",
       {"QueryRetrieveLevel=SERIES", "SeriesInstanceUID=1.5.9", "PatientName=DOE*", "StudyDate", "AccessionNumber",
        "PatientSex", "SeriesNumber", "ImageType"},
       {{0x10, 0x10, "DOE^JOHN"}, {0x08, 0x20, "20220307"}, {0x08, 0x50, "A1"}, {0x10, 0x40, "M"},
        {0x20, 0x11, "9"}, {0x08, 0x08, ""}}},
      {"image level", "-S",
       {"QueryRetrieveLevel=IMAGE", "PatientID=P'5", "SOPInstanceUID=1.5.9.2", "Modality", "StudyDate", "SOPClassUID",
        "Rows", "Columns", "ImageType", "NumberOfFrames", "InstanceNumber"},
       {{0x10, 0x20, "P'5"},
        {0x08, 0x60, "CT"},
        {0x08, 0x20, "20220307"},
        {0x20, 0x13, "2"},
        {0x08, 0x16, ""},
        {0x28, 0x10, ""},
        {0x28, 0x11, ""},
        {0x08, 0x08, ""},
        {0x28, 0x08, ""}}},
  };
  // Runs all cases and names the case and the phase in any failure, since the same checks run
  // twice. An ASSERT inside a lambda leaves only the lambda: the remaining cases of that phase are
  // skipped, but the test body goes on.
  const auto check = [&](const char* when) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + when);
      const auto r = test::findscu(port, folders.root(), c.model, c.keys);
      // The keys of every case narrow the search to one patient, study, series or image, so
      // exactly one answer is right. The check has to be an ASSERT because responses[0] is read
      // below.
      ASSERT_EQ(r.responses.size(), 1u) << r.run.output.toStdString();
      for (const auto& [group, element, value] : c.expected) {
        // Presence is checked apart from the value. An expected empty string means the key must
        // come back with no value, which is different from a key left out of the answer.
        EXPECT_TRUE(r.responses[0].exists(group, element)) << std::hex << group << "," << element;
        EXPECT_EQ(r.responses[0].getString(group, element), value) << std::hex << group << "," << element;
      }
      // Nothing that was not asked for comes back.
      for (const auto& [group, element] : {std::pair<uint16_t, uint16_t>{0x10, 0x1010}, {0x28, 0x100}})
        EXPECT_FALSE(r.responses[0].exists(group, element)) << std::hex << group << "," << element;
    }
  };
  check("files in place");
  // The result must not be empty, or the second round would run with the files still in place and
  // prove nothing.
  ASSERT_FALSE(test::moveArchiveImagesAway(folders.data()).isEmpty());
  check("files gone");
}

// Covers destinations that cannot be used: an unregistered title, a query level that does not
// exist, and registered rows lacking an address or a port. The refusals are looked for in the
// requester's output, and those about a destination in the server's log as well.
TEST_F(RetrieveTest, AnUnknownDestinationIsRefused) {
  const auto r = move(QStringLiteral("NOWHERE"), {"QueryRetrieveLevel=STUDY", "StudyInstanceUID=1.5"});
  EXPECT_TRUE(r.output.contains(QStringLiteral("Unknown Move Destination: NOWHERE"))) << r.output.toStdString();
  // A801 is DICOM's status for an unknown move destination. The comparison ignores case because
  // the tools may print the hex digits either way.
  EXPECT_TRUE(r.output.contains(QStringLiteral("a801"), Qt::CaseInsensitive)) << r.output.toStdString();
  EXPECT_TRUE(core->log().logText().contains(QStringLiteral("Unknown Move Destination: NOWHERE")));

  // A real, reachable peer is needed here: it rules out the destination as the cause of the
  // refusal, and it is what makes the check that nothing was received meaningful.
  StorePeer peer(folders.root() / "peer");
  test::addRemoteAet(db(), QStringLiteral("STORESCP"), peer.port);
  const auto bad = move(QStringLiteral("STORESCP"), {"QueryRetrieveLevel=FOO", "StudyInstanceUID=1.5"});
  EXPECT_TRUE(bad.output.contains(QStringLiteral("Invalid LEVEL FOO"))) << bad.output.toStdString();
  EXPECT_TRUE(peer.received().isEmpty());

  // A destination registered without an address or a port can never be reached: refused as
  // such, not as a lack of resources the requester would try again.
  db().exec(db::Statement("INSERT INTO RemoteAETs (RemoteAET, IPAddress, Port) VALUES ('NOADDRESS', ' ', ?)", {peer.port}));
  // With neither address nor port, this row also fixes which complaint comes first: the missing
  // address is reported, not the missing port.
  db().exec(db::Statement("INSERT INTO RemoteAETs (RemoteAET, IPAddress, Port) VALUES ('NOADDR', NULL, NULL)"));
  db().exec(db::Statement("INSERT INTO RemoteAETs (RemoteAET, IPAddress, Port) VALUES ('NOPORT', '127.0.0.1', NULL)"));
  db().exec(db::Statement("INSERT INTO RemoteAETs (RemoteAET, IPAddress, Port) VALUES ('PORTZERO', '127.0.0.1', 0)"));
  // A blank address counts as none just like NULL, and port 0 counts as none just like NULL.
  // NOADDRESS has the running peer's port, and NOPORT and PORTZERO have a valid address, so in
  // those three rows the named column is the only thing wrong.
  const std::pair<QString, QString> refusals[] = {
      {QStringLiteral("NOADDRESS"), QStringLiteral("Move destination NOADDRESS has no address")},
      {QStringLiteral("NOADDR"), QStringLiteral("Move destination NOADDR has no address")},
      {QStringLiteral("NOPORT"), QStringLiteral("No valid port for NOPORT")},
      {QStringLiteral("PORTZERO"), QStringLiteral("No valid port for PORTZERO")}};
  // The requester gets the unknown-destination status together with the specific reason, and the
  // same text must stand in the server's log, where an administrator would look for it.
  for (const auto& [name, said] : refusals) {
    const auto nowhere = move(name, {"QueryRetrieveLevel=STUDY", "StudyInstanceUID=1.5"});
    EXPECT_TRUE(nowhere.output.contains(QStringLiteral("a801"), Qt::CaseInsensitive)) << nowhere.output.toStdString();
    EXPECT_TRUE(nowhere.output.contains(said)) << nowhere.output.toStdString();
    EXPECT_TRUE(core->log().logText().contains(said)) << name.toStdString();
  }
  // The NOADDRESS row carries this peer's port, so a server that fell back to the local host or
  // the caller's address would have delivered images here.
  EXPECT_TRUE(peer.received().isEmpty());
}

TEST_F(RetrieveTest, TheCallingAddressCanReplaceTheRegisteredOne) {
  StorePeer peer(folders.root() / "peer");
  db().exec(db::Statement("INSERT INTO RemoteAETs (RemoteAET, IPAddress, Port) VALUES ('STORESCP', 'unreachable.invalid', ?)",
                          {peer.port}));
  serverSettings().click(Setting::chkUseCallingRemoteIP, 1);
  const auto r = move(QStringLiteral("STORESCP"), {"QueryRetrieveLevel=SERIES", "SeriesInstanceUID=1.5.10"});
  // Put back right after the move and before the checks, so the setting does not outlast the one
  // request it is meant for.
  serverSettings().click(Setting::chkUseCallingRemoteIP, 0);
  EXPECT_EQ(peer.received().size(), 2) << r.output.toStdString();
  EXPECT_TRUE(core->log().logText().contains(QStringLiteral("RemoteIP: 127.0.0.1")));
}

TEST_F(RetrieveTest, TheInstitutionListIsReadOnce) {
  // The list is static and outlives the server of an earlier test, so it is cleared before the
  // first load.
  InstitutionList::reset();
  // An empty InstitutionTable still gives one entry with an empty name, so callers can rely on the
  // list having a first element.
  EXPECT_EQ(InstitutionList::LoadInstitutionList(core->database()).size(), 1u);  // one empty entry
  EXPECT_TRUE(InstitutionList::LoadInstitutionList(core->database()).front().name.isEmpty());
  db().exec(db::Statement("INSERT INTO InstitutionTable (Name) VALUES ('General Hospital')"));
  EXPECT_EQ(InstitutionList::LoadInstitutionList(core->database()).size(), 1u);
  // A changed table is taken up only after a reset; the next load then returns the inserted row in
  // place of the empty entry.
  InstitutionList::reset();
  const auto& list = InstitutionList::LoadInstitutionList(core->database());
  // An ASSERT because front() on an empty list would be undefined behaviour.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.front().name, "General Hospital");
  EXPECT_FALSE(list.front().id.isEmpty());
  // Leaves nothing of this test's database in the static list for whoever loads it next.
  InstitutionList::reset();
}

// Unlike a move, a get needs no registered destination and no listening peer: the images come back
// over the connection that getscu opened, and getscu writes them to the folder given with -od.
TEST_F(RetrieveTest, GetReceivesASeriesOnTheSameAssociation) {
  int shown = 0;
  // Counts the calls instead of setting a flag, so the check below can demand that the window is
  // asked for exactly once for the two images.
  core->showOutbox = [&] { ++shown; };
  const auto dir = folders.root() / "got";
  fs::create_directories(dir);
  const auto r = test::runTool(QStringLiteral("getscu"),
                               {QStringLiteral("-v"), QStringLiteral("-S"), QStringLiteral("-aec"), QStringLiteral("TAVREN"),
                                QStringLiteral("-od"), QString::fromStdString(dir.string()), QStringLiteral("-k"),
                                QStringLiteral("QueryRetrieveLevel=SERIES"), QStringLiteral("-k"),
                                QStringLiteral("SeriesInstanceUID=1.5.10"), QStringLiteral("127.0.0.1"),
                                QString::number(port)});
  EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
  QStringList got = QDir(QString::fromStdString(dir.string())).entryList(QDir::Files);
  got.sort();
  EXPECT_EQ(got.size(), 2) << r.output.toStdString();
  // getscu puts the instance UID in the file name, as in CT.1.5.10.1. The dot at the end of the
  // search text asks for an instance under series 1.5.10, and names from series 9 do not contain
  // it.
  for (const QString& f : got) EXPECT_TRUE(f.contains(QStringLiteral("1.5.10."))) << f.toStdString();
  // "Send Complete." shows the send queue's window.
  EXPECT_TRUE(test::waitUntil([&] {
    QCoreApplication::processEvents();
    return shown == 1;
  }, 5000));
}

// A study holding an object the requester cannot take (a JPEG 2000 image whose stream is cut,
// so it cannot be sent uncompressed either) is fetched by getscu without it, and the requester
// releases cleanly.
TEST_F(RetrieveTest, AGetOfAStudyWithAnObjectTheRequesterCannotTakeReleasesCleanly) {
  const fs::path sample = "/usr/lib/python3/dist-packages/pydicom/data/test_files/MR_small_jp2klossless.dcm";
  if (!fs::exists(sample)) TAVREN_MISSING_TOOL() << "pydicom's test files are not installed";
  const fs::path cut = folders.root() / "cut_j2k.dcm";
  // The script keeps a third of the first frame's stream, rounded down to an even length because
  // encapsulated fragments must have one: 1000 bytes give 333 and then 332. It then rewrites the
  // UIDs so that the image joins study 1.5 as series 11. The instance UID is set in the data set
  // and in the file header alike, as the two have to agree.
  const auto made =
      test::runTool(QStringLiteral(TAVREN_TEST_PYTHON),
                    {QStringLiteral("-c"),
                     QStringLiteral("import sys, pydicom\n"
                                    "from pydicom.encaps import generate_pixel_data_frame, encapsulate\n"
                                    "d = pydicom.dcmread(sys.argv[1])\n"
                                    "f = next(generate_pixel_data_frame(d.PixelData))\n"
                                    "f = f[:len(f) // 3 & ~1]\n"
                                    "d.PixelData = encapsulate([f])\n"
                                    "d.PatientID = \"P'5\"\n"
                                    "d.StudyInstanceUID = '1.5'\n"
                                    "d.SeriesInstanceUID = '1.5.11'\n"
                                    "d.SeriesNumber = '11'\n"
                                    "d.SOPInstanceUID = d.file_meta.MediaStorageSOPInstanceUID = '1.5.11.1'\n"
                                    "d.save_as(sys.argv[2])"),
                     QString::fromStdString(sample.string()), QString::fromStdString(cut.string())});
  ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
  // The -xv option proposes JPEG 2000 lossless, the encoding the file is in, so the cut stream
  // travels as it is. Without it storescu would propose only uncompressed syntaxes, for which this
  // stream cannot be decoded.
  const auto stored =
      test::runTool(QStringLiteral("storescu"),
                    {QStringLiteral("-xv"), QStringLiteral("-aec"), QStringLiteral("TAVREN"),
                     QStringLiteral("127.0.0.1"), QString::number(port), QString::fromStdString(cut.string())});
  ASSERT_EQ(stored.exitCode, 0) << stored.output.toStdString();
  // Waits until the server is done trying to convert the new image, so that the get works on a
  // settled archive.
  ASSERT_TRUE(test::settleConversions(*core));

  const auto dir = folders.root() / "got";
  fs::create_directories(dir);
  const auto r =
      test::runTool(QStringLiteral("getscu"),
                    {QStringLiteral("-v"), QStringLiteral("-S"), QStringLiteral("-aec"), QStringLiteral("TAVREN"),
                     QStringLiteral("-od"), QString::fromStdString(dir.string()), QStringLiteral("-k"),
                     QStringLiteral("QueryRetrieveLevel=STUDY"), QStringLiteral("-k"),
                     QStringLiteral("StudyInstanceUID=1.5"), QStringLiteral("127.0.0.1"), QString::number(port)});
  // The study now has five images, the fixture's four and the cut one. The get must end normally
  // with 4 completed and 1 failed: one object that cannot be sent neither stops the others nor
  // makes getscu report an error.
  EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
  EXPECT_TRUE(r.output.contains(QRegularExpression(QStringLiteral("Completed Suboperations\\s+: 4"))))
      << r.output.toStdString();
  EXPECT_TRUE(r.output.contains(QRegularExpression(QStringLiteral("Failed Suboperations\\s+: 1"))))
      << r.output.toStdString();
  EXPECT_FALSE(r.output.contains(QStringLiteral("Release Failed"))) << r.output.toStdString();
  EXPECT_EQ(QDir(QString::fromStdString(dir.string())).entryList(QDir::Files).size(), 4);
}

// Deletes one stored file behind the server's back while its index row stays. The move must count
// that image as failed, send the other three in their usual order and write the path to the log.
TEST_F(RetrieveTest, AMissingFileIsOneFailedSubOperation) {
  db::Cursor c = db().exec(db::Statement("SELECT Filename FROM ImageTable WHERE InstanceUID = '1.5.9.2'"));
  ASSERT_TRUE(c.next());
  // The index stores a logical path, as with the D:\IMAGES form used further down, so it has to be
  // mapped to the real file first. fs::remove returns false when there was nothing to delete, so
  // the assertion below also proves that the file had been there.
  const auto file = files::logicalToFile(c.text(QStringLiteral("Filename")).toStdString());
  ASSERT_TRUE(file && fs::remove(*file));
  StorePeer peer(folders.root() / "peer");
  test::addRemoteAet(db(), QStringLiteral("STORESCP"), peer.port);
  const auto r = move(QStringLiteral("STORESCP"), {"QueryRetrieveLevel=STUDY", "StudyInstanceUID=1.5"});
  EXPECT_TRUE(r.output.contains(QRegularExpression(QStringLiteral("Failed Suboperations\\s+: 1")))) << r.output.toStdString();
  EXPECT_EQ(peer.received(), (QStringList{"1.5.9.1", "1.5.10.1", "1.5.10.2"}));
  // The log names the stored file that is gone.
  EXPECT_TRUE(core->log().logText().contains(QStringLiteral("sub-operation failed: cannot read ") +
                                             QString::fromStdString(file->string())))
      << core->log().logText().toStdString();
}

// A stored file cut where an element ends reads as a whole data set, and a named pipe in a stored
// file's place would hold the sending thread (and the archive lock) for good: a get sends
// neither, counts each as failed with its reason in the log, and sends the rest.
TEST_F(RetrieveTest, AStoredFileCutShortOrReplacedByAPipeIsNotSent) {
  // A conversion still waiting would rewrite the stored files, and might replace the damage done
  // below, so all of them must have finished first.
  ASSERT_TRUE(test::settleConversions(*core));
  // Returns the path on disk of one image. It uses EXPECT because ASSERT cannot be used in a
  // lambda that returns a value. An image that cannot be found gives an empty path, and the steps
  // that use it fail on their own assertions.
  const auto stored = [&](const char* uid) {
    db::Cursor c = db().exec(db::Statement("SELECT Filename FROM ImageTable WHERE InstanceUID = ?", {QString::fromLatin1(uid)}));
    EXPECT_TRUE(c.next());
    return files::logicalToFile(c.text(QStringLiteral("Filename")).toStdString()).value_or(fs::path()).string();
  };
  const std::string cut = stored("1.5.9.1"), pipe = stored("1.5.9.2");
  // Element (7FE0,0010) is the pixel data. Cutting just before it leaves a file in which every
  // remaining element is complete, so a parser sees nothing wrong. Source and target are the same
  // path, so the stored file itself is changed.
  ASSERT_TRUE(test::cutBeforeElement(cut, cut, 0x7FE0, 0x0010));
  // The file has to go first, since mkfifo fails when the path already exists.
  ASSERT_TRUE(fs::remove(pipe));
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const auto dir = folders.root() / "got";
  fs::create_directories(dir);
  // The last argument limits the run, as a server blocked on the pipe would otherwise keep getscu,
  // and with it the whole test, waiting.
  const auto r = test::runTool(QStringLiteral("getscu"),
                               {QStringLiteral("-v"), QStringLiteral("-S"), QStringLiteral("-aec"), QStringLiteral("TAVREN"),
                                QStringLiteral("-od"), QString::fromStdString(dir.string()), QStringLiteral("-k"),
                                QStringLiteral("QueryRetrieveLevel=STUDY"), QStringLiteral("-k"),
                                QStringLiteral("StudyInstanceUID=1.5"), QStringLiteral("127.0.0.1"), QString::number(port)},
                               20000);
  // Without a final report the server is probably blocked opening the pipe for reading. Opening
  // the other end for writing lets that open return, and closing it gives the reader an end of
  // file, so the server can be shut down afterwards. O_NONBLOCK makes the open fail at once when
  // nobody is reading, instead of blocking the test in turn.
  if (!r.output.contains(QStringLiteral("Final status report"))) {
    ADD_FAILURE() << "the get hangs on the pipe: " << r.output.toStdString();
    const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  }
  // Of the four images in the study the cut one and the pipe fail, and the two of series 10 are
  // sent.
  EXPECT_TRUE(r.output.contains(QRegularExpression(QStringLiteral("Completed Suboperations\\s+: 2")))) << r.output.toStdString();
  EXPECT_TRUE(r.output.contains(QRegularExpression(QStringLiteral("Failed Suboperations\\s+: 2")))) << r.output.toStdString();
  QStringList got = QDir(QString::fromStdString(dir.string())).entryList(QDir::Files);
  got.sort();
  EXPECT_EQ(got, (QStringList{"CT.1.5.10.1", "CT.1.5.10.2"}));
  const QString log = core->log().logText();
  // The two causes must be told apart in the log: the cut file was readable but lacks its pixel
  // data, while the pipe was turned down for not being a regular file.
  EXPECT_TRUE(log.contains(QString::fromStdString("cannot send " + cut + " as the image listed: it has no pixel data")))
      << log.toStdString();
  EXPECT_TRUE(log.contains(QString::fromStdString("cannot read " + pipe + ": not a regular file"))) << log.toStdString();
}

TEST_F(RetrieveTest, WithAQualityTheImagesGoAsJpeg2000) {
  // A quality above 0 makes the server send JPEG 2000 instead of what it keeps. The peer has to
  // accept compressed syntaxes for this, which StorePeer does by default.
  serverSettings().changeText(Setting::txtJPEGQuality, "50");
  StorePeer peer(folders.root() / "peer");
  test::addRemoteAet(db(), QStringLiteral("STORESCP"), peer.port);
  move(QStringLiteral("STORESCP"), {"QueryRetrieveLevel=SERIES", "SeriesInstanceUID=1.5.9"});
  // Set back before the first ASSERT below, which would otherwise leave the test early with the
  // quality still at 50.
  serverSettings().changeText(Setting::txtJPEGQuality, "0");
  ASSERT_EQ(peer.received().size(), 2);
  for (const QString& f : peer.files()) {
    dicom::DicomDataSet ds;
    ASSERT_TRUE(ds.readFile(f.toStdString()));
    EXPECT_EQ(ds.transferSyntax(), dicom::TransferSyntax::Jpeg2000);
    std::string written, error;
    const auto out = folders.root() / "decoded.dcm";
    // Writing the image uncompressed forces the stream to be decoded, so the label in the file
    // header is not the only evidence. The syntax really written is reported through the last
    // argument and checked as well, in case it differs from the one asked for.
    ASSERT_TRUE(ds.writeFile(out.string(), dicom::TransferSyntax::ExplicitLittleEndian, 0, &error, &written)) << error;
    EXPECT_EQ(written, dicom::TransferSyntax::ExplicitLittleEndian);
  }
}

TEST_F(RetrieveTest, FilesPastTheCapAreCountedNotSent) {
  {
    // One transaction for the whole batch, as committing each of these many rows by itself would
    // be slow. The file they name need not exist: the test looks at the list of files and sends
    // nothing. Their numbers start at 100, which sorts them behind the stored images of series 9.
    db::Transaction t(db());
    for (int i = 0; i < RetrieveResponder::kMaxFiles + 2; ++i)
      db().exec(db::Statement("INSERT INTO ImageTable (InstanceUID, SeriesUID_FKey, InstanceNumber, Filename) "
                              "VALUES (?, '1.5.9', ?, 'D:\\IMAGES\\none.dcm')",
                              {QStringLiteral("9.9.%1").arg(i), QString::number(100 + i)}));
    ASSERT_TRUE(t.commit());
  }
  // The responder is called directly, without a network request, because the file list and the
  // count past the cap are not visible from outside.
  auto* services = core->findChild<QueryServices*>();
  ASSERT_NE(services, nullptr);
  dicom::DicomRetrieveRequest request;
  request.level = "STUDY";
  // Tag (0020,000D) is the Study Instance UID, so the request covers both series of study 1.5.
  request.identifier.setString(0x0020, 0x000D, "1.5");
  QStringList files;
  int beyond = 0;
  ASSERT_TRUE(services->retrieve().SendRetrievedImages(request, files, beyond, nullptr));
  EXPECT_EQ(files.size(), RetrieveResponder::kMaxFiles);
  // The study has kMaxFiles + 2 inserted rows and 4 stored images. With kMaxFiles of them listed,
  // (kMaxFiles + 2 + 4) - kMaxFiles = 6 are left over, whatever the cap is.
  EXPECT_EQ(beyond, 6);  // 1,003 rows of the study
  // The stored images come first (series 9 before the rows numbered from 100).
  EXPECT_TRUE(files.at(0).endsWith(QStringLiteral("00011_5_9_1.dcm"))) << files.at(0).toStdString();
}

// Objects of any storage class the archive accepts leave it again: an Enhanced CT (stored as
// JPEG Lossless), an encapsulated PDF (stored as received) and a CT, by move to a peer that
// takes only uncompressed syntaxes and by get.
TEST_F(RetrieveTest, EveryStoredClassIsMovedAndFetched) {
  // Starts from the common image and replaces the storage class. Study 1.6 keeps these three
  // objects apart from the fixture's study 1.5, so the counts below are for them alone.
  QJsonObject enhanced = image("1.6", "1.6.1", "1", "1.6.1.1", "1");
  enhanced[QStringLiteral("SOPClassUID")] = QStringLiteral("1.2.840.10008.5.1.4.1.1.2.1");
  enhanced[QStringLiteral("NumberOfFrames")] = QStringLiteral("1");
  QJsonObject pdf = image("1.6", "1.6.2", "2", "1.6.2.1", "1");
  pdf[QStringLiteral("SOPClassUID")] = QStringLiteral("1.2.840.10008.5.1.4.1.1.104.1");
  pdf[QStringLiteral("Modality")] = QStringLiteral("DOC");
  pdf[QStringLiteral("MIMETypeOfEncapsulatedDocument")] = QStringLiteral("application/pdf");
  // JSON has no binary type, so the document's content is wrapped in an object under the key bytes
  // to mark it as raw data rather than text.
  pdf[QStringLiteral("EncapsulatedDocument")] = QJsonObject{{QStringLiteral("bytes"), QStringLiteral("%PDF-1.4\n%%EOF\n")}};
  const QJsonObject ct = image("1.6", "1.6.3", "3", "1.6.3.1", "1");
  std::vector<test::ImageRecipe> recipes{{folders.root() / "enhanced.dcm", enhanced, {}, true},
                                         {folders.root() / "pdf.dcm", pdf, {}, false},
                                         {folders.root() / "ct.dcm", ct, {}, true}};
  ASSERT_TRUE(test::makeImages(recipes, folders.root()));
  QStringList paths;
  for (const auto& r : recipes) paths << QString::fromStdString(r.file.string());
  const auto stored = test::storeFiles(port, paths);
  ASSERT_EQ(stored.exitCode, 0) << stored.output.toStdString();
  const QStringList expected{"1.6.1.1", "1.6.2.1", "1.6.3.1"};

  StorePeer peer(folders.root() / "peer", {});  // uncompressed syntaxes only
  test::addRemoteAet(db(), QStringLiteral("STORESCP"), peer.port);
  const auto r = move(QStringLiteral("STORESCP"), {"QueryRetrieveLevel=STUDY", "StudyInstanceUID=1.6"});
  EXPECT_TRUE(r.output.contains(QRegularExpression(QStringLiteral("Completed Suboperations\\s+: 3")))) << r.output.toStdString();
  // Sorted because this test asks which objects arrive; the order of sending is checked in the
  // first test.
  QStringList moved = peer.received();
  moved.sort();
  EXPECT_EQ(moved, expected) << peer.files().join(QLatin1Char(' ')).toStdString();
  for (const QString& f : peer.files()) {
    dicom::DicomDataSet ds;
    ASSERT_TRUE(ds.readFile(f.toStdString()));
    // The Enhanced CT is kept compressed, so finding every received file in Explicit VR Little
    // Endian shows that it was decompressed for a peer that would not take it otherwise.
    EXPECT_EQ(ds.transferSyntax(), dicom::TransferSyntax::ExplicitLittleEndian) << f.toStdString();
  }

  const auto dir = folders.root() / "got";
  fs::create_directories(dir);
  const auto got = test::runTool(QStringLiteral("getscu"),
                                 {QStringLiteral("-v"), QStringLiteral("-S"), QStringLiteral("-aec"), QStringLiteral("TAVREN"),
                                  QStringLiteral("-od"), QString::fromStdString(dir.string()), QStringLiteral("-k"),
                                  QStringLiteral("QueryRetrieveLevel=STUDY"), QStringLiteral("-k"),
                                  QStringLiteral("StudyInstanceUID=1.6"), QStringLiteral("127.0.0.1"), QString::number(port)});
  QStringList files = QDir(QString::fromStdString(dir.string())).entryList(QDir::Files);
  EXPECT_EQ(files.size(), 3) << got.output.toStdString();
}

// Python that exits 0 when every file of the first folder has, among the files of the second,
// one of the same SOP instance with the same pixels; with a syntax, every file of the second
// folder must be in it.
const char* kSamePixels =
    "import glob, os, sys, numpy, pydicom\n"
    "sent = {}\n"
    "for f in glob.glob(os.path.join(sys.argv[1], '*.dcm')):\n"
    "    d = pydicom.dcmread(f); sent[d.SOPInstanceUID] = d.pixel_array\n"
    "got = [pydicom.dcmread(f) for f in sys.argv[3:]]\n"
    "bad = [d.SOPInstanceUID for d in got if not numpy.array_equal(sent.get(d.SOPInstanceUID), d.pixel_array)]\n"
    "syntax = [d.SOPInstanceUID for d in got if sys.argv[2] and d.file_meta.TransferSyntaxUID != sys.argv[2]]\n"
    "print(len(got), 'files', 'different pixels:', bad, 'other syntax:', syntax)\n"
    "sys.exit(0 if len(got) == len(sent) and not bad and not syntax else 1)\n";

// Runs the script above on a folder of sent files and a list of files to compare. The syntax is
// passed even when empty, because the script expects the files from its third argument on; an
// empty one switches the syntax check off. The caller has to look at the exit code, and the output
// names the instances that differ.
test::ToolRun samePixels(const fs::path& sentFolder, const QStringList& files, const QString& syntax = {}) {
  return test::runTool(QStringLiteral(TAVREN_TEST_PYTHON),
                       QStringList{QStringLiteral("-c"), QString::fromLatin1(kSamePixels),
                                   QString::fromStdString(sentFolder.string()), syntax} +
                           files);
}

// The storescu option that proposes a file's own transfer syntax (none: the uncompressed ones).
QString proposing(const QString& syntax) {
  // Uncompressed little endian syntaxes are not in the table. For them, and for any other syntax
  // not listed, value() returns an empty string, and the caller then passes no option to storescu.
  static const QHash<QString, QString> options{
      {QStringLiteral("1.2.840.10008.1.2.2"), QStringLiteral("-xb")},
      {QStringLiteral("1.2.840.10008.1.2.1.99"), QStringLiteral("-xd")},
      {QStringLiteral("1.2.840.10008.1.2.4.50"), QStringLiteral("-xy")},
      {QStringLiteral("1.2.840.10008.1.2.4.51"), QStringLiteral("-xx")},
      {QStringLiteral("1.2.840.10008.1.2.4.57"), QStringLiteral("-xs")},
      {QStringLiteral("1.2.840.10008.1.2.4.70"), QStringLiteral("-xs")},
      {QStringLiteral("1.2.840.10008.1.2.4.80"), QStringLiteral("-xt")},
      {QStringLiteral("1.2.840.10008.1.2.4.81"), QStringLiteral("-xu")},
      {QStringLiteral("1.2.840.10008.1.2.4.90"), QStringLiteral("-xv")},
      {QStringLiteral("1.2.840.10008.1.2.4.91"), QStringLiteral("-xw")},
      {QStringLiteral("1.2.840.10008.1.2.5"), QStringLiteral("-xr")},
  };
  return options.value(syntax);
}

// Every pixel layout goes through the archive and comes back as it was sent: a table of bit
// depths, sample counts and signs, received uncompressed or in RLE, and every object of pydicom's
// test files, stored by storescu in its own syntax, fetched uncompressed by getscu and moved in
// the kept syntax to a peer that takes every syntax. The archive converts to JPEG Lossless only
// what that codes exactly (8 and 16 bits); the rest stays as received.
TEST_F(RetrieveTest, EveryPixelLayoutIsKeptExactlyAndComesBackAsSent) {
  const QString lossless = QString::fromLatin1(dicom::TransferSyntax::JpegLossless);
  const QString plain = QString::fromLatin1(dicom::TransferSyntax::ExplicitLittleEndian);
  const QString rle = QString::fromLatin1(dicom::TransferSyntax::Rle);
  // Each row is one synthetic image and the syntax it must be kept in. For example, {16, 12, 1,
  // true, 2, ...} is signed, with 12 of 16 bits used and two frames, and is kept as JPEG Lossless.
  // The 32-bit rows stay as they came: the uncompressed ones as plain, those sent in RLE as rle.
  const struct {
    int bits, stored, samples;
    bool isSigned;
    int frames, planar;
    bool rle;
    QString kept;
  } cases[] = {
      {8, 8, 1, false, 1, 0, false, lossless},   {8, 8, 3, false, 2, 1, false, lossless},
      {8, 8, 3, false, 1, 0, true, lossless},    {16, 12, 1, false, 1, 0, false, lossless},
      {16, 12, 1, true, 2, 0, false, lossless},  {16, 16, 1, true, 1, 0, true, lossless},
      {16, 16, 3, false, 1, 0, false, lossless}, {16, 10, 3, false, 2, 0, true, lossless},
      {32, 32, 1, false, 1, 0, false, plain},    {32, 24, 1, true, 1, 0, false, plain},
      {32, 32, 3, false, 1, 0, true, rle},       {32, 32, 3, false, 2, 0, true, rle},
      {32, 32, 1, true, 2, 0, true, rle},
  };
  QJsonArray table;
  // The row's position gives the instance UID, so row 0 becomes 1.9.1.1. The check after storing
  // finds the expected values by the same rule.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    table.append(QJsonObject{{QStringLiteral("uid"), QStringLiteral("1.9.1.%1").arg(i + 1)},
                             {QStringLiteral("bits"), c.bits},
                             {QStringLiteral("stored"), c.stored},
                             {QStringLiteral("samples"), c.samples},
                             {QStringLiteral("signed"), c.isSigned},
                             {QStringLiteral("frames"), c.frames},
                             {QStringLiteral("planar"), c.planar},
                             {QStringLiteral("rle"), c.rle}});
  }
  const fs::path sent = folders.root() / "sent";
  fs::create_directories(sent);
  const QString tableFile = QString::fromStdString((folders.root() / "layouts.json").string());
  {
    // The inner block closes the file, and so flushes it, before the Python helper reads it.
    QFile f(tableFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(table).toJson());
  }
  const QString helper = QStringLiteral(TAVREN_SOURCE_DIR "/server/query/tests/archive_pixels.py");
  const auto made = test::runTool(QStringLiteral(TAVREN_TEST_PYTHON),
                                  {helper, QStringLiteral("make"), QString::fromStdString(sent.string()), tableFile});
  if (made.exitCode != 0) TAVREN_MISSING_TOOL() << "pydicom or numpy is not available: " << made.output.toStdString();

  // Each object in its own syntax; one the archive does not take (a storage class it does not
  // offer) is left out of the comparison.
  QStringList refused;
  // The helper prints one line for each file it made: path, a tab, and the file's transfer syntax.
  // Lines that do not have exactly two parts are other output and are passed over.
  for (const QString& line : made.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QStringList parts = line.split(QLatin1Char('\t'));
    if (parts.size() != 2) continue;
    QStringList args{QStringLiteral("-aec"), QStringLiteral("TAVREN")};
    if (!proposing(parts[1]).isEmpty()) args << proposing(parts[1]);
    args << QStringLiteral("127.0.0.1") << QString::number(port) << parts[0];
    const auto stored = test::runTool(QStringLiteral("storescu"), args);
    // Both signs are checked because the text can report a failed store even when the exit code is
    // 0.
    if (stored.exitCode != 0 || stored.output.contains(QStringLiteral("Store Failed"))) {
      refused << fs::path(parts[0].toStdString()).filename().c_str();
      // The comparison at the end expects everything in the sent folder to come back, so a refused
      // object has to leave it.
      fs::remove(parts[0].toStdString());
    }
  }
  // The kept syntaxes in the table describe the archive after conversion, so the files may be
  // inspected only once no conversion is waiting.
  ASSERT_TRUE(test::settleConversions(*core));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const QString uid = QStringLiteral("1.9.1.%1").arg(i + 1);
    SCOPED_TRACE(uid.toStdString());
    // Only pydicom's own samples may be refused. The rows of the table are all expected to be
    // stored, or the layouts they stand for would drop out of the test unnoticed.
    EXPECT_FALSE(refused.contains(uid + QStringLiteral(".dcm")));
    db::Cursor c = db().exec(db::Statement("SELECT Filename FROM ImageTable WHERE InstanceUID = ?", {uid}));
    ASSERT_TRUE(c.next());
    const auto file = files::logicalToFile(c.text(QStringLiteral("Filename")).toStdString());
    dicom::DicomDataSet kept;
    ASSERT_TRUE(file && kept.readFile(file->string()));
    EXPECT_EQ(QString::fromStdString(kept.transferSyntax()), cases[i].kept);
    // Element (0028,0100) is Bits Allocated. It must be unchanged, so a 16-bit image with 12 bits
    // in use is not kept as anything narrower or wider.
    EXPECT_EQ(kept.getString(0x0028, 0x0100), std::to_string(cases[i].bits));
  }

  const auto uncompressed = folders.root() / "uncompressed";
  fs::create_directories(uncompressed);
  // With the default option this peer accepts compressed syntaxes too, so the move can deliver the
  // files in the syntax they are kept in, while the get below fetches them uncompressed.
  StorePeer peer(folders.root() / "as-stored");
  test::addRemoteAet(db(), QStringLiteral("STORESCP"), peer.port);
  // The pattern picks the objects made by the helper and leaves out the fixture's study 1.5.
  // Studies are listed from the database because pydicom's samples come in studies that this test
  // does not know beforehand.
  db::Cursor studies = db().exec(db::Statement(
      "SELECT DISTINCT StudyUID FROM ImageRetrievalView WHERE InstanceUID LIKE '1.9.%' ORDER BY StudyUID"));
  QStringList studyUids;
  while (studies.next()) studyUids << studies.text(QStringLiteral("StudyUID"));
  ASSERT_FALSE(studyUids.isEmpty());
  // Each study is fetched by both ways, and all results gather in the two folders, so one
  // comparison after the loop covers every object.
  for (const QString& study : studyUids) {
    const QString key = QStringLiteral("StudyInstanceUID=") + study;
    const auto got = test::runTool(QStringLiteral("getscu"),
                                   {QStringLiteral("-S"), QStringLiteral("-aec"), QStringLiteral("TAVREN"),
                                    QStringLiteral("-od"), QString::fromStdString(uncompressed.string()),
                                    QStringLiteral("-k"), QStringLiteral("QueryRetrieveLevel=STUDY"),
                                    QStringLiteral("-k"), key, QStringLiteral("127.0.0.1"), QString::number(port)});
    EXPECT_EQ(got.exitCode, 0) << got.output.toStdString();
    const auto moved = move(QStringLiteral("STORESCP"), {QStringLiteral("QueryRetrieveLevel=STUDY"), key});
    EXPECT_EQ(moved.exitCode, 0) << moved.output.toStdString();
  }
  const auto check = test::runTool(
      QStringLiteral(TAVREN_TEST_PYTHON),
      {helper, QStringLiteral("compare"), QString::fromStdString(sent.string()),
       QString::fromStdString(uncompressed.string()), QString::fromStdString((folders.root() / "as-stored").string())});
  // The refused objects are printed with a failure, as they explain why a sample may be missing
  // from the comparison.
  EXPECT_EQ(check.exitCode, 0) << check.output.toStdString()
                               << "not taken by the archive: " << refused.join(QLatin1Char(' ')).toStdString();
}

// A store is answered with the image filed as it came; the conversion to the archive's syntax
// follows. Until then a query finds the image and a move sends its whole file with the pixels
// sent; a move while the conversions run does too; afterwards every file is in the archive's
// syntax with the same pixels and no conversion is left over.
TEST_F(RetrieveTest, ImagesAreAnsweredFiledAsReceivedAndRetrievedWholeBeforeAndWhileConverted) {
  // The fixture's four images may still be waiting for conversion. They have to be finished so
  // that the counts below are for this test's images alone.
  ASSERT_TRUE(test::settleConversions(*core));
  ArchiveConversions* conversions = core->conversions();
  ASSERT_NE(conversions, nullptr);
  // Counts the images still to be converted. A query that returns no row gives -1, so a database
  // error cannot pass for an empty queue.
  const auto pending = [&] {
    db::Cursor c = db().exec(db::Statement("SELECT count(*) FROM PendingConversions"));
    return c.next() ? c.value(0).toInt() : -1;
  };
  EXPECT_EQ(pending(), 0);

  const auto sendStudy = [&](const char* study, const fs::path& folder) {
    fs::create_directories(folder);
    std::vector<test::ImageRecipe> recipes;
    QStringList paths;
    for (int i = 1; i <= 3; ++i) {
      const std::string uid = std::string(study) + ".1." + std::to_string(i);
      recipes.push_back({folder / (uid + ".dcm"),
                         image(study, (std::string(study) + ".1").c_str(), "1", uid.c_str(), std::to_string(i).c_str()),
                         {}, true});
      paths << QString::fromStdString(recipes.back().file.string());
    }
    if (!test::makeImages(recipes, folders.root())) return test::ToolRun{};
    return test::storeFiles(port, paths);
  };
  // Lists where the study's images are on disk at this moment. It is called anew for each check
  // because a conversion may change the file a row points to. A name that cannot be mapped to disk
  // is left out, so the number of files has to be checked as well.
  const auto storedFiles = [&](const char* study) {
    QStringList files;
    db::Cursor c = db().exec(db::Statement(
        "SELECT Filename FROM ImageRetrievalView WHERE StudyUID = ? ORDER BY InstanceNumber", {QString::fromLatin1(study)}));
    while (c.next()) {
      const auto disk = files::logicalToFile(c.text(QStringLiteral("Filename")).toStdString());
      if (disk) files << QString::fromStdString(disk->string());
    }
    return files;
  };

  // Conversions are stopped before the study is sent, so the state between the answer and the
  // conversion lasts long enough to be examined.
  conversions->hold(true);
  conversions->setBeforeAnswerBytes(0);  // the small images wait for the conversions too
  const fs::path sent6 = folders.root() / "sent6";
  const auto stored = sendStudy("1.6", sent6);
  ASSERT_EQ(stored.exitCode, 0) << stored.output.toStdString();
  ASSERT_FALSE(stored.output.contains(QStringLiteral("Status: Failed")));
  EXPECT_EQ(pending(), 3);
  const QStringList unconverted = storedFiles("1.6");
  ASSERT_EQ(unconverted.size(), 3);
  // While conversion is held, the files must be in the uncompressed syntax they were sent in, with
  // the same pixels.
  auto check = samePixels(sent6, unconverted, QString::fromLatin1(dicom::TransferSyntax::ExplicitLittleEndian));
  EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
  // The query goes out under the title MOVESCU because the fixture registers no FINDSCU.
  const auto found = test::findscu(port, folders.root(), QStringLiteral("-S"),
                                   {QStringLiteral("QueryRetrieveLevel=STUDY"), QStringLiteral("StudyInstanceUID=1.6")},
                                   QStringLiteral("MOVESCU"));
  EXPECT_EQ(found.responses.size(), 1u) << found.run.output.toStdString();
  {
    StorePeer peer(folders.root() / "peer6");
    test::addRemoteAet(db(), QStringLiteral("STORESCP"), peer.port);
    const auto r = move(QStringLiteral("STORESCP"), {"QueryRetrieveLevel=STUDY", "StudyInstanceUID=1.6"});
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
    check = samePixels(sent6, peer.files());
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
    // The next peer listens on another port and is registered under the same title, so this row
    // has to go first.
    db().exec(db::Statement("DELETE FROM RemoteAETs WHERE RemoteAET = 'STORESCP'"));
  }

  // From here the images of study 1.6 are converted while study 1.7 is being stored and moved, so
  // the move can meet files before, during or after their conversion.
  conversions->hold(false);
  const fs::path sent7 = folders.root() / "sent7";
  ASSERT_EQ(sendStudy("1.7", sent7).exitCode, 0);
  {
    StorePeer peer(folders.root() / "peer7");
    test::addRemoteAet(db(), QStringLiteral("STORESCP"), peer.port);
    const auto r = move(QStringLiteral("STORESCP"), {"QueryRetrieveLevel=STUDY", "StudyInstanceUID=1.7"});
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
    // No syntax is given, since each file may have been sent from either side of its conversion.
    // Only the pixels and the number of files have to be right.
    check = samePixels(sent7, peer.files());
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
  }

  // Once the queue has settled, both studies must be in JPEG Lossless: the one that had been held
  // back and the one that was moved meanwhile.
  ASSERT_TRUE(test::settleConversions(*core));
  EXPECT_EQ(pending(), 0);
  const QString archive = QString::fromLatin1(dicom::TransferSyntax::JpegLossless);
  check = samePixels(sent6, storedFiles("1.6"), archive);
  EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
  check = samePixels(sent7, storedFiles("1.7"), archive);
  EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
}

// The archive on PostgreSQL over TCP, the database restarted under it: the first store,
// query, move and get once it is back succeed; while it is down a store is refused and the
// image is not lost (it is stored once sent again).
TEST(RestartedDatabase, TheFirstRequestAfterTheDatabaseIsBackSucceeds) {
  for (const char* tool : {"storescu", "storescp", "findscu", "movescu", "getscu"})
    if (!test::haveTool(QString::fromLatin1(tool))) TAVREN_MISSING_TOOL() << tool << " is not installed";
  // A database cluster of its own, as stopping and starting it would disturb any other user. It is
  // created before the server and therefore also outlives it.
  test::OwnCluster cluster;
  // Tells two cases apart: PostgreSQL not being installed is reported as a missing tool, while a
  // cluster that is there but fails to start fails the test.
  if (!cluster.ready() && cluster.missing()) TAVREN_MISSING_TOOL() << cluster.reason();
  ASSERT_TRUE(cluster.ready()) << cluster.reason();
  test::TempSuiteFolders folders;
  std::vector<test::ImageRecipe> recipes;
  QStringList paths;
  // One image for each phase: the first before any restart, the second right after one, the third
  // refused while the database is down and then sent again, the fourth as a normal store at the
  // end.
  for (const char* uid : {"1.7.1.1", "1.7.1.2", "1.7.1.3", "1.7.1.4"}) {
    recipes.push_back({folders.root() / (std::string(uid) + ".dcm"), image("1.7", "1.7.1", "1", uid, "1"), {}, true});
    paths << QString::fromStdString(recipes.back().file.string());
  }
  ASSERT_TRUE(test::makeImages(recipes, folders.root())) << "pydicom is not available";
  const int port = test::freePort();
  auto core = test::startServer(port, cluster.settings());
  ASSERT_TRUE(core->isListening()) << core->log().logText().toStdString();
  db::Connection& db = *core->database().MainConnection();
  StorePeer peer(folders.root() / "peer");
  test::addRemoteAet(db, QStringLiteral("STORESCP"), peer.port);
  for (const char* ae : {"FINDSCU", "MOVESCU", "GETSCU"}) test::addRemoteAet(db, QString::fromLatin1(ae), 1);
  // Nothing is asked of the server between the stop and the start. Its connections are dead by
  // then, and it can notice that only when the next request comes, which is the case under test.
  const auto restart = [&] {
    EXPECT_TRUE(cluster.stop());
    EXPECT_TRUE(cluster.start()) << cluster.reason();
  };
  // Success takes both the exit code and the response text, so neither a run without any answer
  // nor an answer with an error status can count as stored.
  const auto stored = [](const test::ToolRun& r) {
    return r.exitCode == 0 && r.output.contains(QStringLiteral("Received Store Response (Success)"));
  };

  auto r = test::storeFiles(port, {paths[0]});
  EXPECT_TRUE(stored(r)) << r.output.toStdString();
  restart();
  r = test::storeFiles(port, {paths[1]});
  EXPECT_TRUE(stored(r)) << "first store after the restart\n" << r.output.toStdString();

  restart();
  const auto found = test::findscu(port, folders.root(), QStringLiteral("-S"),
                                   {QStringLiteral("QueryRetrieveLevel=IMAGE"), QStringLiteral("StudyInstanceUID=1.7"),
                                    QStringLiteral("SeriesInstanceUID=1.7.1"), QStringLiteral("SOPInstanceUID")});
  // Two images have been stored by now, so the image-level query has to return both. The move and
  // the get below expect the same number.
  EXPECT_EQ(found.responses.size(), 2u) << "first query after the restart\n" << found.run.output.toStdString();

  restart();
  const auto moved = test::runTool(
      QStringLiteral("movescu"),
      {QStringLiteral("-d"), QStringLiteral("-S"), QStringLiteral("-aec"), QStringLiteral("TAVREN"), QStringLiteral("-aem"),
       QStringLiteral("STORESCP"), QStringLiteral("-k"), QStringLiteral("QueryRetrieveLevel=STUDY"), QStringLiteral("-k"),
       QStringLiteral("StudyInstanceUID=1.7"), QStringLiteral("127.0.0.1"), QString::number(port)});
  EXPECT_TRUE(moved.output.contains(QRegularExpression(QStringLiteral("Completed Suboperations\\s+: 2"))))
      << "first move after the restart\n" << moved.output.toStdString();
  // The peer's output can reach the test a little after movescu has ended, so it is polled. This
  // works because received() adds up what it has read over all calls.
  EXPECT_TRUE(test::waitUntil([&] { return peer.received().size() == 2; }, 20000)) << peer.received().join(' ').toStdString();

  restart();
  const auto got = folders.root() / "got";
  fs::create_directories(got);
  const auto fetched = test::runTool(
      QStringLiteral("getscu"),
      {QStringLiteral("-S"), QStringLiteral("-aec"), QStringLiteral("TAVREN"), QStringLiteral("-od"),
       QString::fromStdString(got.string()), QStringLiteral("-k"), QStringLiteral("QueryRetrieveLevel=STUDY"),
       QStringLiteral("-k"), QStringLiteral("StudyInstanceUID=1.7"), QStringLiteral("127.0.0.1"), QString::number(port)});
  EXPECT_EQ(QDir(QString::fromStdString(got.string())).entryList(QDir::Files).size(), 2)
      << "first get after the restart\n" << fetched.output.toStdString();

  // Down: refused. Back: the same image and the next are stored at the first try.
  ASSERT_TRUE(cluster.stop());
  r = test::storeFiles(port, {paths[2]});
  // With the database down the image must not be acknowledged. A sender that was told of success
  // might delete its copy, though nothing had been filed.
  EXPECT_FALSE(stored(r)) << r.output.toStdString();
  // A query or move while the known peers cannot be read cannot be processed: the requester is
  // not told it is a stranger.
  for (const char* tool : {"findscu", "movescu"}) {
    SCOPED_TRACE(tool);
    // The calling title is given explicitly and is one of those registered above, so a refusal
    // cannot come from the caller being unknown.
    QStringList args{QStringLiteral("-d"), QStringLiteral("-S"), QStringLiteral("-aet"), QString::fromLatin1(tool).toUpper(),
                     QStringLiteral("-aec"), QStringLiteral("TAVREN"), QStringLiteral("-k"),
                     QStringLiteral("QueryRetrieveLevel=STUDY"), QStringLiteral("-k"), QStringLiteral("StudyInstanceUID=1.7"),
                     QStringLiteral("127.0.0.1"), QString::number(port)};
    if (QLatin1String(tool) == QLatin1String("movescu")) args << QStringLiteral("-aem") << QStringLiteral("STORESCP");
    const auto down = test::runTool(QString::fromLatin1(tool), args);
    // Status C000 means the request could not be processed, and 0124 means not authorized. The
    // second would send the user looking for a missing registration while the database is merely
    // down.
    EXPECT_TRUE(down.output.contains(QStringLiteral("0xc000"))) << down.output.toStdString();
    EXPECT_FALSE(down.output.contains(QStringLiteral("0x0124"))) << down.output.toStdString();
  }
  ASSERT_TRUE(cluster.start()) << cluster.reason();
  r = test::storeFiles(port, {paths[2]});
  EXPECT_TRUE(stored(r)) << "first store once the database is back\n" << r.output.toStdString();
  r = test::storeFiles(port, {paths[3]});
  EXPECT_TRUE(stored(r)) << r.output.toStdString();
  // The four images, including the one that was refused and sent again, make exactly four rows:
  // none is lost and none is filed twice.
  db::Cursor rows = db.exec(db::Statement("SELECT count(*) FROM ImageTable WHERE InstanceUID LIKE ?", {QStringLiteral("1.7.1.%")}));
  ASSERT_TRUE(rows.next()) << rows.error().toStdString();
  EXPECT_EQ(rows.value(0).toInt(), 4);
  core.reset();
}

}  // namespace
