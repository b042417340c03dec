#pragma once
// "Search in files for tag": lists the DICOM images under a folder that hold one element at the
// top level of their data set, optionally with a value entered through the value-entry dialog of
// the element's value representation and matched as a "*"/"?" pattern against the upper-cased
// value text. Found files open as documents or are previewed.

#include "viewer/header/MCSearchDialog.h"

#include <memory>

class QLineEdit;

namespace tavren::dicom {
class MCDicomTag;
}
namespace tavren::ui {
class MCEditTag;
}

namespace tavren::header {

class MCDlgSearchForTag : public MCSearchDialog {
    Q_OBJECT
public:
    explicit MCDlgSearchForTag(MCSearchServices services, QWidget* parent = nullptr);
    ~MCDlgSearchForTag() override;

    void OnInitDialog();

    QPushButton* m_btnClear = nullptr;          // 1004
    QPushButton* m_btnValue = nullptr;          // 1404
    QPushButton* m_btnFromList = nullptr;       // 1409
    ui::MCEditDisabled* m_editValue = nullptr;  // 1158
    ui::MCEditTag* m_editGroup = nullptr;       // 1405
    ui::MCEditTag* m_editElement = nullptr;     // 1406

    QString m_strValue;
    QString m_strGroup;
    QString m_strElement;
    int m_nGroup = -1;
    int m_nElement = -1;

public slots:
    void OnChangeTag();
    void OnFromList();
    void EnterValue();
    void OnClear();

protected:
    void showEvent(QShowEvent* event) override;
    void SetListCriteria() override;
    void ResetListCriteria() override;
    void UpdateData(bool save) override;

private:
    std::unique_ptr<dicom::MCDicomTag> m_pValueTag;
    bool m_bInitialised = false;
};

}  // namespace tavren::header
