#include "platform/ui/FontMap.h"

#include <array>
#include <utility>

namespace tavren::ui {

QString InstalledFontFamily(const QString& named) {
    static const std::array<std::pair<const char*, const char*>, 7> kStandIns = {{
        {"Arial", "Liberation Sans"},
        {"MS Sans Serif", "Liberation Sans"},
        {"Microsoft Sans Serif", "Liberation Sans"},
        {"Helvetica", "Liberation Sans"},
        {"Times New Roman", "Liberation Serif"},
        {"Courier New", "Liberation Mono"},
        {"Calibri", "Carlito"},
    }};
    const QString family = named.trimmed();
    for (const auto& [windows, debian] : kStandIns)
        if (family.compare(QLatin1String(windows), Qt::CaseInsensitive) == 0) return QString::fromLatin1(debian);
    return family;
}

QFont FormFont(const QString& named, int points, bool bold) {
    QFont font;
    const QString installed = InstalledFontFamily(named);
    if (installed.compare(named.trimmed(), Qt::CaseInsensitive) == 0)
        font.setFamily(installed);
    else
        font.setFamilies({installed, named.trimmed()});
    // Qt needs a point size above zero, so 0 or less keeps the default font's size.
    if (points > 0) font.setPointSize(points);
    font.setBold(bold);
    return font;
}

}  // namespace tavren::ui
