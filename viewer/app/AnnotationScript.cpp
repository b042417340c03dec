/*
 * Adds marks to the active document from script steps and reports a document's marks as JSON. A
 * step is checked before a record is made: an open document, a known kind, the right number of
 * points and a bitmap in the current frame. The record then gets its points, text and label place
 * by kind and goes to the document's add operation for that kind. The report walks the frames in
 * order and reads each one's current annotation list.
 */
#include "viewer/app/AnnotationScript.h"

#include "viewer/app/AnnotationPainter.h"
#include "viewer/app/CMainFrame.h"
#include "viewer/app/CZeltoDICOMApp.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/MCAnnotationDefaults.h"
#include "viewer/view/MCAnnotationList.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <map>

namespace tavren::viewer {

namespace {

// Takes the numbers in pairs: "10,20,30,40" gives (10,20) and (30,40). An odd count is refused,
// and so is an empty text, which splits into one empty part. A bad number in a later pair leaves
// the earlier pairs in `points`, so the result counts only when this returns true.
bool ParsePoints(const std::string& text, std::vector<view::MCPoint>& points) {
  const QStringList parts = QString::fromStdString(text).split(',');
  if (parts.size() % 2 != 0) return false;
  for (int i = 0; i < parts.size(); i += 2) {
    bool okX = false, okY = false;
    const int x = parts[i].trimmed().toInt(&okX);
    const int y = parts[i + 1].trimmed().toInt(&okY);
    if (!okX || !okY) return false;
    points.push_back({x, y});
  }
  return true;
}

}  // namespace

// The handler holds `app` by reference, so the application must outlive the registered verb.
void RegisterAnnotationSteps(ui::ScriptRunner& runner, CZeltoDICOMApp& app) {
  runner.addVerb("annotate", [&app](const ui::ScriptStep& s, std::string& error) {
    // The number beside each kind is the exact count of points it takes.
    static const std::map<std::string, std::pair<std::int32_t, std::size_t>> kinds = {
        {"text", {view::kAnnotationText, 1}},
        {"arrow", {view::kAnnotationArrow, 2}},
        {"distance", {view::kAnnotationDistance, 2}},
        {"angle", {view::kAnnotationAngle, 3}}};
    CZeltoDICOMDoc* doc = app.MainFrame() ? app.MainFrame()->ActiveDocument() : nullptr;
    if (!doc) return error = "no document is open", false;
    std::vector<view::MCPoint> points;
    // With fewer than two arguments the lookup gives end(), and the test below then stops before
    // it reads s.args[1].
    const auto kind = s.args.size() >= 2 ? kinds.find(s.args[0]) : kinds.end();
    if (kind == kinds.end() || !ParsePoints(s.args[1], points) || points.size() != kind->second.second)
      return error = "annotate needs text X,Y | arrow|distance X,Y,X,Y | angle X,Y,X,Y,X,Y", false;
    const MCBitmap* bitmap = doc->GetCurrentBitmap();
    if (!bitmap) return error = "the current frame has no image", false;

    auto record = NewStyledAnnotation(kind->second.first);
    record->SetImageRect({0, 0, bitmap->GetWidth(), bitmap->GetHeight()});
    // Only a text mark uses this argument; the two measurements compute their own labels.
    const std::string text = s.args.size() >= 3 ? s.args[2] : std::string();
    switch (record->m_nKind) {
      case view::kAnnotationText:
        record->SetText(text);
        record->m_ptPos = points[0];
        doc->AddTextAnnotation(*record, doc->m_bApplyAnnotationsToAll);
        break;
      case view::kAnnotationArrow:
        record->m_pPoints = points;
        doc->AddArrowAnnotation(*record);
        break;
      case view::kAnnotationDistance: {
        // The label the placing tool gives: the distance in pixels.
        record->m_pPoints = points;
        record->SetText(view::FormatTwoDecimals(
            view::PixelDistance(points[0].x, points[0].y, points[1].x, points[1].y)));
        // Measured after SetText, since the rectangle must have the size of the new label.
        const view::MCTextSize size = record->MeasureText();
        record->m_rcText = {0, 0, size.width, size.height};
        for (std::int32_t i = 0; i < 2; ++i) record->SetPoint(i, points[i].x, points[i].y);
        doc->AddDistanceMeasurement(*record);
        break;
      }
      // Angles land here, the one kind of the table without a case. The first point is the vertex.
      default: {
        // Labelled and placed as the placing tool does: beside the vertex, away from the arms.
        for (std::int32_t i = 0; i < 3; ++i) record->SetPoint(i, points[i].x, points[i].y);
        record->SetText(AngleLabel(points[0], points[1], points[2],
                                   FrameAnnotationContext(*doc, static_cast<std::int32_t>(doc->m_ImageList.currentFrame), 0)));
        const view::MCTextSize size = record->MeasureText();
        record->m_rcText = {0, 0, size.width, size.height};
        // The place depends on the label's size, so the text is set and measured first.
        record->m_ptPos = AngleLabelPosition(points[0], points[1], points[2], size);
        doc->AddAngleMeasurement(*record);
        break;
      }
    }
    return true;
  });
}

// Missing frames and null records are skipped, so "frame" has to be read from the entry, not from
// its place in the array.
QJsonArray AnnotationState(CZeltoDICOMDoc& doc, std::int32_t units) {
  QJsonArray out;
  for (std::int32_t p = 0; p < doc.GetFrameCount(); ++p) {
    const MCImageItem* item = doc.GetFrameItem(p);
    if (!item) continue;
    for (const auto& a : item->annotations.Current()) {
      if (!a) continue;
      QJsonObject o;
      o["frame"] = p;
      o["kind"] = a->m_nKind;
      o["serial"] = a->m_nSerial;
      QJsonArray points;
      // A text mark is placed by m_ptPos, which is therefore listed as its point.
      if (a->m_nKind == view::kAnnotationText) points.append(QJsonArray{a->m_ptPos.x, a->m_ptPos.y});
      for (const view::MCPoint& pt : a->m_pPoints) points.append(QJsonArray{pt.x, pt.y});
      o["points"] = points;
      o["position"] = QJsonArray{a->m_ptPos.x, a->m_ptPos.y};
      o["text"] = QString::fromStdString(a->Text());
      if (a->m_nKind == view::kAnnotationDistance && a->m_pPoints.size() >= 2) {
        // Its text is its length in pixels; the labels drawn measure it in the view's units.
        QJsonArray labels;
        // The points are offsets from m_ptPos here: with m_ptPos (100,50), a point (3,4) is
        // measured at (103,54). The "points" above are listed without that offset.
        const view::MCPoint i0 = a->Point(0), i1 = a->Point(1);
        for (const std::string& l : DistanceLabels({i0.x + a->m_ptPos.x, i0.y + a->m_ptPos.y},
                                                   {i1.x + a->m_ptPos.x, i1.y + a->m_ptPos.y}, a->m_nUSRegion,
                                                   FrameAnnotationContext(doc, p, units)))
          labels.append(QString::fromStdString(l));
        o["labels"] = labels;
      }
      o["colour"] = static_cast<qint64>(a->m_nColor);
      o["weight"] = a->m_pFont ? a->m_pFont->m_nWeight : 0;
      o["selected"] = a->m_bSelected;
      out.append(o);
    }
  }
  return out;
}

}  // namespace tavren::viewer
