#pragma once
// pacstool's verbs over the Export Studio and the image import:
//   studio --tab usb|email|cd|transmit --patient FOLDER [--to DIR] [--anonymize]
//       "&Add ------>" on that tab for the local images folder's patient FOLDER; for email also
//       the packing of "e-Mail" (without the mail window), printing the archive's path
//   import --dir DIR [--answer yes|no]
//       "Import" of DIR to the Settings window's storage node, printing the log; every
//       ". Resume?" question (on standard error) gets the answer (yes by default)

#include <string>
#include <vector>

namespace tavren::pacstool {

bool runStudioVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc);

}  // namespace tavren::pacstool
