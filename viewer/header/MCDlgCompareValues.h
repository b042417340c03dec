#pragma once
// The two small views a comparison row opens: the values of a binary numeric element side by
// side (MCDlgCompareNumbers) and a sequence's items, one at a time (MCDlgCompareSQ). Each ends at
// once with -1 when its elements do not suit it; neither changes anything.

#include "viewer/header/MCTagList.h"

#include "MCDicomTag.h"

#include <QDialog>

class QComboBox;

namespace tavren::header {

class MCDlgCompareNumbers : public QDialog {
    Q_OBJECT
public:
    MCDlgCompareNumbers(dicom::MCDicomTag* left, dicom::MCDicomTag* right, QWidget* parent = nullptr);
    int exec() override;
    // Fills the list; false when the elements do not suit the dialog.
    bool OnInitDialog();
    QTreeWidget* List() const { return list_; }

private:
    QTreeWidget* list_;
    dicom::MCDicomTag* m_pLeftTag;
    dicom::MCDicomTag* m_pRightTag;
};

class MCDlgCompareSQ : public QDialog {
    Q_OBJECT
public:
    MCDlgCompareSQ(dicom::MCDicomTag* left, dicom::MCDicomTag* right, QWidget* parent = nullptr);
    int exec() override;
    bool OnInitDialog();
    MCTagList* List() const { return list_; }
    QComboBox* Items() const { return combo_; }

public slots:
    void OnItemChanged(int index);

private:
    void LoadItems();
    void FillList();

    QComboBox* combo_;
    MCTagList* list_;
    int m_nItem = 0;
    dicom::MCDicomTag* m_pLeftTag;
    dicom::MCDicomTag* m_pRightTag;
};

}  // namespace tavren::header
