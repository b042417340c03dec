/*
 * Works out which patient, study and series a navigation command leads to and wires these commands
 * to a document. NavigationTarget is a pure calculation on the model and a position; TargetOf
 * feeds it the document's current selection. The command and its enabled state both ask TargetOf,
 * so they follow the same rule.
 */
#include "viewer/app/ModelNavigation.h"

#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/media/MCStudyList.h"

#include <QApplication>

namespace tavren::viewer {

// Positions count from zero, and a move to another patient or study resets the levels below it to
// 0.
std::optional<MCModelPosition> NavigationTarget(const media::MCStudyList& model, MCModelPosition at, int id) {
  const std::uint32_t patients = static_cast<std::uint32_t>(model.patients.size());
  const bool patientExists = at.patient < patients;
  // A missing parent counts as having no children, which keeps the lookups here and below within
  // their lists.
  const std::uint32_t studies = patientExists ? static_cast<std::uint32_t>(model.patients[at.patient]->studies.size()) : 0;
  const bool studyExists = patientExists && at.study < studies;
  const std::uint32_t series =
      studyExists ? static_cast<std::uint32_t>(model.patients[at.patient]->studies[at.study]->series.size()) : 0;
  const auto p = at.patient, s = at.study, e = at.series;
  switch (id) {
    case ID_FIRST_PATIENT:
      if (p != 0 && patients > 0) return MCModelPosition{0, 0, 0};
      break;
    case ID_PREVIOUS_PATIENT:
      // p may equal the count, so a position just past the end can still step back: with 3
      // patients, 3 goes to 2, but 4 goes nowhere.
      if (p != 0 && p <= patients) return MCModelPosition{p - 1, 0, 0};
      break;
    case ID_NEXT_PATIENT:
      // The count is unsigned, so patients - 1 would wrap to 4294967295 for an empty model; the
      // first test prevents that. With 3 patients, 1 goes to 2 and 2 has no next.
      if (patients >= 1 && p < patients - 1) return MCModelPosition{p + 1, 0, 0};
      break;
    case ID_LAST_PATIENT:
      if (patients >= 1 && p < patients - 1) return MCModelPosition{patients - 1, 0, 0};
      break;
    case ID_FIRST_STUDY:
      if (patientExists && s != 0) return MCModelPosition{p, 0, 0};
      break;
    case ID_PREVIOUS_STUDY:
      if (patientExists && s != 0 && s <= studies) return MCModelPosition{p, s - 1, 0};
      break;
    case ID_NEXT_STUDY:
      if (patientExists && studies >= 1 && s < studies - 1) return MCModelPosition{p, s + 1, 0};
      break;
    case ID_LAST_STUDY:
      if (patientExists && studies >= 1 && s < studies - 1) return MCModelPosition{p, studies - 1, 0};
      break;
    case ID_FIRST_SERIES:
      if (studyExists && e != 0) return MCModelPosition{p, s, 0};
      break;
    case ID_PREVIOUS_SERIES:
      if (studyExists && e != 0 && e <= series) return MCModelPosition{p, s, e - 1};
      break;
    case ID_NEXT_SERIES:
      if (studyExists && series >= 1 && e < series - 1) return MCModelPosition{p, s, e + 1};
      break;
    case ID_LAST_SERIES:
      if (studyExists && series >= 1 && e < series - 1) return MCModelPosition{p, s, series - 1};
      break;
    default:
      break;
  }
  return std::nullopt;
}

namespace {

std::optional<MCModelPosition> TargetOf(const CZeltoDICOMDoc* doc, int id) {
  const MCImageList& list = doc->m_ImageList;
  if (!list.isSeries) return std::nullopt;
  return NavigationTarget(list.StudyList(), {list.selectedPatient, list.selectedStudy, list.selectedSeries}, id);
}

}  // namespace

void AddNavigationDocumentCommands(ui::CommandTarget& target, CZeltoDICOMDoc* doc) {
  // Relies on the command ids being consecutive from first to last.
  for (int id = ID_FIRST_PATIENT; id <= ID_LAST_SERIES; ++id) {
    target.onCommand(id, [doc, id] {
      // Worked out anew when the command runs, because the selection may have changed since the
      // last update.
      const auto to = TargetOf(doc, id);
      if (!to) return;
      QApplication::setOverrideCursor(Qt::WaitCursor);
      doc->NavigateToSeries(to->patient, to->study, to->series);
      QApplication::restoreOverrideCursor();
    });
    target.onUpdate(id, [doc, id](ui::CommandUI& ui) { ui.Enable(TargetOf(doc, id).has_value()); });
  }
}

}  // namespace tavren::viewer
