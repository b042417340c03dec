#pragma once
// "File Information": the text the document's File Info command builds about its file, in a
// read-only box that keeps the text's lines (it scrolls, it does not wrap). The caller sets
// m_strText, then runs the dialog. Each control's object name is its control id.

#include <QDialog>
#include <QString>

class QPushButton;

namespace tavren::ui {
class MCEditDisabledText;
}

namespace tavren::header {

class MCDlgFileInfo : public QDialog {
    Q_OBJECT
public:
    explicit MCDlgFileInfo(QWidget* parent = nullptr);

    // The text into the box (run when the dialog is first shown).
    void OnInitDialog();

    ui::MCEditDisabledText* m_editText = nullptr;  // 1382
    QString m_strText;
    QPushButton* m_btnClose = nullptr;  // 1
    QPushButton* m_btnHelp = nullptr;   // 1367

public slots:
    void OnHelp();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool initialised_ = false;
};

}  // namespace tavren::header
