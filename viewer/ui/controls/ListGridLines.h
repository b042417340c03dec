#pragma once
// Grid lines between the cells of a report list (a tree or list view used as a table): a light
// grey line on each cell's right and bottom edge, drawn over whatever the list's own item
// delegate paints, so a list keeps its delegate for drawing and editing.

class QAbstractItemView;
class QColor;

namespace tavren::ui {

// Gives the view grid lines; a second call changes nothing. Put it after any setItemDelegate
// of the view: the delegate in place is kept and wrapped.
void ShowGridLines(QAbstractItemView* view);
bool HasGridLines(const QAbstractItemView* view);
QColor GridLineColour();

}  // namespace tavren::ui
