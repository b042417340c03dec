#pragma once
// "External Tools": the user's list of outside programs, reordered by dragging or by the row-move
// bar, edited one at a time in MCDlgEditExtTools, and run. Each row keeps the index of its record,
// so Edit, Delete and Run act on the selected row's own tool even when two share a title.

#include "viewer/ui/exttools/ExtToolList.h"

#include <QDialog>

#include <string>
#include <vector>

class QLineEdit;
class QPushButton;
class QToolBar;

namespace tavren::ui {

class MCDragDropListCtrl;

class MCDlgEditExtTools : public QDialog {
    Q_OBJECT
public:
    explicit MCDlgEditExtTools(QWidget* parent = nullptr);

    QString m_strCaption;
    ExtTool m_tool;  // passes the tool to and from the dialog

    int exec() override;
    // OK: the fields go into the record (cut to their sizes).
    void accept() override;

public slots:
    void OnBrowseCommand();
    void OnBrowseDirectory();
    void OnHelp();
    void UpdateOk();

private:
    QLineEdit* title_;
    QLineEdit* command_;
    QLineEdit* arguments_;
    QLineEdit* directory_;
    QPushButton* ok_;
};

class MCDlgExtTools : public QDialog {
    Q_OBJECT
public:
    explicit MCDlgExtTools(QWidget* parent = nullptr);

    // The records in list order, as the main frame's menu reads them.
    const std::vector<ExtTool>& Tools() const { return tools_; }
    MCDragDropListCtrl* List() const { return list_; }
    MCDlgEditExtTools& EditDialog() { return edit_; }
    // The row's record index; -1 without a selection.
    int SelectedRecord() const;

public slots:
    void OnAdd();
    void OnEdit();
    void OnDelete();
    void OnRun();
    void OnClose();
    void OnHelp();
    void OnMoveCommand(int command);
    void UpdateButtons();

protected:
    void reject() override;

private:
    void FillList(int selectRow);
    // Puts the records into the rows' order and writes the file.
    bool WriteFile();

    MCDragDropListCtrl* list_;
    QToolBar* moveBar_;
    QPushButton* add_;
    QPushButton* editButton_;
    QPushButton* delete_;
    QPushButton* run_;
    MCDlgEditExtTools edit_;
    std::string path_;
    std::vector<ExtTool> tools_;
};

}  // namespace tavren::ui
