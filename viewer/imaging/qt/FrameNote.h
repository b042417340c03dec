#pragma once
// The note a pane shows on a frame it cannot show whole, so that nobody takes black or
// half-decoded rows for the patient's image: one text and one look for every viewer of the suite.

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

class QPainter;
class QRect;

namespace tavren::imaging {

class MCDicomFile;

struct FrameProblem {
    bool undecoded = false;  // a form no decoder here covers: never decoded at all
    std::string reason;
};

// What keeps frame `index` (from 0) of `file` from being shown whole, as far as decoding it has
// told: the form no decoder covers, else the damage noted when it was decoded. Nothing for a
// sound frame or one not decoded yet; a negative index asks only about the form.
std::optional<FrameProblem> FindFrameProblem(const MCDicomFile& file, std::int32_t index);

// "Frame N cannot be shown: ..." or "Damaged frame N: ...".
QString FrameProblemNote(const FrameProblem& problem, std::int32_t index);

// The note at the tile's foot in a box of its own, readable whatever the zoom.
void DrawFrameNote(QPainter& painter, const QString& note, const QRect& tile);

}  // namespace tavren::imaging
