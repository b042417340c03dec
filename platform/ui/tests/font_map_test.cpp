#include "platform/ui/FontMap.h"

#include <gtest/gtest.h>

namespace tavren::ui {

TEST(FontMap, WindowsFamiliesGetTheirMetricCompatibleStandIns) {
    // Matching ignores case and outer blanks: "arial " resolves like "Arial". DejaVu Sans comes
    // back unchanged.
    const struct {
        const char* named;
        const char* installed;
    } cases[] = {
        {"Arial", "Liberation Sans"},     {"arial ", "Liberation Sans"},
        {"Times New Roman", "Liberation Serif"}, {"Courier New", "Liberation Mono"},
        {"Calibri", "Carlito"},           {"DejaVu Sans", "DejaVu Sans"},
        {"MS Sans Serif", "Liberation Sans"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        EXPECT_EQ(InstalledFontFamily(QString::fromLatin1(c.named)), QString::fromLatin1(c.installed));
    }
}

TEST(FontMap, AFormFontKeepsTheNamedFamilyBehindItsStandIn) {
    const QFont calibri = FormFont(QStringLiteral("Calibri"), 12, true);
    EXPECT_EQ(calibri.families(), (QStringList{QStringLiteral("Carlito"), QStringLiteral("Calibri")}));
    EXPECT_EQ(calibri.pointSize(), 12);
    EXPECT_TRUE(calibri.bold());
    EXPECT_EQ(FormFont(QStringLiteral("Segoe UI"), 9).family(), QStringLiteral("Segoe UI"));
}

}  // namespace tavren::ui
