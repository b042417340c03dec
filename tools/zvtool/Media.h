#pragma once

namespace tavren::zvtool {

// zvtool studylist PATH [--recursive] [--template FILE]: the tree of a folder or a DICOMDIR.
// 0 listed (an empty list too), 2 for bad options.
int StudyList(int argc, char** argv);

// zvtool mkdicomdir FOLDER [--recursive] [--template FILE]: the folder's study list written as its
// DICOMDIR, the files left where they are. 0 written, 1 failed or refused (a file named against the
// File ID rule, named in the message; nothing written), 2 bad options, 3 no readable file.
int MakeDicomdir(int argc, char** argv);

// zvtool largeset PATH [--available-mb N]: for each series of a DICOMDIR, or of a folder searched
// with its subfolders, the part the large dataset dialog would propose opening. N is the physical
// memory in MB, as `run` takes it. 0 listed, 2 bad options.
int LargeSet(int argc, char** argv);
// zvtool download URL FOLDER: the file of a web or FTP address fetched into the folder as "Open a
// file from Internet" does, each new status line printed. 0 when the file is complete, 1 when not,
// 2 for bad arguments.
int Download(int argc, char** argv);

// zvtool search FOLDER [--subfolders] [--patient P] [--patient-id I] [--physician P] [--study-id S]
// [--from YYYYMMDD] [--to YYYYMMDD] [--tag GGGG,EEEE [--value V]]: the DICOM images found as the
// file search or, with --tag, the tag search lists them; one line per file, its path (and, with
// --tag, a tab and the element's value). 0 searched, 2 bad options.
int Search(int argc, char** argv);

}  // namespace tavren::zvtool
