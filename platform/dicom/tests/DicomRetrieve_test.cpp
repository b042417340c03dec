#include "DicomCodecs.h"
#include "DicomServerFixture.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmjpeg/djrplol.h>

#include <filesystem>

namespace {

// The decoded samples of a stored image.
std::vector<Uint16> samplesOf(const std::string& path) {
  DcmFileFormat file;
  const Uint16* samples = nullptr;
  unsigned long count = 0;
  if (file.loadFile(path.c_str()).bad() ||
      file.getDataset()->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad() ||
      file.getDataset()->findAndGetUint16Array(DCM_PixelData, samples, &count).bad())
    return {};
  return {samples, samples + count};
}

// The bytes of an encapsulated image's fragments, one after the other.
std::string fragmentsOf(const std::string& path) {
  DcmFileFormat file;
  DcmElement* element = nullptr;
  if (file.loadFile(path.c_str()).bad() || file.getDataset()->findAndGetElement(DCM_PixelData, element).bad())
    return {};
  DcmPixelSequence* seq = nullptr;
  if (static_cast<DcmPixelData*>(element)->getEncapsulatedRepresentation(file.getDataset()->getOriginalXfer(), nullptr, seq).bad())
    return {};
  std::string bytes;
  for (unsigned long i = 1; i < seq->card(); ++i) {
    DcmPixelItem* item = nullptr;
    Uint8* data = nullptr;
    if (seq->getItem(item, i).good() && item->getUint8Array(data).good() && data)
      bytes.append(reinterpret_cast<const char*>(data), item->getLength());
  }
  return bytes;
}

std::string syntaxOf(const std::string& path) {
  DcmFileFormat file;
  OFString uid;
  if (file.loadFile(path.c_str()).good()) file.getMetaInfo()->findAndGetOFString(DCM_TransferSyntaxUID, uid);
  return uid.c_str();
}

class MoveTest : public DicomServerTest {
 protected:
  void SetUp() override {
    storescpPort = freePort();
    received = dir.path() + "/received";
    std::filesystem::create_directory(received);
    storescp = std::make_unique<ChildProcess>(
        std::vector<std::string>{"storescp", "-aet", "STORESCP", "-od", received, std::to_string(storescpPort)},
        dir.path() + "/storescp.log");
    ASSERT_TRUE(waitForPort(storescpPort));
    std::filesystem::create_directory(dir.path() + "/archive");
    owner.retrieveFiles = makeImages(dir.path() + "/archive", 4);
    owner.moveDestination = {"127.0.0.1", storescpPort, "STORESCP"};
  }
  void TearDown() override {
    DicomServerTest::TearDown();
    if (storescp) storescp->kill();
  }
  int storescpPort = 0;
  std::string received;
  std::unique_ptr<ChildProcess> storescp;
};

TEST_F(MoveTest, MoveToARegisteredDestinationDeliversTheFilesAndCounts) {
  startServer();
  std::string out;
  EXPECT_EQ(runTool(cat(cat(peer("movescu"), {"-S", "-d", "-aem", "STORESCP", "-k", "0008,0052=STUDY", "-k",
                                              "0020,000D=1.2.826.0.1.3680043.2.1143.1"}),
                        address()),
                    &out),
            0)
      << out;
  EXPECT_EQ(filesIn(received).size(), 4u) << out;
  EXPECT_TRUE(hasLine(out, "Completed Suboperations", ": 4")) << out;
  const auto outcomes = owner.waitForOutcomes(1);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].counts.completed, 4u);
  EXPECT_EQ(outcomes[0].finalStatus.code, Status::Success);
}

TEST_F(MoveTest, UnregisteredDestinationIsRefusedWithA801) {
  startServer();
  std::string out;
  runTool(cat(cat(peer("movescu"), {"-S", "-v", "-d", "-aem", "NOWHERE", "-k", "0008,0052=STUDY"}), address()),
          &out);
  EXPECT_NE(out.find("0xa801"), std::string::npos) << out;
  EXPECT_NE(out.find("Unknown Move Destination: NOWHERE"), std::string::npos) << out;
  EXPECT_TRUE(filesIn(received).empty());
}

