#pragma once
// The tag list of the comparison dialogs: column 0 holds the tag as "%04X, %04X"; hovering a row
// shows the tag, its dictionary VR and description.

#include <QTreeWidget>

namespace tavren::header {

class MCTagList : public QTreeWidget {
    Q_OBJECT
public:
    explicit MCTagList(QWidget* parent = nullptr);

    // "(%04X, %04X), VR, description" for a row's tag text; empty for none
    // or a tag whose group or element is 0 (group lengths and the like).
    static QString TipText(const QString& tagText);

protected:
    bool viewportEvent(QEvent* event) override;
};

// Cell backgrounds of the comparison tables.
inline const QColor kTagColumnColour(224, 224, 224);
inline const QColor kDifferentColour(255, 192, 192);
inline const QColor kLeftOnlyColour(192, 255, 192);
inline const QColor kRightOnlyColour(192, 255, 255);

}  // namespace tavren::header
