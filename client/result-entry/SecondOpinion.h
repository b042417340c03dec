#pragma once
// The second opinion of a study: a second doctor's text stored beside the result, in the study's
// result row, with the name of its writer.

#include <QString>

namespace tavren::client::resultentry {

enum class SecondOpinionSave {
  NotRun,     // the no-database mode writes nothing
  NoPrimary,  // the study has no result row of that modality yet
  Saved,
};

// Copies the result row into the history, then writes Writer into Radiologist_2nd and Text into
// Exam_Result_2nd, both as they stand. Throws ClientError when a statement fails.
SecondOpinionSave SaveSecondOpinion(const QString& Modality, const QString& StudyUID, const QString& Writer,
                                    const QString& Text);

}  // namespace tavren::client::resultentry
