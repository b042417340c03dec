#pragma once
// The exam viewer's rules that need no window: the layout a study opens in, and the command
// buttons a workstation role may not use.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace tavren::client {

// The layout (1 "1x1", 2 "2x1", 3 "1x2", 4 "2x2") for the exam's modality (exact text), series
// count and exam name; 0 when no layout is to be applied (a CT or MR study without series).
// CT and MR go by their series count, CR by the count and the big landscape monitor, any other
// modality by "MAMMO" in its upper-cased exam name.
std::int16_t ChooseLayout(const QString& Modality, std::int16_t SeriesCount, const QString& ExamName,
                          int chkPortraitMonitor, int chkBigLandscape);

// The buttons the client's workstation role hides when the exam viewer loads (object names).
QStringList RoleHiddenButtons(const QString& role);

// The image commands' new rotation and flip states. The imaging component counts rotation in
// clockwise quarter turns (0 to 3); the flip state's bit 1 mirrors left-right, bit 2 top-bottom.
enum class ImageCommand { Rotate, CounterClockwise, FlipVertical, FlipHorizontal, Normal };
struct Orientation {
  int rotation = 0;
  int flip = 0;
  bool operator==(const Orientation&) const = default;
};
Orientation ApplyImageCommand(ImageCommand command, Orientation o);

// One node of the exam tree as the "&Next Pat." walk sees it: nodes in display order (index 1
// first), each with its key ("PAT ", "STU " or "SER " and the identifier), its text and the index
// of its parent (0 for a patient).
struct ExamTreeNode {
  QString key;
  QString text;
  int parent = 0;
};
// The series the walk lands on: the node index and what LoadSeries takes.
struct NextPatientSeries {
  int index = 0;
  QString SeriesUID, StudyUID, SeriesNum, Modality;
};
// From the selected node (1-based), the first series of the first study of the next patient;
// nothing at the ends of the tree (last node, last patient, a patient or study without children).
// The selection moves with the walk: `reached` gets the node it ends on, also where it stops.
std::optional<NextPatientSeries> NextPatientWalk(const std::vector<ExamTreeNode>& nodes, int selected,
                                                 int* reached = nullptr);

}  // namespace tavren::client
