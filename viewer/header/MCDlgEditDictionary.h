#pragma once
// "Edit Dictionary": a user dictionary file in an editable four-column list, written back on
// "Save" (the file must exist; the editor never creates one). A file that cannot be written is
// reported with "%s could not be opened!" and keeps its old contents. Each control's object name
// is its control id.

#include "viewer/header/DictionaryFile.h"

#include <QDialog>

#include <string>
#include <vector>

class QPushButton;

namespace tavren::header {

class MCDictionaryList;

class MCDlgEditDictionary : public QDialog {
    Q_OBJECT
public:
    explicit MCDlgEditDictionary(const std::string& path, QWidget* parent = nullptr);

    // The file into the entry set; false when the path is empty or names no file.
    bool LoadFile();
    // The entry set into the list (group-length entries left out).
    void FillList();
    // The list's rows as "Save" reads them.
    std::vector<DictionaryRow> ListRows() const;

    QPushButton* m_btnDeleteRow = nullptr;  // 1087
    MCDictionaryList* m_List = nullptr;     // 1010
    std::string m_strPath;
    std::vector<DictionaryRow> m_Entries;
    QPushButton* m_btnSave = nullptr;       // 1
    QPushButton* m_btnCancel = nullptr;     // 2
    QPushButton* m_btnHelp = nullptr;       // 1367
    QPushButton* m_btnInsertRow = nullptr;  // 1133

public slots:
    void OnInsertRow();
    void OnDeleteRow();
    void OnDblClkList();
    void OnHelp();
    // "Save".
    void accept() override;

private:
    void UpdateDeleteButton();
};

}  // namespace tavren::header
