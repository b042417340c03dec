/*
 * Creates an operation's parameter dialog from a name, closes it with a script's answer and
 * reports its controls as JSON. MakeProcessingDialog matches the name against its own list and
 * those of two helpers, which give null for a name they don't know so that the search goes on. A
 * preview dialog gets the document before it is shown, and the caller owns what is returned.
 * FinishProcessingDialog later accepts or rejects that dialog and hands an accepted operation to
 * the document. DialogFields only reads, so it can run at any point in between.
 */
#include "tools/zvtool/ProcessingDialogs.h"

#include "viewer/processing/dialogs/MCDlgAmount.h"
#include "viewer/processing/dialogs/MCDlgCurves.h"
#include "viewer/processing/dialogs/MCDlgFFTCustom.h"
#include "viewer/processing/dialogs/MCDlgGamma.h"
#include "viewer/processing/dialogs/MCDlgHistogram.h"
#include "viewer/processing/dialogs/MCDlgThresholding.h"
#include "viewer/processing/dialogs/MCDlgRadius.h"
#include "viewer/processing/dialogs/MCDlgRotate.h"
#include "viewer/processing/dialogs/MCDlgSimpleMask.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QLineEdit>

namespace tavren::zvtool {

using namespace processing;

namespace {

// The tone and histogram dialogs; the gamma dialog is the colour one on a colour frame (or none).
QDialog* MakeToneDialog(const std::string& name, viewer::CZeltoDICOMDoc* doc, std::string* picture) {
    // With no document or no current bitmap, color comes out true, so "gamma" still makes a
    // dialog. The class names further down bypass this choice.
    const MCBitmap* bitmap = doc ? doc->GetCurrentBitmap() : nullptr;
    const bool color = !bitmap || MCBitmap::IsColor(bitmap->GetBlock());
    QDialog* made = nullptr;
    // The cast gives both arms of the conditional a common pointer type, QDialog*.
    if (name == "gamma") made = color ? static_cast<QDialog*>(new MCDlgGammaColor) : new MCDlgGammaMono;
    else if (name == "MCDlgGammaColor") made = new MCDlgGammaColor;
    else if (name == "MCDlgGammaMono") made = new MCDlgGammaMono;
    else if (name == "histogram" || name == "MCDlgHistogram") made = new MCDlgHistogram(bitmap, MeasuredSelection(doc));
    else if (name == "hsv" || name == "MCDlgHSV") made = new MCDlgHSV;
    else if (name == "brightness" || name == "MCDlgBrightnessContrast") made = new MCDlgBrightnessContrast;
    else if (name == "threshold" || name == "MCDlgThresholding") made = new MCDlgThresholding;
    else if (name == "subtraction" || name == "MCDlgSubtraction") made = new MCDlgSubtraction;
    else if (name == "curves" || name == "MCDlgCurves") made = new MCDlgCurves;
    // The picture keeps the spelling asked for: "curves" gives "curves" and "MCDlgCurves" gives
    // "MCDlgCurves", whereas "MCDlgRadius" is shortened to "radius" by the caller.
    if (made) *picture = name;
    return made;
}

// The Fourier dialogs with the captions and kinds their commands give them.
MCDlgPreview* MakeFourierDialog(const std::string& name, std::string* picture) {
    MCDlgPreview* made = nullptr;
    if (name == "lowpass" || name == "highpass" || name == "MCDlgFFTLoHi") {
        auto* d = new MCDlgFFTLoHi;
        // The class name alone falls to 0, the low pass; only "highpass" gives 1. The caption is
        // derived from the kind, so the two agree.
        d->m_nKind = name == "highpass" ? 1 : 0;
        d->m_strCaption = d->m_nKind ? "FFT High pass" : "FFT Low pass";
        made = d;
    } else if (name == "bandpass" || name == "bandreject" || name == "MCDlgFFTBand") {
        auto* d = new MCDlgFFTBand;
        // As above: "bandreject" gives 1, while "bandpass" and the class name give 0.
        d->m_nKind = name == "bandreject" ? 1 : 0;
        d->m_strCaption = d->m_nKind ? "FFT Band reject" : "FFT Band pass";
        made = d;
    } else if (name == "inverse" || name == "MCDlgFFTInverse") {
        auto* d = new MCDlgFFTInverse;
        d->m_strCaption = "FFT Inverse Filtering";
        made = d;
    } else if (name == "custom" || name == "MCDlgFFTCustom") {
        auto* d = new MCDlgFFTCustom;
        d->m_strCaption = "FFT Custom Filtering";
        made = d;
    }
    if (made) *picture = name;
    return made;
}

}  // namespace

std::unique_ptr<QDialog> MakeProcessingDialog(const std::string& name, viewer::CZeltoDICOMDoc* doc, std::string* shot) {
    std::unique_ptr<QDialog> dialog;
    std::string picture = name;
    // Hands over the document first, then ownership. Both happen before the show() at the end, so
    // the dialog has its frame by the time it appears.
    auto previewing = [&](MCDlgPreview* d) {
        d->SetDocument(doc);
        dialog.reset(d);
    };
    if (name == "radius" || name == "MCDlgRadius") {
        auto* d = new MCDlgRadius(0x10000 + 33073);
        d->m_strCaption = "Smoothing";
        previewing(d);
        picture = "radius";
    } else if (name == "amount" || name == "MCDlgAmount") {
        auto* d = new MCDlgAmount;
        d->m_strCaption = "Edge Enhancement";
        previewing(d);
        picture = "amount";
    } else if (name == "mask" || name == "MCDlgSimpleMask") {
        previewing(new MCDlgSimpleMask);
        picture = "mask";
    } else if (name == "rotate" || name == "MCDlgRotate") {
        dialog = std::make_unique<MCDlgRotate>();
        picture = "rotate";
    } else if (name == "discolor" || name == "MCDlgDiscolorationFactors") {
        dialog = std::make_unique<MCDlgDiscolorationFactors>();
        picture = "discolor";
    } else if (name == "factor" || name == "MCDlgFactor") {
        dialog = std::make_unique<MCDlgFactor>();
        picture = "factor";
    } else if (name == "feather" || name == "MCDlgFeather") {
        dialog = std::make_unique<MCDlgFeather>();
        picture = "feather";
    } else if (auto* fourier = MakeFourierDialog(name, &picture)) {
        previewing(fourier);
    } else if (name == "spectrum" || name == "MCDlgFFTPowerSpectrum") {
        auto* d = new MCDlgFFTPowerSpectrum;
        d->SetDocument(doc);
        dialog.reset(d);
    } else if (auto* tone = MakeToneDialog(name, doc, &picture)) {
        // The helper returns a plain QDialog, so the cast decides at run time whether the dialog
        // takes the document or only needs an owner.
        if (auto* d = qobject_cast<MCDlgPreview*>(tone)) previewing(d);
        else dialog.reset(tone);
    } else {
        // An unknown name leaves `shot` untouched; it is written only once a dialog exists.
        return nullptr;
    }
    // Shown without a modal loop: the script's answers fill it, and nothing is accepted.
    dialog->setModal(false);
    dialog->show();
    if (shot) *shot = picture;
    return dialog;
}

// True means that the answer was dealt with here, not that the dialog closed: a refused OK also
// returns true. On false, neither accept() nor reject() has been called.
bool FinishProcessingDialog(QDialog& dialog, viewer::CZeltoDICOMDoc* doc, bool ok) {
    // The spectrum only shows: closing it changes nothing.
    if (qobject_cast<MCDlgFFTPowerSpectrum*>(&dialog)) {
        ok ? dialog.accept() : dialog.reject();
        return true;
    }
    auto* preview = qobject_cast<MCDlgPreview*>(&dialog);
    if (!preview) return false;
    if (!ok) {
        preview->reject();
        return true;
    }
    // accept() has to come first, because result() below tells whether the OK was taken.
    preview->accept();
    // A refused text leaves it open and the frame as it was.
    if (preview->result() != QDialog::Accepted || !doc || !preview->PreviewResult()) return true;
    // The operation borrows the dialog by raw pointer to read its parameters, so the dialog must
    // outlive every call made to it.
    doc->ApplyProcessing(preview->PreviewResult(),
                         [preview](const MCImageProc& proc) { return preview->Operate(proc); });
    return true;
}

QJsonObject DialogFields(const QWidget& dialog) {
    QJsonObject fields;
    fields["title"] = dialog.windowTitle();
    for (const QWidget* w : dialog.findChildren<QWidget*>()) {
        // Only a decimal object name counts as an id: "1012" is reported, while an unnamed widget
        // or one named "okButton" is skipped. This also keeps the "title" key from being
        // overwritten.
        bool numbered = false;
        w->objectName().toInt(&numbered);
        if (!numbered) continue;
        QJsonObject f;
        f["enabled"] = w->isEnabled();
        // Qt reports a widget as visible only if its ancestors are too, so controls of a dialog
        // not yet shown give false.
        f["visible"] = w->isVisible();
        if (const auto* slider = qobject_cast<const QAbstractSlider*>(w)) {
            f["value"] = slider->value();
            f["minimum"] = slider->minimum();
            f["maximum"] = slider->maximum();
        } else if (const auto* edit = qobject_cast<const QLineEdit*>(w)) {
            f["text"] = edit->text();
        } else if (const auto* combo = qobject_cast<const QComboBox*>(w)) {
            // The index is -1 when nothing is selected.
            f["index"] = combo->currentIndex();
            f["text"] = combo->currentText();
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
            // A button without "checked" is one that can't be checked, which differs from one that
            // reports false.
            if (button->isCheckable()) f["checked"] = button->isChecked();
            f["text"] = button->text();
        }
        // Other kinds of widget carry just the two states. If two widgets share an id, the later
        // one replaces the earlier.
        fields[w->objectName()] = f;
    }
    return fields;
}

}  // namespace tavren::zvtool
