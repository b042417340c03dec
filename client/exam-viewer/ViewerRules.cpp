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

}  // namespace tavren::client
