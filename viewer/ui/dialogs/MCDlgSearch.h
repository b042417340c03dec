#pragma once
// "Search for files": lists the DICOM images under a folder that meet the patient and study
// criteria given (patient's name, patient ID, physician's name and study ID as "*"/"?" patterns,
// and a study date range). Found files open as documents or are previewed. The browsed folder
// becomes the application's last used folder.

#include "viewer/header/MCSearchDialog.h"

class QLineEdit;

namespace tavren::ui {

class MCDlgSearch : public header::MCSearchDialog {
    Q_OBJECT
public:
    explicit MCDlgSearch(header::MCSearchServices services, QWidget* parent = nullptr);

    void OnInitDialog();

    QLineEdit* m_editPatientName = nullptr;  // 1102
    QLineEdit* m_editPatientID = nullptr;    // 1095
    QLineEdit* m_editPhysician = nullptr;    // 1096
    QLineEdit* m_editStudyID = nullptr;      // 1097
    QLineEdit* m_editDateFrom = nullptr;     // 1098
    QLineEdit* m_editDateTo = nullptr;       // 1099

    QString m_strPatientName;
    QString m_strPatientID;
    QString m_strPhysician;
    QString m_strStudyID;
    QString m_strDateFrom;
    QString m_strDateTo;

protected:
    void showEvent(QShowEvent* event) override;
    void SetListCriteria() override;
    void OnFolderChosen() override;
    void UpdateData(bool save) override;

private:
    bool m_bInitialised = false;
};

}  // namespace tavren::ui
