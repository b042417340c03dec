#pragma once
// The "Others" page of "General Options": single instance, closing old files, and the external
// dictionary file. The dictionary is loaded at once when the check or "Select..." changes it, and
// stays loaded when the sheet is cancelled; the settings are written only on OK. Unchecking the
// external dictionary keeps the file's name in the settings. Each control's object name is its
// control id.

#include <QString>
#include <QWidget>

class QCheckBox;
class QPushButton;

namespace tavren::viewer {
class MCUserOptions;
}

namespace tavren::ui {

class MCEditDisabled;

class MCPPOthers : public QWidget {
    Q_OBJECT
public:
    explicit MCPPOthers(viewer::MCUserOptions* options, QWidget* parent = nullptr);

    void OnInitDialog();
    void UpdateData(bool save);
    void OnOK();

    QPushButton* m_btnSelect = nullptr;       // 1579
    MCEditDisabled* m_editPath = nullptr;     // 1102
    QCheckBox* m_chkSingleInstance = nullptr;   // 1567
    QCheckBox* m_chkCloseOldFiles = nullptr;    // 1568
    QCheckBox* m_chkUseExtDictionary = nullptr;  // 1577

    int m_bSingleInstance = 0;
    int m_bCloseOldFiles = 0;
    int m_bUseExtDictionary = 0;
    QString m_strPath;        // shown
    QString m_strSpare;
    QString m_strRemembered;  // the file the settings name

public slots:
    void OnUseExtDictionary();
    void OnSelect();

private:
    viewer::MCUserOptions* options_;
};

}  // namespace tavren::ui
