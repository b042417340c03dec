/*
 * Turns a frame's decoding trouble into a line of text and paints it in a red box at a tile's
 * lower left. FindFrameProblem supplies the problem, FrameProblemNote words it, and DrawFrameNote
 * paints whatever text it is given.
 */
#include "viewer/imaging/qt/FrameNote.h"

#include "viewer/imaging/MCDicomFile.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QRect>

#include <algorithm>

namespace tavren::imaging {

std::optional<FrameProblem> FindFrameProblem(const MCDicomFile& file, std::int32_t index)
{
    // A frame in a form no decoder here covers is not damaged: it is never decoded at all.
    std::string why = file.GetUndecodedReason();
    if (!why.empty())
        return FrameProblem{true, why};
    // Tested before the cast, which would turn -1 into frame 4294967295.
    if (index < 0)
        return std::nullopt;
    why = file.GetFrameDamage(static_cast<std::uint32_t>(index));
    if (why.empty())
        return std::nullopt;
    return FrameProblem{false, why};
}

QString FrameProblemNote(const FrameProblem& problem, std::int32_t index)
{
    const QString reason = QString::fromStdString(problem.reason);
    // Index 0 reads as frame 1. The reason goes in last, so a percent sign in it is not taken for
    // a placeholder.
    return problem.undecoded ? QStringLiteral("Frame %1 cannot be shown: %2").arg(index + 1).arg(reason)
                             : QStringLiteral("Damaged frame %1: %2").arg(index + 1).arg(reason);
}

void DrawFrameNote(QPainter& painter, const QString& note, const QRect& tile)
{
    painter.save();
    QFont font = painter.font();
    font.setPixelSize(13);
    font.setBold(true);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    // The 16 pixels are the 4 left of the box plus 6 of padding on either side of the text.
    const QString text = metrics.elidedText(note, Qt::ElideRight, std::max(tile.width() - 16, 40));
    QRect box = metrics.boundingRect(text).adjusted(-6, -3, 6, 3);
    box.moveBottomLeft(QPoint(tile.left() + 4, tile.bottom() - 4));
    painter.fillRect(box, QColor(160, 0, 0));
    painter.setPen(QColor(255, 255, 255));
    painter.drawText(box, Qt::AlignCenter, text);
    painter.restore();
}

}  // namespace tavren::imaging
