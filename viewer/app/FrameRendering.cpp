/*
 * Draws a frame with its text overlay and makes small square previews. DrawGdiplusBitmap paints
 * the image, then DrawImageInfoOverlay paints what ComposeImageInfoOverlay has laid out, so layout
 * can be had without a painter. The corner lines come from thirteen slots per modality, read from
 * the settings or, when none is set there, from built-in defaults. A slot's index fixes its
 * corner, so reading, saving, defaults and layout must agree on it.
 */
#include "viewer/app/FrameRendering.h"

#include "viewer/app/AnnotationPainter.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/imaging/MCBitmap.h"
#include "viewer/imaging/MCDicomFile.h"
#include "viewer/imaging/qt/MCDisplayBitmap.h"
#include "platform/settings/Settings.h"
#include "viewer/dicom/ReadableValue.h"
#include "platform/ui/PackedColour.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cstdio>

namespace tavren::viewer {

namespace {

// Must stay in ascending order: the search for a font size keeps the last entry that fits.
constexpr int kFontSizes[] = {1, 2, 3, 4, 6, 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 64, 72, 96};

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// "A, B, C" of the parts that are not empty.
std::string JoinParts(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += ", ";
    out += p;
  }
  return out;
}

// A modality of "CT" gives "CTDetails". No file, no Modality tag or an empty value gives an empty
// name, which the callers take as having no section.
std::string SectionOf(const imaging::MCDicomFile* file) {
  if (!file) return {};
  dicom::MCDicomTag* modality = file->dicom.FindTag(0x0008, 0x0060);
  if (!modality) return {};
  const std::string value = modality->GetValueText(file->dicom.GetSpecificCharacterSet());
  return value.empty() ? std::string() : value + "Details";
}

bool AnySet(const MCOverlayDetails& d) {
  for (const auto& x : d)
    if (!x.prefix.empty() || x.group || x.element || !x.suffix.empty()) return true;
  return false;
}

// A slot with group and element 0 is fixed text held in the suffix. Otherwise a missing tag or an
// empty value drops the whole line, so no lone "kV: " is drawn. `file` must not be null.
std::string DetailText(const MCOverlayDetail& d, imaging::MCDicomFile* file) {
  if (d.group == 0 && d.element == 0) return d.suffix;
  dicom::MCDicomTag* e = file->dicom.FindTag(d.group, d.element);
  if (!e) return {};
  const std::string value = dicom::ReadableValueText(e, file->dicom.GetSpecificCharacterSet());
  return value.empty() ? std::string() : d.prefix + value + d.suffix;
}

}  // namespace

// Each entry, under the keys "1" to "13", reads prefix|group|element|suffix with the numbers in
// decimal: "kV: |24|96|" is the prefix "kV: " with tag (0018,0060). All slots are cleared first,
// so an entry that is absent or lacks a group or element leaves its slot empty.
void ReadOverlayDetails(const std::string& section, MCOverlayDetails& details) {
  for (auto& d : details) d = {};
  if (section.empty()) return;
  for (int i = 1; i <= 13; ++i) {
    const std::string value = GetSetting(kProfileApp, section, std::to_string(i), "");
    if (value.empty()) continue;
    const auto p1 = value.find('|');
    if (p1 == std::string::npos) continue;
    const auto p2 = value.find('|', p1 + 1);
    const std::string group = value.substr(p1 + 1, p2 == std::string::npos ? std::string::npos : p2 - p1 - 1);
    std::string element, suffix;
    if (p2 != std::string::npos) {
      const auto p3 = value.find('|', p2 + 1);
      element = value.substr(p2 + 1, p3 == std::string::npos ? std::string::npos : p3 - p2 - 1);
      // The suffix is all that follows the third bar, so it may contain bars itself.
      if (p3 != std::string::npos) suffix = value.substr(p3 + 1);
    }
    if (group.empty() || element.empty()) continue;
    short g = 0, el = 0;
    // The numbers are read as signed 16-bit values, matching SaveOverlayDetails: -2 becomes 65534,
    // which is 0xFFFE.
    std::sscanf(group.c_str(), "%hd", &g);
    std::sscanf(element.c_str(), "%hd", &el);
    MCOverlayDetail& d = details[i - 1];
    d = {value.substr(0, p1), static_cast<std::uint16_t>(g), static_cast<std::uint16_t>(el), suffix};
    // A prefix with neither tag nor suffix would draw nothing, so the slot is emptied and does not
    // count as set in AnySet.
    if (d.group == 0 && d.element == 0 && d.suffix.empty()) d = {};
  }
}

