/*
 * Supplies what the print tests share: a caller whose answers are plain public fields, and a test
 * base that makes small image files in a temporary folder. A test sets the caller's fields or
 * calls Feed, then builds a layout on the caller. SetUp points the configuration at a temporary
 * folder and TearDown takes that back, so a derived fixture with its own SetUp must call this one.
 */
#pragma once
// A stand-in for the window that feeds the print layout, and small images to print.

#include "client/imaging/tests/ImagingFixtures.h"
#include "client/output/print/PrintLayout.h"
#include "platform/files/Folders.h"
#include "platform/testing/TestSupport.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tavren::client::test {

// The viewer and exam are handed out as pointers to these fields, so the caller must outlive
// whatever uses them.
class FakePrintCaller : public PrintCaller {
public:
    DicomImages viewer;
    std::shared_ptr<DicomImage> current;
    clsExam exam;
    bool hasExam = true;
    bool visible = true;
    bool printingLoaded = true;

    const DicomImages* CurrentViewerImages() const override { return &viewer; }
    std::shared_ptr<DicomImage> CurrentImage() const override { return current; }
    const clsExam* Exam() const override { return hasExam ? &exam : nullptr; }
    bool Visible() const override { return visible; }
    void PrintingUnloaded() override { printingLoaded = false; }
};

class PrintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Labels and page texts need the fonts of an application.
        if (!QCoreApplication::instance()) {
            // QApplication keeps references to argc and argv, so both are static. The application
            // is left alive for the tests that follow in the process.
            static int argc = 1;
            static char name[] = "client_output_print_test";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        files::setConfigDirOverride(config_.path());
    }
    void TearDown() override { files::setConfigDirOverride({}); }

    // The running number made_ goes into both the UID and the file name, so two images with the
    // same instance number remain distinct.
    std::shared_ptr<DicomImage> Image(int width, int height, int instance, std::optional<std::array<double, 3>> position = {},
                                      std::optional<std::array<double, 6>> orientation = {})
    {
        Fixture f;
        f.width = width;
        f.height = height;
        f.position = position;
        f.orientation = orientation;
        f.spacing = std::array<double, 2>{1, 1};
        f.sopInstanceUid = "1.2.826.0.1.3680043.2.1143.44.9." + std::to_string(++made_);
        f.texts.emplace_back(0x0020, 0x0013, std::to_string(instance));
        f.texts.emplace_back(0x0010, 0x0040, "F");
        return OpenFixture(images_, f, ("i" + std::to_string(made_) + ".dcm").c_str());
    }
    // `count` small square images, numbered from 1, in the caller's viewer.
    void Feed(int count, int width = 16, int height = 16)
    {
        for (int i = 1; i <= count; ++i)
            caller.viewer.Add(Image(width, height, i));
    }

    tavren::test::TempDir config_, images_;
    int made_ = 0;
    FakePrintCaller caller;
};

}  // namespace tavren::client::test
