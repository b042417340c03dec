#include "viewer/app/CZeltoDICOMApp.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/tests/AppFixtures.h"

#include <QImage>

#include <gtest/gtest.h>

#include <set>

#include <sys/stat.h>

namespace tavren::viewer {
namespace {

std::string Zvtool() { return std::string(TAVREN_BINARY_DIR) + "/bin/zvtool"; }

// A file of series `series` of one study; false without pydicom.
bool MakeSeriesFile(const std::filesystem::path& path, const std::string& series, std::vector<std::string> extra) {
  std::vector<std::string> options = {"--set", "0020,000D,UI,1.2.3.4", "--set", "0020,000E,UI,1.2.3." + series,
                                      "--set", "0008,1030,LO,Head study"};
  options.insert(options.end(), extra.begin(), extra.end());
  return !test::MakeImage(path, options).empty();
}

// Three series: two files described "Axial", two files without a description, one file alone;
// named as a DICOMDIR can list them.
bool MakeThreeSeries(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  return MakeSeriesFile(folder / "A1", "1", {"--instance", "1", "--set", "0008,103E,LO,Axial"}) &&
         MakeSeriesFile(folder / "A2", "1", {"--instance", "2", "--set", "0008,103E,LO,Axial"}) &&
         MakeSeriesFile(folder / "B1", "2", {"--instance", "1"}) &&
         MakeSeriesFile(folder / "B2", "2", {"--instance", "2"}) &&
         MakeSeriesFile(folder / "C1", "3", {"--instance", "1", "--frames", "2"});
}

QJsonArray OpenedDocuments(const std::filesystem::path& path, int expectedStatus = 0) {
  std::string out;
  EXPECT_EQ(test::RunProgram({Zvtool(), "run", "--open", path.string(), "--state"}, &out), expectedStatus);
  return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object()["documents"].toArray();
}

std::set<std::string> Titles(const QJsonArray& documents) {
  std::set<std::string> titles;
  for (const auto& d : documents) titles.insert(d.toObject()["title"].toString().toStdString());
  return titles;
}

const std::set<std::string> kThreeTitles = {"TEST^PATIENT - Axial", "TEST^PATIENT - Head study", "C1"};

TEST(FileRoadProgram, FolderAndItsDicomdirOpenEverySeries) {
  test::EnsureGuiApplication();
  test::TempSuiteFolders folders;
  const auto study = folders.root() / "study";
  if (!MakeThreeSeries(study)) TAVREN_MISSING_TOOL() << "pydicom cannot write the test images";
  const QJsonArray documents = OpenedDocuments(study);
  ASSERT_EQ(documents.size(), 3);
  EXPECT_EQ(Titles(documents), kThreeTitles);
  for (const auto& d : documents) EXPECT_TRUE(d.toObject()["series"].toBool());

  const auto empty = folders.root() / "empty";
  std::filesystem::create_directories(empty);
  EXPECT_EQ(WriteDicomdirForFolder(empty.string(), false), -2);
  EXPECT_FALSE(std::filesystem::exists(empty / "DICOMDIR"));
  ASSERT_EQ(WriteDicomdirForFolder(study.string(), false), 1);
  std::string dump;
  ASSERT_EQ(test::RunProgram({"dcmdump", "+P", "0004,1500", (study / "DICOMDIR").string()}, &dump), 0);
  for (const char* name : {"[A1]", "[A2]", "[B1]", "[B2]", "[C1]"})
    EXPECT_NE(QString::fromStdString(dump).indexOf(name), -1) << name << dump;
  // "dicomdir" in small letters is a DICOMDIR too.
  std::filesystem::rename(study / "DICOMDIR", study / "dicomdir");
  EXPECT_EQ(Titles(OpenedDocuments(study / "dicomdir")), kThreeTitles);
  // A disc Linux mounted in lower case, keeping the versions: the DICOMDIR still finds every file.
  for (const char* name : {"A1", "A2", "B1", "B2", "C1"})
    std::filesystem::rename(study / name, study / (QString::fromLatin1(name).toLower().toStdString() + ";1"));
  EXPECT_EQ(Titles(OpenedDocuments(study / "dicomdir")), kThreeTitles);

  // A folder without DICOM files opens nothing.
  EXPECT_EQ(OpenedDocuments(empty, 1).size(), 0);
}

TEST(FileRoadProgram, ExportsWriteEveryFrameAndRememberTheirFolders) {
  test::EnsureGuiApplication();
  test::TempSuiteFolders folders;
  const auto three = test::MakeImage(folders.root() / "three.dcm", {"--frames", "3"});
  const auto one = test::MakeImage(folders.root() / "one.dcm");
  if (three.empty() || one.empty()) TAVREN_MISSING_TOOL() << "pydicom cannot write the test images";
  const auto jpegs = folders.root() / "jpegs";
  const auto tiffs = folders.root() / "tiffs";
  const auto html = folders.root() / "html";
  for (const auto& f : {jpegs, tiffs, html}) std::filesystem::create_directories(f);
  auto run = [&](const std::filesystem::path& file, std::vector<std::string> steps) {
    std::vector<std::string> args = {Zvtool(), "run", file.string()};
    args.insert(args.end(), steps.begin(), steps.end());
    return test::RunProgram(args);
  };
  ASSERT_EQ(run(one, {"--answer", "1152=" + (jpegs / "scan.jpg").string(), "--cmd", "32785"}), 0);
  EXPECT_TRUE(std::filesystem::exists(jpegs / "scan.jpg"));
  ASSERT_EQ(run(three, {"--answer", "1152=" + (tiffs / "a.b.tif").string(), "--cmd", "32786"}), 0);
  ASSERT_EQ(run(three, {"--answer", "1152=" + (html / "report.html").string(), "--cmd", "32783"}), 0);
  // The next runs name only the file: each command reopens in its own last folder.
  ASSERT_EQ(run(three, {"--answer", "1152=series.jpg", "--cmd", "32785"}), 0);
  ASSERT_EQ(run(one, {"--answer", "1152=a.b.tif", "--cmd", "32786"}), 0);
  for (const auto& p : {jpegs / "series_0001.jpg", jpegs / "series_0002.jpg", jpegs / "series_0003.jpg",
                        tiffs / "a_b_0001.tif", tiffs / "a_b_0003.tif", tiffs / "a_b.tif", html / "report.html",
                        html / "report_files" / "report_0003.jpg"})
    EXPECT_TRUE(std::filesystem::exists(p)) << p;
  EXPECT_FALSE(QImage(QString::fromStdString((jpegs / "series_0002.jpg").string())).isNull());
  EXPECT_FALSE(std::filesystem::exists(jpegs / "a_b.tif"));

  // A picture document exports frames but no HTML report.
  const auto picture = folders.root() / "picture.png";
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::green);
  ASSERT_TRUE(image.save(QString::fromStdString(picture.string())));
  run(picture, {"--answer", "1152=" + (html / "pic.html").string(), "--cmd", "32783"});
  EXPECT_FALSE(std::filesystem::exists(html / "pic.html"));
  ASSERT_EQ(run(picture, {"--answer", "1152=" + (jpegs / "pic.jpg").string(), "--cmd", "32785"}), 0);
  EXPECT_TRUE(std::filesystem::exists(jpegs / "pic.jpg"));
}

TEST(FileRoadProgram, SaveThroughTheToolReportsFailure) {
  test::EnsureGuiApplication();
  test::TempSuiteFolders folders;
  const auto picture = folders.root() / "picture.png";
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(QString::fromStdString(picture.string())));
  EXPECT_EQ(test::RunProgram({Zvtool(), "run", picture.string(), "--save", (folders.root() / "x.bmp").string()}), 0);
  EXPECT_TRUE(std::filesystem::exists(folders.root() / "x.bmp"));
  EXPECT_EQ(test::RunProgram({Zvtool(), "run", picture.string(), "--save", (folders.root() / "x.gif").string()}), 1);
  EXPECT_FALSE(std::filesystem::exists(folders.root() / "x.gif"));
}


