#pragma once
// Small DICOM files for the media tests, made with the viewer's own data set.

#include "viewer/dicom/MCDicom.h"
#include "viewer/imaging/MCDicomFile.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tavren::media::testing {

// A small file that is not DICOM.
inline void Touch(const std::filesystem::path& path)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

struct FileSpec {
    std::string patientName = "DOE^JANE";
    std::string patientID = "P1";
    std::string studyUID = "1.2.826.0.1.3680043.9.7433.1";
    std::string seriesUID = "1.2.826.0.1.3680043.9.7433.1.1";
    std::string seriesNumber = "1";
    std::string modality = "CT";
    std::string instance = "1";
    std::string sopInstance = "1.2.826.0.1.3680043.9.7433.1.1.1";
    uint16_t rows = 4;
    bool meta = true;  // a Part 10 file; else a bare implicit-VR data set
    std::string sopClass = "1.2.840.10008.5.1.4.1.1.7";
    std::string studyDescription;  // none when empty
};

inline void Put(dicom::MCDicom& ds, uint16_t group, uint16_t element, const std::string& text)
{
    dicom::MCDicomTag el;
    el.ConstructFromText(group, element, text, "");
    ds.SetTag(&el);
}

inline void Fill(dicom::MCDicom& ds, const FileSpec& s)
{
    Put(ds, 0x0008, 0x0016, s.sopClass);
    if (!s.studyDescription.empty())
        Put(ds, 0x0008, 0x1030, s.studyDescription);
    Put(ds, 0x0008, 0x0018, s.sopInstance);
    Put(ds, 0x0008, 0x0020, "20240101");
    Put(ds, 0x0008, 0x0030, "101500");
    Put(ds, 0x0008, 0x0060, s.modality);
    Put(ds, 0x0010, 0x0010, s.patientName);
    Put(ds, 0x0010, 0x0020, s.patientID);
    Put(ds, 0x0020, 0x000D, s.studyUID);
    Put(ds, 0x0020, 0x000E, s.seriesUID);
    Put(ds, 0x0020, 0x0010, "S1");
    Put(ds, 0x0020, 0x0011, s.seriesNumber);
    Put(ds, 0x0020, 0x0013, s.instance);
    const uint16_t image[][2] = {{0x0010, s.rows}, {0x0011, s.rows}, {0x0100, 16}, {0x0101, 12}, {0x0102, 11}};
    for (const auto& [element, value] : image) {
        dicom::MCDicomTag el(0x0028, element);
        el.SetUInt16Value(&value);
        ds.SetTag(&el);
    }
    ds.UpdateImageAttributes();
}

// An opened file as the study list is offered one, without touching the disk.
inline void MakeFile(imaging::MCDicomFile& file, const FileSpec& s, const std::string& name)
{
    file.dicom.Clear();
    Fill(file.dicom, s);
    file.fileName = name;
    file.contentKind = imaging::MCDicomFile::kContentImage;
}

inline void WriteFile(const std::filesystem::path& path, const FileSpec& s)
{
    std::filesystem::create_directories(path.parent_path());
    dicom::MCDicom ds;
    Fill(ds, s);
    if (s.meta) {
        ds.PrepareForSave();
    } else {
        ds.explicitVR = false;
        ds.keepGroupLengths = false;
    }
    ds.SaveFile(path.string());
}

// A DICOMDIR of one patient, study and series whose IMAGE records name the File IDs as given
// (repeated, malformed or leading off the disc as a test needs).
inline void WriteDirectory(const std::filesystem::path& path, const std::vector<std::string>& fileIDs)
{
    const auto text = [](uint16_t group, uint16_t element, const std::string& value) {
        auto el = std::make_unique<dicom::MCDicomTag>(group, element);
        el->value.assign(value.begin(), value.end());
        el->SetLength(uint32_t(value.size()));
        return el;
    };
    dicom::MCDicom ds;
    ds.part10 = true;
    ds.keepGroupLengths = false;
    ds.AttachTag(text(0x0002, 0x0002, "1.2.840.10008.1.3.10"));
    ds.AttachTag(text(0x0002, 0x0010, "1.2.840.10008.1.2.1"));
    auto sequence = std::make_unique<dicom::MCDicomTag>(0x0004, 0x1220);
    const auto add = [&](const std::string& type, const std::string& id) {
        auto item = std::make_unique<dicom::MCDicomTag>(0xFFFE, 0xE000);
        item->AddItem(text(0x0004, 0x1430, type));
        if (!id.empty())
            item->AddItem(text(0x0004, 0x1500, id));
        sequence->AddItem(std::move(item));
    };
    add("PATIENT", "");
    add("STUDY", "");
    add("SERIES", "");
    for (const auto& id : fileIDs)
        add("IMAGE", id);
    ds.AttachTag(std::move(sequence));
    std::filesystem::create_directories(path.parent_path());
    ds.SaveFile(path.string());
}

// What the reference tools say against a DICOMDIR: dciodvfy's "Error" lines, and dcmdump's output
// when it cannot read the file; empty when both accept it. The paths are the tests' own.
inline std::string ReferenceToolErrors(const std::filesystem::path& dicomdir)
{
    const std::filesystem::path log = dicomdir.parent_path() / "reference-tools.log";
    const auto run = [&](const std::string& command) {
        const int status = std::system((command + " '" + dicomdir.string() + "' >'" + log.string() + "' 2>&1").c_str());
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        std::filesystem::remove(log);
        return std::pair{status, text.str()};
    };
    std::string errors;
    const auto [verified, verify] = run("dciodvfy");
    std::istringstream lines(verify);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Error", 0) == 0)
            errors += line + "\n";
    if (verify.find("BasicDirectory") == std::string::npos)
        errors += "dciodvfy did not check it as a Basic Directory (" + std::to_string(verified) + "): " + verify;
    const auto [dumped, dump] = run("dcmdump -q");
    if (dumped != 0)
        errors += "dcmdump: " + dump;
    return errors;
}

}  // namespace tavren::media::testing
