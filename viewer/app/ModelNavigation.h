#pragma once
// Stepping a series document through the patients, studies and series of the folder or DICOMDIR
// model it was loaded from: each command loads its target series into the same document.

#include "platform/ui/CommandRouter.h"

#include <cstdint>
#include <optional>

namespace tavren::media {
class MCStudyList;
}

namespace tavren::viewer {

class CZeltoDICOMDoc;

struct MCModelPosition {
  std::uint32_t patient = 0, study = 0, series = 0;
};

// Where command `id` (First Patient .. Last Series) goes from `at` in `model`; nothing when the
// command does not apply there (which also disables it).
std::optional<MCModelPosition> NavigationTarget(const media::MCStudyList& model, MCModelPosition at, int id);

void AddNavigationDocumentCommands(ui::CommandTarget& target, CZeltoDICOMDoc* doc);

}  // namespace tavren::viewer
