#pragma once
// The shapes a picture shows, for tests that check what a road drew: the bounding boxes of the
// connected patches of pixels that a test picks out (say, the fixture's circle in its colour).
// A picture of a PDF page is made with poppler's pdftoppm.

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <vector>

namespace tavren::test {

// The bounding box of each 4-connected patch of pixels for which `picked` holds, of at least
// `minimumPixels` pixels, largest first.
inline std::vector<QRect> DrawnPatches(const QImage& picture, const std::function<bool(QRgb)>& picked,
                                       int minimumPixels = 30) {
  const QImage image = picture.convertToFormat(QImage::Format_RGB32);
  const int w = image.width(), h = image.height();
  std::vector<char> seen(static_cast<std::size_t>(w) * h, 0);
  std::vector<std::pair<int, QRect>> found;
  std::vector<QPoint> stack;
  for (int y0 = 0; y0 < h; ++y0)
    for (int x0 = 0; x0 < w; ++x0) {
      if (seen[static_cast<std::size_t>(y0) * w + x0] || !picked(image.pixel(x0, y0))) continue;
      int count = 0;
      QRect box(x0, y0, 1, 1);
      stack.assign(1, QPoint(x0, y0));
      seen[static_cast<std::size_t>(y0) * w + x0] = 1;
      while (!stack.empty()) {
        const QPoint p = stack.back();
        stack.pop_back();
        ++count;
        box = box.united(QRect(p, QSize(1, 1)));
        for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
          const QPoint q = p + d;
          if (q.x() < 0 || q.y() < 0 || q.x() >= w || q.y() >= h) continue;
          char& mark = seen[static_cast<std::size_t>(q.y()) * w + q.x()];
          if (mark || !picked(image.pixel(q))) continue;
          mark = 1;
          stack.push_back(q);
        }
      }
      if (count >= minimumPixels) found.emplace_back(count, box);
    }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<QRect> boxes;
  for (const auto& [count, box] : found) boxes.push_back(box);
  return boxes;
}

// Height over width of a patch.
inline double Proportion(const QRect& box) { return box.width() > 0 ? double(box.height()) / box.width() : 0; }

// The first page of a PDF as a picture at `dpi`; null when pdftoppm is missing or fails.
inline QImage PdfPage(const QString& pdf, int dpi = 100) {
  QTemporaryDir dir;
  QProcess p;
  p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"), QStringLiteral("1"),
                                       QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-png"),
                                       QStringLiteral("-singlefile"), pdf, dir.filePath(QStringLiteral("page"))});
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
  return QImage(dir.filePath(QStringLiteral("page.png")));
}

}  // namespace tavren::test