// Gives only what the settings hold, without the defaults that GetOverlayDetails falls back on.
void LoadOverlayDetails(const imaging::MCDicomFile* file, MCOverlayDetails& details) {
  ReadOverlayDetails(SectionOf(file), details);
}

// Slots 0 to 3 are the same for every modality, an empty section included; CT and MR also fill 4
// to 9, and the rest stay empty. In the layout 0 to 2 go top right, 3 to 7 bottom left and 8 to 12
// bottom right.
void DefaultOverlayDetails(const std::string& section, MCOverlayDetails& details) {
  for (auto& d : details) d = {};
  details[0] = {"", 0x0008, 0x0080, ""};
  details[1] = {"", 0x0008, 0x0090, ""};
  details[2] = {"", 0x0008, 0x0070, ""};
  details[3] = {"", 0x0008, 0x1090, ""};
  // The section is named after the file's modality as it is written.
  const QString name = QString::fromStdString(section);
  if (name.compare(QLatin1String("CTDetails"), Qt::CaseInsensitive) == 0) {
    details[4] = {"kV: ", 0x0018, 0x0060, ""};
    details[5] = {"mA: ", 0x0018, 0x1151, ""};
    details[6] = {"", 0x0018, 0x0050, " mm"};
    details[7] = {"Tilt: ", 0x0018, 0x1120, ""};
    details[8] = {"", 0x0018, 0x1150, " ms"};
    details[9] = {"DFOV: ", 0x0018, 0x1100, " mm"};
  } else if (name.compare(QLatin1String("MRDetails"), Qt::CaseInsensitive) == 0) {
    details[4] = {"TR: ", 0x0018, 0x0080, " ms"};
    details[5] = {"TE: ", 0x0018, 0x0081, " ms"};
    details[6] = {"", 0x0018, 0x0087, " T"};
    details[7] = {"", 0x0018, 0x0050, " mm"};
    details[8] = {"Tilt: ", 0x0018, 0x1120, ""};
    details[9] = {"DFOV: ", 0x0018, 0x1100, " mm"};
  }
}

void GetOverlayDetails(MCOverlayDetails& details, const imaging::MCDicomFile* file) {
  const std::string section = SectionOf(file);
  ReadOverlayDetails(section, details);
  // A stored section in which every slot is blank counts as not set and gets the defaults too.
  if (!section.empty() && AnySet(details)) return;
  DefaultOverlayDetails(section, details);
}

bool OverlayDetailInUse(const MCOverlayDetail& d) { return (d.group != 0 && d.element != 0) || !d.suffix.empty(); }

// Writes blank slots as well, as "|0|0|", so that an older entry under the same key does not come
// back on the next read.
void SaveOverlayDetails(const std::string& section, const MCOverlayDetails& details) {
  if (section.empty()) return;
  for (int i = 0; i < 13; ++i) {
    const MCOverlayDetail& d = details[i];
    const std::string value = d.prefix + "|" + std::to_string(static_cast<std::int16_t>(d.group)) + "|" +
                              std::to_string(static_cast<std::int16_t>(d.element)) + "|" + d.suffix;
    SaveSetting(kProfileApp, section, std::to_string(i + 1), value);
  }
}

void DrawGdiplusBitmap(QPainter* painter, std::int32_t frameIndex, std::int32_t centre,
                       std::int32_t width, const QRect& dest, const QRectF& source,
                       const QImage& display, bool overlay, double zoom,
                       imaging::MCDicomFile* file) {
  if (!painter || display.isNull()) return;
  painter->drawImage(dest, display, source);
  // Drawn after the image so that the text lies on top; `dest` is also the area the text is placed
  // in.
  if (overlay && file) DrawImageInfoOverlay(painter, frameIndex, file, centre, width, dest, zoom);
}

