#pragma once
// The window commands of the annotations: the font pane's document commands and the view's
// context menu commands.

namespace tavren::viewer {

enum AnnotationCommandId : int {
  ID_REFRESH_PANES = 31113,
  ID_ANNOTATION_COLOR = 33004,
  ID_ANNOTATION_BOLD = 33005,
  ID_ANNOTATION_ITALIC = 33006,
  ID_ANNOTATION_UNDERLINE = 33007,
  ID_EDIT_ANNOTATION = 33232,
  ID_DELETE_TEXT_ANNOTATION = 33233,
  ID_ADD_TEXT_ANNOTATION_TO_ALL = 33234,
  ID_ARROW_COLOR = 33235,
  ID_DELETE_ARROW = 33236,
  ID_ADD_ARROW_TO_ALL = 33237,
  ID_MEASUREMENT_COLOR = 33238,
  ID_MEASUREMENT_FONT = 33239,
  ID_DELETE_MEASUREMENT = 33240,
  ID_ADD_MEASUREMENT_TO_ALL = 33241,
  ID_ANNOTATION_APPLY_TO_ALL = 33246,
  ID_ANNOTATION_UNDO = 33247,
  ID_ANNOTATION_REDO = 33248,
};

// The context menus the annotation tools open.
enum AnnotationMenuId : int {
  IDR_MEASUREMENT_MENU = 146,
  IDR_TEXT_ANNOTATION_MENU = 199,
  IDR_ARROW_MENU = 206,
};

}  // namespace tavren::viewer
