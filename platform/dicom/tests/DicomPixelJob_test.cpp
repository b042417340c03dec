#include "DicomDataSet.h"
#include "DicomDataSetImpl.h"
#include "DicomPixelJob.h"
#include "DicomTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace tavren::dicom;

// The worker's conversion, taken over by the owner, writes the same file as converting in
// place, whether the worker got to it first or the owner did the work, and whether the owner
// changed the image meanwhile (then only the pixels are taken) or not (then the whole file). An image already in the syntax, or one without pixels, needs no job.
TEST(DicomPixelJob, TakenOverConversionWritesTheSameFile) {
  test::TempDir dir;
  struct Case {
    int bits, samples;
    bool workerFirst, changed;
  };
  for (const Case c : {Case{16, 1, true, true}, Case{16, 1, false, true}, Case{8, 3, true, true},
                       Case{8, 1, false, false}, Case{16, 1, true, false}, Case{8, 3, true, false}}) {
    test::TestImage picture;
    picture.bits = c.bits;
    picture.samples = c.samples;
    const std::string path = dir.file("in.dcm");
    test::writeTestImage(path, picture);
    DicomDataSet inPlace, taken;
    ASSERT_TRUE(inPlace.readFile(path));
    ASSERT_TRUE(taken.readFile(path));
    auto job = DicomPixelJob::start(*taken.impl().dataset(), EXS_JPEGProcess14);
    ASSERT_TRUE(job);
    taken.impl().pixelJob = job;
    std::thread worker;
    if (c.workerFirst) worker = std::thread([job] { job->runIfIdle(); });
    if (c.changed) {
      for (DicomDataSet* d : {&inPlace, &taken}) ASSERT_TRUE(d->setString(0x0010, 0x0020, "CHANGED"));
    }
    std::string a, b, syntax;
    ASSERT_TRUE(inPlace.encodeFile(a, TransferSyntax::JpegLossless));
    ASSERT_TRUE(taken.encodeFile(b, TransferSyntax::JpegLossless, 0, nullptr, &syntax));
    if (worker.joinable()) worker.join();
    job->runIfIdle();  // the worker's late turn changes nothing
    EXPECT_EQ(syntax, TransferSyntax::JpegLossless);
    EXPECT_EQ(a, b) << c.bits << " bits, " << c.samples << " samples, changed " << c.changed;
    // Unchanged, the image keeps the job until it is written again.
    EXPECT_EQ(bool(taken.impl().pixelJob), !c.changed);
    std::string second;
    ASSERT_TRUE(taken.encodeFile(second, TransferSyntax::JpegLossless));
    EXPECT_EQ(a, second);
    EXPECT_FALSE(taken.impl().pixelJob);

    // Written again in its own syntax, the image holds the pixels it arrived with.
    std::string again, first;
    ASSERT_TRUE(inPlace.encodeFile(first, TransferSyntax::ExplicitLittleEndian));
    ASSERT_TRUE(taken.encodeFile(again, TransferSyntax::ExplicitLittleEndian));
    EXPECT_EQ(first, again);

    DicomDataSet fresh;
    ASSERT_TRUE(fresh.readFile(path));
    EXPECT_FALSE(DicomPixelJob::start(*fresh.impl().dataset(), EXS_LittleEndianExplicit));
    ASSERT_TRUE(fresh.remove(0x7FE0, 0x0010));
    EXPECT_FALSE(DicomPixelJob::start(*fresh.impl().dataset(), EXS_JPEGProcess14));
  }
}

}  // namespace
