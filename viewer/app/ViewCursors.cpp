// The view's cursors: one small picture per resource number with its hot spot, and the choice of
// cursor for the current tool and state.
#include "viewer/app/CZeltoDICOMView.h"

#include "viewer/app/MCAppState.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>

#include <map>

namespace tavren::viewer {

namespace {

enum class Glyph { Hand, Grab, LevelWindow, Magnifier, Select, Polygon, FreeHand, Wand, Dropper, Crop, Probe, Film,
                   Text, Move, Eraser, Resize };

// One row of the cursor table. The badge is never null: an empty string means no badge, and
// ResourceCursor reads its first character to find out.
struct CursorShape {
  Glyph glyph;
  const char* badge;  // drawn at the lower right: the combine mode, the zoom direction, a handle's axis
  // The pixel of the 32 by 32 picture that counts as the pointer position. It has to follow the
  // drawing: the dropper's (2, 29) is the low end of its line, the magnifier's (12, 12) the middle
  // of its lens.
  QPoint hotSpot;
};

// Keyed by the resource numbers that SetToolCursor chooses. On the selection tools the badge tells
// the key state: "&" for Shift+Ctrl, "+" for Shift, "-" for Ctrl. A number without a row still
// works but shows as the plain arrow.
const std::map<std::int32_t, CursorShape>& Shapes() {
  static const std::map<std::int32_t, CursorShape> shapes = {
      {138, {Glyph::Film, "", {16, 16}}},          {143, {Glyph::Resize, "\\", {16, 16}}},
      {144, {Glyph::Eraser, "x", {4, 28}}},        {168, {Glyph::Magnifier, "^v", {12, 12}}},
      {169, {Glyph::Select, "&", {8, 8}}},         {170, {Glyph::Select, "+", {8, 8}}},
      {171, {Glyph::Select, "-", {8, 8}}},         {172, {Glyph::Magnifier, "+", {12, 12}}},
      {173, {Glyph::Magnifier, "-", {12, 12}}},    {175, {Glyph::LevelWindow, "", {16, 16}}},
      {176, {Glyph::Polygon, "-", {2, 2}}},        {177, {Glyph::Polygon, "&", {2, 2}}},
      {178, {Glyph::Polygon, "+", {2, 2}}},        {180, {Glyph::Polygon, "", {2, 2}}},
      {181, {Glyph::FreeHand, "&", {2, 2}}},       {182, {Glyph::FreeHand, "+", {2, 2}}},
      {183, {Glyph::FreeHand, "-", {2, 2}}},       {184, {Glyph::FreeHand, "", {2, 2}}},
      {185, {Glyph::Wand, "&", {2, 2}}},           {186, {Glyph::Wand, "+", {2, 2}}},
      {187, {Glyph::Wand, "-", {2, 2}}},           {188, {Glyph::Wand, "", {2, 2}}},
      {189, {Glyph::Text, "", {16, 16}}},          {191, {Glyph::Probe, "", {16, 16}}},
      {192, {Glyph::Dropper, "", {2, 29}}},        {193, {Glyph::Dropper, "+", {2, 29}}},
      {194, {Glyph::Dropper, "-", {2, 29}}},       {195, {Glyph::Dropper, "&", {2, 29}}},
      {198, {Glyph::Crop, "", {8, 8}}},            {200, {Glyph::Resize, "/", {16, 16}}},
      {201, {Glyph::Resize, "|", {16, 16}}},       {202, {Glyph::Resize, "=", {16, 16}}},
      {203, {Glyph::Move, "", {16, 16}}},          {205, {Glyph::Eraser, "", {4, 28}}},
      {218, {Glyph::Grab, "", {16, 16}}},          {379, {Glyph::Magnifier, "!", {12, 12}}},
  };
  return shapes;
}

// Black shapes with a white edge, so they show on any image.
void DrawGlyph(QPainter& p, Glyph g) {
  const QPen edge(Qt::white, 3), line(Qt::black, 1);
  // Draws the same shape twice, first 3 pixels wide in white, then 1 pixel wide in black on top.
  // In the other order the white would cover the black. The black pen stays set afterwards, and
  // the wand and the dropper rely on that for their last part.
  auto stroke = [&](auto draw) {
    p.setPen(edge);
    draw();
    p.setPen(line);
    draw();
  };
  switch (g) {
    case Glyph::Hand:
    case Glyph::Grab:
      p.setPen(line);
      p.setBrush(Qt::white);
      // The closed hand is the same box with its top lowered from 8 to 12 and its height cut from
      // 18 to 12.
      p.drawRoundedRect(8, g == Glyph::Grab ? 12 : 8, 16, g == Glyph::Grab ? 12 : 18, 4, 4);
      break;
    case Glyph::LevelWindow:
      p.setPen(line);
      p.setBrush(Qt::white);
      p.drawEllipse(8, 8, 16, 16);
      p.setBrush(Qt::black);
      // Qt counts pie angles in sixteenths of a degree, counterclockwise from three o'clock.
      // Starting at 90 and spanning 180 degrees blackens the left half and leaves the right half
      // white.
      p.drawPie(8, 8, 16, 16, 90 * 16, 180 * 16);
      break;
    case Glyph::Magnifier:
      stroke([&] {
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(4, 4, 16, 16);
        p.drawLine(18, 18, 28, 28);
      });
      break;
    case Glyph::Select:
      stroke([&] {
        p.drawLine(8, 0, 8, 16);
        p.drawLine(0, 8, 16, 8);
      });
      break;
    case Glyph::Polygon:
      stroke([&] { p.drawPolyline(QPolygon({QPoint(2, 2), QPoint(18, 6), QPoint(10, 18), QPoint(2, 2)})); });
      break;
    case Glyph::FreeHand:
      stroke([&] { p.drawPolyline(QPolygon({QPoint(2, 2), QPoint(8, 12), QPoint(14, 6), QPoint(20, 16)})); });
      break;
    case Glyph::Wand:
      stroke([&] { p.drawLine(2, 2, 20, 20); });
      p.drawLine(0, 4, 4, 0);
      break;
    case Glyph::Dropper:
      stroke([&] { p.drawLine(2, 29, 20, 11); });
      p.setBrush(Qt::black);
      p.drawEllipse(18, 4, 8, 8);
      break;
    case Glyph::Crop:
      stroke([&] {
        p.drawPolyline(QPolygon({QPoint(8, 0), QPoint(8, 24), QPoint(30, 24)}));
        p.drawPolyline(QPolygon({QPoint(0, 8), QPoint(24, 8), QPoint(24, 30)}));
      });
      break;
    case Glyph::Probe:
      stroke([&] {
        p.setBrush(Qt::NoBrush);
        p.drawRect(10, 10, 12, 12);
        p.drawLine(16, 0, 16, 8);
        p.drawLine(16, 24, 16, 31);
      });
      break;
    case Glyph::Film:
      p.setPen(line);
      p.setBrush(Qt::black);
      p.drawRect(6, 4, 20, 24);
      p.setBrush(Qt::white);
      // Gives four pairs of holes, at y = 6, 11, 16 and 21.
      for (int y = 6; y < 26; y += 5) {
        p.drawRect(7, y, 2, 2);
        p.drawRect(23, y, 2, 2);
      }
      break;
    case Glyph::Text:
      stroke([&] {
        p.drawLine(10, 6, 22, 6);
        p.drawLine(16, 6, 16, 26);
      });
      break;
    case Glyph::Move:
      stroke([&] {
        p.drawLine(16, 2, 16, 30);
        p.drawLine(2, 16, 30, 16);
      });
      break;
    case Glyph::Eraser:
      p.setPen(line);
      p.setBrush(Qt::white);
      p.drawPolygon(QPolygon({QPoint(4, 28), QPoint(16, 16), QPoint(24, 24), QPoint(12, 31)}));
      break;
    case Glyph::Resize: break;  // the badge is the arrow
  }
}

}  // namespace

// Draws a cursor on first use and keeps it by number, so later calls return the stored one. An
// unknown number gives the arrow and is not stored. Pixmaps need a running QGuiApplication, and
// the map has no lock, so call this from the GUI thread.
QCursor ResourceCursor(std::int32_t id) {
  static std::map<std::int32_t, QCursor> made;
  if (auto it = made.find(id); it != made.end()) return it->second;
  auto shape = Shapes().find(id);
  if (shape == Shapes().end()) return QCursor(Qt::ArrowCursor);
  QPixmap picture(32, 32);
  picture.fill(Qt::transparent);
  {
    QPainter p(&picture);
    DrawGlyph(p, shape->second.glyph);
    if (*shape->second.badge) {
      QFont f;
      // For the Resize glyph the badge is the whole picture, so it gets a large font and the full
      // 32 by 32 area; elsewhere it is a small mark in the lower right 14 by 14 pixels.
      f.setPixelSize(shape->second.glyph == Glyph::Resize ? 22 : 11);
      f.setBold(true);
      p.setFont(f);
      const QRect area = shape->second.glyph == Glyph::Resize ? QRect(0, 0, 32, 32) : QRect(18, 18, 14, 14);
      p.setPen(Qt::white);
      // A white copy one pixel right and down keeps the black text readable on dark images.
      p.drawText(area.translated(1, 1), Qt::AlignCenter, QString::fromLatin1(shape->second.badge));
      p.setPen(Qt::black);
      p.drawText(area, Qt::AlignCenter, QString::fromLatin1(shape->second.badge));
    }
  }
  const QPoint hot = shape->second.hotSpot;
  return made.emplace(id, QCursor(picture, hot.x(), hot.y())).first->second;
}

// Records the number as well as setting the cursor. The two Qt standard shapes are handled here
// because they have no picture in the table.
void CZeltoDICOMView::SetCursorId(std::int32_t id) {
  m_nCursorId = id;
  if (id == kCursorArrow) setCursor(Qt::ArrowCursor);
  else if (id == kCursorCross) setCursor(Qt::CrossCursor);
  else setCursor(ResourceCursor(id));
}

// Picks the cursor by priority: no frames, Space held, pointer outside the tiles, a drag in
// progress, then the tool with its keys and what lies under the pointer. Returns false, leaving
// cursor and m_nCursorId untouched, when there is no document, the tool has no case, or the zoom
// mode is outside 0 to 2.
bool CZeltoDICOMView::SetToolCursor() {
  if (!m_pDocument) return false;
  if (m_pDocument->GetFrameCount() == 0) {
    SetCursorId(kCursorArrow);
    return true;
  }
  const std::int32_t tool = AppState().currentTool;
  if (m_bSpaceDown) return SetCursorId(kCursorCross), true;
  // The rectangle starts at (0, 0), so m_ptCursor is compared in coordinates relative to the tile
  // area. The cine tool skips this test and keeps its cursor outside.
  const QRect client(QPoint(0, 0), TileArea().size());
  if (tool != kToolCine && !client.contains(m_ptCursor)) return SetCursorId(kCursorArrow), true;
  // A running drag fixes the cursor whatever the tool or keys. As the area test comes first, a
  // drag that leaves the tiles shows the arrow, except with the cine tool.
  if (m_bPanning) return SetCursorId(218), true;
  if (m_bLevelWindowDrag) return SetCursorId(175), true;
  if (m_bZoomWindowDrag) return SetCursorId(kCursorCross), true;
  if (m_bDynamicZoomDrag) return SetCursorId(168), true;
  const Qt::KeyboardModifiers mods = QGuiApplication::keyboardModifiers();
  const bool shift = mods & Qt::ShiftModifier, ctrl = mods & Qt::ControlModifier;
  // The four cursors of a selection tool: Shift+Ctrl, Shift, Ctrl, none.
  auto byKeys = [&](std::int32_t both, std::int32_t s, std::int32_t c, std::int32_t none) {
    return shift && ctrl ? both : shift ? s : ctrl ? c : none;
  };
  const bool overTile = GetTileUnderCursor() != 0;
  std::int32_t id = 0;
  switch (tool) {
    case kToolPanHand: id = overTile ? (m_bLeftDown ? 218 : kCursorCross) : kCursorArrow; break;
    case kToolLevelWindow: id = overTile ? 175 : kCursorArrow; break;
    case 3:
    case 5:
    case 6: id = byKeys(169, 170, 171, kCursorCross); break;
    case 4: id = byKeys(177, 178, 176, 180); break;
    case 7: id = byKeys(181, 182, 183, 184); break;
    case 8: id = overTile ? byKeys(185, 186, 187, 188) : kCursorArrow; break;
    case 9: id = overTile ? byKeys(195, 193, 194, 192) : kCursorArrow; break;
    case 10:
      // The order matters: a right drag wins over everything, and the hit test is asked only when
      // a crop frame is shown and the pointer is on that frame's own tile.
      if (m_bCropRightDrag) {
        id = 218;
      } else if (!m_bCropShown) {
        id = 198;
      } else if (GetTileIndexAt(m_ptCursor) != m_nCropTile) {
        id = kCursorArrow;
      } else {
        // Indexed by HitTestCrop, whose result must lie in 0 to 9. From 2 on the entries mirror
        // each other, so 2 and 9, 3 and 8, 4 and 7, 5 and 6 share a resize axis.
        static const std::int32_t byHit[10] = {kCursorArrow, 198, 143, 201, 200, 202, 202, 200, 201, 143};
        id = byHit[HitTestCrop(m_ptCursor)];
      }
      break;
    case kToolColorPicker: id = overTile ? 191 : kCursorArrow; break;
    case kToolMeasureDistance:
    case kToolMeasureAngle: {
      const MCDicomFile* f = m_pDocument->GetCurrentFile();
      // On ultrasound images with a current region, the cross appears only inside that region;
      // elsewhere on the tile the arrow shows that rule. Without a current file or region, being
      // over a tile is enough.
      if (m_pDocument->IsUltrasound() && f && f->GetCurrentUSRegion() && !IsCursorInCurrentRegion()) id = kCursorArrow;
      else id = overTile ? kCursorCross : kCursorArrow;
      break;
    }
    case kToolCine: id = 138; break;
    case kToolAnnotationText: id = overTile ? 189 : kCursorArrow; break;
    case kToolAnnotationArrow: id = overTile ? kCursorCross : kCursorArrow; break;
    case 18:
      id = !overTile ? kCursorArrow
           : (IsTextUnderCursor() || IsDistanceUnderCursor() || IsAngleUnderCursor() || IsArrowUnderCursor()) ? 203
                                                                                                               : kCursorCross;
      break;
    case 19:
      // The eraser carries an "x" (144) when a text, distance, angle or arrow lies under the
      // pointer, and is plain (205) over the rest of the tile.
      id = !overTile                                                                                       ? kCursorArrow
           : (IsTextUnderCursor() || IsDistanceUnderCursor() || IsAngleUnderCursor() || IsArrowUnderCursor()) ? 144
                                                                                                               : 205;
      break;
    case kToolZoom: {
      const std::int32_t sub = AppState().zoomToolMode;
      if (sub < 0 || sub > 2) return false;
      if (!overTile) {
        id = kCursorArrow;
      } else if (sub == 0) {
        const double z = GetZoom();
        // Ctrl means zooming out. At a limit the magnifier shows "!" (379) instead of a sign: at
        // zoom 8.0 a plain pointer gives 379 while Ctrl still gives 173, and at 0.2 it is the
        // reverse, 379 with Ctrl and 172 without.
        id = ctrl ? (z <= 0.2 ? 379 : 173) : (z >= 8.0 ? 379 : 172);
      } else {
        id = sub == 1 ? kCursorCross : 168;
      }
      break;
    }
    default: return false;
  }
  SetCursorId(id);
  return true;
}

}  // namespace tavren::viewer
