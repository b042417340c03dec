#pragma once
// Fixtures of the viewer application's tests: small DICOM images written by pydicom, a profile in
// a temporary folder, and one GUI application for fonts and images.

#include "platform/testing/TestSupport.h"
#include "viewer/app/AvailableMemory.h"
#include "viewer/imaging/codecs/tests/CodecFixture.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <string>
#include <vector>

namespace tavren::test {

// The memory available said to be `physicalMB` while it lives.
struct AvailableMemoryScope {
  explicit AvailableMemoryScope(double physicalMB) {
    viewer::SetAvailableMemorySource([physicalMB] { return physicalMB; });
  }
  ~AvailableMemoryScope() { viewer::SetAvailableMemorySource(nullptr); }
  AvailableMemoryScope(const AvailableMemoryScope&) = delete;
  AvailableMemoryScope& operator=(const AvailableMemoryScope&) = delete;
};

// Writes an image with make_image.py; empty path (and a skipped reason) when pydicom is missing.
inline std::filesystem::path MakeImage(const std::filesystem::path& out,
                                       std::vector<std::string> options = {}) {
  std::vector<std::string> args = {TAVREN_TEST_PYTHON,
                                   std::string(TAVREN_SOURCE_DIR) + "/viewer/app/tests/make_image.py",
                                   out.string()};
  args.insert(args.end(), options.begin(), options.end());
  return RunProgram(args) == 0 ? out : std::filesystem::path();
}

// An image whose Pixel Data, Rows and Columns are taken away: a DICOM file without frames.
inline std::filesystem::path MakeFramelessImage(const std::filesystem::path& out) {
  if (MakeImage(out).empty()) return {};
  const int status = RunProgram({TAVREN_TEST_PYTHON, "-c",
                                 "import pydicom,sys; d=pydicom.dcmread(sys.argv[1]);"
                                 "[delattr(d,k) for k in ('PixelData','Rows','Columns')];"
                                 "d.save_as(sys.argv[1])",
                                 out.string()});
  return status == 0 ? out : std::filesystem::path();
}

// The first document's state after `zvtool run FILE STEPS... --state`.
inline QJsonObject ZvtoolDocumentState(const std::filesystem::path& file, const std::vector<std::string>& steps) {
  std::vector<std::string> args = {std::string(TAVREN_BINARY_DIR) + "/bin/zvtool", "run", file.string()};
  args.insert(args.end(), steps.begin(), steps.end());
  args.push_back("--state");
  std::string out;
  EXPECT_EQ(RunProgram(args, &out), 0);
  return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object()["documents"].toArray().at(0).toObject();
}

inline void EnsureGuiApplication() {
  if (QGuiApplication::instance()) return;
  static int argc = 1;
  static char name[] = "viewer_app_test";
  static char* argv[] = {name, nullptr};
  new QGuiApplication(argc, argv);
}

}  // namespace tavren::test

#define REQUIRE_IMAGE(path)                                    \
  if ((path).empty()) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image"