TEST_F(MoveTest, MissingFilesAreCountedAsFailed) {
  owner.retrieveFiles.push_back(dir.path() + "/archive/gone.dcm");
  startServer();
  std::string out;
  runTool(cat(cat(peer("movescu"), {"-S", "-v", "-aem", "STORESCP", "-k", "0008,0052=STUDY"}), address()), &out);
  EXPECT_EQ(filesIn(received).size(), 4u);
  const auto outcomes = owner.waitForOutcomes(1);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].counts.failed, 1u);
  EXPECT_EQ(outcomes[0].finalStatus.code, Status::Warning);
}

// Not one file readable: each is a failed sub-operation naming its path and why, no association
// is asked of the destination for nothing, and the move (and a get alike) fails: a warning with
// none sent would read as a retrieve carried out.
TEST_F(MoveTest, AMoveOfOnlyMissingFilesCountsEachAsFailed) {
  owner.retrieveFiles = {dir.path() + "/archive/gone1.dcm", dir.path() + "/archive/gone2.dcm"};
  startServer();
  std::string out;
  runTool(cat(cat(peer("movescu"), {"-S", "-v", "-aem", "STORESCP", "-k", "0008,0052=STUDY"}), address()), &out);
  auto outcomes = owner.waitForOutcomes(1);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].counts.failed, 2u);
  EXPECT_EQ(outcomes[0].finalStatus.code, Status::UnableToProcess);
  EXPECT_EQ(outcomes[0].finalStatus.errorComment, "None of 2 images sent: the archive cannot read their files");
  EXPECT_TRUE(logHas("C-MOVE sub-operation failed: cannot read " + dir.path() +
                     "/archive/gone2.dcm: No such file or directory"));
  EXPECT_FALSE(logHas("Cannot open the association"));
  const std::string got = dir.path() + "/got";
  std::filesystem::create_directory(got);
  runTool(cat(cat(peer("getscu"), {"-S", "-d", "-od", got, "-k", "0008,0052=STUDY"}), address()), &out);
  outcomes = owner.waitForOutcomes(2);
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[1].counts.failed, 2u);
  EXPECT_EQ(outcomes[1].finalStatus.code, Status::UnableToProcess) << out;
  EXPECT_NE(out.find("None of 2 images sent"), std::string::npos) << out;
}

