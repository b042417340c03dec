/*
 * Runs film jobs against dcmprscp, started through FilmPrinter, and checks the ways in which a
 * call can fail. A job is a chain: open the association, create a film session, create a film box
 * that refers to it, fill the image boxes the printer made for that film, then print, delete and
 * release. UIDs from one answer are the input of later steps, so the order matters. A DicomNAnswer
 * keeps apart a refusal, which is answered and has a status, and a call that got no answer.
 */
#include "DicomDataSet.h"
#include "DicomCalls.h"
#include "DicomDataSetImpl.h"
#include "DicomPrintConnection.h"
#include "DicomTestSupport.h"
#include "FilmPrinter.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <dcmtk/dcmdata/dcdeftag.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <future>
#include <memory>

using namespace tavren::dicom;
using namespace tavren::dicom::test;

namespace {

DicomDataSet filmBoxAttributes(const std::string& filmSize, const std::string& session) {
  DicomDataSet box;
  // Two columns by two rows, so the printer makes four image boxes for this film.
  box.setString(0x2010, 0x0010, "STANDARD\\2,2");
  box.setString(0x2010, 0x0040, "PORTRAIT");
  box.setString(0x2010, 0x0050, filmSize);
  box.setString(0x2010, 0x0060, "CUBIC");
  box.setString(0x2010, 0x0100, "BLACK");
  box.setString(0x2010, 0x0110, "BLACK");
  // Densities count in hundredths: 6 here is 0.06, and 241 in the next line is 2.41.
  box.setString(0x2010, 0x0120, "6");
  box.setString(0x2010, 0x0130, "241");
  box.setString(0x2010, 0x0140, "NO");
  // The reference places the box under a session that exists already, so session has to be the UID
  // from the answer that created it.
  DicomDataSet ref;
  ref.setString(0x0008, 0x1150, PrintSopClass::FilmSession);
  ref.setString(0x0008, 0x1155, session);
  box.setSequence(0x2010, 0x0500, {ref});
  return box;
}

// An 8-bit MONOCHROME2 image of 64 x 64 pixels.
DicomDataSet printImage() {
  DicomDataSet image;
  DcmDataset* ds = image.impl().dataset();
  ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
  ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
  ds->putAndInsertUint16(DCM_Rows, 64);
  ds->putAndInsertUint16(DCM_Columns, 64);
  ds->putAndInsertString(DCM_PixelAspectRatio, "1\\1");
  ds->putAndInsertUint16(DCM_BitsAllocated, 8);
  ds->putAndInsertUint16(DCM_BitsStored, 8);
  // Bits count from 0, so the top one of 8 stored bits is 7.
  ds->putAndInsertUint16(DCM_HighBit, 7);
  ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
  std::vector<Uint8> pixels(64 * 64);
  // Rows are 64 pixels long and 251 is no multiple of that, so neighbouring rows differ: the
  // second starts with 64, the fifth with 256 % 251 = 5.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<Uint8>(i % 251);
  ds->putAndInsertUint8Array(DCM_PixelData, pixels.data(), pixels.size());
  return image;
}

// The position counts from 1 and should fit the image box the set is sent to; the image goes in as
// the only item of its sequence.
DicomDataSet imageBox(int position, const DicomDataSet& image) {
  DicomDataSet box;
  box.setString(0x2020, 0x0010, std::to_string(position));
  box.setSequence(0x2020, 0x0110, {image});
  return box;
}

// Where each needle first appears in the text after the previous one; npos when one is missing.
bool inOrder(const std::string& text, const std::vector<std::string>& needles, std::string* missing) {
  size_t at = 0;
  for (const auto& n : needles) {
    at = text.find(n, at);
    if (at == std::string::npos) {
      *missing = n;
      // Written on failure only: after several tries, the last failed one decides what it names.
      return false;
    }
  }
  return true;
}

TEST(DicomPrintConnection, RunsAFilmJobAgainstAPrinter) {
  TempDir dir;
  FilmPrinter printer(dir);
  if (!printer.started()) TAVREN_MISSING_TOOL() << "dcmprscp not available";

  DicomPrintConnection print(20);
  // Contexts are proposed while the association is being opened, so they have to be added before
  // open().
  print.addPresentationContext(PrintSopClass::GrayscaleMeta,
                               {TransferSyntax::ImplicitLittleEndian, TransferSyntax::ExplicitLittleEndian,
                                TransferSyntax::ExplicitBigEndian});
  const DicomStatus opened = print.open(printer.node(), "TAVREN");
  ASSERT_EQ(opened.code, Status::Success) << opened.errorComment;

  const DicomNAnswer got = print.nGet(PrintSopClass::Printer, PrintSopClass::PrinterInstance);
  ASSERT_TRUE(got.ok()) << got.errorComment;
  EXPECT_FALSE(got.dataSet.getString(0x2110, 0x0010).empty());  // Printer Status

  DicomDataSet sessionAttributes;
  sessionAttributes.setString(0x2000, 0x0010, "1");
  const DicomNAnswer session = print.nCreate(PrintSopClass::FilmSession, "", sessionAttributes);
  ASSERT_TRUE(session.ok()) << session.errorComment;
  // Made here, under the suite's root, since the request named none.
  EXPECT_EQ(session.affectedInstanceUid.rfind(DicomUIDRoot() + ".", 0), 0u) << session.affectedInstanceUid;

  const DicomNAnswer box =
      print.nCreate(PrintSopClass::FilmBox, "", filmBoxAttributes("8INX10IN", session.affectedInstanceUid));
  ASSERT_TRUE(box.ok()) << box.errorComment;
  ASSERT_EQ(box.dataSet.itemCount(0x2010, 0x0510), 4u);
  // The printer chooses the UIDs of the image boxes, so they can only be read from this answer,
  // one in each item.
  const std::string firstImageBox = box.dataSet.item(0x2010, 0x0510, 0).getString(0x0008, 0x1155);
  ASSERT_FALSE(firstImageBox.empty());

  const DicomNAnswer set = print.nSet(PrintSopClass::GrayscaleImageBox, firstImageBox, imageBox(1, printImage()));
  EXPECT_TRUE(set.ok()) << std::hex << set.status << " " << set.errorComment;
  // Pixels held compressed go out in the syntax the printer took.
  DicomDataSet stored = printImage();
  // A DICOM file has to name a class and an instance, which the bare image lacks. Both are set for
  // the trip through the file and removed again before the image goes into its box.
  stored.setString(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7");
  stored.setString(0x0008, 0x0018, "1.2.826.0.1.3680043.2.1143.9.1");
  std::string error;
  ASSERT_TRUE(stored.writeFile(dir.file("lossless.dcm"), TransferSyntax::JpegLosslessSV1, 0, &error)) << error;
  DicomDataSet compressed;
  ASSERT_TRUE(compressed.readFile(dir.file("lossless.dcm"), &error)) << error;
  // Makes sure the pixels really are held compressed; otherwise the second nSet would only repeat
  // the first.
  ASSERT_EQ(compressed.transferSyntax(), TransferSyntax::JpegLosslessSV1);
  compressed.remove(0x0008, 0x0016);
  compressed.remove(0x0008, 0x0018);
  const std::string secondImageBox = box.dataSet.item(0x2010, 0x0510, 1).getString(0x0008, 0x1155);
  const DicomNAnswer setCompressed =
      print.nSet(PrintSopClass::GrayscaleImageBox, secondImageBox, imageBox(2, compressed));
  EXPECT_TRUE(setCompressed.ok()) << std::hex << setCompressed.status << " " << setCompressed.errorComment;
  // Action 1 on a film box is Print. It comes after the image boxes are set and before the film
  // box is deleted.
  const DicomNAnswer action = print.nAction(PrintSopClass::FilmBox, box.affectedInstanceUid, 1);
  EXPECT_TRUE(action.ok()) << std::hex << action.status << " " << action.errorComment;
  const DicomNAnswer deleted = print.nDelete(PrintSopClass::FilmBox, box.affectedInstanceUid);
  EXPECT_TRUE(deleted.ok()) << std::hex << deleted.status << " " << deleted.errorComment;
  const DicomStatus released = print.release();
  EXPECT_EQ(released.code, Status::Success) << released.errorComment;
  EXPECT_FALSE(print.isOpen());

  std::string missing;
  // The printer is another process and its log may lag behind the release, so the dump is read
  // again until the entries are there or the time is up.
  ASSERT_TRUE(tavren::test::waitUntil(
      [&] {
        return inOrder(printer.dump(),
                       {"N-GET RQ", "N-CREATE RQ", "N-CREATE RQ", "N-SET RQ", "N-SET RQ", "N-ACTION RQ", "N-DELETE RQ",
                        "Association Release"},
                       &missing);
      },
      10000))
      << "missing " << missing << " in\n"
      << printer.dump();
}

TEST(DicomPrintConnection, AFilmBoxThePrinterRefusesComesBackWithItsStatus) {
  TempDir dir;
  FilmPrinter printer(dir);
  if (!printer.started()) TAVREN_MISSING_TOOL() << "dcmprscp not available";
  DicomPrintConnection print(20);
  ASSERT_EQ(print.open(printer.node(), "TAVREN").code, Status::Success);
  DicomDataSet sessionAttributes;
  sessionAttributes.setString(0x2000, 0x0010, "1");
  const DicomNAnswer session = print.nCreate(PrintSopClass::FilmSession, "", sessionAttributes);
  ASSERT_TRUE(session.ok()) << session.errorComment;

  // Apart from the film size these are the attributes the other job prints with, so the refusal is
  // down to 24CMX30CM.
  const DicomNAnswer box =
      print.nCreate(PrintSopClass::FilmBox, "", filmBoxAttributes("24CMX30CM", session.affectedInstanceUid));
  EXPECT_TRUE(box.answered);
  // 0106H, invalid attribute value: this printer names no Error Comment with it.
  EXPECT_EQ(box.status, 0x0106) << std::hex << box.status << " " << box.errorComment;
  EXPECT_FALSE(box.ok());
  // The association stays usable after a refusal.
  EXPECT_TRUE(print.isOpen());
  // A release needs a peer that still replies, which bears out the check of isOpen().
  EXPECT_EQ(print.release().code, Status::Success);
}

TEST(DicomPrintConnection, APrinterThatStopsAnsweringEndsTheCallWithinTheTimeout) {
  TempDir dir;
  FilmPrinter printer(dir);
  if (!printer.started()) TAVREN_MISSING_TOOL() << "dcmprscp not available";
  // Two seconds, against a limit of ten before scaling further down, which leaves room for a slow
  // machine.
  DicomPrintConnection print(2);
  ASSERT_EQ(print.open(printer.node(), "TAVREN").code, Status::Success);
  // Shows that the printer answers before it is stopped, so the failure that follows comes from
  // its silence.
  ASSERT_TRUE(print.nGet(PrintSopClass::Printer, PrintSopClass::PrinterInstance).ok());

  printer.stop();
  const auto start = std::chrono::steady_clock::now();
  const DicomNAnswer hung = print.nGet(PrintSopClass::Printer, PrintSopClass::PrinterInstance);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(hung.answered);
  EXPECT_NE(hung.errorComment.find("no answer"), std::string::npos) << hung.errorComment;
  EXPECT_LT(waited, std::chrono::seconds(tavren::test::scaledLimitMs(10000) / 1000));
  // The call that timed out also ends the association, so a new open() is needed before anything
  // else can be sent.
  EXPECT_FALSE(print.isOpen());

  // A killed printer: the next association finds nobody, the call after it has no association.
  printer.kill();
  const DicomStatus reopened = print.open(printer.node(), "TAVREN");
  EXPECT_NE(reopened.code, Status::Success);
  EXPECT_FALSE(print.nGet(PrintSopClass::Printer, PrintSopClass::PrinterInstance).answered);
}

TEST(DicomPrintConnection, APrinterKilledMidJobEndsThePendingCall) {
  TempDir dir;
  FilmPrinter printer(dir);
  if (!printer.started()) TAVREN_MISSING_TOOL() << "dcmprscp not available";
  // A timeout far beyond the test's bound: only the dropped connection can end the call in time.
  DicomPrintConnection print(60);
  ASSERT_EQ(print.open(printer.node(), "TAVREN").code, Status::Success);
  // Stopped before the call starts, so that no answer can arrive ahead of the kill.
  printer.stop();
  const auto start = std::chrono::steady_clock::now();
  // The call blocks, so it needs a thread of its own while this one kills the printer. The kill
  // may come before or after the request goes out, and the call has to end either way.
  auto pending = std::async(std::launch::async, [&] {
    return print.nGet(PrintSopClass::Printer, PrintSopClass::PrinterInstance);
  });
  printer.kill();
  // If this check fails, leaving the test still waits in the destructor of the future until the
  // call returns.
  ASSERT_EQ(pending.wait_for(std::chrono::milliseconds(tavren::test::scaledLimitMs(20000))),
            std::future_status::ready);
  const DicomNAnswer answer = pending.get();
  EXPECT_FALSE(answer.answered);
  EXPECT_FALSE(answer.errorComment.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_FALSE(print.isOpen());
}

TEST(DicomPrintConnection, APortWhereNothingListensFailsAtOnceWithTheReason) {
  DicomPrintConnection print(20);
  const auto start = std::chrono::steady_clock::now();
  const DicomStatus opened = print.open({"127.0.0.1", freePort(), kFilmPrinterAe}, "TAVREN");
  EXPECT_NE(opened.code, Status::Success);
  EXPECT_NE(opened.errorComment.find("refused"), std::string::npos) << opened.errorComment;
  // Far below the 20 seconds given to the connection, so it was the refusal and not the timeout
  // that ended the attempt.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(print.isOpen());
  // Fails for want of an association, so the UID does not matter; the fixed text tells this from a
  // request that went unanswered.
  const DicomNAnswer answer = print.nDelete(PrintSopClass::FilmBox, "1.2.3");
  EXPECT_FALSE(answer.answered);
  EXPECT_EQ(answer.errorComment, "no association to the printer");
}

}  // namespace
