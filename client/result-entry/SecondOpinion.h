#pragma once
// The second opinion of a study: a second doctor's text stored beside the result, in the study's
// result row, with the name of its writer.

#include <QString>

#include <optional>

namespace tavren::client::resultentry {

enum class SecondOpinionSave {
  NotRun,     // the no-database mode writes nothing
  NoPrimary,  // the study has no result row of that modality yet
  Saved,
  Changed,  // another second opinion was saved after the window read it: nothing written
};

// A second opinion as stored: its text and its writer.
struct SecondOpinionText {
  QString Text, Writer;
  bool operator==(const SecondOpinionText&) const = default;
};

// Copies the result row into the history, then writes Writer into Radiologist_2nd and Text into
// Exam_Result_2nd, both as they stand, in one transaction. With `Loaded` (what the window read)
// nothing is written while the stored second opinion is another one, and `Stored` gets it.
// Throws ClientError when a statement fails.
SecondOpinionSave SaveSecondOpinion(const QString& Modality, const QString& StudyUID, const QString& Writer,
                                    const QString& Text, const std::optional<SecondOpinionText>& Loaded = std::nullopt,
                                    SecondOpinionText* Stored = nullptr);

}  // namespace tavren::client::resultentry
