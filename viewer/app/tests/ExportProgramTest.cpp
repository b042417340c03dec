#include "viewer/app/tests/AppFixtures.h"

#include <QImage>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace tavren::viewer {
namespace {

std::string Zvtool() { return std::string(TAVREN_BINARY_DIR) + "/bin/zvtool"; }

std::vector<std::uint8_t> Head(const std::filesystem::path& p, std::size_t n) {
  std::ifstream in(p, std::ios::binary);
  std::vector<std::uint8_t> bytes(n);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(n));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

TEST(ExportProgram, HtmlRenderedFramesAndPictures) {
  test::EnsureGuiApplication();
  test::TempSuiteFolders folders;
  const auto file = test::MakeImage(folders.root() / "study.1", {"--rows", "64", "--cols", "48", "--frames", "2"});
  REQUIRE_IMAGE(file);
  const auto out = folders.root() / "out";
  ASSERT_EQ(test::RunProgram({Zvtool(), "html", file.string(), out.string(), "--quality", "80"}), 0);
  EXPECT_TRUE(std::filesystem::exists(out / "study.1.html"));
  EXPECT_TRUE(std::filesystem::exists(out / "study.1_files" / "study.1_0002.jpg"));

  const auto png = folders.root() / "frame.png";
  ASSERT_EQ(test::RunProgram({Zvtool(), "run", file.string(), "--annotate", "arrow", "5,5,40,40", "--render-frame", "1",
                              png.string()}),
            0);
  const QImage frame(QString::fromStdString(png.string()));
  EXPECT_EQ(frame.size(), QSize(48, 64));

  const auto j2k = folders.root() / "frame.J2K";
  ASSERT_EQ(test::RunProgram({Zvtool(), "picture", png.string(), j2k.string()}), 0);
  EXPECT_EQ(Head(j2k, 4), (std::vector<std::uint8_t>{0xFF, 0x4F, 0xFF, 0x51}));
  ASSERT_EQ(test::RunProgram({Zvtool(), "picture", j2k.string(), (folders.root() / "back.png").string()}), 0);
  EXPECT_EQ(QImage(QString::fromStdString((folders.root() / "back.png").string())).convertToFormat(QImage::Format_RGB888),
            frame.convertToFormat(QImage::Format_RGB888));
  EXPECT_EQ(test::RunProgram({Zvtool(), "picture", png.string(), (folders.root() / "image.jp2.bak").string()}), 1);
  // A file the 16-bit reader refuses.
  std::filesystem::copy_file(png, folders.root() / "picture.tif");
  std::string text;
  EXPECT_EQ(test::RunProgram({Zvtool(), "picture", (folders.root() / "picture.tif").string(),
                              (folders.root() / "x.png").string()}),
            1);
  EXPECT_EQ(test::RunProgram({Zvtool(), "sysinfo"}, &text), 0);
  EXPECT_NE(text.find("totalPhys="), std::string::npos);
}

}  // namespace
}  // namespace tavren::viewer
