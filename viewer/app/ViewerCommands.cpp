/*
 * Holds the viewer's commands as data: one table with the texts and shortcuts, two menu layouts
 * and three bar layouts that refer to commands by number. Wording is therefore changed in the
 * table and placement in the layouts, and a command may stand in several layouts or in none. Each
 * function builds its list on the first call and returns a reference to that same constant list
 * afterwards. The two menus share one block of pane entries, so a pane added there appears in
 * both.
 */
#include "viewer/app/ViewerCommands.h"

#include "viewer/app/AnnotationCommandIds.h"

namespace tavren::viewer {

// Each row gives the command number, the label with "&" before its mnemonic letter, the shortcut
// or an empty string, a longer description, and a flag. The flag is true on rows that stand for a
// state or mode, such as the show or hide commands, the zoom policies and the tools, and false on
// single actions such as opening or rotating. One string can hold two shortcuts, separated by a
// semicolon, as Undo does. No shortcut stands on two rows; keep it so, because a key press should
// lead to one command.
const std::vector<ui::CommandRow>& ViewerCommandTable() {
  // Rows need not appear in a menu or bar. ID_GRAYSCALE_KEY is in none of the layouts below, so
  // Ctrl+G depends on its row here. ID_FILE_PRINT_DIRECT and ID_TOOL_ZOOM also have rows but no
  // place in those layouts. The label can differ from the constant: ID_PANE_ANNOTATIONS is shown
  // as "Font". Before removing a row, search for its number rather than trusting the menus alone.
  static const std::vector<ui::CommandRow> rows = {
      {ID_FILE_OPEN, "&Open...", "Ctrl+O", "Open an existing document", false},
      {ID_FILE_CLOSE, "&Close", "", "Close the active document", false},
      {ID_APP_EXIT, "E&xit", "Ctrl+Q", "Quit the application", false},
      {ID_APP_ABOUT, "&About ZeltoViewer...", "", "Display program information", false},
      {ID_HELP_INDEX, "&Help Topics", "F1", "List Help topics", false},
      {ID_VIEW_ANNOTATIONS, "Anno&tations", "", "Show or hide the image information", true},
      {ID_VIEW_TEXTS_ARROWS, "Texts An&d Arrows", "", "Show or hide texts and arrows", true},
      {ID_VIEW_MEASUREMENTS, "&Measurements", "", "Show or hide measurements", true},
      {ID_VIEW_SELECTIONS, "Se&lections", "", "Show or hide selections", true},
      {ID_VIEW_ROIS, "&Regions Of Interest", "", "Show or hide regions of interest", true},
      {ID_VIEW_OVERLAYS, "Overl&ays", "", "Show or hide overlays", true},
      {ID_ZOOM_ACTUAL_SIZE, "A&ctual Size", "F10", "Actual size", false},
      {ID_ZOOM_IN, "Zoom &In", "", "Zoom in by 10% (increases the apparent size)", false},
      {ID_ZOOM_OUT, "Zoom &Out", "", "Zoom out by 10% (decreases the apparent size)", false},
      {ID_ZOOM_FIT, "&Fit On Screen", "F9", "Fit on screen", false},
      {ID_ZOOM_FIT_WIDTH, "Fit &Width", "", "Fit width", false},
      {ID_ZOOM_FIT_HEIGHT, "Fit &Height", "", "Fit height", false},
      {ID_ZOOM_POLICY_NONE, "&No Zoom Policy", "", "No zoom policy", true},
      {ID_ZOOM_POLICY_KEEP, "&Keep Zoom", "", "Keep zoom", true},
      {ID_ZOOM_POLICY_FIT, "&Fit Always", "", "Fit always", true},
      {ID_ZOOM_POLICY_ENLARGE, "&Enlarge To Fit", "", "Enlarge to fit", true},
      {ID_ZOOM_POLICY_SHRINK, "&Shrink To Fit", "", "Shrink to fit", true},
      {ID_FIRST_FRAME, "&First Frame", "Home", "View the first frame or file", false},
      {ID_PREVIOUS_FRAME, "&Previous Frame", "PgUp", "View the previous frame or file", false},
      {ID_NEXT_FRAME, "&Next Frame", "PgDown", "View the next frame or file", false},
      {ID_LAST_FRAME, "&Last Frame", "End", "View the last frame or file", false},
      {ID_CINE_PLAY, "&Play", "", "Play cine in normal mode", true},
      {ID_CINE_REVERSE, "Play &Reverse", "", "Play cine in reverse mode", true},
      {ID_CINE_LOOP, "Play &Loop", "", "Play cine in loop mode", true},
      {ID_CINE_SWEEP, "Play &Sweep", "", "Play cine in sweep mode", true},
      {ID_CINE_FAST_FORWARD, "Play &Fast Forward", "", "Play cine in fast forward mode", true},
      {ID_CINE_REWIND, "Re&wind", "", "Return to the first frame", false},
      {ID_FILE_PRINT, "&Print...", "Ctrl+P", "Print the active document", false},
      {ID_FILE_PRINT_DIRECT, "&Print", "", "Print the active document", false},
      {ID_FILE_PRINT_PREVIEW, "Print Pre&view", "", "Display full pages", false},
      {ID_WINDOW_DEFAULT, "Apply Default", "", "Apply default level-window", false},
      {ID_WINDOW_UNDO, "Undo", "", "Undo level-window", false},
      {ID_WINDOW_REDO, "Redo", "", "Redo level-window", false},
      {ID_TOOL_PAN, "&Pan Hand", "", "Pan Hand", true},
      {ID_TOOL_LEVEL_WINDOW, "&Level-Window", "", "Level-Window", true},
      {ID_TOOL_SEL_RECTANGLE, "&Rectangle", "", "Selection Rectangle", true},
      {ID_TOOL_SEL_POLYGON, "Selection Polygon Tool", "", "Selection Polygon Tool", true},
      {ID_TOOL_SEL_CIRCLE, "&Circle", "", "Selection Circle", true},
      {ID_TOOL_SEL_ELLIPSE, "&Ellipse", "", "Selection Ellipse", true},
      {ID_TOOL_FREE_HAND, "Free Hand Selection Tool", "", "Free Hand Selection Tool", true},
      {ID_TOOL_MAGIC_WAND, "Magic Wand Tool", "", "Magic Wand Tool", true},
      {ID_TOOL_EYE_DROPPER, "Eye Dropper Tool", "", "Eye Dropper Tool", true},
      {ID_TOOL_ZOOM, "Zoom Tool", "", "Zoom Tool", true},
      {ID_TOOL_ZOOM_IN_OUT, "&Zoom In/Out", "", "Zoom In - Zoom Out", true},
      {ID_TOOL_ZOOM_WINDOW, "Z&oom Window", "", "Zoom Window", true},
      {ID_TOOL_DYNAMIC_ZOOM, "&Dynamic Zoom", "", "Dynamic Zoom", true},
      {ID_WINDOW_TILE_VERT, "Tile &Vertically", "", "Arrange windows as non-overlapping tiles", false},
      {ID_WINDOW_CLOSE_ALL, "C&lose All", "", "Close all windows", false},
      {ID_PANE_THUMBNAILS, "&Thumbnails", "", "Thumbnails", false},
      {ID_PANE_DOCUMENTS, "&Documents", "", "Documents", false},
      {ID_PANE_DOCUMENT_LIST, "Doc&uments List", "", "Document List", false},
      {ID_PANE_DICOMDIR, "D&ICOMDIR", "", "DICOMDIR", false},
      {ID_PANE_COLOR_SCHEME, "&Color Scheme", "", "Color Scheme", false},
      {ID_PANE_LEVEL_WINDOW, "&Level Window", "", "Level-Window", false},
      {ID_PANE_TOOL_PROPERTIES, "T&ool Properties", "", "Tool Properties", false},
      {ID_PANE_ANNOTATIONS, "&Font", "", "Annotations", false},
      {ID_PANE_COLORS, "Colo&rs", "", "Colors", false},
      {ID_PANE_NAVIGATION, "&Navigation", "", "Navigation", false},
      {ID_PANE_TILES_LAYOUT, "Til&es Layout", "", "Tiles Layout", false},
      {ID_VIEW_HORIZONTAL_RULER, "&Horizontal Ruler", "", "Show or hide the horizontal ruler", true},
      {ID_VIEW_VERTICAL_RULER, "&Vertical Ruler", "", "Show or hide the vertical ruler", true},
      {ID_VIEW_RULERS, "R&ulers", "Ctrl+R", "Show or hide the rulers", true},
      {ID_VIEW_GRID, "&Grid", "Ctrl+Alt+G", "Show or hide the grid", true},
      {ID_GRAYSCALE_KEY, "Grayscale", "Ctrl+G", "Grayscale palette", false},
      {ID_LEVEL_WINDOW_HELP, "Level-Window Help", "", "Help on the level-window tool", false},
      {ID_WINDOW_EDIT, "&Edit Window", "F2", "Edit window mode", true},
      {ID_WINDOW_TILE, "&Tile Window", "F3", "Tile window mode", true},
      {ID_EDIT_UNDO, "&Undo", "Ctrl+Z; Alt+Backspace", "Undo the last action", false},
      {ID_EDIT_REDO, "&Redo", "Ctrl+Y", "Redo the previously undone action", false},
      {ID_FILE_INFO, "File Info...", "", "View the characteristics of the current file", false},
      {ID_SHOW_HIDE_FRAMES, "Show - Hide Frames...", "", "Set the visibility status of the frames", false},
      {ID_SORT_FRAMES, "Sort Frames...", "", "Change the order of the frames", false},
      {ID_INVERT_FRAME_ORDER, "Invert Frame Order", "", "Invert Frame Order", false},
      {ID_FILE_SEND_MAIL, "Attach To e-mail...", "", "Send the active document through electronic mail", false},
      {ID_APPLY_PROCESSING_TO_ALL, "Processing Actions", "", "Apply the processing action to all frames", true},
      {ID_APPLY_WINDOW_TO_ALL, "Window Actions", "", "Apply the level-window to all frames", true},
      {ID_APPLY_ZOOM_TO_ALL, "Zoom Actions", "", "Apply zoom changes  to all frames", true},
      {ID_IMAGE_SIZE, "&Image Size...", "", "Modify the width and the height of an image", false},
      {ID_CANVAS_SIZE, "&Canvas Size...", "", "Adjust canvas size", false},
      {ID_ROTATE_LEFT, "90\u00b0 &Left", "", "Rotate image 90\u00b0 left", false},
      {ID_ROTATE_RIGHT, "90\u00b0 &Right", "", "Rotate image 90\u00b0 right", false},
      {ID_ROTATE_180, "&180\u00b0", "", "Rotate image 180\u00b0", false},
      {ID_ROTATE_CUSTOM, "&Custom...", "", "Rotate image at custom degrees", false},
      {ID_FLIP_HORIZONTAL, "Flip &Horizontal", "", "Flip image horizontal", false},
      {ID_FLIP_VERTICAL, "Flip &Vertical", "", "Flip image vertical", false},
      {ID_CROP, "Crop", "", "Crop to selection", false},
      {ID_TOOL_CROP, "&Crop", "", "Crop", true},
  };
  return rows;
}

namespace {
// The eleven pane entries, shared by both menus so that their order and path stay the same. This
// vector is filled during static initialization, while the menu functions copy it on their first
// call and keep the result for good. They must therefore not be called from the static
// initializers of other source files, where this vector might not exist yet.
const std::vector<ui::MenuItem> kPanes = {
    {"&View/&Panes", ID_PANE_THUMBNAILS},    {"&View/&Panes", ID_PANE_DOCUMENTS},
    {"&View/&Panes", ID_PANE_DOCUMENT_LIST}, {"&View/&Panes", ID_PANE_DICOMDIR},
    {"&View/&Panes", ID_PANE_COLOR_SCHEME},  {"&View/&Panes", ID_PANE_LEVEL_WINDOW},
    {"&View/&Panes", ID_PANE_TOOL_PROPERTIES}, {"&View/&Panes", ID_PANE_ANNOTATIONS},
    {"&View/&Panes", ID_PANE_COLORS},        {"&View/&Panes", ID_PANE_NAVIGATION},
    {"&View/&Panes", ID_PANE_TILES_LAYOUT}};
}  // namespace

// The menu has 16 entries: three for File, the eleven panes and two for Help. Its View menu
// consists of nothing but the Panes submenu. The order of the vector is the order of the layout,
// which is why the Help entries are added after the panes.
const std::vector<ui::MenuItem>& MainMenu128() {
  // The lambda is called on the spot, so the list can be put together in steps and still end up
  // constant. Initialization of a local static runs once, even when several threads make the first
  // call together.
  static const std::vector<ui::MenuItem> items = [] {
    // Each entry pairs a menu path with a command number. An entry with 0 in place of a command
    // stands between groups, here between Open and Exit.
    std::vector<ui::MenuItem> m = {{"&File", ID_FILE_OPEN}, {"&File", 0}, {"&File", ID_APP_EXIT}};
    m.insert(m.end(), kPanes.begin(), kPanes.end());
    m.push_back({"&Help", ID_HELP_INDEX});
    m.push_back({"&Help", ID_APP_ABOUT});
    return m;
  }();
  return items;
}

// The list is joined from three parts: 41 entries from File to Cine, the 11 shared panes, and 41
// entries from Frame to Help, 93 in all. A slash in the path leads into a submenu, and every entry
// of a submenu repeats the same path, ampersands included. When renaming a submenu, change all its
// entries together; the Panes path is changed in kPanes, which also affects menu 128.
const std::vector<ui::MenuItem>& DocumentMenu129() {
  static const std::vector<ui::MenuItem> items = [] {
    // The first part ends with the Cine submenu because the pane entries belong under View as well
    // and follow directly. A new View entry goes in here, not in the last part.
    std::vector<ui::MenuItem> m = {
        {"&File", ID_FILE_OPEN},
        {"&File", ID_FILE_CLOSE},
        {"&File", 0},
        {"&File", ID_FILE_PRINT},
        {"&File", ID_FILE_PRINT_PREVIEW},
        {"&File/Sen&d", ID_FILE_SEND_MAIL},
        {"&File", 0},
        {"&File", ID_APP_EXIT},
        {"&Edit", ID_EDIT_UNDO},
        {"&Edit", ID_EDIT_REDO},
        {"&Edit/Apply To All Frames", ID_APPLY_PROCESSING_TO_ALL},
        {"&Edit/Apply To All Frames", ID_APPLY_WINDOW_TO_ALL},
        {"&Edit/Apply To All Frames", ID_APPLY_ZOOM_TO_ALL},
        {"&View", ID_FILE_INFO},
        {"&View", ID_VIEW_ANNOTATIONS},
        {"&View", ID_VIEW_TEXTS_ARROWS},
        {"&View", ID_VIEW_MEASUREMENTS},
        {"&View", ID_VIEW_SELECTIONS},
        {"&View", ID_VIEW_ROIS},
        {"&View", ID_VIEW_OVERLAYS},
        {"&View/&Zoom", ID_ZOOM_ACTUAL_SIZE},
        {"&View/&Zoom", ID_ZOOM_IN},
        {"&View/&Zoom", ID_ZOOM_OUT},
        {"&View/&Zoom", ID_ZOOM_FIT},
        {"&View/&Zoom", ID_ZOOM_FIT_WIDTH},
        {"&View/&Zoom", ID_ZOOM_FIT_HEIGHT},
        {"&View/Zoom &Policy", ID_ZOOM_POLICY_NONE},
        {"&View/Zoom &Policy", ID_ZOOM_POLICY_KEEP},
        {"&View/Zoom &Policy", ID_ZOOM_POLICY_FIT},
        {"&View/Zoom &Policy", ID_ZOOM_POLICY_ENLARGE},
        {"&View/Zoom &Policy", ID_ZOOM_POLICY_SHRINK},
        {"&View", ID_VIEW_HORIZONTAL_RULER},
        {"&View", ID_VIEW_VERTICAL_RULER},
        {"&View", ID_VIEW_RULERS},
        {"&View", ID_VIEW_GRID},
        {"&View/&Cine", ID_CINE_PLAY},
        {"&View/&Cine", ID_CINE_REVERSE},
        {"&View/&Cine", ID_CINE_LOOP},
        {"&View/&Cine", ID_CINE_SWEEP},
        {"&View/&Cine", ID_CINE_FAST_FORWARD},
        {"&View/&Cine", ID_CINE_REWIND},
    };
    // Added at this point so that the panes close the View entries and come before the first Frame
    // entry.
    m.insert(m.end(), kPanes.begin(), kPanes.end());
    // Some entries look alike but are different commands. ID_CROP under Image crops to the
    // selection at once, while ID_TOOL_CROP under Tools is a tool with its flag set. The Selection
    // submenu lists only rectangle, circle and ellipse; polygon, free hand, magic wand and eye
    // dropper are placed in the Tools bar instead.
    const std::vector<ui::MenuItem> rest = {
        {"F&rame/&View", ID_FIRST_FRAME},
        {"F&rame/&View", ID_PREVIOUS_FRAME},
        {"F&rame/&View", ID_NEXT_FRAME},
        {"F&rame/&View", ID_LAST_FRAME},
        {"F&rame", ID_SHOW_HIDE_FRAMES},
        {"F&rame", ID_SORT_FRAMES},
        {"F&rame", ID_INVERT_FRAME_ORDER},
        {"&Image/R&esize", ID_IMAGE_SIZE},
        {"&Image/R&esize", ID_CANVAS_SIZE},
        {"&Image/&Rotate", ID_ROTATE_LEFT},
        {"&Image/&Rotate", ID_ROTATE_RIGHT},
        {"&Image/&Rotate", ID_ROTATE_180},
        {"&Image/&Rotate", ID_ROTATE_CUSTOM},
        {"&Image/&Rotate", ID_FLIP_HORIZONTAL},
        {"&Image/&Rotate", ID_FLIP_VERTICAL},
        {"&Image", ID_CROP},
        {"&Image/&Level-Window", ID_WINDOW_DEFAULT},
        {"&Image/&Level-Window", ID_WINDOW_UNDO},
        {"&Image/&Level-Window", ID_WINDOW_REDO},
        {"&Tools", ID_TOOL_PAN},
        {"&Tools", ID_TOOL_LEVEL_WINDOW},
        {"&Tools/&Selection", ID_TOOL_SEL_RECTANGLE},
        {"&Tools/&Selection", ID_TOOL_SEL_CIRCLE},
        {"&Tools/&Selection", ID_TOOL_SEL_ELLIPSE},
        {"&Tools", ID_TOOL_ANNOTATION_TEXT},
        {"&Tools", ID_TOOL_ANNOTATION_ARROW},
        {"&Tools", ID_TOOL_MOVE_ANNOTATION},
        {"&Tools", ID_TOOL_ERASE_ANNOTATION},
        {"&Tools", ID_TOOL_MEASURE_DISTANCE},
        {"&Tools", ID_TOOL_MEASURE_ANGLE},
        {"&Tools", ID_TOOL_CROP},
        {"&Tools/&Zoom", ID_TOOL_ZOOM_IN_OUT},
        {"&Tools/&Zoom", ID_TOOL_ZOOM_WINDOW},
        {"&Tools/&Zoom", ID_TOOL_DYNAMIC_ZOOM},
        {"&Window", ID_WINDOW_EDIT},
        {"&Window", ID_WINDOW_TILE},
        {"&Window", 0},
        {"&Window", ID_WINDOW_TILE_VERT},
        {"&Window", ID_WINDOW_CLOSE_ALL},
        {"&Help", ID_HELP_INDEX},
        {"&Help", ID_APP_ABOUT},
    };
    m.insert(m.end(), rest.begin(), rest.end());
    return m;
  }();
  return items;
}

// The order is spelled out because the numbers do not follow it: first, previous, next and last
// are 32848, 32846, 32847 and 32849. Looping over a number range would put the buttons in another
// order. The same four commands, in this order, form the View submenu of Frame.
const std::vector<int>& FramesBar() {
  static const std::vector<int> ids = {ID_FIRST_FRAME, ID_PREVIOUS_FRAME, ID_NEXT_FRAME, ID_LAST_FRAME};
  return ids;
}

// Lists the same six commands in the same order as the Cine submenu of menu 129, so a change to
// one usually calls for the same change to the other. The five play modes are flagged as states in
// the table; Rewind is a single action and is not.
const std::vector<int>& CineBar() {
  static const std::vector<int> ids = {ID_CINE_PLAY,  ID_CINE_REVERSE,      ID_CINE_LOOP,
                                       ID_CINE_SWEEP, ID_CINE_FAST_FORWARD, ID_CINE_REWIND};
  return ids;
}

// Holds bare numbers with neither paths nor separators, so only the order groups the tools: pan
// and level-window, zoom, selection, then annotation. It does not mirror the Tools menu. The
// measuring tools and the crop tool are only in the menu, four selection tools are only here, and
// erase comes before move, the other way round from the menu.
const std::vector<int>& ToolsBar() {
  static const std::vector<int> ids = {ID_TOOL_PAN, ID_TOOL_LEVEL_WINDOW, ID_TOOL_ZOOM_IN_OUT,
                                       ID_TOOL_ZOOM_WINDOW, ID_TOOL_DYNAMIC_ZOOM,
                                       ID_TOOL_SEL_RECTANGLE, ID_TOOL_SEL_POLYGON, ID_TOOL_SEL_CIRCLE,
                                       ID_TOOL_SEL_ELLIPSE, ID_TOOL_FREE_HAND, ID_TOOL_MAGIC_WAND,
                                       ID_TOOL_EYE_DROPPER,
                                       ID_TOOL_ANNOTATION_TEXT, ID_TOOL_ANNOTATION_ARROW,
                                       ID_TOOL_ERASE_ANNOTATION, ID_TOOL_MOVE_ANNOTATION};
  return ids;
}

}  // namespace tavren::viewer
