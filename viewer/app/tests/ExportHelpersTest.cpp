/*
 * Checks the small helpers behind exporting: deriving a title from a path, making a name free of
 * dots, rotating a point about a centre and finding an image encoder by MIME type. Several of them
 * change their arguments in place, so the tests check both the return value and the argument.
 */
#include "viewer/app/ExportHelpers.h"
#include "viewer/app/tests/AppFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavren::viewer {
namespace {

TEST(ExportNames, DefaultTitleOfAnExport) {
  // The extension starts at the first dot: "b.dcm" has five characters and is kept, while "tiff"
  // with four is dropped. A numeric one stays unless it reads as 0.
  const std::pair<const char*, const char*> cases[] = {
      {"/data/IMG0001.dcm", "IMG0001"},
      {"1.2.840.113619.2.5", "1.2.840.113619.2.5"},  // the text after the first dot is too long
      {"scan.001", "scan.001"},                      // the extension reads as 1
      {"scan.000", "scan"},
      {"a.b.dcm", "a.b.dcm"},
      {"IM01", ""},                                  // no dot: the whole name is the extension
      {"/x/study.tiff", "study"},
      {"/x/name.", "name."},
  };
  for (const auto& [path, title] : cases) EXPECT_EQ(GetExportFileTitle(path), title) << path;
}

TEST(ExportNames, DotsBecomeUnderscoresAndPointsTurn) {
  std::string base = "a.b.\xC3\xA9";
  // The result counts characters, not bytes or replacements: the last letter takes two bytes in
  // UTF-8, so six bytes give 5.
  EXPECT_EQ(ReplaceDotsWithUnderscores(base), 5);
  EXPECT_EQ(base, "a_b_\xC3\xA9");

  std::int32_t x = 110, y = 100;
  // A quarter turn takes the point from 10 right of the centre to 10 less in y, which is upwards
  // where y grows downwards.
  RotatePoint(std::acos(-1.0) / 2, 100, 100, x, y);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 90);
  x = 110, y = 100;
  RotatePoint(0, 100, 100, x, y);
  EXPECT_EQ(x, 110);
  EXPECT_EQ(y, 100);
}

TEST(ExportNames, EncodersByMimeType) {
  test::EnsureGuiApplication();
  for (const char* mime : {"image/jpeg", "image/png", "image/bmp", "image/tiff"}) {
    std::string format;
    EXPECT_GE(GetEncoderClsid(mime, format), 0) << mime;
    EXPECT_FALSE(format.empty()) << mime;
  }
  std::string untouched = "kept";
  // The MIME type is matched case-sensitively, and a failed lookup returns -1 without touching the
  // format string.
  EXPECT_EQ(GetEncoderClsid("image/JPEG", untouched), -1);
  EXPECT_EQ(untouched, "kept");
}

}  // namespace
}  // namespace tavren::viewer
