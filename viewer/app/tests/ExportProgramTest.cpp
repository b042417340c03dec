#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/MCImageList.h"
#include "viewer/app/ViewerMessages.h"
#include "viewer/app/tests/AppFixtures.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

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
  // TIFFs of 8-bit grey and RGB are read as the viewer opens them, not only 16-bit grey ones.
  for (const QImage::Format format : {QImage::Format_Grayscale8, QImage::Format_RGB888}) {
    const QImage picture = frame.convertToFormat(format);
    const auto tif = folders.root() / "picture.tif", back = folders.root() / "picture.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(tif.string()), "TIFF"));
    ASSERT_EQ(test::RunProgram({Zvtool(), "picture", tif.string(), back.string()}), 0) << format;
    EXPECT_EQ(QImage(QString::fromStdString(back.string())).convertToFormat(QImage::Format_RGB888),
              picture.convertToFormat(QImage::Format_RGB888))
        << format;
  }
  std::string text;
  std::ofstream(folders.root() / "notes.tif") << "not a picture";
  std::vector<std::string> shell = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", Zvtool(), "picture",
                                    (folders.root() / "notes.tif").string(), (folders.root() / "x.png").string()};
  EXPECT_EQ(test::RunProgram(shell, &text), 1);
  EXPECT_NE(text.find("notes.tif cannot be read as a picture: "), std::string::npos) << text;
  EXPECT_EQ(test::RunProgram({Zvtool(), "sysinfo"}, &text), 0);
  EXPECT_NE(text.find("totalPhys="), std::string::npos);
}

// Stdout and stderr of a zvtool run, with its exit status.
int ZvtoolSays(const std::vector<std::string>& args, std::string& said) {
  std::vector<std::string> shell = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", Zvtool()};
  shell.insert(shell.end(), args.begin(), args.end());
  said.clear();
  return test::RunProgram(shell, &said);
}

// `zvtool edit` kept the spacing pairs of the pixels it read: a resized CR kept its Imager Pixel
// Spacing, a turned CT its Pixel Spacing, and every distance on the written file was off. Each
// pair is the spacing between rows first, then between columns.
TEST(ExportProgram, EditKeepsEverySpacingPairTrueToThePixels) {
  test::EnsureGuiApplication();
  test::TempSuiteFolders folders;
  struct Case {
    const char* what;
    std::vector<std::string> image, edit;
    const char *pixel, *imager, *nominal;  // the pairs written
    const char* across;                    // the label of 299 pixels along row 10
  };
  const Case cases[] = {
      {"CR resized", {"--modality", "CR", "--rows", "512", "--cols", "512", "--set", "0018,1164,DS,0.5\\0.25"},
       {"--resize", "1024x256"}, "(none)", "1.000000\\0.125000", "(none)", " 37.38mm "},
      {"CT resized", {"--rows", "512", "--cols", "512", "--set", "0028,0030,DS,0.5\\0.25"}, {"--resize", "1024x256"},
       "1.000000\\0.125000", "(none)", "(none)", " 37.38mm "},
      {"CT turned", {"--rows", "400", "--cols", "600", "--set", "0028,0030,DS,0.5\\0.25"}, {"--rotate", "90"},
       "0.25\\0.5", "(none)", "(none)", " 149.50mm "},
      // Turned a quarter to the left first (0.25 between rows, 0.5 between columns), then
      // resampled from 512 x 512 to 700 rows of 300 columns; all three pairs follow, and the
      // distance reads Pixel Spacing, the spacing in the patient.
      {"DX turned and resized",
       {"--modality", "DX", "--rows", "512", "--cols", "512", "--set", "0018,1164,DS,0.5\\0.25", "--set",
        "0028,0030,DS,0.4\\0.2", "--set", "0018,2010,DS,0.3\\0.15"},
       {"--rotate", "270", "--resize", "300x700"}, "0.146286\\0.682667", "0.182857\\0.853333",
       "0.109714\\0.512000", " 204.12mm "},
      // A flip and a half turn keep every pixel its size.
      {"CT flipped and turned half", {"--rows", "400", "--cols", "600", "--set", "0028,0030,DS,0.5\\0.25"},
       {"--rotate", "180", "--flip", "h"}, "0.5\\0.25", "(none)", "(none)", " 74.75mm "},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto in = test::MakeImage(folders.root() / ("in" + std::to_string(n) + ".dcm"), c.image);
    REQUIRE_IMAGE(in);
    const auto out = folders.root() / ("out" + std::to_string(n++) + ".dcm");
    std::vector<std::string> args = {Zvtool(), "edit", in.string(), out.string()};
    args.insert(args.end(), c.edit.begin(), c.edit.end());
    ASSERT_EQ(test::RunProgram(args), 0);
    dicom::MCDicom ds;
    ASSERT_TRUE(ds.OpenDirect(out.string()));
    const auto text = [&ds](std::uint16_t g, std::uint16_t e) {
      const dicom::MCDicomTag* el = ds.FindTag(g, e);
      if (!el) return std::string("(none)");
      std::string t(el->value.begin(), el->value.end());
      while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
      return t;
    };
    EXPECT_EQ(text(0x0028, 0x0030), c.pixel);
    EXPECT_EQ(text(0x0018, 0x1164), c.imager);
    EXPECT_EQ(text(0x0018, 0x2010), c.nominal);
    // The viewer measures the written file by the pair it reads.
    std::string state;
    ASSERT_EQ(test::RunProgram({Zvtool(), "run", out.string(), "--annotate", "distance", "0,10,299,10", "--state"},
                               &state),
              0);
    const QJsonObject mark = QJsonDocument::fromJson(QByteArray::fromStdString(state))
                                 .object()["documents"][0]["annotations"][0]
                                 .toObject();
    EXPECT_EQ(mark["text"].toString().toStdString(), "299.00");
    EXPECT_EQ(mark["labels"].toArray().first().toString().toStdString(), c.across) << state.substr(0, 600);
  }
}

