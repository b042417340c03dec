// The layout a study opens in, and the buttons a role hides.
#include "client/exam-viewer/ViewerRules.h"

#include <gtest/gtest.h>

using namespace tavren::client;

TEST(ViewerRules, LayoutByModalitySeriesCountAndExamName) {
  struct Case {
    const char* modality;
    int series;
    const char* examName;
    int portrait, bigLandscape;
    int layout;
  };
  const Case cases[] = {
      {"CT", 1, "", 0, 0, 1},           {"MR", 1, "", 1, 0, 1},
      {"CT", 2, "", 0, 0, 2},           {"CT", 3, "", 0, 0, 2},
      {"CT", 3, "", 1, 0, 3},           {"MR", 2, "", -1, 0, 3},  // any non-zero value
      {"CT", 4, "", 1, 0, 4},           {"MR", 5, "", 0, 0, 4},
      {"CT", 0, "MAMMO", 0, 0, 0},      {"MR", 0, "", 0, 0, 0},    // no series: no layout
      {"MR", 2, "MAMMO", 0, 0, 2},      {"ct", 1, "", 0, 0, 1},    // case-sensitive: "ct" is another modality
      {"ct", 1, "mammo", 0, 0, 4},
      {"CR", 1, "", 0, 1, 1},           {"CR", 2, "", 0, 1, 2},
      {"CR", 2, "", 0, 0, 1},           {"CR", 2, "", 0, 2, 1},    // only 1 switches it on
      {"CR", 0, "MAMMO", 0, 1, 1},
      {"MG", 1, "Bilateral mammo", 0, 0, 4}, {"MG", 1, "Breast", 0, 0, 1},
      {"DefModality", 2, "Mammo screen", 0, 0, 4}, {"US", 9, "", 1, 1, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseLayout(c.modality, static_cast<std::int16_t>(c.series), c.examName, c.portrait, c.bigLandscape), c.layout)
        << c.modality << " " << c.series << " '" << c.examName << "' portrait " << c.portrait << " big " << c.bigLandscape;
}

TEST(ViewerRules, RolesHideTheirButtons) {
  EXPECT_TRUE(RoleHiddenButtons("Radiologist").isEmpty());
  EXPECT_TRUE(RoleHiddenButtons("Doctor").isEmpty());
  EXPECT_EQ(RoleHiddenButtons("RadTech"), (QStringList{"cmdCaptureTransmit", "cmdTransmit"}));
  const QStringList five{"cmdQAPassed", "cmdDelStudy", "cmdCaptureTransmit", "cmdTransmit", "cmdPrintMain"};
  EXPECT_EQ(RoleHiddenButtons("Department"), five);
  EXPECT_EQ(RoleHiddenButtons("byLoc"), five);
}
