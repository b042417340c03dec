#pragma once
// Prepared text for result entry, without widgets: the two stored normal results of an exam line
// and the quick templates of a study.
//
// A normal result lives in the user's settings store under "TAVRENPACS" / "TEMPLATES", key
// "NormalInterpretation" + slot + "-" + the exam line. The store keeps one line per value, so a
// stored text has its line breaks written as "\n" and its backslashes doubled; reading undoes
// that.

#include <QString>
#include <QStringList>

#include <optional>

namespace tavren::client::resultentry {

inline constexpr int kQuickTemplateCount = 5;

QString NormalResultKey(int slot, const QString& examLine);
// The stored text of the slot; "" for a slot never saved.
QString ReadNormalResult(int slot, const QString& examLine);
// False (with the store's reason) when the text could not be stored.
bool StoreNormalResult(int slot, const QString& examLine, const QString& text, QString* error = nullptr);

// The text as the settings store holds it, and back.
QString EncodeStoredText(const QString& text);
QString DecodeStoredText(const QString& stored);

// The texts of the first five templates of the modality's exams, in area and then radiologist
// name order: the radiologist's own and those of no radiologist when a code is given (trimmed),
// the patient's sex's and those of either sex when a sex is given. A missing text is "". Nothing,
// with the database's reason, when the statement fails.
std::optional<QStringList> QuickTemplates(const QString& modality, const QString& radId, const QString& sex,
                                          QString* error = nullptr);

}  // namespace tavren::client::resultentry