// The tool's usage left out proc; proc into a missing folder failed; picture of a DICOM file printed
// the usage; a file that could not be opened gave no reason; the page's entities had no ";".
TEST(ExportProgram, ToolVerbsSayWhyAndTakeWhatTheyName) {
  test::EnsureGuiApplication();
  test::TempSuiteFolders folders;
  const auto file = test::MakeImage(folders.root() / "image.dcm", {"--rows", "32", "--cols", "24"});
  REQUIRE_IMAGE(file);
  std::string said;
  EXPECT_EQ(ZvtoolSays({}, said), 2);
  EXPECT_NE(said.find("zvtool proc IN OUTDIR OP"), std::string::npos) << said;

  const auto deep = folders.root() / "not" / "yet";
  EXPECT_EQ(ZvtoolSays({"proc", file.string(), deep.string(), "invert"}, said), 0) << said;
  EXPECT_TRUE(std::filesystem::exists(deep / "frame-0001.raw"));
  std::ofstream(folders.root() / "blocker") << "x";
  EXPECT_EQ(ZvtoolSays({"proc", file.string(), (folders.root() / "blocker" / "out").string(), "invert"}, said), 1);
  EXPECT_NE(said.find("cannot make the folder"), std::string::npos) << said;

  const auto png = folders.root() / "image.png";
  EXPECT_EQ(ZvtoolSays({"picture", file.string(), png.string()}, said), 0) << said;
  EXPECT_EQ(QImage(QString::fromStdString(png.string())).size(), QSize(24, 32));

  const struct {
    std::vector<std::string> args;
    std::string reason;
  } failures[] = {
      {{"dump", (folders.root() / "missing.dcm").string()}, "the file does not exist"},
      {{"dump", (folders.root() / "blocker").string()}, "it is not a DICOM file"},
      {{"picture", (folders.root() / "blocker").string(), png.string()}, "it is not a DICOM file"},
      {{"html", (folders.root() / "missing.dcm").string(), folders.root().string()}, "the file does not exist"},
      {{"edit", (folders.root() / "missing.dcm").string(), png.string(), "--invert"}, "the file does not exist"},
  };
  for (const auto& f : failures) {
    EXPECT_EQ(ZvtoolSays(f.args, said), 1) << f.args[0];
    EXPECT_NE(said.find(f.reason), std::string::npos) << f.args[0] << ": " << said;
  }
  // Pixels the viewer does not decode say what they are.
  const auto dose = test::PydicomTestFile("rtdose.dcm");
  if (!dose.empty()) {
    EXPECT_EQ(ZvtoolSays({"render", dose.string(), png.string()}, said), 1);
    EXPECT_NE(said.find("cannot be shown: samples of 32 bits are not decoded"), std::string::npos) << said;
  }

  const auto out = folders.root() / "page";
  ASSERT_EQ(ZvtoolSays({"html", file.string(), out.string()}, said), 0) << said;
  std::ifstream in(out / "image.html", std::ios::binary);
  const std::string page((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(page.find("&#"), std::string::npos);
  // Every reference is closed, so that any HTML or XML reader takes the page.
  for (std::size_t at = page.find("&#"); at != std::string::npos; at = page.find("&#", at + 2)) {
    const std::size_t end = page.find_first_not_of("0123456789", at + 2);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(page[end], ';') << page.substr(at, 12);
  }
}

// Verbs that failed exited 0 saying nothing (a folder that is not there), or said only a code or
// the whole usage; every failure now exits non-zero with its reason, and --help says what each
// verb does.
TEST(ExportProgram, EveryVerbFailsWithItsReason) {
  test::TempSuiteFolders folders;
  const auto file = test::MakeImage(folders.root() / "image.dcm", {"--rows", "16", "--cols", "16"});
  REQUIRE_IMAGE(file);
  const std::string missing = (folders.root() / "missing").string();
  const struct {
    std::vector<std::string> args;
    int status;
    std::string reason;
  } failures[] = {
      {{"studylist", missing}, 1, "studylist: " + missing + " does not exist"},
      {{"largeset", missing}, 1, "largeset: " + missing + " does not exist"},
      {{"search", missing}, 1, "search: " + missing + " does not exist"},
      {{"studylist", file.string()}, 1, file.string() + " is neither a folder nor a DICOMDIR"},
      {{"resave", file.string(), missing + "/out.dcm"},
       1,
       "cannot write " + missing + "/out.dcm: the folder " + missing + " does not exist"},
      {{"export-header", file.string(), missing + "/h.txt"}, 1, "the folder " + missing + " does not exist"},
      {{"render", file.string(), missing + "/f.png"}, 1, "the folder " + missing + " does not exist"},
      {{"render", file.string(), "f.png", "--window", "abc"}, 2, "--window takes the centre and the width"},
      {{"render", file.string(), "f.png", "--frames", "2"}, 2, "\"--frames\" is not one of its options"},
      {{"frobnicate", "x"}, 2, "\"frobnicate\" is not a verb of zvtool"},
  };
  std::string said;
  for (const auto& f : failures) {
    EXPECT_EQ(ZvtoolSays(f.args, said), f.status) << f.args[0];
    EXPECT_NE(said.find(f.reason), std::string::npos) << f.args[0] << ": " << said;
  }
  EXPECT_FALSE(std::filesystem::exists(missing));

  // A file that ends where its pixels would start has no frames: every verb says once what the
  // viewer's box says of it, and that it has no pixel data, perhaps cut there (not "has 0
  // frame(s)", nor two messages). Whether it was cut cannot be told: it ends where an element ends.
  const auto ct = test::PydicomTestFile("CT_small.dcm");
  if (ct.empty()) TAVREN_MISSING_TOOL() << "pydicom's CT sample is missing";
  const auto cut = folders.root() / "cut.dcm";
  std::filesystem::copy_file(ct, cut);
  std::filesystem::resize_file(cut, 400);
  std::string box = MCImageList::kUnknownFileFormat;
  box.erase(box.find_last_not_of(' ') + 1);
  const std::string line = "cannot open " + cut.string() + ": " + box + " (it has no pixel data: it may be truncated)";
  // The viewer's box is the tool's line with a capital: the file, the words and why.
  CZeltoDICOMDoc doc;
  EXPECT_EQ(CollectErrorBoxes([&] { EXPECT_FALSE(doc.OnOpenDocument(cut.string())); }),
            std::vector<std::string>{"C" + line.substr(1)});
  const auto out = folders.root() / "proc-out";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"render", cut.string(), "f.png"},
        {"proc", cut.string(), out.string(), "invert"},
        {"picture", cut.string(), (folders.root() / "f.png").string()},
        {"html", cut.string(), folders.root().string()},
        {"decode", cut.string(), folders.root().string()},
        {"edit", cut.string(), (folders.root() / "edited.dcm").string(), "--invert"},
        {"resave", cut.string(), (folders.root() / "resaved.dcm").string()}}) {
    EXPECT_EQ(ZvtoolSays(args, said), 1) << args[0];
    EXPECT_NE(said.find(line), std::string::npos) << args[0] << ": " << said;
    EXPECT_EQ(said.find(box), said.rfind(box)) << args[0] << ": " << said;
  }
  EXPECT_FALSE(std::filesystem::exists(folders.root() / "edited.dcm")) << "an edit that was not made is not saved";
  EXPECT_FALSE(std::filesystem::exists(folders.root() / "resaved.dcm")) << "a cut file is not copied as a whole one";
  EXPECT_FALSE(std::filesystem::exists(out)) << "a run that failed leaves no folder";

  // A file cut inside an element: the header tools give the line every other verb gives.
  const auto torn = folders.root() / "torn.dcm";
  std::filesystem::copy_file(ct, torn);
  std::filesystem::resize_file(torn, std::filesystem::file_size(ct) - 2000);
  const std::string tornLine =
      "zvtool: cannot open " + torn.string() + ": it is truncated or damaged: its elements run past what can be read";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"tagrange", torn.string()},
        {"compare", torn.string(), cut.string(), (folders.root() / "c.html").string()},
        {"compare", file.string(), torn.string(), (folders.root() / "c.html").string()},
        {"export-header", torn.string(), (folders.root() / "h.txt").string()},
        {"resave", torn.string(), (folders.root() / "resaved.dcm").string()},
        {"tags", torn.string()}}) {
    EXPECT_EQ(ZvtoolSays(args, said), 1) << args[0];
    EXPECT_NE(said.find(tornLine), std::string::npos) << args[0] << ": " << said;
  }

  // Each verb's syntax line is followed by a line of what it does.
  ASSERT_EQ(ZvtoolSays({"--help"}, said), 0);
  std::istringstream lines(said);
  int verbs = 0, described = 0;
  for (std::string line; std::getline(lines, line);) {
    if (const auto at = line.find("zvtool "); at != std::string::npos && at <= 7) ++verbs;
    // A description: indented under its verb and starting as a sentence does.
    else if (line.size() > 11 && line.find_first_not_of(' ') == 11 &&
             std::isupper(static_cast<unsigned char>(line[11])))
      ++described;
  }
  EXPECT_EQ(verbs, 21) << said;
  EXPECT_EQ(described, verbs) << said;
}

