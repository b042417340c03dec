#pragma once
// pacstool's HIS link window verbs, offscreen, on the settings' database and Custom DB Type:
//   [--config DIR] his-requests --modality M [--request R] [--hospnum H] [--last L] [--first F] [--date D]
//     the window's request search ("&List Requests" with these criteria), one tab-separated row per
//     list row; the status label and each message go to standard error.
//   [--config DIR] his-link --study UID (--accession R | --modality M | --show [--grab PNG])
//     the window on that study's exam: "&Update Study" with R or "&Update Modality" with M, each
//     message a line; --show opens it as its openers do and prints the window's dump.

#include <string>
#include <vector>

namespace tavren::pacstool {

bool runHisLinkVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc);

}  // namespace tavren::pacstool
