#include "DicomReceivedFile.h"
#include "DicomTestSupport.h"

#include <gtest/gtest.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcuid.h>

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

}  // namespace
