#pragma once

namespace tavren::zvtool {

// zvtool compare A B OUT.html: the comparison report of two files (0 written, 1 failed).
int Compare(int argc, char** argv);
// zvtool tagrange FILE: each element's tag, tag offset, value offset, length and last byte, in
// tree order (1 with a message for a file that is not DICOM).
int TagRange(int argc, char** argv);
// zvtool export-header FILE OUT.txt: the header text export of one file (1 with a message for a
// file that does not read; OUT.txt is then not written).
int ExportHeader(int argc, char** argv);
// zvtool dictfile IN OUT: a user dictionary file read as the dictionary editor reads it and
// written as its "Save" writes it (0 written, 1 failed).
int DictFile(int argc, char** argv);

}  // namespace tavren::zvtool
