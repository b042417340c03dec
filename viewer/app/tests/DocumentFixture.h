#pragma once
// A document opened on a generated image, for the document tests.

#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/tests/AppFixtures.h"

#include <gtest/gtest.h>

#include <memory>

namespace tavren::test {

// Writes the image to `path` and opens it; none when pydicom cannot write it.
inline std::unique_ptr<viewer::CZeltoDICOMDoc> OpenGeneratedDocument(const std::filesystem::path& path,
                                                                      std::vector<std::string> options) {
  if (MakeImage(path, std::move(options)).empty()) return nullptr;
  auto doc = std::make_unique<viewer::CZeltoDICOMDoc>();
  EXPECT_TRUE(doc->OnOpenDocument(path.string()));
  return doc;
}

}  // namespace tavren::test

// Inside a fixture with Open(options).
#define OPEN_OR_SKIP(doc, ...)  \
  auto doc = Open(__VA_ARGS__); \
  if (!doc) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image"
