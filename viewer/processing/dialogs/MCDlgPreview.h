#pragma once
// The contract every parameter dialog of the viewer keeps. The opening command hands the dialog
// the document (SetDocument); the dialog takes the current frame's bitmap as the source of its
// previews. A preview runs the dialog's operation over the source within the frame's selection
// and shows the result in the frame without a history entry; every preview starts again from the
// source. OK keeps the previewed result (making one first when none was made); Cancel, Escape and
// the close box put the very source bitmap back and free the result. The opening command then
// enters the result into the frame's history and, with processing applied to all, runs the same
// operation on the other frames: RunPreviewDialog below does that part for every command.
//
// Controls are named by their control ids in decimal ("1" OK, "2" Cancel, "1228" Preview, "1367"
// Help...), so that scripted answers ("1088=3") set them. A numeric parameter is a trio: a
// horizontal slider over the parameter's whole range, a value box and a spin whose up arrow adds
// one unit; the spin is not bound to the box. The slider takes every value of its range (a drag,
// the arrow, page, Home and End keys); every move of it is reported as a move, and a mouse
// release on it (a drag's or a page click's end) as a release; a script's value counts as a move. Text put into a value box takes effect the next time the controls are read (Preview,
// OK, a spin step); a text that is not a number is refused there with a message.

#include "viewer/app/FrameLoop.h"
#include "viewer/processing/MCImageProc.h"

#include <QAbstractSpinBox>
#include <QDialog>
#include <QLineEdit>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QGridLayout;
class QPushButton;
class QRadioButton;
class QSlider;
class QVBoxLayout;

namespace tavren::viewer {
class CZeltoDICOMDoc;
}

namespace tavren::processing {

// Frees a replaced or abandoned bitmap (its pixel block with it).
void ReleaseBitmap(MCBitmap* bitmap);

// An up-down control not bound to any box: each step reports +1 for the up arrow, -1 for down.
class MCSpinButton : public QAbstractSpinBox {
    Q_OBJECT
public:
    explicit MCSpinButton(QWidget* parent = nullptr);
    void stepBy(int steps) override;

signals:
    void Stepped(int steps);

protected:
    StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }

private:
    bool m_bStepping = false;
};

// An ordinary edit box drawn on the dialog-face colour with the arrow cursor. It looks like a
// display, yet a value can be typed into it; the typed text counts the next time the controls are
// read.
class MCEditDisabled : public QLineEdit {
    Q_OBJECT
public:
    explicit MCEditDisabled(QWidget* parent = nullptr);
};

// One numeric parameter's slider, value box and spin.
struct MCParameterTrio {
    QSlider* slider = nullptr;
    MCEditDisabled* box = nullptr;
    MCSpinButton* spin = nullptr;
    int sliderId = 0;
};

// What the viewer's parameter dialogs share, with or without a preview: the trio, the buttons,
// the reading of the boxes, "Help..." by context and the start on the first show.
class MCDlgParameters : public QDialog {
    Q_OBJECT
public:
    // The help context; 0 hides "Help...".
    void SetHelpContext(std::int32_t context);
    std::int32_t HelpContext() const { return m_nHelpContext; }

    // Reads every control into the parameters; false (after the message) on a text that is not a
    // number, the reading stopping there.
    virtual bool ReadControls() = 0;
    // Shows the parameters in the controls.
    virtual void ShowValues() = 0;

public slots:
    void OnHelp();
    // OK: reads the controls, then OnOK; a refused text keeps the dialog open.
    void accept() override;
    // Closing hands the keyboard back to the window the dialog was opened over.
    void done(int result) override;

protected:
    MCDlgParameters(int resource, QWidget* parent);

    // The dialog's own part of OK after the controls were read; false keeps it open.
    virtual bool OnOK() { return true; }
    // The window has been built (first show): the dialog's own start.
    virtual void OnInitDialog() {}
    virtual void PreviewClicked() {}
    // Slider moved, slider released and spin stepped, for the trio whose slider has `sliderId`.
    virtual void OnSliderMoved(int sliderId) { (void)sliderId; }
    virtual void OnSliderReleased(int sliderId) { (void)sliderId; }
    virtual void OnSpinStep(int sliderId, int steps) { (void)sliderId, (void)steps; }

