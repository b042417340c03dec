#pragma once
// pacstool's verbs over the suite's RTF reader and writer and result entry's table builder, run
// without a login or windows:
//   rtf text FILE                 the plain text of an RTF file as the reader sees it
//   rtf roundtrip FILE            the file read and written again, on standard output
//   rtf table COLS ROWS [--width TWIPS] [--left TWIPS] [--centered] [--cell R,C,TEXT]...
//                                 a table as result entry's builder writes it (cells from 1)
// A file that is not RTF is read as plain text, and the verb says so on standard error.
// Runs the verb when args name it; false (rc untouched) otherwise.

#include <string>
#include <vector>

namespace tavren::pacstool {

bool runRtfVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc);

}  // namespace tavren::pacstool
