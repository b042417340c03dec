/*
 * Decides, from plain values and without touching a window, what the exam viewer shows and where
 * it goes next. The functions keep no state between calls, so they can be called in any order. The
 * window acts on the results, for example by hiding the buttons whose object names come back from
 * the role rule.
 */
#include "ViewerRules.h"

namespace tavren::client {

std::int16_t ChooseLayout(const QString& Modality, std::int16_t SeriesCount, const QString& ExamName,
                          int chkPortraitMonitor, int chkBigLandscape) {
  if (Modality == QLatin1String("CT") || Modality == QLatin1String("MR")) {
    if (SeriesCount == 1) return 1;
    if (SeriesCount == 2 || SeriesCount == 3) return chkPortraitMonitor != 0 ? 3 : 2;
    if (SeriesCount >= 4) return 4;
    return 0;
  }
  // Both conditions must hold for layout 2: three series with chkBigLandscape at 1 give 2, one
  // series gives 1.
  if (Modality == QLatin1String("CR")) return SeriesCount > 1 && chkBigLandscape == 1 ? 2 : 1;
  return ExamName.toUpper().contains(QLatin1String("MAMMO")) ? 4 : 1;
}

QStringList RoleHiddenButtons(const QString& role) {
  if (role == QLatin1String("RadTech")) return {QStringLiteral("cmdCaptureTransmit"), QStringLiteral("cmdTransmit")};
  if (role == QLatin1String("Department") || role == QLatin1String("byLoc"))
    return {QStringLiteral("cmdQAPassed"), QStringLiteral("cmdDelStudy"), QStringLiteral("cmdCaptureTransmit"),
            QStringLiteral("cmdTransmit"), QStringLiteral("cmdPrintMain")};
  return {};
}

Orientation ApplyImageCommand(ImageCommand command, Orientation o) {
  switch (command) {
    // The mask wraps the quarter turns, so 3 + 1 becomes 0; adding 3 below is one turn back, so 0
    // becomes 3.
    case ImageCommand::Rotate: o.rotation = (o.rotation + 1) & 3; break;
    case ImageCommand::CounterClockwise: o.rotation = (o.rotation + 3) & 3; break;
    case ImageCommand::FlipVertical: o.flip ^= 2; break;
    case ImageCommand::FlipHorizontal: o.flip ^= 1; break;
    case ImageCommand::Normal: o = {}; break;
  }
  return o;
}

// With patients at 1 and 4, studies at 2 and 5 and series at 3 and 6, a selection of 3 climbs to
// 1, then goes 4, 5, 6. If the node reached is not a series, the walk goes on from there to the
// following patient.
std::optional<NextPatientSeries> NextPatientWalk(const std::vector<ExamTreeNode>& nodes, int selected, int* reached) {
  const int count = static_cast<int>(nodes.size());
  const auto node = [&](int i) -> const ExamTreeNode& { return nodes[static_cast<std::size_t>(i - 1)]; };
  const auto firstChild = [&](int i) { return i + 1 <= count && node(i + 1).parent == i ? i + 1 : 0; };
  const auto nextSibling = [&](int i) {
    for (int j = i + 1; j <= count; ++j) {
      if (node(j).parent == node(i).parent) return j;
      // Past the parent's last descendant: a node whose parent comes before ours ends the run.
      if (node(j).parent < node(i).parent) return 0;
    }
    return 0;
  };
  int at = selected;
  const auto stop = [&] {
    if (reached) *reached = at;
    return std::nullopt;
  };
  for (;;) {
    if (at < 1 || at >= count) return stop();
    while (node(at).parent != 0) at = node(at).parent;
    // To the next patient, its first study, that study's first series, stopping where one is missing.
    for (int step = 0; step < 3; ++step) {
      const int next = step == 0 ? nextSibling(at) : firstChild(at);
      if (next == 0) return stop();
      at = next;
    }
    if (node(at).key.startsWith(QLatin1String("SER "))) break;
  }
  if (reached) *reached = at;
  NextPatientSeries r;
  r.index = at;
  r.SeriesUID = node(at).key.mid(4);
  r.StudyUID = node(node(at).parent).key.mid(4);
  // "CT SERIES 2 AXIAL": the modality up to the first blank, the number after "SERIES ".
  const QString text = node(at).text;
  const int blank = text.indexOf(QLatin1Char(' '));
  r.Modality = blank < 0 ? text : text.left(blank);
  // Skips the seven characters of "SERIES ", so "CT SERIES 2 AXIAL" leaves "2 AXIAL" and the
  // number "2".
  const QString rest = blank < 0 ? QString() : text.mid(blank + 1).mid(7);
  r.SeriesNum = rest.section(QLatin1Char(' '), 0, 0);
  return r;
}

}  // namespace tavren::client