// Works out font, colour and text positions without drawing. Each position is the top left corner
// of its text. DrawImageInfoOverlay takes a pixel size of 0 as nothing to draw.
OverlayLayout ComposeImageInfoOverlay(std::int32_t frameIndex, imaging::MCDicomFile* file,
                                      std::int32_t centre, std::int32_t width, QRect area, double zoom) {
  OverlayLayout out;
  if (!file) return out;
  const MCUserOptions& o = CurrentOptions();
  const dicom::MCDicom& ds = file->dicom;
  if (ds.IsModalityUS() && !o.showAnnotationsInUS) return out;

  // The text follows the image: a step of the size table for the image's own width, or the
  // annotation font's height, times the zoom.
  int s = 0;
  if (o.fontSizeType != 0 && o.fontSizeFactor != 0 && zoom > 0) {
    // Dividing by the zoom gives the image's own width. With an area 1024 wide, a zoom of 2 and a
    // factor of 20, t is 25.6, the step is 24 and the font gets 48 pixels.
    const double t = area.width() / zoom / o.fontSizeFactor;
    int s0 = 1;
    for (int size : kFontSizes)
      if (size <= t) s0 = size;
    s = static_cast<int>(zoom * s0 + 0.5);
  } else {
    s = static_cast<int>(o.annoFont.height * zoom + 0.5);
  }
  if (s < 2) return out;

  QFont font(QString::fromStdString(o.annoFont.faceName));
  // The replacement comes before size and style are set, because it overwrites the whole font
  // object.
  if (!QFontDatabase::families().contains(font.family(), Qt::CaseInsensitive))
    font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPixelSize(s);
  font.setBold(o.annoFont.weight != 400);
  font.setItalic(o.annoFont.italic != 0);
  font.setUnderline(o.annoFont.underline != 0);
  const std::uint32_t c = o.annoColor;
  out.pixelSize = s;
  out.font = font;
  out.color = ui::ColourOfPacked(c);

  const QFontMetrics fm(font);
  auto widthOf = [&](const std::string& t) { return fm.horizontalAdvance(QString::fromStdString(t)); };
  const int lineHeight = fm.height();
  auto add = [&](const std::string& t, int x, int y) { out.texts.push_back({t, x, y}); };

  int x = area.left(), y = area.top(), W = area.width(), H = area.height();
  std::string left, right, top, bottom;
  // A frame index of -1 asks for the labels of frame 0; cast unchanged it would become a huge
  // unsigned number.
  if (file->GetOrientationLabels(static_cast<std::uint32_t>(std::max(frameIndex, 0)), left, right, top, bottom)) {
    if (!top.empty()) add(top, x + (W - widthOf(top)) / 2, y);
    if (!left.empty()) add(left, x, y + (H - lineHeight) / 2);
    if (!bottom.empty()) add(bottom, x + (W - widthOf(bottom)) / 2, y + H - lineHeight);
    if (!right.empty()) add(right, x + W - widthOf(right), y + (H - lineHeight) / 2);
    if (!top.empty()) {
      y += lineHeight;
      H -= lineHeight;
    }
    if (!bottom.empty()) H -= lineHeight;
  }

  const std::string rows[2] = {
      JoinParts({dicom::ReadablePersonName(ds.GetPatientName()), Trim(ds.GetPatientSex()),
                 Trim(ds.GetPatientBirthDate())}),
      JoinParts({Trim(ds.GetStudyID()), Trim(ds.GetStudyDate())})};
  if (!rows[0].empty()) add(rows[0], x, y);
  // Keeps its place on the second line even when the first is empty, and the frame line keeps the
  // third.
  if (!rows[1].empty()) add(rows[1], x, y + lineHeight);
  // An index of -1 stands for no particular frame: the frame line and the corner details are left
  // out.
  if (frameIndex == -1) return out;

  char frameLine[160];
  dicom::MCDicomTag* instance = file->dicom.FindTag(0x0020, 0x0013);
  // An Instance Number that is present but empty numbers nothing: the frame's own number stands.
  const std::string number =
      file->GetFrameCount() == 1 && instance ? Trim(dicom::ReadableValueText(instance, ds.GetSpecificCharacterSet()))
                                             : std::string();
  if (!number.empty()) {
    std::snprintf(frameLine, sizeof frameLine, "Fr: %s, WL: %d, WW: %d", number.c_str(), centre, width);
  } else {
    std::snprintf(frameLine, sizeof frameLine, "Fr: %d, WL: %d, WW: %d", frameIndex + 1, centre, width);
  }
  add(frameLine, x, y + 2 * lineHeight);

  // The detail lines in their corners: bottom left and bottom right upward from the bottom, top
  // right downward from the top.
  MCOverlayDetails details;
  GetOverlayDetails(details, file);
  int bottomLeft = y + H, bottomRight = y + H, topRight = y;
  // Slot 7 is placed first, at the bottom, so the slots read 3 to 7 downward. A slot without text
  // takes no line, and the others close up.
  for (int i : {7, 6, 5, 4, 3})
    if (std::string t = DetailText(details[i], file); !t.empty()) {
      bottomLeft -= lineHeight;
      add(t, x, bottomLeft);
    }
  for (int i : {12, 11, 10, 9, 8})
    if (std::string t = DetailText(details[i], file); !t.empty()) {
      bottomRight -= lineHeight;
      add(t, x + W - widthOf(t), bottomRight);
    }
  for (int i : {0, 1, 2})
    if (std::string t = DetailText(details[i], file); !t.empty()) {
      add(t, x + W - widthOf(t), topRight);
      topRight += lineHeight;
    }
  return out;
}

