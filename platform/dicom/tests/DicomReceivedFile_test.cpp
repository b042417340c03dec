#include "DicomDataSet.h"
#include "DicomReceivedFile.h"
#include "IdentityRewrite.h"
#include "DicomTestSupport.h"
#include "platform/files/ListedTemporary.h"
#include "platform/testing/TestSupport.h"
#include "platform/testing/WriteFailure.h"

#include <gtest/gtest.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace tavren::dicom;
using namespace tavren::dicom::test;

// A data set within the bound stays in memory and makes no file; one past it goes to a file in
// the receive folder. Either way the file placed elsewhere is a Part 10 file of the syntax the
// data set came in, with its bytes as they came.
TEST(DicomReceivedFile, SmallDataSetsStayInMemoryAndLargeOnesGoToAFile) {
  constexpr std::size_t kBound = 64;
  for (const std::size_t size : {kBound / 2, kBound, kBound + 2}) {
    SCOPED_TRACE(size);
    TempDir dir;
    const std::string folder = dir.file("receiving");
    auto file = DicomReceivedFile::create(folder, UID_CTImageStorage, "1.2.3.4", UID_LittleEndianImplicitTransferSyntax,
                                          0, kBound);
    std::string bytes;
    for (std::size_t i = 0; i < size; i += 2) bytes += std::string{char(i), char(i >> 8)};
    // In two pieces, as the network hands them over.
    file->stream().write(bytes.data(), offile_off_t(bytes.size() / 2));
    file->stream().write(bytes.data() + bytes.size() / 2, offile_off_t(bytes.size() - bytes.size() / 2));
    std::string error;
    ASSERT_TRUE(file->finish(UID_LittleEndianExplicitTransferSyntax, error)) << error;
    EXPECT_EQ(file->inMemory(), size <= kBound);
    EXPECT_EQ(filesIn(folder).size(), size <= kBound ? 0u : 1u);

    const std::string placed = dir.file("placed.dcm");
    ASSERT_TRUE(file->placeAt(placed, &error)) << error;
    DcmMetaInfo meta;
    ASSERT_TRUE(meta.loadFile(placed.c_str()).good());
    OFString syntax, instance;
    meta.findAndGetOFString(DCM_TransferSyntaxUID, syntax);
    meta.findAndGetOFString(DCM_MediaStorageSOPInstanceUID, instance);
    EXPECT_EQ(std::string(syntax.c_str()), UID_LittleEndianExplicitTransferSyntax);
    EXPECT_EQ(std::string(instance.c_str()), "1.2.3.4");
    std::ifstream in(placed, std::ios::binary);
    const std::string whole{std::istreambuf_iterator<char>(in), {}};
    ASSERT_GE(whole.size(), bytes.size());
    EXPECT_TRUE(whole.compare(whole.size() - bytes.size(), bytes.size(), bytes) == 0);
    file.reset();
    EXPECT_TRUE(filesIn(folder).empty());
  }
}

// A program killed while it writes a stored file (a receipt placed, a data set written) leaves a
// half-written temporary beside it; the next start finds and removes it.
TEST(DicomReceivedFile, HalfWrittenFilesOfAKilledProgramGoAtTheNextStart) {
  tavren::test::TempSuiteFolders folders;
  const std::string stored = (folders.root() / "stored").string();
  std::filesystem::create_directories(stored);
  const std::string received = stored + "/received.dcm", written = stored + "/written.dcm";
  auto file = DicomReceivedFile::create(stored + "/.receiving", UID_CTImageStorage, "1.2.3.4",
                                        UID_LittleEndianImplicitTransferSyntax, 0, 1 << 20);
  const std::string bytes(256 << 10, '\0');
  file->stream().write(bytes.data(), offile_off_t(bytes.size()));
  std::string error;
  ASSERT_TRUE(file->finish(UID_LittleEndianExplicitTransferSyntax, error)) << error;
  TestImage big;
  big.rows = big.columns = 400;
  writeTestImage(stored + "/source.dcm", big);
  DicomDataSet image;
  ASSERT_TRUE(image.readFile(stored + "/source.dcm"));
  const std::string edited = stored + "/edited.dcm";
  ASSERT_TRUE(image.writeFile(edited, TransferSyntax::ExplicitLittleEndian));
  const struct {
    const char* road;
    std::function<void()> write;
  } roads[] = {{"a receipt placed", [&] { file->placeAt(received, nullptr); }},
               {"a data set written", [&] { image.writeFile(written, TransferSyntax::ExplicitLittleEndian); }},
               {"a file rewritten by an edit", [&] {
                  FileRewrite rewrite;
                  QString why;
                  rewrite.prepare(edited, {{tags::PatientID, QStringLiteral("EDITED")}}, why);
                }}};
  for (const auto& r : roads) {
    SCOPED_TRACE(r.road);
    ASSERT_EQ(tavren::test::KilledPastFileSize(64 << 10, r.write), SIGXFSZ);
  }
  const auto temporaries = [&] {
    std::vector<std::string> names;
    for (const std::string& f : filesIn(stored))
      if (f.find(".dcm.tmp") != std::string::npos) names.push_back(f);
    return names;
  };
  ASSERT_EQ(temporaries().size(), 3u);
  EXPECT_EQ(tavren::files::removeLeftTemporaries().size(), 3u);
  EXPECT_TRUE(temporaries().empty());
  EXPECT_TRUE(std::filesystem::exists(stored + "/source.dcm"));
  EXPECT_TRUE(std::filesystem::exists(edited));
}

}  // namespace