// A stored file that is no regular file (a named pipe, whose open waits for a writer for good)
// or not the whole image listed (cut where an element ends, or another image) is a failed
// sub-operation with its reason in the log; the others go, and the final status says that some
// or all failed: a retrieve neither hangs nor passes a cut image on as whole.
TEST_F(MoveTest, StoredFilesThatAreNoWholeImagesAreFailedAndNothingHangs) {
  for (int i = 0; i < 4; ++i) owner.retrieveUids.push_back("1.2.3.4." + std::to_string(i + 1));
  std::filesystem::create_directory(dir.path() + "/cut");
  const auto cut = makeImages(dir.path() + "/cut", 3, "1.2.3.6");
  ASSERT_TRUE(tavren::test::cutBeforeElement(cut[0], cut[0], 0x7FE0, 0x0010));
  ASSERT_TRUE(tavren::test::cutBeforeElement(cut[1], cut[1], 0x0020, 0x000D));
  const std::string pipe = dir.path() + "/archive/pipe.dcm";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::vector<std::string> notWhole{cut[0], cut[1], cut[2], pipe};
  const std::vector<std::string> listed{"1.2.3.6.1", "1.2.3.6.2", "1.2.3.6.9", "1.2.3.6.4"};
  owner.retrieveFiles.insert(owner.retrieveFiles.end(), notWhole.begin(), notWhole.end());
  owner.retrieveUids.insert(owner.retrieveUids.end(), listed.begin(), listed.end());
  startServer();
  const auto retrieve = [&](std::vector<std::string> args, std::size_t seen) {
    std::string out;
    runTool(cat(args, address()), &out, 20000);
    const auto outcomes = owner.waitForOutcomes(seen);
    if (outcomes.size() < seen) {
      ADD_FAILURE() << "the retrieve hangs on the pipe";
      const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
    return std::make_pair(outcomes, out);
  };
  auto [outcomes, out] = retrieve(cat(peer("movescu"), {"-S", "-d", "-aem", "STORESCP", "-k", "0008,0052=STUDY"}), 1);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(filesIn(received).size(), 4u) << out;
  EXPECT_EQ(outcomes[0].counts.completed, 4u);
  EXPECT_EQ(outcomes[0].counts.failed, 4u);
  EXPECT_EQ(outcomes[0].finalStatus.code, Status::Warning);
  EXPECT_EQ(outcomes[0].finalStatus.errorComment, "4 of 8 images not sent: stored files are not whole");
  // The failed list names each image as listed, also the one whose file holds another.
  for (const auto& uid : listed) EXPECT_NE(out.find(uid), std::string::npos) << uid << out;
  for (const std::string& line :
       {"cannot send " + cut[0] + " as the image listed: it has no pixel data: it may be truncated",
        "cannot send " + cut[1] + " as the image listed: it has no Study Instance UID: it may be truncated",
        "cannot send " + cut[2] + " as the image listed: it holds the image 1.2.3.6.3, not 1.2.3.6.9",
        "cannot read " + pipe + ": not a regular file"})
    EXPECT_TRUE(logHas("C-MOVE sub-operation failed: " + line)) << line;

  // None whole: the get fails, saying why.
  owner.retrieveFiles = notWhole;
  owner.retrieveUids = listed;
  const std::string got = dir.path() + "/got";
  std::filesystem::create_directory(got);
  std::tie(outcomes, out) = retrieve(cat(peer("getscu"), {"-S", "-d", "-od", got, "-k", "0008,0052=STUDY"}), 2);
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_TRUE(filesIn(got).empty()) << out;
  EXPECT_EQ(outcomes[1].counts.failed, 4u);
  EXPECT_EQ(outcomes[1].finalStatus.code, Status::UnableToProcess);
  EXPECT_EQ(outcomes[1].finalStatus.errorComment, "None of 4 images sent: their stored files are not whole");
}

// Every failed sub-operation is named in the final response, a file that cannot be read by the
// instance the owner listed for it; a destination that takes nothing (it aborts at the first
// image, or refuses the association) makes the move a failure, not a warning with none sent.
TEST_F(MoveTest, FailedSubOperationsAreListedAndADestinationThatTakesNothingFailsTheMove) {
  for (int i = 0; i < 4; ++i) owner.retrieveUids.push_back("1.2.3.4." + std::to_string(i + 1));
  owner.retrieveFiles.push_back(dir.path() + "/archive/gone.dcm");
  owner.retrieveUids.push_back("1.2.3.4.99");
  startServer();
  const auto move = [&] {
    std::string out;
    runTool(cat(cat(peer("movescu"), {"-S", "-d", "-aem", "STORESCP", "-k", "0008,0052=STUDY"}), address()), &out);
    return out;
  };
  std::string out = move();
  EXPECT_NE(out.find("1.2.3.4.99"), std::string::npos) << out;
  auto outcomes = owner.waitForOutcomes(1);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].finalStatus.code, Status::Warning);

  const struct {
    const char* name;
    std::vector<std::string> options;  // of the destination's storescp; none: nobody listens
  } destinations[] = {{"aborts at the first image", {"--abort-after"}}, {"refuses the association", {"--refuse"}},
                      {"is down", {}}};
  std::size_t seen = 1;
  for (const auto& d : destinations) {
    SCOPED_TRACE(d.name);
    owner.moveDestination.port = freePort();
    std::unique_ptr<ChildProcess> destination;
    if (!d.options.empty()) {
      std::vector<std::string> args{"storescp", "-aet", "STORESCP"};
      args.insert(args.end(), d.options.begin(), d.options.end());
      args.push_back(std::to_string(owner.moveDestination.port));
      destination = std::make_unique<ChildProcess>(args, dir.path() + "/refusing.log");
      ASSERT_TRUE(waitForPort(owner.moveDestination.port));
    }
    out = move();
    outcomes = owner.waitForOutcomes(++seen);
    ASSERT_EQ(outcomes.size(), seen);
    EXPECT_EQ(outcomes.back().finalStatus.code, Status::SubOperationsRefused) << out;
    EXPECT_EQ(outcomes.back().counts.failed, 5u);
    EXPECT_EQ(outcomes.back().counts.completed, 0u);
    // It says why in whole words, and leaves the instances to the list (and the log).
    const std::string& comment = outcomes.back().finalStatus.errorComment;
    if (!d.options.empty() && d.options[0] == "--abort-after")
      EXPECT_TRUE(comment.starts_with("STORESCP took none of 5 images")) << comment;
    EXPECT_LE(comment.size(), 64u) << comment;
    EXPECT_EQ(comment.find("1.2.3.4"), std::string::npos) << comment;
    for (const char* uid : {"1.2.3.4.1", "1.2.3.4.4", "1.2.3.4.99"}) EXPECT_NE(out.find(uid), std::string::npos) << uid << out;
    if (destination) destination->kill();
  }
}

