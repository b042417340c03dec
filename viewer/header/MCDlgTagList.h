#pragma once
// "DICOM Tags": the working data dictionary listed by group and element, all of it or one group,
// with a find by name. Browse mode only shows it (one "Close" button, the result is Cancel);
// select mode hands a picked tag back (m_nGroup, m_nElement after Accepted; set them before the
// run to preselect a row). Each control's object name is its control id.

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace tavren::header {

class MCDlgTagList : public QDialog {
    Q_OBJECT
public:
    // `selectMode` false: browse mode.
    MCDlgTagList(QWidget* parent, bool selectMode);

    // Run when the dialog is first shown.
    void OnInitDialog();

    QPushButton* m_btnFindPrevious = nullptr;  // 1500
    QPushButton* m_btnFindNext = nullptr;      // 1499
    QLabel* m_lblNotFound = nullptr;           // 1502
    QFrame* m_frameNotFound = nullptr;         // 1501
    QComboBox* m_cmbGroup = nullptr;           // 1498
    QPushButton* m_btnOK = nullptr;            // 1
    QTreeWidget* m_List = nullptr;             // 1010
    QCheckBox* m_chkOnlyGroup = nullptr;       // 1497
    QLineEdit* m_editFind = nullptr;           // 1503
    QPushButton* m_btnCancel = nullptr;        // 2
    QPushButton* m_btnHelp = nullptr;          // 1367, hidden

    int m_bOnlyGroup = 0;
    QString m_strFind;
    int m_nGroup = -1;
    int m_nElement = -1;
    int m_bSelectMode = 0;

public slots:
    void OnListClick();
    void OnOnlyGroup();
    void FillList();
    void OnFindChanged();
    void FindNext();
    void FindPrevious();
    void OnHelp();
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int SelectedRow() const;
    void ShowNotFound(bool shown);
    void SelectRow(int row);
    void Find(int step);

    bool initialised_ = false;
};

}  // namespace tavren::header
