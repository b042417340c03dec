// The suite's own requests against a peer that answers with what the toolkit's parser could not
// survive: a data set or a command set nested a hundred thousand levels deep. Each request fails
// by name, nothing of it is stored, and the next request on a new association works.

#include "DicomCalls.h"
#include "DicomPrintConnection.h"
#include "DicomQuery.h"
#include "DicomTestSupport.h"
#include "platform/testing/HostileDataSets.h"
#include "platform/testing/RawDicomArchive.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <filesystem>

using namespace tavren::dicom;
using namespace tavren::dicom::test;
namespace t = tavren::test;
namespace raw = tavren::test::raw;
using tavren::test::RawIncoming;
using tavren::test::RawMessage;

namespace {

// The tests compare whole error texts, so a change to the bound or to its wording in the reader
// has to be made here too.
constexpr const char* kTooDeep = "its sequences are nested deeper than 64 levels";

// A data set in the context's syntax nested far past the bound.
std::string deepDataSet(const std::string& transferSyntax) {
  // The bytes must fit the syntax agreed for the context, or the reader would fail on the encoding
  // before it met the depth. The two branches also differ in how sequences end: defined lengths in
  // implicit VR, undefined lengths in explicit VR.
  const bool implicit = transferSyntax == UID_LittleEndianImplicitTransferSyntax;
  return t::DataSetBytes(!implicit)
      .text(0x0010, 0x0020, "LO", "DEEP")
      .raw(t::nestedSequences(100000, implicit ? t::Nesting::ImplicitDefined : t::Nesting::ExplicitUndefined))
      .bytes();
}

// Command elements nested as deep (command sets are implicit VR).
std::string deepCommandElements() { return t::nestedSequences(100000, t::Nesting::ImplicitDefined); }

std::string image(const std::string& uid) { return t::DataSetBytes().imageIdentity(uid).bytes(); }

// A C-STORE request as the archive sends it during a C-GET. The bytes of extra go behind the
// request's own command elements, so a caller can spoil the command while the data set stays
// readable; the last field is true just when nothing was added.
RawMessage storeOf(const std::string& uid, std::string dataSet, std::string extra = {}) {
  return {raw::storeRequest(7, UID_SecondaryCaptureImageStorage, uid) + extra, std::move(dataSet),
          UID_SecondaryCaptureImageStorage, extra.empty()};
}

// A response carries the command field of its request with the high bit set: C-FIND 0x0020 is
// answered by 0x8020, C-MOVE 0x0021 by 0x8021. It repeats the request's message ID and has no data
// set.
RawMessage finalOf(const RawIncoming& r) {
  return {raw::response(uint16_t(r.command | 0x8000), r.messageId, Status::Success, false, r.sopClass), {}};
}

// What a well-behaved archive answers: one match, or one image, then success.
std::vector<RawMessage> answerWell(const RawIncoming& r) {
  // 0x0020 is C-FIND and 0x0010 is C-GET, whose image travels as a store request on the same
  // association before the final response. A C-MOVE falls to the default and gets a bare success,
  // with no image sent.
  switch (r.command) {
    case 0x0020: {
      const std::string match = t::DataSetBytes().text(0x0010, 0x0020, "LO", "P1").bytes();
      return {{raw::response(0x8020, r.messageId, Status::Pending, true, r.sopClass), match}, finalOf(r)};
    }
    case 0x0010: return {storeOf("1.2.3.9.2", image("1.2.3.9.2")), finalOf(r)};
    default: return {finalOf(r)};
  }
}

// HOSTILE, the loopback host and the archive's port come back in the expected error text, so the
// values here and the text in the tests must agree.
DicomQuery queryOf(const t::RawDicomArchive& archive) {
  DicomQuery q;
  q.Node = "127.0.0.1";
  q.Port = archive.port();
  q.CallingAE = "QUERIER";
  q.CalledAE = "HOSTILE";
  q.Level = "STUDY";
  q.TimeoutSeconds = 10;
  return q;
}

enum class Request { Find, Move, Get };

// Runs the request; its final status, and the files or matches it brought.
std::size_t run(DicomQuery& q, Request request, const std::string& folder, DicomStatus& status) {
  switch (request) {
    case Request::Find: return q.DoQuery(&status).size();
    // The query names itself as the move destination and listens on a free port, but this archive
    // sends nothing there, so a move brings no files even when it succeeds.
    case Request::Move: return q.RetrieveByMove("QUERIER", freePort(), folder, &status).size();
    case Request::Get: return q.RetrieveByGet(folder, &status).size();
  }
  // Each enumerator returns above; this line serves a value outside the enum.
  return 0;
}

// Each case gives the archive's answer to the first association and the problem the error text
// must end with. The bad part sits in turn in a data set, in a command set and in a length field,
// so each place where the requester parses is reached.
TEST(HostileAnswers, ARequestAnsweredPastTheBoundFailsByNameAndTheNextOneWorks) {
  const struct {
    const char* name;
    Request request;
    std::function<std::vector<RawMessage>(const RawIncoming&)> hostile;
    std::string problem;
  } cases[] = {
      {"match nested too deep", Request::Find,
       [](const RawIncoming& r) {
         return std::vector<RawMessage>{
             {raw::response(0x8020, r.messageId, Status::Pending, true, r.sopClass), deepDataSet(r.transferSyntax)}};
       },
       kTooDeep},
      {"response command nested too deep", Request::Find,
       [](const RawIncoming& r) {
         // No data set is announced and the status is Success, so the failure can come from
         // nothing but the command itself.
         return std::vector<RawMessage>{
             {raw::response(0x8020, r.messageId, Status::Success, false, r.sopClass, deepCommandElements()), {}}};
       },
       kTooDeep},
      {"match claiming more bytes than follow", Request::Find,
       [](const RawIncoming& r) {
         // The header claims 0x7FFFFFFF = 2147483647 bytes and the data set ends right behind it,
         // hence the 0 that remain in the expected text.
         return std::vector<RawMessage>{{raw::response(0x8020, r.messageId, Status::Pending, true, r.sopClass),
                                         t::DataSetBytes().header(0x0010, 0x4000, "UT", 0x7FFFFFFF).bytes()}};
       },
       "element (0010,4000) claims 2147483647 bytes where 0 remain"},
      {"move response with a data set nested too deep", Request::Move,
       [](const RawIncoming& r) {
         // 0xA701 is a failure status of C-MOVE in its own right. The test expects UnableToProcess
         // in its place, so the unreadable data set decides the outcome and not the status sent
         // with it.
         return std::vector<RawMessage>{
             {raw::response(0x8021, r.messageId, 0xA701, true, r.sopClass), deepDataSet(r.transferSyntax)}};
       },
       kTooDeep},
      {"store request of a get with its command nested too deep", Request::Get,
       [](const RawIncoming&) {
         // The image itself is readable and the command is not. This fails the whole request,
         // while a nested image under a readable command costs just that image, as the next test
         // shows.
         return std::vector<RawMessage>{storeOf("1.2.3.9.1", image("1.2.3.9.1"), deepCommandElements())};
       },
       kTooDeep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The archive tells associations apart by number: the first gets the hostile answer, later
    // ones a good one. Both requests below therefore run against the same archive, each on its own
    // association.
    t::RawDicomArchive archive([&](const RawIncoming& r) { return r.association == 1 ? c.hostile(r) : answerWell(r); });
    TempDir dir;
    DicomQuery q = queryOf(archive);
    DicomStatus status;
    const char* verb = c.request == Request::Find ? "C-FIND" : c.request == Request::Move ? "C-MOVE" : "C-GET";
    EXPECT_EQ(run(q, c.request, dir.path(), status), 0u);
    EXPECT_EQ(status.code, Status::UnableToProcess);
    EXPECT_EQ(status.errorComment, std::string(verb) + " failed: the answer of HOSTILE at 127.0.0.1:" +
                                       std::to_string(archive.port()) + " cannot be read: " + c.problem);
    EXPECT_TRUE(filesIn(dir.path()).empty());

    // The good answer to a find is one match and to a get one image; a move succeeds with nothing
    // brought.
    EXPECT_EQ(run(q, c.request, dir.path(), status), c.request == Request::Move ? 0u : 1u);
    EXPECT_EQ(status.code, Status::Success) << status.errorComment;
    // The archive may note an ending after the request has returned, so the test waits for both
    // before it compares them. The failed association is aborted and the good one released.
    EXPECT_TRUE(t::waitUntil([&] { return archive.endings().size() == 2; }, 10000));
    EXPECT_EQ(archive.endings(), (std::vector<std::string>{"aborted", "released"}));
  }
}

// An image of a C-GET nested past the bound is answered with a failure and not stored; the
// images beside it are, and the retrieve says which was refused even where the archive counts
// it as sent.
TEST(HostileAnswers, AGetImageNestedPastTheBoundIsRefusedAndNotStored) {
  t::RawDicomArchive archive([](const RawIncoming& r) {
    return std::vector<RawMessage>{storeOf("1.2.3.9.1", t::DataSetBytes()
                                                            .imageIdentity("1.2.3.9.1")
                                                            .raw(t::nestedSequences(100000, t::Nesting::ExplicitUndefined))
                                                            .bytes()),
                                   storeOf("1.2.3.9.2", image("1.2.3.9.2")), finalOf(r)};
  });
  TempDir dir;
  DicomQuery q = queryOf(archive);
  DicomStatus status;
  const auto files = q.RetrieveByGet(dir.path(), &status);
  // The statuses the requester gave to the two stores, in the order they were sent: the refusal of
  // the first must not stop the second.
  EXPECT_EQ(archive.storeStatuses(), (std::vector<uint16_t>{Status::UnableToProcess, Status::Success}));
  ASSERT_EQ(files.size(), 1u);
  // The folder holds just the files returned, so the refused image has left no partial file
  // behind.
  EXPECT_EQ(files, filesIn(dir.path()));
  DicomDataSet got;
  ASSERT_TRUE(got.readFile(files[0]));
  EXPECT_EQ(got.getString(0x0008, 0x0018), "1.2.3.9.2");
  // The archive's final response says Success; the requester lowers it to Warning because it
  // refused an image itself.
  EXPECT_EQ(status.code, Status::Warning);
  EXPECT_EQ(status.errorComment, std::string("refused here: 1.2.3.9.1: the data set cannot be read: ") + kTooDeep);
}

// The other requesters: a verification, a store and the printer's answers.
TEST(HostileAnswers, EveryOtherRequesterFailsByNameAndTheNextCallWorks) {
  // Takes the response's command field and returns the handler that sends it. The field is
  // captured by value because the handler is called long after this lambda has returned.
  const auto deepResponse = [](uint16_t field) {
    return [field](const RawIncoming& r) {
      return std::vector<RawMessage>{
          {raw::response(field, r.messageId, Status::Success, false, r.sopClass, deepCommandElements()), {}}};
    };
  };
  const auto wellAnswered = [](uint16_t field) {
    return [field](const RawIncoming& r) {
      return std::vector<RawMessage>{{raw::response(field, r.messageId, Status::Success, false, r.sopClass), {}}};
    };
  };
  // Opens a new association on each call, which lets the archive answer the first call badly and
  // the second well. The flag picks N-CREATE of a film session or N-GET of the printer; a failed
  // open is returned as it is, and otherwise the answer's status and comment are what the test
  // sees.
  const auto print = [](const std::string& host, int port, bool create) {
    DicomPrintConnection printer(10);
    DicomStatus opened = printer.open({host, port, "PRINTER"}, "PRINTSCU");
    if (opened.code != Status::Success) return opened;
    const DicomNAnswer answer = create ? printer.nCreate(PrintSopClass::FilmSession, "", DicomDataSet())
                                       : printer.nGet(PrintSopClass::Printer, PrintSopClass::PrinterInstance);
    return DicomStatus{answer.status, answer.errorComment};
  };
  // The response fields used below are 0x8030 for C-ECHO, 0x8001 for C-STORE, 0x8110 for N-GET and
  // 0x8140 for N-CREATE. Each must match what the case's call sends.
  const struct {
    const char* name;
    std::function<std::vector<RawMessage>(const RawIncoming&)> hostile, well;
    std::function<DicomStatus(int port)> call;
    std::string failure;
  } cases[] = {
      {"verification", deepResponse(0x8030), wellAnswered(0x8030),
       [](int port) { return DicomVerify({"127.0.0.1", port, "HOSTILE"}, "CALLER", 10); },
       std::string("C-ECHO failed: the command cannot be read: ") + kTooDeep},
      {"store", deepResponse(0x8001), wellAnswered(0x8001),
       [](int port) {
         DicomDataSet ds;
         ds.setString(0x0008, 0x0016, UID_SecondaryCaptureImageStorage);
         // This UID is repeated in the expected failure text.
         ds.setString(0x0008, 0x0018, "1.2.3.9.3");
         return DicomSendDataSet({"127.0.0.1", port, "HOSTILE"}, "CALLER", ds, 10);
       },
       std::string("C-STORE of 1.2.3.9.3 failed: the command cannot be read: ") + kTooDeep},
      {"printer answer nested too deep",
       [](const RawIncoming& r) {
         return std::vector<RawMessage>{
             {raw::response(0x8110, r.messageId, Status::Success, true, r.sopClass), deepDataSet(r.transferSyntax)}};
       },
       wellAnswered(0x8110), [&](int port) { return print("127.0.0.1", port, false); },
       std::string("the printer's answer cannot be read: ") + kTooDeep},
      {"printer answer command nested too deep", deepResponse(0x8140), wellAnswered(0x8140),
       [&](int port) { return print("127.0.0.1", port, true); },
       std::string("the printer's answer cannot be read: ") + kTooDeep},
      {"printer event report nested too deep",
       [&](const RawIncoming& r) {
         // An N-EVENT-REPORT request (0x0100) built by hand and sent where the N-CREATE response
         // is awaited, as a printer may report at any time. In (0000,0800) the value 0x0101 would
         // mean no data set; 0x0102 announces the nested one that follows. The error text names
         // the event report, not the answer.
         const std::string event = raw::element(0x0000, 0x0002, PrintSopClass::Printer) +
                                   raw::element(0x0000, 0x0100, raw::us(0x0100)) +
                                   raw::element(0x0000, 0x0110, raw::us(1)) +
                                   raw::element(0x0000, 0x0800, raw::us(0x0102)) +
                                   raw::element(0x0000, 0x1000, PrintSopClass::PrinterInstance) +
                                   raw::element(0x0000, 0x1002, raw::us(1));
         return std::vector<RawMessage>{{event, deepDataSet(r.transferSyntax)}};
       },
       wellAnswered(0x8140), [&](int port) { return print("127.0.0.1", port, true); },
       std::string("the printer's event report cannot be read: ") + kTooDeep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    t::RawDicomArchive archive([&](const RawIncoming& r) { return r.association == 1 ? c.hostile(r) : c.well(r); });
    const DicomStatus refused = c.call(archive.port());
    EXPECT_EQ(refused.code, Status::UnableToProcess);
    EXPECT_EQ(refused.errorComment, c.failure);
    // The same call again: it makes the second association, which c.well answers.
    const DicomStatus answered = c.call(archive.port());
    EXPECT_EQ(answered.code, Status::Success) << answered.errorComment;
    EXPECT_TRUE(t::waitUntil([&] { return archive.endings().size() == 2; }, 10000));
    EXPECT_EQ(archive.endings().front(), "aborted");
  }
}

}  // namespace
