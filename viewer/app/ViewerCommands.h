#pragma once
// The viewer's window commands: their numbers, the one command table their menu items, bar
// buttons and accelerators come from, and the two menus (128 without a document, 129 with one).
// Later issues add rows.

#include "platform/ui/CommandRouter.h"

#include <vector>

namespace tavren::viewer {

enum CommandId : int {
  ID_VIEW_RESET = 31101,
  ID_OPEN_SERIES_LAST_FOLDER = 31120,
  ID_VIEW_ANNOTATIONS = 32800,
  ID_VIEW_MEASUREMENTS = 32801,
  ID_VIEW_SELECTIONS = 32802,
  ID_VIEW_ROIS = 32803,
  ID_VIEW_RULERS = 32804,
  ID_VIEW_GRID = 32805,
  ID_ZOOM_ACTUAL_SIZE = 32806,
  ID_ZOOM_IN = 32830,
  ID_ZOOM_OUT = 32831,
  ID_ZOOM_FIT = 32832,
  ID_CINE_PLAY = 32835,
  ID_CINE_REVERSE = 32836,
  ID_CINE_LOOP = 32837,
  ID_CINE_SWEEP = 32838,
  ID_CINE_FAST_FORWARD = 32839,
  ID_PREVIOUS_FRAME = 32846,
  ID_NEXT_FRAME = 32847,
  ID_FIRST_FRAME = 32848,
  ID_LAST_FRAME = 32849,
  ID_PALETTE_GRAYSCALE = 32877,
  ID_TOOL_PAN = 32952,
  ID_TOOL_LEVEL_WINDOW = 32953,
  ID_TOOL_ZOOM_IN_OUT = 32976,
  ID_TOOL_ZOOM_WINDOW = 32977,
  ID_TOOL_DYNAMIC_ZOOM = 32978,
  ID_WINDOW_CLOSE_ALL = 32980,
  ID_VIEW_HORIZONTAL_RULER = 32990,
  ID_VIEW_VERTICAL_RULER = 32991,
  ID_FRAME_COMBO = 33026,
  ID_ZOOM_POLICY_NONE = 33052,
  ID_ZOOM_POLICY_FIT = 33053,
  ID_ZOOM_POLICY_ENLARGE = 33054,
  ID_ZOOM_POLICY_SHRINK = 33055,
  ID_ZOOM_POLICY_KEEP = 33057,
  ID_TOOL_ZOOM = 33067,
  ID_ZOOM_FIT_WIDTH = 33070,
  ID_ZOOM_FIT_HEIGHT = 33071,
  ID_WINDOW_DEFAULT = 33080,
  ID_WINDOW_UNDO = 33082,
  ID_WINDOW_REDO = 33083,
  ID_GRAYSCALE_KEY = 33432,
  ID_WINDOW_EDIT = 33458,
  ID_WINDOW_TILE = 33459,
  ID_VIEW_OVERLAYS = 33499,
  ID_LEVEL_WINDOW_HELP = 33540,
  ID_CINE_REWIND = 33690,
  ID_VIEW_TEXTS_ARROWS = 33738,
  ID_FILE_OPEN = 57601,
  ID_FILE_CLOSE = 57602,
  ID_FILE_PRINT = 57607,
  ID_FILE_PRINT_DIRECT = 57608,
  ID_FILE_PRINT_PREVIEW = 57609,
  ID_WINDOW_TILE_VERT = 57652,
  ID_APP_ABOUT = 57664,
  ID_APP_EXIT = 57665,
  ID_HELP_INDEX = 57670,
  // Panes.
  ID_PANE_NAVIGATION = 649,
  ID_PANE_TOOL_PROPERTIES = 650,
  ID_PANE_DOCUMENTS = 651,
  ID_PANE_DICOMDIR = 652,
  ID_PANE_LEVEL_WINDOW = 653,
  ID_PANE_ANNOTATIONS = 654,
  ID_PANE_TILES_LAYOUT = 656,
  ID_PANE_COLOR_SCHEME = 657,
  ID_PANE_COLORS = 658,
  ID_PANE_THUMBNAILS = 659,
  ID_PANE_DOCUMENT_LIST = 697,
};

const std::vector<ui::CommandRow>& ViewerCommandTable();
// Menu 128 (no document open) and menu 129 (a document open).
const std::vector<ui::MenuItem>& MainMenu128();
const std::vector<ui::MenuItem>& DocumentMenu129();
// The "Frames" bar (the frame combo box is placed by the main frame) and the "Tools" bar.
const std::vector<int>& FramesBar();
const std::vector<int>& ToolsBar();
// The "Cine" bar.
const std::vector<int>& CineBar();

}  // namespace tavren::viewer
