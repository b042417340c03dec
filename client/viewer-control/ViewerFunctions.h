#pragma once
// modViewerFunctions: the routines that put labels of the imaging component on images: the
// information text over an image, the rubber-band outline of a label being drawn, and the style
// the label-details window gives a new label.

#include "client/imaging/DicomImage.h"
#include "client/imaging/DicomViewer.h"

#include <QJsonArray>
#include <QLocale>
#include <QString>

#include <memory>

namespace tavren::client {

// The makers the control's own labels carry, so a refresh replaces them and nothing else.
inline const QString kInfoLabelMaker = QStringLiteral("AddImageLabels");
inline const QString kMarkerLabelMaker = QStringLiteral("UpdateMarkers");

// Takes off an image's labels that `maker` put on; the others stay.
void RemoveLabelsMadeBy(DicomImage& image, const QString& maker);

namespace modViewerFunctions {

// Adds the image's information text as three labels in cell coordinates (the text at the top
// left, two empty ones after it), unless `Force` is false and the setting "ViewLabels" is 0.
// Adds to what is there; the caller clears and repaints. Failures reach the caller.
void AddImageLabels(const std::shared_ptr<DicomImage>& image, bool Force);
// The information text: an empty line, the patient name with "^" as blanks, " Pat.ID: " and the
// patient ID, the content date (the locale's general date) and time (its long time), and the
// values of the two data elements the settings window names, each followed by two blanks.
QString ImageLabelText(const DicomImage& image, const QLocale& locale = QLocale());

// Draws the outline of `label` on the viewer, over the tile of the image it is bound to (the
// viewer's own area when it is bound to none): a text label as its box, a polygon as an open
// line. The same outline drawn again erases it. The label's kind, transparency and outline flag
// are as before; without a viewer or a label nothing happens.
void ApplyLabel(DicomViewer* viewer, DicomLabel* label);

// Gives the label being drawn (DViewer::CurrentLabel) the colours, font and alignment of the
// label-details window, line width 1; loads that window, hidden, when it is not loaded. Without a
// current label it fails.
void ApplyLabelStyle();

}  // namespace modViewerFunctions

// What a pane's dump shows of an image's labels: kind, text, place and size, cell coordinates,
// alignment, colours, transparency, font and maker of each, in order.
QJsonArray LabelsState(const DicomImage& image);

}  // namespace tavren::client
