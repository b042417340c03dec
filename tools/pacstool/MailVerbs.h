#pragma once
// pacstool's e-mail and SMS window verbs, offscreen:
//   [--config DIR] --user CODE mail --study UID [--to LIST] [--attach FILE...] [--compose-only]
//     logs the user in (password on standard input), opens the window on the study as an opener does (composed as its load composes), replaces
//     the "To" box with LIST when given and appends the attachments; prints the composed boxes as
//     NAME=VALUE (line breaks as "\r\n"), then presses "&Send" unless --compose-only and prints
//     the message it shows ("Message: ..."). Fails when the mail was not handed over.
//   [--config DIR] --user CODE sms --study UID --names LIST --numbers LIST
//     opens the window on the study, puts the lists into the SMS recipient boxes and presses
//     "Send SMS" (rows into TavSMS's SMSLog through the in-tree host); prints the message shown.

#include <string>
#include <vector>

namespace tavren::pacstool {

bool runMailVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc);

}  // namespace tavren::pacstool