// A C-CANCEL stops a move: the final answer is Cancel with what was not begun as remaining.
TEST_F(MoveTest, ACancelStopsTheMoveAndCountsTheRestAsRemaining) {
  owner.retrieveFiles = makeImages(dir.path() + "/archive", 40, "1.2.3.5");
  startServer();
  std::string out;
  runTool(cat(cat(peer("movescu"), {"-S", "-v", "--cancel", "3", "-aem", "STORESCP", "-k", "0008,0052=STUDY"}),
              address()),
          &out);
  const auto outcomes = owner.waitForOutcomes(1);
  ASSERT_EQ(outcomes.size(), 1u);
  const auto& counts = outcomes[0].counts;
  EXPECT_EQ(outcomes[0].finalStatus.code, Status::Cancel) << out;
  EXPECT_GT(counts.remaining, 0u);
  EXPECT_EQ(counts.completed + counts.remaining, 40u) << out;
  EXPECT_EQ(counts.failed, 0u);
  tavren::test::waitUntil([&] { return filesIn(received).size() >= counts.completed; }, 5000);
  EXPECT_EQ(filesIn(received).size(), counts.completed);
}

// A get's requester that cancels while it answers one of the images' C-STOREs: the cancel is
// taken as such (not as a broken C-STORE response), the get stops at it and answers Cancel.
TEST_F(DicomServerTest, ACancelAmongTheStoreResponsesOfAGetStopsIt) {
  std::filesystem::create_directory(dir.path() + "/archive");
  owner.retrieveFiles = makeImages(dir.path() + "/archive", 40);
  startServer();
  class CancellingGet : public DcmSCU {
   public:
    int stored = 0;
    T_ASC_PresentationContextID getContext = 0;
    OFCondition handleSTORERequest(const T_ASC_PresentationContextID presID, DcmDataset* incoming,
                                   OFBool& continueSession, Uint16& status) override {
      // Before this image's C-STORE response.
      if (++stored == 3) sendCANCELRequest(getContext);
      return DcmSCU::handleSTORERequest(presID, incoming, continueSession, status);
    }
  } scu;
  const std::string got = dir.path() + "/got";
  std::filesystem::create_directory(got);
  scu.setStorageDir(got.c_str());
  scu.setAETitle("KNOWN");
  scu.setPeerAETitle("TAVREN");
  scu.setPeerHostName("127.0.0.1");
  scu.setPeerPort(static_cast<Uint16>(port));
  scu.setACSETimeout(10);
  scu.setDIMSETimeout(10);
  scu.setDIMSEBlockingMode(DIMSE_NONBLOCKING);
  const OFList<OFString> syntaxes{UID_LittleEndianExplicitTransferSyntax, UID_LittleEndianImplicitTransferSyntax};
  ASSERT_TRUE(scu.addPresentationContext(UID_GETStudyRootQueryRetrieveInformationModel, syntaxes).good());
  ASSERT_TRUE(scu.addPresentationContext(UID_SecondaryCaptureImageStorage, syntaxes, ASC_SC_ROLE_SCP).good());
  ASSERT_TRUE(scu.addPresentationContext(UID_CTImageStorage, syntaxes, ASC_SC_ROLE_SCP).good());
  ASSERT_TRUE(scu.initNetwork().good());
  ASSERT_TRUE(scu.negotiateAssociation().good());
  scu.getContext = scu.findPresentationContextID(UID_GETStudyRootQueryRetrieveInformationModel, "");
  DcmDataset keys;
  keys.putAndInsertString(DCM_QueryRetrieveLevel, "STUDY");
  keys.putAndInsertString(DCM_StudyInstanceUID, "1.2.826.0.1.3680043.2.1143.1");
  OFList<RetrieveResponse*> responses;
  const OFCondition cond = scu.sendCGETRequest(scu.getContext, &keys, &responses);
  EXPECT_TRUE(cond.good()) << cond.text();
  ASSERT_FALSE(responses.empty());
  const RetrieveResponse* last = responses.back();
  EXPECT_EQ(last->m_status, Status::Cancel);
  EXPECT_GT(last->m_numberOfRemainingSubops, 0);
  EXPECT_EQ(last->m_numberOfFailedSubops, 0);
  EXPECT_EQ(last->m_numberOfCompletedSubops + last->m_numberOfRemainingSubops, 40);
  EXPECT_EQ(static_cast<int>(filesIn(got).size()), last->m_numberOfCompletedSubops);
  for (auto* r : responses) delete r;
  EXPECT_TRUE(scu.releaseAssociation().good());
  const auto outcomes = owner.waitForOutcomes(1);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].finalStatus.code, Status::Cancel);
}

