/*
 * Removes group 0010 from sample images, writes each result in the syntax it came in, and holds
 * the file read back against values noted before the removal. The pixels are compared from file to
 * file, and dcmdump and pydicom then read the output as outside witnesses. A second test asks for
 * the same removal on a small set built in memory that has nothing in the group.
 */
#include "DicomDataSet.h"
#include "DicomTestSupport.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tavren::dicom;
using namespace tavren::dicom::test;

namespace {

const std::string kSamples = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";

struct GroupRemovalCase {
  // Becomes the test's name, so it must be unique and made of letters, digits or underscores.
  const char* name;
  const char* file;
};

class PatientGroupRemoval : public ::testing::TestWithParam<GroupRemovalCase> {};

// An anonymous copy keeps everything that finds the image again (accession number, UIDs,
// pixels, character set) and nothing of the patient's, and other readers take the file.
TEST_P(PatientGroupRemoval, KeepsTheRestAndWritesAReadableFile) {
  const std::string source = kSamples + GetParam().file;
  if (!std::filesystem::exists(source)) TAVREN_MISSING_TOOL() << "missing sample " << source;
  TempDir dir;
  DicomDataSet ds;
  std::string error;
  ASSERT_TRUE(ds.readFile(source, &error)) << error;
  // Noted before the removal, which changes ds itself.
  const std::string accession = ds.getString(0x0008, 0x0050);
  const std::string charset = ds.getString(0x0008, 0x0005);
  const std::string sopInstance = ds.getString(0x0008, 0x0018);
  const std::string syntax = ds.transferSyntax();
  const std::vector<uint8_t> pixels = plainPixels(source);
  ASSERT_FALSE(pixels.empty());

  // A sample without the group would prove nothing, so at least one element must go.
  EXPECT_GT(ds.removeGroup(0x0010), 0u);
  for (const auto& el : ds.elements()) EXPECT_NE(el.group, 0x0010) << std::hex << el.element;

  const std::string out = dir.file("anonymous.dcm");
  ASSERT_TRUE(ds.writeFile(out, syntax, 0, &error)) << error;
  DicomDataSet back;
  ASSERT_TRUE(back.readFile(out, &error)) << error;
  EXPECT_EQ(back.getString(0x0008, 0x0050), accession);
  EXPECT_EQ(back.getString(0x0008, 0x0005), charset);
  EXPECT_EQ(back.getString(0x0008, 0x0018), sopInstance);
  for (uint16_t uid : {0x000D, 0x000E}) EXPECT_FALSE(back.getString(0x0020, uid).empty());
  EXPECT_EQ(plainPixels(out), pixels);

  // dcmdump lists nested elements too, so this search also finds one left inside a sequence.
  std::string dump;
  EXPECT_EQ(runTool({"dcmdump", "-q", out}, &dump), 0) << dump;
  EXPECT_EQ(dump.find("(0010,"), std::string::npos) << dump;
  std::string py;
  // A failed assertion ends Python with a nonzero status, and so does the print if the pixels or
  // the SOP Instance UID are missing.
  EXPECT_EQ(runTool({TAVREN_TEST_PYTHON, "-c",
                     "import sys, pydicom\n"
                     "d = pydicom.dcmread(sys.argv[1])\n"
                     "assert not [e for e in d if e.tag.group == 0x10], 'patient group left'\n"
                     "print(len(d.PixelData), d.SOPInstanceUID)\n",
                     out},
                    &py),
            0)
      << py;
}

INSTANTIATE_TEST_SUITE_P(
    Samples, PatientGroupRemoval,
    ::testing::Values(GroupRemovalCase{"CtLatin1WithPatientSequence", "CT_small.dcm"},
                      GroupRemovalCase{"Mr", "MR_small.dcm"},
                      GroupRemovalCase{"MrImplicit", "MR_small_implicit.dcm"},
                      GroupRemovalCase{"MrBigEndian", "MR_small_bigendian.dcm"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PatientGroupRemoval, ASetWithoutTheGroupIsLeftAsItWas) {
  DicomDataSet ds;
  ds.setString(0x0008, 0x0050, "A1");
  // Element number 0010 in group 0011: a removal that matched on the element number would take
  // this one.
  ds.setString(0x0011, 0x0010, "PRIVATE");
  EXPECT_EQ(ds.removeGroup(0x0010), 0u);
  EXPECT_EQ(ds.getString(0x0008, 0x0050), "A1");
  EXPECT_TRUE(ds.exists(0x0011, 0x0010));
}

}  // namespace
