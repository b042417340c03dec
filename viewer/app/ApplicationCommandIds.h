#pragma once
// The application's own commands besides the tools and switches: the recent-file items, Print
// Setup, the utilities, the dictionary files and the contact commands.

#include "platform/ui/CommandRouter.h"
#include "viewer/app/ViewerCommands.h"

#include <vector>

namespace tavren::viewer {

enum ApplicationCommandId : int {
  ID_FILE_PRINT_SETUP = 57606,
  // The last recent-file item (the first is with the frame's commands; the tool bar's drop-down
  // sends the same numbers).
  ID_FILE_MRU_FILE6 = 57621,
  ID_APP_CALCULATOR = 32957,
  ID_APP_CONTACT_AUTHOR = 32983,
  ID_APP_WEB_SITE = 32984,
  ID_APP_SEARCH_FILES = 32997,
  ID_APP_COMPARE_FILES = 33262,
  ID_APP_LOAD_EXTERNAL_DICTIONARY = 33283,
  ID_APP_LOAD_DEFAULT_DICTIONARY = 33284,
  ID_APP_SEARCH_FOR_TAG = 33302,
  ID_APP_FILE_HEX_EDITOR = 33309,
  ID_APP_CREATE_DICTIONARY = 33360,
  ID_APP_EDIT_DICTIONARY = 33361,
  ID_APP_MOUSE_OPTIONS = 33370,
  ID_APP_DICOM_HEX_VIEWER = 33372,
  ID_APP_DEFAULT_ANNOTATIONS = 33373,
};

const std::vector<ui::CommandRow>& ApplicationCommandRows();
// Adds to a menu, each item only when the menu does not hold it yet: the colour picker to "&Tools",
// Print Setup and the recent files to "&File" (before its "E&xit"), the utilities and dictionary
// commands to "&Utilities" (before "&Window", else before "&Options" or "&Help"), the two option
// dialogs to "&Options", and System Info and the contact commands to "&Help".
void AddApplicationMenuItems(std::vector<ui::MenuItem>& menu);

}  // namespace tavren::viewer