// Moves that follow one another on one association reach their destination on one association
// of the archive's, released when the requester's ends.
TEST_F(DicomServerTest, MovesOnOneAssociationShareOneAssociationToTheDestination) {
  std::filesystem::create_directory(dir.path() + "/archive");
  owner.retrieveFiles = makeImages(dir.path() + "/archive", 2);
  TestOwner destinationOwner;
  DicomSerialDispatcher destinationLane;
  DicomServerConfig destinationConfig;
  destinationConfig.port = freePort();
  destinationConfig.aeTitle = "DEST";
  DicomServer destination(destinationConfig, destinationLane);
  destination.setAssociationHandler(&destinationOwner);
  destination.setStoreHandler(&destinationOwner);
  ASSERT_TRUE(destination.listen());
  owner.moveDestination = {"127.0.0.1", destinationConfig.port, "DEST"};
  startServer();
  std::string out;
  EXPECT_EQ(runTool(cat(cat(peer("movescu"), {"-S", "--repeat", "3", "-aem", "DEST", "-k", "0008,0052=STUDY"}),
                        address()),
                    &out),
            0)
      << out;
  EXPECT_EQ(destinationOwner.copyOf(destinationOwner.storedUids).size(), 6u);
  EXPECT_EQ(destinationOwner.copyOf(destinationOwner.associations), 1);
  EXPECT_EQ(owner.waitForOutcomes(3).size(), 3u);
  tavren::test::waitUntil([&] { return destinationOwner.copyOf(destinationOwner.closed) != 0; }, 5000);
  EXPECT_EQ(destinationOwner.copyOf(destinationOwner.closed), 1);
}

