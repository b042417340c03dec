#pragma once
// pacstool's paper printing verb:
//   [--config DIR] print [--pdf OUT] [--grid CxR] [--paper letter|a3|12x18|WxH] [--dpi N] [--landscape]
//     [--header] [--inlet] [--photo] [--max-pages N] [--modality M] FILES...
//     the print layout window's first fill of the files (the exam read from the first image, the
//     modality replaced by --modality) and "&Print " on the default printer, or into OUT as PDF.
//     A file that cannot be read or drawn as an image fails the print with its name and status 1,
//     writing nothing (an older OUT stays as it was); no printer gives the reason and status 1.
//     --photo prints the patient photo when the shell's database holds one.

#include <string>
#include <vector>

namespace tavren::pacstool {

// Runs the verb when args name it; false (rc untouched) otherwise.
bool runPrintVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc);
// film --route print|filmbox --node HOST --port N --aet AE [--calling AE] [--format F] [--size S]
//   [--real-size] [--cr] FILES...: the print layout's image list filled from the files, then that
//   film printer route; its question and messages on standard error, status 1 when it failed.
bool runFilmVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc);

}  // namespace tavren::pacstool