    // A trio in its group box, laid out in `into` at `row`.
    MCParameterTrio AddTrio(QGridLayout* into, int row, const QString& group, int sliderId, int boxId, int spinId,
                            const QString& unit = {});
    // OK, Cancel, Preview (with its id; 0 none) and Help... in a column.
    QVBoxLayout* AddButtons(int previewId);
    // The slider's range and position; the position is kept within the range. Neither reports a
    // move: only the user's and a script's do.
    static void SetSlider(const MCParameterTrio& trio, int minimum, int maximum, int value);
    static void SetSliderPosition(const MCParameterTrio& trio, int value);
    static int SliderPosition(const MCParameterTrio& trio);
    // A box's text as an integer or a number (read with a point); none after the message.
    std::optional<std::int32_t> ReadInt(QLineEdit* box);
    std::optional<double> ReadDouble(QLineEdit* box);
    void RefuseText(const char* message, QLineEdit* box);
    bool WindowExists() const { return m_bInitialised; }
    void showEvent(QShowEvent* event) override;
    // A click beside a slider's handle pages it and ends without a handle's release: the mouse
    // release there is the slider's release all the same.
    bool eventFilter(QObject* watched, QEvent* event) override;

    QPushButton* m_pPreviewButton = nullptr;
    QPushButton* m_pHelpButton = nullptr;
    int m_nResource;

private:
    std::int32_t m_nHelpContext = 0;
    bool m_bInitialised = false;
};

class MCDlgPreview : public MCDlgParameters {
    Q_OBJECT
public:
    ~MCDlgPreview() override;

    // Stores the document and the current frame's bitmap, resets the dialog's parameters to their
    // neutral values and, once the window exists, shows them.
    void SetDocument(viewer::CZeltoDICOMDoc* document);
    viewer::CZeltoDICOMDoc* Document() const { return m_pDocument; }
    MCBitmap* Source() const { return m_pSource; }
    MCBitmap* PreviewResult() const { return m_pPreview; }

    // The dialog's operation with its current parameters; the opening command runs it on the other
    // frames after OK.
    virtual std::unique_ptr<MCBitmap> Operate(const MCImageProc& proc) const = 0;
    // Whether the operation works within the frame's selection (the subtraction does not).
    virtual bool UsesSelection() const { return true; }

    int m_nPreviewMode = 0;  // 0 "Auto", 1 "Manual" (dialogs with the pair)

public slots:
    void OnPreview();
    void reject() override;  // Cancel, Escape, the close box

protected:
    MCDlgPreview(int resource, QWidget* parent);

    bool OnOK() override;
    void PreviewClicked() override { OnPreview(); }
    // Reads the controls for a preview; false stops it. A dialog whose refused text still leaves
    // a usable parameter behind previews with it.
    virtual bool ReadForPreview() { return ReadControls(); }
    // Run by every preview after the controls were read, before the operation.
    virtual void BeforePreview() {}
    // Run after a preview has put its result into the frame.
    virtual void AfterPreview() {}
    // Called from SetDocument: the parameters the dialog's Part resets.
    virtual void ResetParameters() {}
    // Whether a preview shows the wait cursor.
    virtual bool PreviewWaitCursor() const { return false; }
    // The first show places the dialog beside the image it previews.
    void showEvent(QShowEvent* event) override;
    // The "Auto" (1148) / "Manual" (1149) pair; made after the buttons.
    QWidget* AddModePair();
    // A preview after a parameter changed, in a dialog with the pair while "Auto" is checked.
    void AutoPreview();

    QRadioButton* m_pAuto = nullptr;
    QRadioButton* m_pManual = nullptr;

private:
    void OnModeClicked();
    void PutSourceBack();

    viewer::CZeltoDICOMDoc* m_pDocument = nullptr;
    MCBitmap* m_pSource = nullptr;
    MCBitmap* m_pPreview = nullptr;  // owned until OK hands it to the frame
};

// The opening command's side: does nothing when the document's frames are decoded on demand;
// otherwise hands the dialog the document and runs it modally. On OK it lets the view repaint and
// has the document enter the result and process the other frames (with `operation`, or the
// dialog's own operation when none is given). True on OK with a result entered.
bool RunPreviewDialog(viewer::CZeltoDICOMDoc* document, MCDlgPreview& dialog,
                      const viewer::FrameOperation& operation = {});

}  // namespace tavren::processing