// A query object that keeps its association retrieves image by image on one association and one
// store listener, each image into the folder of its call; an association the archive has ended
// since the last call (here for idling) is opened again.
TEST_F(DicomServerTest, KeptQueryRetrievesImageByImageOnOneAssociation) {
  std::filesystem::create_directory(dir.path() + "/archive");
  const auto images = makeImages(dir.path() + "/archive", 3);
  const int ownPort = freePort();
  owner.moveDestination = {"127.0.0.1", ownPort, "QUERIER"};
  owner.knownPeers.insert("QUERIER");
  owner.findAnswer.status = {Status::Success, {}};
  DicomServerConfig config;
  config.idleTimeoutSeconds = 2;
  startServer(config);
  DicomQuery query;
  query.Node = "127.0.0.1";
  query.Port = port;
  query.CallingAE = "QUERIER";
  query.CalledAE = "TAVREN";
  query.Level = "IMAGE";
  query.TimeoutSeconds = 10;
  query.KeepOpen = true;
  DicomStatus status;
  query.DoQuery(&status);
  EXPECT_EQ(status.code, Status::Success) << status.errorComment;
  for (std::size_t i = 0; i < images.size(); ++i) {
    SCOPED_TRACE(i);
    if (i == 2)
      tavren::test::waitUntil([&] { return logHas("idle too long"); }, 10000);
    {
      std::lock_guard<std::mutex> lock(owner.mutex);
      owner.retrieveFiles = {images[i]};
    }
    const std::string folder = dir.path() + "/in" + std::to_string(i);
    std::filesystem::create_directory(folder);
    const auto files = query.RetrieveByMove("QUERIER", ownPort, folder, &status);
    EXPECT_EQ(status.code, Status::Success) << status.errorComment;
    EXPECT_EQ(files, filesIn(folder));
    ASSERT_EQ(files.size(), 1u);
    DicomDataSet got;
    ASSERT_TRUE(got.readFile(files[0]));
    EXPECT_EQ(got.getString(0x0008, 0x0018), "1.2.3.4." + std::to_string(i + 1));
  }
  EXPECT_TRUE(logHas("idle too long"));
  EXPECT_EQ(owner.copyOf(owner.associations), 2);
  EXPECT_EQ(owner.copyOf(owner.queries).size(), 1u);
  // Close lets go of the listener's port.
  query.Close();
  DicomServerConfig again;
  again.port = ownPort;
  DicomServer other(again, serial);
  EXPECT_TRUE(other.listen());
}

TEST_F(DicomServerTest, GetSendsTheFilesOnTheSameAssociation) {
  std::filesystem::create_directory(dir.path() + "/archive");
  owner.retrieveFiles = makeImages(dir.path() + "/archive", 3);
  startServer();
  const std::string got = dir.path() + "/got";
  std::filesystem::create_directory(got);
  std::string out;
  EXPECT_EQ(runTool(cat(cat(peer("getscu"), {"-S", "-v", "-od", got, "-k", "0008,0052=STUDY", "-k",
                                             "0020,000D=1.2.826.0.1.3680043.2.1143.1"}),
                        address()),
                    &out),
            0)
      << out;
  EXPECT_EQ(filesIn(got).size(), 3u) << out;
  const auto outcomes = owner.waitForOutcomes(1);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].counts.completed, 3u);
}

// A requester that takes lossless JPEG of the first predictor (.70) before uncompressed gets
// every image in it, the same pixels: .57 streams of that predictor go as they are, the others
// (another predictor, uncompressed pixels) are coded anew.
TEST_F(DicomServerTest, AGetPreferringFirstPredictorJpegLosslessGetsEveryImageInIt) {
  registerDicomCodecs();
  std::vector<std::string> files = makeImages(dir.path() + "/archive", 3);
  std::vector<std::vector<Uint16>> samples;
  for (const auto& f : files) samples.push_back(samplesOf(f));
  for (const auto& [index, predictor] : {std::pair{0, 1}, std::pair{1, 6}}) {
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(files[index].c_str()).good());
    const DJ_RPLossless param(predictor, 0);
    ASSERT_TRUE(file.getDataset()->chooseRepresentation(EXS_JPEGProcess14, &param).good());
    ASSERT_TRUE(file.saveFile(files[index].c_str(), EXS_JPEGProcess14).good());
    ASSERT_EQ(samplesOf(files[index]), samples[index]);
  }
  owner.retrieveFiles = files;
  startServer();
  const std::string got = dir.path() + "/got";
  std::filesystem::create_directory(got);
  std::string out;
  EXPECT_EQ(runTool(cat(cat(peer("getscu"), {"+xs", "-S", "-v", "-od", got, "-k", "0008,0052=STUDY"}), address()), &out),
            0)
      << out;
  const auto outcomes = owner.waitForOutcomes(1);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].counts.completed, 3u);
  EXPECT_EQ(outcomes[0].finalStatus.code, Status::Success);
  ASSERT_EQ(filesIn(got).size(), 3u) << out;
  for (int i = 0; i < 3; ++i) {
    const std::string path = got + "/CT.1.2.3.4." + std::to_string(i + 1);
    SCOPED_TRACE(path);
    EXPECT_EQ(syntaxOf(path), UID_JPEGProcess14SV1TransferSyntax);
    EXPECT_EQ(samplesOf(path), samples[i]);
  }
  EXPECT_EQ(fragmentsOf(got + "/CT.1.2.3.4.1"), fragmentsOf(files[0]));
  EXPECT_NE(fragmentsOf(got + "/CT.1.2.3.4.2"), fragmentsOf(files[1]));
}

