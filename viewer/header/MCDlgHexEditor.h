#pragma once
// "HEX Editor": the hex editor window in a dialog. File mode edits any file byte by byte and saves
// it; tag-data mode shows an element's value bytes read-only and exports them to a file. A list
// beside the bytes reads the bytes at the caret as numbers and text. A file is read a page at a
// time as it is shown, whatever its size (also one loaded in place of a tag's bytes), and saved as
// edited: bytes typed over are written where they stand, a file with bytes removed is written
// whole, and one not edited is left as it is.

#include "viewer/header/RecentFileList.h"

#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace tavren::ui {
class MCDropFilesCombo;
class MCHexFile;
class MCWndHexEditor;
}

namespace tavren::header {

class MCDlgHexEditor : public QDialog {
    Q_OBJECT
public:
    MCDlgHexEditor(QWidget* parent, bool tagDataMode, bool editable);
    ~MCDlgHexEditor() override;

    // A private copy of the bytes to show (tag-data mode), set before the dialog starts.
    void SetData(std::uint32_t length, const std::uint8_t* bytes);
    // The label over the bytes in tag-data mode (the element's description).
    void SetLabelText(const QString& text);

    // Lays the dialog out for its mode; run once by exec (and by tests that show it otherwise).
    bool OnInitDialog();
    int exec() override;

    ui::MCDropFilesCombo* FileBox() const { return fileBox_; }
    ui::MCWndHexEditor* Editor() const { return editor_; }
    QTreeWidget* ValueList() const { return values_; }
    QLabel* SizeText() const { return size_; }
    QPushButton* Button(int id) const;
    const RecentFileList& Recent() const { return recent_; }
    // The bytes of tag-data mode.
    const std::vector<std::uint8_t>& Data() const { return data_; }
    const std::string& CurrentPath() const { return path_; }

    // Chooses a path as "Browse..." does, then loads it.
    void ChooseFile(const std::string& path);

public slots:
    void LoadFile();
    void OnBrowse();
    void UpdateValueList();
    void OnDelete();
    void OnReload();
    void OnAddBytes();
    void OnCalculator();
    void OnExport();
    void OnLoadFromFile();
    void OnSave();
    void OnHelp();
    void OnValueListClicked();

private:
    void SetSizeText();
    void EnableEditing(bool on);
    void TakeEditorData();
    // The size text, the buttons that need bytes and the value list after the bytes changed.
    // After Delete (which enables Delete and Export by the length left) and Reload (which leaves
    // them as they were).
    void AfterBytesChanged(bool enableByLength);
    void RefillFileBox();
    void ShowBytes();
    // Why a save did not write the edits: a write that failed (said under "I cannot create
    // file!"), or one refused or given up, which says its reason alone. Empty why: saved.
    struct SaveProblem {
        std::string why;
        bool writeFailed = false;
    };
    // Writes the edits over the file shown.
    SaveProblem SaveEdits();

    bool tagDataMode_;
    bool editable_;
    bool initialised_ = false;
    ui::MCDropFilesCombo* fileBox_;
    QTreeWidget* values_;
    QLabel* size_;
    QLabel* label_;
    QLabel* fileLabel_;
    ui::MCWndHexEditor* editor_ = nullptr;
    RecentFileList recent_{"Recent HEX File"};
    std::string path_;
    std::vector<std::uint8_t> data_;
    // The file shown (file mode, or loaded in tag-data mode), read where it is shown.
    std::shared_ptr<ui::MCHexFile> file_;
    // Whether the bytes shown are path_'s: only those may be saved over it.
    bool loaded_ = false;
};

// The desktop calculators looked for on the PATH, in order.
const std::vector<std::string>& CalculatorPrograms();
// The first of them found on the PATH; empty when none is installed.
std::string FindCalculator();
// Starts the first calculator found on the PATH without a shell, with no arguments; false when
// none is installed or it did not start. `pid` receives the started program's process id.
bool StartCalculator(std::int64_t* pid = nullptr);

}  // namespace tavren::header
