#pragma once
// A combo box that takes a file dropped on it from the desktop as its text, and tells its owner
// when a file was dropped, chosen from its list, or typed and confirmed with Enter. A path being
// typed is not reported keystroke by keystroke: each half-typed path would be loaded (and
// refused) on its way, and Enter is the owner's, not the dialog's default button's.

#include <QComboBox>

namespace tavren::ui {

class MCDropFilesCombo : public QComboBox {
    Q_OBJECT
public:
    explicit MCDropFilesCombo(QWidget* parent = nullptr);

signals:
    void FileChosen();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

}  // namespace tavren::ui
