#pragma once
// The developer tool's annotation step and state: "annotate KIND X,Y[,X,Y[,X,Y]] [TEXT]" adds a
// record through the active document's add operation with the defaults of its kind, and each
// document's state lists its annotations.

#include "platform/ui/ScriptRunner.h"

#include <QJsonArray>

namespace tavren::viewer {

class CZeltoDICOMApp;
class CZeltoDICOMDoc;

void RegisterAnnotationSteps(ui::ScriptRunner& runner, CZeltoDICOMApp& app);
// Every annotation of every frame: frame, kind, serial, points, text, colour, weight, selected.
// A distance's text is its length in pixels; its "labels" are the texts drawn over it, measured
// in `units` (the view's: 0 mm, 1 cm, 2 pixels, 3 ultrasound region units).
QJsonArray AnnotationState(CZeltoDICOMDoc& doc, std::int32_t units);

}  // namespace tavren::viewer
