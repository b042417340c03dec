/*
 * Shows one sequence element that the opener supplies before exec(); a change of item or filter
 * refills the list from the item at m_nItem.
 */
#pragma once
// "SQ Tag List": the elements of one item of a sequence, the item chosen under "Block:".

#include "MCDicom.h"

#include <QDialog>

#include <string>

class QCheckBox;
class QComboBox;
class QTreeWidget;

namespace tavren::header {

class MCDlgSQListTag : public QDialog {
    Q_OBJECT
public:
    MCDlgSQListTag(dicom::MCDicom* dataSet, std::string charset, QWidget* parent = nullptr);

    bool OnInitDialog();
    int exec() override;
    void LoadItems();
    void FillList();

    QTreeWidget* List() const { return list_; }
    QComboBox* Items() const { return items_; }
    QCheckBox* HideZeroLength() const { return hideZero_; }
    QCheckBox* HidePrivate() const { return hidePrivate_; }

    // Not owned, so it must outlive the dialog's use of it.
    dicom::MCDicomTag* m_pSequence = nullptr;
    int m_nItem = 0;
    // Decodes the values in FillList, which replaces it when an item carries a character set of
    // its own.
    std::string m_strCharset;

public slots:
    void OnFilterChanged();
    void OnItemChanged();
    void OnDoubleClick();

private:
    dicom::MCDicom* m_pDataSet;
    QTreeWidget* list_;
    QComboBox* items_;
    QCheckBox* hideZero_;
    QCheckBox* hidePrivate_;
    bool initialised_ = false;
};

}  // namespace tavren::header
