#pragma once
// The export options that both export windows show as check boxes: which key of the settings store
// ("PACS", "MAIN") each box keeps, its default in either window, and the writes a window makes when
// it loads. The two windows share the stored choices.

#include <QString>

namespace tavren::client {

enum class ExportWindow { Manager, Studio };

struct ExportOptions {
    // The boxes' states in the windows' design: every box clear but "with JPEG " and "with DICOM".
    bool UseJPEG = true;              // chkUseJPEG: a picture beside every DICOM file
    bool Anonymize = false;           // chkAnonymize: DICOM files without the patient group
    bool IncludeResult = false;       // chkIncludeResult
    bool IncludeViewerTAVREN = false; // chkIncludeViewerTAVREN: the suite's CD viewer
    bool IncludeFreeViewer1 = false;  // chkIncludeFreeViewer1: "MD"
    bool IncludeFreeViewer2 = false;  // chkIncludeFreeViewer2: "Zeltoe"
    bool IncludeViewerEZ = false;     // chkIncludeViewerEZ
    bool KPACS = false;               // chkKPACS (Export Studio)
    bool ZIPEmail = false;            // chkZIPEmail (Export Studio): only stored
    bool wDICOM = true;               // chkwDICOM (Export Studio): not stored

    // A viewer that needs the folder "setup" (the K-PACS files need none).
    bool SetupViewer() const
    {
        return IncludeViewerTAVREN || IncludeFreeViewer1 || IncludeFreeViewer2 || IncludeViewerEZ;
    }
};

// The boxes as the window sets them when it loads: every key it reads, its default when the key
// is missing, and each value that differs from the box's design state stored at once (as a click
// on the box would). The Export Studio does not read the JPEG key: its pictures are always made.
ExportOptions LoadExportOptions(ExportWindow window);

// A click on a box: its value stored as "1" or "0" under the box's key (chkUseJPEG, chkAnonymize,
// ... chkZIPEmail). False for a box without a key or a failed write.
bool StoreExportOption(const QString& box, bool value);

// The viewer boxes by their captions ("TAVREN", "MD", "Zeltoe", "EZ", "KPACS"), compared without
// regard to case; false for another caption.
bool SetViewerByCaption(ExportOptions& options, const QString& caption, bool value);

}  // namespace tavren::client
