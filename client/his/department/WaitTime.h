#pragma once
// The waiting-time monitor's arithmetic and its study query, without a window: the minutes text,
// minutes between two moments, the running averages per person, the line colours and the
// statement over the DICOM tables (bound values, the dialect's row limit).

#include "platform/db/Connection.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace tavren::client {

class FlexGrid;

// Line colours, as BGR colour numbers.
inline constexpr long kWaitRed = 0x000000FF;
inline constexpr long kWaitMagenta = 0x00FF00FF;
inline constexpr long kWaitYellow = 0x0000FFFF;
inline constexpr long kWaitDarkYellow = 0x0000C0C0;

// The result grid's columns.
inline constexpr int kWaitColumns = 20;
inline constexpr int kWaitNameColumn = 5;
inline constexpr int kWaitSortKeyColumn = 19;
struct WaitColumn {
  const char* header;
  int width;  // twips; 0 hides the column
};
const std::array<WaitColumn, kWaitColumns>& WaitTimeColumns();

// The nine modality boxes: control name, and the search window's key and modalities for it.
inline constexpr int kWaitModalityBoxes = 9;
struct WaitModalityBox {
  const char* control;  // "chkCR"
  const char* tip;      // "Radiology/X-Ray"
};
const std::array<WaitModalityBox, kWaitModalityBoxes>& WaitTimeModalityBoxes();
// The settings key (PACS/Main) the box starts from and the series modalities it lists.
QString WaitTimeBoxKey(const char* control);
QStringList WaitTimeBoxCodes(const char* control);

// "  2h 5m": two blanks, the whole hours when there are any, then the rest (both keep the sign).
QString FormatMinutes(int minutes);
// Minute boundaries crossed from a to b (10:00:59 to 10:01:00 is 1), negative when b is earlier.
int WholeMinutes(const QDateTime& a, const QDateTime& b);
// A number as "#.0" or "#.00": no leading zero before the point (0.5 gives ".50").
QString FormatHashDecimals(double value, int decimals);

// Adds one sample to an average grid (name, count, total, average "#.0"); with exclude5 a sample
// registered before 7 am or from 6 pm on is left out. An invalid `when` adds nothing.
void AddToAverage(FlexGrid& grid, const QString& name, const QString& minutesText, const QDateTime& when,
                  bool exclude5);

struct WaitTimeFilters {
  QStringList modalities;  // series modalities of the ticked boxes; empty lists every modality
  bool from = true, to = false;
  QDate fromDate, toDate;
};
// The study rows (at most 1000, distinct): accession number, hospital number, result status,
// modality, technologist, names, description, study date and time, result time, radiologist ID
// and the referring physician's parts.
db::Statement BuildWaitTimeStatement(const WaitTimeFilters& filters, const db::Dialect& dialect);

// The referring physician as the result grid shows it: " " and the stored text from its sixth
// character, trimmed; empty when a part is missing.
QString WaitTimeReferringText(const QVariant& last, const QVariant& first, const QVariant& middle,
                              const QVariant& title);

// The colour a line takes for its total wait (0 for none) and whether the total counts in the
// overall average.
struct WaitTotalClass {
  long colour = 0;
  bool counted = false;
};
WaitTotalClass ClassifyTotal(int totalMinutes);

// A radiologist's "LastName, FirstName" from the doctor list on the shared connection; empty for
// no row or a missing part. False, with the database's reason, when the lookup fails.
bool ReadRadiologistName(const QString& doctorId, QString* name, QString* error);

}  // namespace tavren::client
