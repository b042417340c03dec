#pragma once
// The exam viewer's rules that need no window: the layout a study opens in, and the command
// buttons a workstation role may not use.

#include <QString>
#include <QStringList>

#include <cstdint>

namespace tavren::client {

// The layout (1 "1x1", 2 "2x1", 3 "1x2", 4 "2x2") for the exam's modality (exact text), series
// count and exam name; 0 when no layout is to be applied (a CT or MR study without series).
// CT and MR go by their series count, CR by the count and the big landscape monitor, any other
// modality by "MAMMO" in its upper-cased exam name.
std::int16_t ChooseLayout(const QString& Modality, std::int16_t SeriesCount, const QString& ExamName,
                          int chkPortraitMonitor, int chkBigLandscape);

// The buttons the client's workstation role hides when the exam viewer loads (object names).
QStringList RoleHiddenButtons(const QString& role);

}  // namespace tavren::client
