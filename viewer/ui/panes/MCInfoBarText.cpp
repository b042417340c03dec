// The information bar's line, from a data set alone.
#include "viewer/ui/panes/MCInfoBar.h"

#include "MCDicom.h"

#include <algorithm>
#include <cctype>

namespace tavren::ui {

namespace {
std::string TrimWhite(const std::string& s) {
  auto white = [](unsigned char c) { return c == 0 || std::isspace(c) != 0; };
  const auto b = std::find_if_not(s.begin(), s.end(), white);
  const auto e = std::find_if_not(s.rbegin(), s.rend(), white).base();
  return b < e ? std::string(b, e) : std::string();
}
std::string WithoutPad(std::string s) {
  if (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
}  // namespace

std::string MCInfoBar::BuildInfoText(const dicom::MCDicom* dataset, std::int32_t frames) {
  if (!dataset) return kNoSeries;
  std::string name = dataset->GetPatientName();
  std::replace(name.begin(), name.end(), '^', ' ');
  name = TrimWhite(name);
  // The other values are shown as they are stored, blanks included, less the one space that
  // pads an odd value to an even length (no part of the value).
  const std::string id = WithoutPad(dataset->GetPatientID()), sex = WithoutPad(dataset->GetPatientSex()),
                    birth = WithoutPad(dataset->GetPatientBirthDate()), studyId = WithoutPad(dataset->GetStudyID()),
                    studyDate = WithoutPad(dataset->GetStudyDate());
  std::string text = name.empty() ? "Anonymous" : name;
  if (!sex.empty()) text += ", " + sex;
  if (!birth.empty()) text += ", " + birth;
  text += ", ID: " + (id.empty() ? std::string("--") : id);
  text += "   Study ID: " + (studyId.empty() ? std::string("--") : studyId);
  if (!studyDate.empty()) text += ", " + studyDate;
  text += ", Frames: " + std::to_string(frames);
  return text;
}

}  // namespace tavren::ui
