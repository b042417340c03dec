#pragma once
// The value edits of the value-entry dialogs: each lets through only the characters a value of
// its representation may hold, judged one by one. Copy, cut and paste keep their meaning (pasted
// text is not filtered); a refused key never touches the clipboard.

#include "viewer/header/VRValueEntry.h"

#include <QLineEdit>

namespace tavren::header {

class MCEditVR : public QLineEdit {
    Q_OBJECT
public:
    explicit MCEditVR(VREditFilter filter, QWidget* parent = nullptr);
    VREditFilter Filter() const { return filter_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    VREditFilter filter_;
};

#define TAVREN_VR_EDIT(Name, Kind)                                                   \
    class Name : public MCEditVR {                                                   \
    public:                                                                          \
        explicit Name(QWidget* parent = nullptr) : MCEditVR(VREditFilter::Kind, parent) {} \
    };
TAVREN_VR_EDIT(MCEditAge, Age)
TAVREN_VR_EDIT(MCEditCodeString, CodeString)
TAVREN_VR_EDIT(MCEditDate, Date)
TAVREN_VR_EDIT(MCEditDecimalString, DecimalString)
TAVREN_VR_EDIT(MCEditDateTime, DateTime)
TAVREN_VR_EDIT(MCEditInteger, Integer)
TAVREN_VR_EDIT(MCEditLOString, LOString)
TAVREN_VR_EDIT(MCEditTime, Time)
TAVREN_VR_EDIT(MCEditUI, UI)
#undef TAVREN_VR_EDIT

class MCEditHex : public MCEditVR {
public:
    explicit MCEditHex(QWidget* parent = nullptr) : MCEditVR(VREditFilter::Hex, parent) {}
    // The edit's text as hexadecimal; -1 when empty or not starting with a hex digit.
    static int GetHexValue(const QLineEdit* edit) { return edit ? HexValue(edit->text()) : -1; }
};

// The edit of a filter (a plain QLineEdit for the dialogs that take every character).
QLineEdit* MakeVREdit(VREditFilter filter, QWidget* parent);

}  // namespace tavren::header