// Every road that saves over a file leaves it as its owner had it: another user's file with a
// second hard link, saved by root, keeps its owner, group, mode and both names; a name of 240
// characters saves; a folder named as the file is refused saying it is a folder.
TEST(ExportProgram, EverySaveRoadLeavesTheFileAsItsOwnerHadIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving the file to another user takes root";
  test::EnsureGuiApplication();
  test::TempSuiteFolders folders;
  const auto source = test::MakeImage(folders.root() / "source.dcm", {"--rows", "16", "--cols", "16"});
  REQUIRE_IMAGE(source);
  const auto folder = folders.root() / "saves";
  std::filesystem::create_directories(folder);
  using Road = std::function<std::string(const std::filesystem::path& target)>;
  // What a road says when it fails; empty when it saved.
  const auto tool = [](std::vector<std::string> args) -> Road {
    return [args](const std::filesystem::path& target) {
      std::vector<std::string> with = args;
      for (std::string& a : with)
        if (a == "TARGET") a = target.string();
      std::string said;
      return ZvtoolSays(with, said) == 0 ? std::string() : said + " ";
    };
  };
  const struct {
    const char* name;
    Road save;
    const char* extension;
  } roads[] = {
      {"resave", tool({"resave", source.string(), "TARGET"}), ".dcm"},
      {"edit", tool({"edit", source.string(), "TARGET", "--invert"}), ".dcm"},
      {"run --save", tool({"run", source.string(), "--save", "TARGET"}), ".dcm"},
      {"picture", tool({"picture", source.string(), "TARGET"}), ".png"},
      {"the window's save",
       [&](const std::filesystem::path& target) {
         CZeltoDICOMDoc doc;
         std::string said;
         for (const std::string& box : CollectErrorBoxes([&] {
                if (doc.OnOpenDocument(source.string())) doc.SaveDocument(target.string());
              }))
           said += box;
         return said;
       },
       ".dcm"},
  };
  for (const auto& road : roads) {
    const auto target = folder / (std::string("owned ") + road.name + road.extension);
    const auto other = folder / (std::string("second name of ") + road.name + road.extension);
    std::ofstream(target) << "the owner's old content";
    ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0664), 0);
    std::filesystem::create_hard_link(target, other);
    EXPECT_EQ(road.save(target), "") << road.name;
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u) << road.name;
    EXPECT_EQ(st.st_gid, 65534u) << road.name;
    EXPECT_EQ(st.st_mode & 07777, 0664u) << road.name;
    EXPECT_EQ(st.st_nlink, 2u) << road.name;
    const auto head = Head(other, 132);
    if (std::string(road.extension) == ".dcm")
      EXPECT_EQ(std::string(head.begin() + std::min<std::size_t>(128, head.size()), head.end()), "DICM") << road.name;
    else
      EXPECT_EQ(std::string(head.begin() + 1, head.begin() + std::min<std::size_t>(4, head.size())), "PNG") << road.name;

    const auto longName = folder / (std::string(240 - std::string(road.extension).size(), 'n') + road.extension);
    EXPECT_EQ(road.save(longName), "") << road.name;
    EXPECT_TRUE(std::filesystem::is_regular_file(longName)) << road.name;
    std::filesystem::remove(longName);
    const auto aFolder = folder / (std::string("a folder") + road.extension);
    std::filesystem::create_directories(aFolder);
    EXPECT_NE(road.save(aFolder).find(aFolder.string() + " is a folder"), std::string::npos) << road.name;
    EXPECT_TRUE(std::filesystem::is_empty(aFolder)) << road.name;
  }
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    EXPECT_EQ(entry.path().filename().string().rfind('.', 0), std::string::npos) << entry.path();
}

// Run says it runs offscreen: a DISPLAY naming no running display made it abort at start.
TEST(ExportProgram, RunGoesOffscreenWhenTheDisplayDoesNotAnswer) {
  test::TempSuiteFolders folders;
  const auto file = test::MakeImage(folders.root() / "image.dcm", {"--rows", "16", "--cols", "16"});
  REQUIRE_IMAGE(file);
  std::string said;
  EXPECT_EQ(test::RunProgram({"/bin/sh", "-c", "unset QT_QPA_PLATFORM WAYLAND_DISPLAY; DISPLAY=:197 exec \"$0\" \"$@\" 2>&1",
                              Zvtool(), "run", file.string(), "--state"},
                             &said),
            0)
      << said;
  EXPECT_NE(said.find("image.dcm"), std::string::npos) << said;
}

}  // namespace
}  // namespace tavren::viewer
