#pragma once
// A small folder tree of images, the DICOMDIR the media core writes over it, documents made the way
// the application makes them, and the checks the copies are held to.

#include "platform/testing/TestSupport.h"
#include "platform/ui/PromptService.h"
#include "viewer/app/AvailableMemory.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/media/DicomdirWriter.h"
#include "viewer/media/MCStudyList.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/media/dialogs/MCCopyToFolder.h"
#include "viewer/media/dialogs/MCDicomdirDialog.h"
#include "viewer/media/tests/MediaFixtures.h"
#include "viewer/ui/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <memory>
#include <vector>

namespace tavren::media::testing {

namespace fs = std::filesystem;

// A 4 x 4 16-bit image of the spec, with a series description.
inline void WriteImage(const fs::path& path, const FileSpec& spec, const std::string& description)
{
    fs::create_directories(path.parent_path());
    dicom::MCDicom ds;
    Fill(ds, spec);
    Put(ds, 0x0008, 0x103E, description);
    Put(ds, 0x0008, 0x0050, "A" + spec.patientID);
    Put(ds, 0x0008, 0x1030, "Study of " + spec.patientID);
    Put(ds, 0x0028, 0x0004, "MONOCHROME2");
    const uint16_t one = 1, zero = 0;
    for (const auto& [element, value] : {std::pair{uint16_t(0x0002), one}, std::pair{uint16_t(0x0103), zero}}) {
        dicom::MCDicomTag el(0x0028, element);
        el.SetUInt16Value(&value);
        ds.SetTag(&el);
    }
    uint16_t pixels[16];
    for (int i = 0; i < 16; ++i)
        pixels[i] = uint16_t(i * 200);
    dicom::MCDicomTag data(0x7FE0, 0x0010);
    data.SetValueBytes(pixels, sizeof pixels);
    ds.SetTag(&data);
    ds.UpdateImageAttributes();
    ds.PrepareForSave();
    ds.SaveFile(path.string());
}

inline FileSpec Spec(int patient, int study, int series, int instance)
{
    FileSpec s;
    s.patientName = patient == 1 ? "DOE^JANE" : "ROE^RICHARD";
    s.patientID = "P" + std::to_string(patient);
    s.studyUID = "1.2.826.0.1.3680043.9.7433." + std::to_string(study);
    s.seriesUID = s.studyUID + "." + std::to_string(series);
    s.seriesNumber = std::to_string(series);
    s.instance = std::to_string(instance);
    s.sopInstance = s.seriesUID + "." + std::to_string(instance);
    return s;
}

// DOE^JANE: one study with series 1 "Head" (SE1\IM1, SE1\IM2) and series 2 without a description
// (SE2\IM1); ROE^RICHARD: one study with one series (P2\IM1). The DICOMDIR lies in the root.
struct DicomdirTree {
    DicomdirTree()
    {
        WriteImage(Root() / "SE1" / "IM1", Spec(1, 1, 1, 1), "Head");
        WriteImage(Root() / "SE1" / "IM2", Spec(1, 1, 1, 2), "Head");
        WriteImage(Root() / "SE2" / "IM1", Spec(1, 1, 2, 1), "");
        WriteImage(Root() / "T2" / "IM1", Spec(2, 2, 1, 1), "Chest");
        WriteDicomdirFile();
    }
    void WriteDicomdirFile()
    {
        MCStudyList list;
        list.LoadFolder(Root().string(), true, "");
        EXPECT_TRUE(WriteDicomdir(list));
        dicomdir = std::make_unique<imaging::MCDicomFile>();
        EXPECT_TRUE(dicomdir->Open((Root() / "DICOMDIR").string()));
    }
    fs::path Root() const { return dir.path() / "cd"; }
    fs::path Out(const std::string& name) const { return dir.path() / name; }

    tavren::test::TempDir dir;
    std::unique_ptr<imaging::MCDicomFile> dicomdir;
};

// Documents as the application makes them, kept here.
struct Documents {
    MCDocumentOpener Opener()
    {
        MCDocumentOpener opener;
        opener.openSeries = [this](const MCStudyList& list, std::uint32_t p, std::uint32_t s, std::uint32_t r,
                                   viewer::MCSeriesProgress* progress, bool whole) -> viewer::CZeltoDICOMDoc* {
            auto doc = std::make_unique<viewer::CZeltoDICOMDoc>();
            if (!viewer::OpenSeriesInDocument(progress, doc.get(), list, p, s, r, whole))
                return nullptr;
            docs.push_back(std::move(doc));
            if (afterOpen)
                afterOpen();
            return docs.back().get();
        };
        opener.openFile = [this](const std::string& path) -> viewer::CZeltoDICOMDoc* {
            files.push_back(path);
            return nullptr;
        };
        return opener;
    }
    std::vector<std::unique_ptr<viewer::CZeltoDICOMDoc>> docs;
    std::vector<std::string> files;
    std::function<void()> afterOpen;
};

// The names of the regular files under a folder, relative, "/" between components.
inline std::set<std::string> FilesUnder(const fs::path& folder)
{
    std::set<std::string> names;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file())
            names.insert(fs::relative(it->path(), folder).generic_string());
    return names;
}

// The DICOMDIR of a copy as the reference tools read it: pydicom lists `files` images, and
// dciodvfy and dcmdump report no error.
inline void ExpectValidDicomdir(const fs::path& folder, int files)
{
    const fs::path dicomdir = folder / "DICOMDIR";
    ASSERT_TRUE(fs::exists(dicomdir)) << folder;
    if (std::system(TAVREN_TEST_PYTHON " -c 'import pydicom' >/dev/null 2>&1") != 0)
        TAVREN_MISSING_TOOL() << "the system python with pydicom is not installed";
    const std::string python = TAVREN_TEST_PYTHON " -c \"import sys, pydicom; from pydicom.fileset import FileSet; "
                               "sys.exit(0 if len(FileSet(pydicom.dcmread(sys.argv[1]))) == int(sys.argv[2]) "
                               "else 1)\" " +
                               dicomdir.string() + " " + std::to_string(files);
    EXPECT_EQ(std::system(python.c_str()), 0) << "pydicom does not list " << files << " files in " << dicomdir;
    if (std::system("command -v dciodvfy >/dev/null 2>&1") != 0)
        TAVREN_MISSING_TOOL() << "dciodvfy is not installed";
    EXPECT_EQ(tavren::media::testing::ReferenceToolErrors(dicomdir), "") << dicomdir;
}

// The texts of the messages shown since the service was made, in order.
inline std::vector<std::string> MessageTexts()
{
    std::vector<std::string> texts;
    for (const ui::PromptRecord& r : ui::prompts().transcript())
        if (r.kind == ui::PromptKind::Message)
            texts.push_back(r.text);
    return texts;
}

class DicomdirDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::test::app();
        ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
        ui::installDialogAnswerer(true);
    }
    void TearDown() override
    {
        ui::removeDialogAnswerer();
        viewer::SetAvailableMemorySource({});
    }
    tavren::test::TempSuiteFolders folders_;
    DicomdirTree tree_;
    Documents documents_;
};

}  // namespace tavren::media::testing
