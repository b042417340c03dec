#pragma once
// What the exam viewer's status line shows of a study and what it changes, without widgets: the
// stored result with its radiologist and "not verified" note, the HIS view of the patient with
// its name check, who may write the quality and void marks, and deleting one image's index row.
// Statements run on the client's shared connection with bound values.

#include "client/core/Exam.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tavren::client {

namespace resultentry {
class clsCustomDB;
}

// The roles whose viewer hides the quality and void buttons, and a view-only workstation, write
// no marks.
bool CanMarkStudy(const QString& role, bool viewOnly);

// The result box's text: the result, two line breaks and "Radiologist: " with the doctor text;
// when the status does not begin with "V", "(result is not verified.)" and a line break before
// it. An empty result stays empty (no note, no radiologist line).
QString InterpretationText(const QString& examResult, const QString& radiologist, const QString& resultStatus);
QString InterpretationText(const QString& examResult, const QString& radiologist, bool verified);

struct StoredInterpretation {
  bool found = false;    // the study (with its patient) has a row
  QString text;          // as InterpretationText composes it
  QString resultStatus;  // the study's code, NULL as ""
};
// The stored result of the study's exam of this modality, noted as not verified by that exam's own
// row where the study holds results of several modalities. Throws ClientError when a statement fails.
StoredInterpretation ReadInterpretation(const QString& StudyUID, const QString& Modality);

// The PACS last name: the patient name up to its first comma, commas removed, trimmed.
QString PacsLastName(const QString& patientName);
// The HIS last name: commas removed, trimmed.
QString HisLastName(const QString& lastname);

// &H00BBGGRR colours of the HIS box.
inline constexpr std::uint32_t kHisChecked = 0xF2FFFF;   // pale yellow: running, or passed
inline constexpr std::uint32_t kHisMismatch = 0xC0C0FF;  // light red: not found, or names differ

// The HIS box, filled as the check goes so that a failure keeps what was written before it.
struct HisPatientView {
  QString text;
  std::uint32_t colour = kHisChecked;
  QString idNum;                     // the admission number when the HIS gave one
  std::optional<QString> resultRtf;  // the HIS interpretation, once the link has read it
};

// Whether the HIS check runs: only the hospital's own HIS schema (type 1), with a database.
bool HisCheckApplies(int customDBType, int noDatabaseMode);

using HisLinkFactory = std::function<std::unique_ptr<resultentry::clsCustomDB>()>;
// Looks the exam's patient up in the HIS patient tables (the cash-patient table when the hospital
// number begins with "T"), checks the last name and reads the request through the link. Throws
// on a failure; `view` keeps what was filled until then.
void ReadHisPatient(const ExamPtr& exam, const QString& hospNum, const HisLinkFactory& link, HisPatientView& view);

// Removes the index row of one image (its file stays). Throws ClientError when the statement
// fails.
void DeleteImageRow(const QString& instanceUID, const QString& seriesUID);

}  // namespace tavren::client