void DrawImageInfoOverlay(QPainter* painter, std::int32_t frameIndex, imaging::MCDicomFile* file,
                          std::int32_t centre, std::int32_t width, QRect area, double zoom) {
  if (!painter) return;
  const OverlayLayout layout = ComposeImageInfoOverlay(frameIndex, file, centre, width, area, zoom);
  if (layout.pixelSize == 0) return;
  // The caller's font and pen come back with restore.
  painter->save();
  painter->setFont(layout.font);
  painter->setPen(layout.color);
  for (const OverlayText& t : layout.texts) DrawPlainText(*painter, QPoint(t.x, t.y), QString::fromStdString(t.text));
  painter->restore();
}

bool RenderFramePreview(const imaging::MCDicomFile* file, const imaging::MCBitmap* bitmap,
                        QImage& target, int size, std::optional<double> aspect) {
  // The black square is set first, so a preview that fails later still leaves a picture of the
  // expected size when `size` is positive.
  target = QImage(size, size, QImage::Format_RGB32);
  target.fill(Qt::black);
  if (!bitmap || size <= 0) return false;
  // Resizing and conversion change the bitmap in place, so they run on a copy.
  imaging::MCBitmap copy(*bitmap);
  // The preview has the proportions of the frame as the view draws it.
  const QSize shown = imaging::ShownSizeWithPixelAspect(QSize(copy.GetWidth(), copy.GetHeight()),
                                                        aspect ? *aspect : file ? file->GetPixelShape(0) : 1.0);
  const int w = shown.width(), h = shown.height();
  // The last two tests catch a frame whose shown size differs from its pixels: 256 x 128 shown as
  // 256 x 256 still needs resizing for a preview of 256.
  if (w != size || h != size || w != copy.GetWidth() || h != copy.GetHeight()) {
    if (w == h) {
      copy.Resize(size, size, 0);
    } else {
      // The longer side fills the square and the canvas is then extended to it: 512 x 256 in a
      // preview of 128 is resized to 128 x 64, then placed on 128 x 128.
      const double r = static_cast<double>(w) / h;
      const bool resized = r > 1 ? copy.Resize(size, static_cast<int>(size / r + 0.5), 0)
                                 : copy.Resize(static_cast<int>(r * size + 0.5), size, 0);
      if (!resized || !copy.ResizeCanvas(4, size, size, 0xFF000000u)) return false;
    }
    if (copy.ConvertTo24Bit() == 0 && w != h) return false;
  }
  const QImage display =
      imaging::MCBitmapToGdiplusBitmap(copy, file, file && file->dicom.IsMonochrome1(), false);
  if (display.isNull()) return false;
  target = display.convertToFormat(QImage::Format_RGB32);
  return true;
}

}  // namespace tavren::viewer