// A requester that took JPEG-LS is sent no image coded anew in it: the archive keeps every pixel
// of a lossless syntax only with its own lossless JPEG coder, so such a get fails rather than
// hand out pixels no coder here was checked to keep.
TEST_F(DicomServerTest, AGetTakingJpegLsIsSentNoImageCodedAnewInIt) {
  registerDicomCodecs();
  std::vector<std::string> files = makeImages(dir.path() + "/archive", 2);
  owner.retrieveFiles = files;
  startServer();
  const std::string got = dir.path() + "/got";
  std::filesystem::create_directory(got);
  std::string out;
  runTool(cat(cat(peer("getscu"), {"+xt", "-S", "-v", "-od", got, "-k", "0008,0052=STUDY"}), address()), &out);
  const auto outcomes = owner.waitForOutcomes(1);
  ASSERT_EQ(outcomes.size(), 1u);
  for (const auto& path : filesIn(got)) {
    SCOPED_TRACE(path);
    EXPECT_NE(syntaxOf(path), UID_JPEGLSLosslessTransferSyntax);
  }
  EXPECT_EQ(outcomes[0].counts.completed, filesIn(got).size()) << out;
}

// An object of a class the requester proposed no context for fails alone; the get still ends
// with its final response as the last message, so the requester releases cleanly.
TEST_F(DicomServerTest, AGetWithAnObjectTheRequesterCannotTakeReleasesCleanly) {
  std::filesystem::create_directory(dir.path() + "/archive");
  owner.retrieveFiles = makeImages(dir.path() + "/archive", 2);
  const std::string foreign = dir.path() + "/archive/foreign.dcm";
  {
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(owner.retrieveFiles[1].c_str()).good());
    const char* privateClass = "1.2.826.0.1.3680043.2.1143.99.1";
    file.getDataset()->putAndInsertString(DCM_SOPClassUID, privateClass);
    file.getDataset()->putAndInsertString(DCM_SOPInstanceUID, "1.2.826.0.1.3680043.2.1143.1.1.9");
    ASSERT_TRUE(file.saveFile(foreign.c_str(), EXS_LittleEndianExplicit, EET_ExplicitLength, EGL_recalcGL, EPD_noChange,
                              0, 0, EWM_createNewMeta)
                    .good());
  }
  owner.retrieveFiles.insert(owner.retrieveFiles.begin() + 1, foreign);
  startServer();
  const std::string got = dir.path() + "/got";
  std::filesystem::create_directory(got);
  std::string out;
  EXPECT_EQ(runTool(cat(cat(peer("getscu"), {"-S", "-v", "-od", got, "-k", "0008,0052=STUDY"}), address()), &out), 0)
      << out;
  EXPECT_EQ(filesIn(got).size(), 2u) << out;
  EXPECT_TRUE(hasLine(out, "Completed Suboperations", ": 2")) << out;
  EXPECT_TRUE(hasLine(out, "Failed Suboperations", ": 1")) << out;
  EXPECT_EQ(out.find("Release Failed"), std::string::npos) << out;
  EXPECT_EQ(out.find("Aborting"), std::string::npos) << out;
  const auto outcomes = owner.waitForOutcomes(1);
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].counts.failed, 1u);
  EXPECT_EQ(outcomes[0].finalStatus.code, Status::Warning);

  // That object alone: the get fails, and not as "out of resources", which would have the
  // requester try again for nothing.
  owner.retrieveFiles = {foreign};
  runTool(cat(cat(peer("getscu"), {"-S", "-v", "-od", got, "-k", "0008,0052=STUDY"}), address()), &out);
  const auto again = owner.waitForOutcomes(2);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[1].finalStatus.code, Status::UnableToProcess) << out;
  EXPECT_TRUE(again[1].finalStatus.errorComment.starts_with("The requester took none of 1 images"))
      << again[1].finalStatus.errorComment;
}


}  // namespace
