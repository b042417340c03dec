#pragma once
// The Export Studio's builder: every saved study of one patient of the local images folder (one
// folder per patient, per study inside it, per series inside that, and the study's "result.txt")
// written into one export folder, numbered in name order: STU00001\SER00001\I00001 ... (named as
// the DICOMDIR can hold them) with a picture I00001.jpg beside each image. The CD staging folder,
// the USB path and the e-mail folder differ only in the destination and the own-folder flag.

#include "client/output/export/ExportOptions.h"

#include <QString>

#include <functional>

namespace tavren::client {

// What the window shows while a run lasts: its loading frame on (true) and off, and the frame's
// marker blinking once per image. Events are let through after every image.
struct ExportProgress {
    std::function<void(bool)> Loading;
    std::function<void()> ImageDone;
};

// Exports the patient whose local folder is named Patient (the text of the patient list's current
// row; an empty text, as with an empty list, does nothing) into Destination itself, or with
// OwnFolder into a folder of the patient's name there ("Anonymous", "Anonymous 2" ... when
// anonymizing). A name that is not one plain folder name is refused with a log line and nothing
// is written, as is an export into Destination itself when it holds an export (a DICOMDIR, or the
// note of one not whole) already (Stopped is set then). Into Destination itself the export holds
// the folder's FolderLock throughout, unless DestinationHeld says its caller holds it; a folder
// another export holds is refused (Stopped). Every image is compared with the patient the folder
// is saved for: a file of another Patient ID is named and left out. Failures go to the client
// log; none stops the run but a folder or file the export cannot write (said once; Stopped is set
// then). Returns the name of the folder written under Destination with OwnFolder (the patient's,
// or the anonymous one), else empty. Whole is set when the export ran to its end without a failure;
// a patient folder that holds no image writes nothing and is not whole.
QString ExportPatient(const QString& destination, bool ownFolder, const QString& patient, const ExportOptions& options,
                      const ExportProgress& progress = {}, bool* stopped = nullptr, bool* whole = nullptr,
                      bool destinationHeld = false);

}  // namespace tavren::client
