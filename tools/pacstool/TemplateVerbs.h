#pragma once
// pacstool's interpretation templates, run offscreen through the catalogue and its windows:
//   templates list [--modality M] [--area TEXT] [--rad ID] [--sex F|M]
//   templates add --modality M --area NAME --text TEXT [--rad ID] [--sex F|M]
//   templates edit ID --text TEXT [--modality M] [--rad ID] [--sex F|M]
//   templates export --modality M [--rad ID]
// list prints the catalogue's grid rows, header first, tab-separated; add answers the window's
// question with Yes and saves an area it did not find through "Add Area"; export prints the
// file's path as its last line and fails when no template matched. Every verb then prints the
// messages the windows showed ("Message: ...") and fails when its window did not save.

#include <string>
#include <vector>

namespace tavren::pacstool {

bool runTemplateVerb(int argc, char** argv, const std::vector<std::string>& args, int& rc);

}  // namespace tavren::pacstool
