#pragma once
// The image operations' parameter dialogs for `zvtool run --dialog NAME`, and the fields of a
// parameter dialog that `--state` reports.

#include <QJsonObject>

#include <memory>
#include <string>

class QDialog;
class QWidget;

namespace tavren::viewer {
class CZeltoDICOMDoc;
}

namespace tavren::zvtool {

// The dialog for NAME (one of kProcessingDialogNames, or its class name) shown over the active document `doc` (the preview dialogs take its current
// frame), with `shot` set to the picture's name; none when NAME is none of them. The preview
// dialogs put the frame back when they go away without OK.
std::unique_ptr<QDialog> MakeProcessingDialog(const std::string& name, viewer::CZeltoDICOMDoc* doc, std::string* shot);
inline constexpr const char* kProcessingDialogNames =
    "radius, rotate, amount, discolor, factor, feather, mask, "
    "curves, gamma, histogram, hsv, brightness, threshold, subtraction, "
    "lowpass, highpass, bandpass, bandreject, inverse, custom, spectrum";

// A preview dialog closed by a script's "ok" or "cancel" answer: on OK the document enters the
// result and, with processing applied to all, processes the other frames, as the command does.
// False when `dialog` is no preview dialog.
bool FinishProcessingDialog(QDialog& dialog, viewer::CZeltoDICOMDoc* doc, bool ok);

// Every control named by its id: text, value, range, check and enable states, with the title.
QJsonObject DialogFields(const QWidget& dialog);

}  // namespace tavren::zvtool
