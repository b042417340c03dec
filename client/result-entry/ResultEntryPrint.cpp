/*
 * Turns the text of a copies box into numbers and back, splits a patient address into two report
 * lines and looks up a revenue by modality. The copies functions all read their text through the
 * same lenient number parser, so a text without a leading number counts as 0. Nothing is kept
 * between calls; the revenue lookup alone uses the client's shared database connection.
 */
#include "ResultEntryPrint.h"

#include "client/core/ClientError.h"
#include "client/core/ClientState.h"
#include "client/core/DbRoutines.h"
#include "client/core/General.h"
#include "client/imaging/DicomImage.h"
#include "platform/text/VbRuntime.h"

#include <limits>

namespace tavren::client::resultentry {

namespace tags = dicom::tags;

namespace {

double CopiesValue(const QString& text) { return vb::Val(text.toStdString()); }

QString CopiesText(double value) { return QString::fromStdString(vb::NumberText(value)); }

}  // namespace

std::int16_t PrintCopies(const QString& copiesText) {
  try {
    return vb::CInt(CopiesValue(copiesText));
  } catch (const vb::VbError&) {
    // CInt raises the VbError when the number does not fit 16 bits: "40000" is above 32767 and
    // ends up here.
    throw ClientError(QStringLiteral("Print Copies: ") + copiesText + QStringLiteral(" is not a number of copies."));
  }
}

QString CopiesMinus(const QString& copiesText) {
  const double value = CopiesValue(copiesText) - 1;
  // "3.5" gives "2.5", while "1.5" would give 0.5 and so becomes "1".
  return value < 1 ? QStringLiteral("1") : CopiesText(value);
}

QString CopiesPlus(const QString& copiesText) { return CopiesText(CopiesValue(copiesText) + 1); }

QString CopiesLeft(const QString& copiesText) {
  return CopiesValue(copiesText) < 1 ? QStringLiteral("1") : copiesText;
}

std::pair<QString, QString> ReportDetails(const QString& patientAddress, const QString& firstMedicalAlert) {
  QString rest = patientAddress;
  QString details1 = NextToken(rest, QStringLiteral(","));
  const QString details2 = NextToken(rest, QStringLiteral(","));
  // Only the first line falls back on the alert: the address ",Room 4" gives the alert and "Room
  // 4".
  if (details1.isEmpty()) details1 = firstMedicalAlert;
  return {details1, details2};
}

std::pair<QString, QString> ReportDetails(const DicomImage* image) {
  if (!image) return {};
  const DicomAttributes attributes = image->Attributes();
  const DicomAttribute address = attributes.Item(tags::PatientAddress);
  const DicomAttribute alerts = attributes.Item(0x0010, 0x2000);
  // ValueAt counts from 1, so this is the first of several alerts.
  const QString alert = alerts.IsMultiValued() ? alerts.ValueAt(1).toString() : alerts.Value().toString();
  return ReportDetails(address.Value().toString(), alert);
}

QString RevenueIDOfModality(const QString& modality) {
  db::Connection* c = Client().DBConnection;
  if (!c) throw ClientError(QStringLiteral("The database is not connected."));
  // The modality is bound as a pattern: its own "%" and "_" match only themselves.
  db::Cursor rows = c->exec(db::Statement(
      QStringLiteral("SELECT RevenueID FROM %1 WHERE %2")
          .arg(ClientTable("Radiology", "tbRadiologyRevenues"), c->dialect().textLike(QStringLiteral("DICOMModality"))),
      {db::Dialect::likePattern(QStringLiteral("*") + modality + QStringLiteral("*"))}));
  if (!rows.ok()) throw ClientError(rows.error());
  return rows.next() ? rows.text(QStringLiteral("RevenueID")) : QString();
}

}  // namespace tavren::client::resultentry
