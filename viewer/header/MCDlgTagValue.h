#pragma once
// The value-entry dialogs: one window shaped by the element's value representation (the edit's
// filter, its length limit, the check on OK and the help text), with one thin class per VR. The
// element is only read; the caller takes the result from the public members after exec gives 1.

#include "MCDicomTag.h"
#include "viewer/header/VRValueEntry.h"

#include <QDialog>

#include <array>
#include <cstdint>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace tavren::header {

class MCDlgTagValue : public QDialog {
    Q_OBJECT
public:
    MCDlgTagValue(const char* vr, dicom::MCDicomTag* tag, const QString& charset, QWidget* parent = nullptr);

    // Fills the window from the element; false for no element or one of another VR (exec then
    // gives -1 at once).
    bool OnInitDialog();
    int exec() override;

    const VRValueEntry& Entry() const { return entry_; }
    // The value edit (the first byte edit of an attribute tag).
    QWidget* ValueEdit() const;
    QLineEdit* ByteEdit(int i) const { return bytes_[static_cast<std::size_t>(i)]; }

    QString m_strTagName;
    QString m_strValue;
    QString m_strCharSet;
    std::array<std::uint8_t, 4> m_abyValue{};
    double m_dValue = 0;         // FD, FL (held as a 32-bit float for FL)
    std::int64_t m_nValue = 0;   // IS, SL, SS, UL, US

public slots:
    void OnOK();
    void accept() override;
    void OnValueHelp();

private:
    QString EditText() const;
    void FocusEdit(int field);
    const VRValueEntry& entry_;
    dicom::MCDicomTag* m_pTag;
    QLabel* name_ = nullptr;
    QLineEdit* line_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    std::array<QLineEdit*, 4> bytes_{};
    bool initialised_ = false;
    bool valid_ = false;
};

#define TAVREN_VR_DIALOG(Name, VR)                                                                   \
    class Name : public MCDlgTagValue {                                                              \
    public:                                                                                          \
        explicit Name(dicom::MCDicomTag* tag, QWidget* parent = nullptr) : MCDlgTagValue(VR, tag, QString(), parent) \
        {                                                                                            \
        }                                                                                            \
        Name(dicom::MCDicomTag* tag, const QString& charset, QWidget* parent = nullptr)              \
            : MCDlgTagValue(VR, tag, charset, parent)                                                \
        {                                                                                            \
        }                                                                                            \
    };
TAVREN_VR_DIALOG(MCDlgTagAE, "AE")
TAVREN_VR_DIALOG(MCDlgTagAS, "AS")
TAVREN_VR_DIALOG(MCDlgTagAT, "AT")
TAVREN_VR_DIALOG(MCDlgTagCS, "CS")
TAVREN_VR_DIALOG(MCDlgTagDA, "DA")
TAVREN_VR_DIALOG(MCDlgTagDS, "DS")
TAVREN_VR_DIALOG(MCDlgTagDT, "DT")
TAVREN_VR_DIALOG(MCDlgTagFD, "FD")
TAVREN_VR_DIALOG(MCDlgTagFL, "FL")
TAVREN_VR_DIALOG(MCDlgTagIS, "IS")
TAVREN_VR_DIALOG(MCDlgTagLO, "LO")
TAVREN_VR_DIALOG(MCDlgTagLT, "LT")
TAVREN_VR_DIALOG(MCDlgTagPNSmall, "PN")
TAVREN_VR_DIALOG(MCDlgTagSH, "SH")
TAVREN_VR_DIALOG(MCDlgTagSL, "SL")
TAVREN_VR_DIALOG(MCDlgTagSS, "SS")
TAVREN_VR_DIALOG(MCDlgTagST, "ST")
TAVREN_VR_DIALOG(MCDlgTagTM, "TM")
TAVREN_VR_DIALOG(MCDlgTagUI, "UI")
TAVREN_VR_DIALOG(MCDlgTagUL, "UL")
TAVREN_VR_DIALOG(MCDlgTagUS, "US")
TAVREN_VR_DIALOG(MCDlgTagUT, "UT")
#undef TAVREN_VR_DIALOG

// "Help": the help text of a value representation, read-only.
class MCDlgHelp : public QDialog {
    Q_OBJECT
public:
    MCDlgHelp();
    int exec() override;
    QString m_strText;

private:
    QPlainTextEdit* text_;
};

}  // namespace tavren::header