// A named pipe under any name: the program and the tool end at once, naming it, and never open it
// (its open would wait for a writer for good). `timeout` ends a run that hangs all the same.
TEST(FileRoadProgram, ANamedPipeEndsTheRunAtOnceNamingIt) {
  test::TempSuiteFolders folders;
  const std::string program = std::string(TAVREN_BINARY_DIR) + "/bin/ZeltoViewer";
  for (const char* name : {"scan.dcm", "scan.png", "scan"}) {
    const std::string fifo = (folders.root() / name).string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::vector<std::string>& run : {std::vector<std::string>{Zvtool(), "run", fifo},
                                                 std::vector<std::string>{program, fifo}}) {
      std::vector<std::string> args = {"timeout", "-k", "5", "60", "/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1"};
      args.insert(args.end(), run.begin(), run.end());
      std::string out;
      EXPECT_EQ(test::RunProgram(args, &out), 1) << run[0] << " " << name << ": " << out;
      EXPECT_NE(out.find("cannot open " + fifo + ": it is not a regular file"), std::string::npos) << out;
    }
  }
}

// Of the files on the command line, each that does not open is named and the others open all the
// same; a folder named as a DICOM file is no file and named so. Only when none opens does the
// run end there. The tool's run fails either way: it was not all that was asked.
TEST(FileRoadProgram, EveryCommandLineFileThatOpensIsShownTheOthersNamed) {
  test::TempSuiteFolders folders;
  const auto good = test::MakeImage(folders.root() / "good.dcm");
  REQUIRE_IMAGE(good);
  const std::string missing = (folders.root() / "missing.dcm").string();
  const auto folder = folders.root() / "series.dcm";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(good, folder / "IM1");
  struct Case {
    std::vector<std::string> files;
    int documents;  // -1: the run ends before any state
    std::vector<std::string> named;
  };
  const Case cases[] = {
      {{good.string(), missing}, 1, {missing + ": the file does not exist"}},
      {{missing, good.string()}, 1, {missing + ": the file does not exist"}},
      {{good.string(), folder.string()}, 1, {folder.string() + ": it is a folder, not a file"}},
      {{folder.string()}, -1, {folder.string() + ": it is a folder, not a file"}},
      {{missing, (folders.root() / "gone.dcm").string()},
       -1,
       {missing + ": the file does not exist", (folders.root() / "gone.dcm").string() + ": the file does not exist"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files.front() + " " + c.files.back());
    std::vector<std::string> args = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", Zvtool(), "run"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    args.push_back("--state");
    std::string out;
    EXPECT_EQ(test::RunProgram(args, &out), 1);
    for (const std::string& line : c.named) EXPECT_NE(out.find("cannot open " + line), std::string::npos) << out;
    const std::size_t json = out.find("{\n");
    if (c.documents < 0) {
      EXPECT_EQ(json, std::string::npos) << out;
      continue;
    }
    ASSERT_NE(json, std::string::npos) << out;
    const QJsonArray documents =
        QJsonDocument::fromJson(QByteArray::fromStdString(out.substr(json))).object()["documents"].toArray();
    ASSERT_EQ(documents.size(), c.documents) << out;
    EXPECT_EQ(documents.at(0).toObject()["path"].toString().toStdString(), good.string());
  }
}

}  // namespace
}  // namespace tavren::viewer
