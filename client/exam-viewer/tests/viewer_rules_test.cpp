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

TEST(ViewerRules, ImageCommandsReturnToTheStartWhenRepeated) {
  struct Case {
    ImageCommand command;
    int times;
  };
  const Case cases[] = {{ImageCommand::Rotate, 4}, {ImageCommand::CounterClockwise, 4}, {ImageCommand::FlipVertical, 2},
                        {ImageCommand::FlipHorizontal, 2}};
  for (const Orientation start : {Orientation{0, 0}, Orientation{1, 2}, Orientation{3, 3}})
    for (const Case& c : cases) {
      Orientation o = start;
      for (int i = 0; i < c.times; ++i) {
        o = ApplyImageCommand(c.command, o);
        if (i + 1 < c.times) {
          EXPECT_FALSE(o == start) << static_cast<int>(c.command);
        }
      }
      EXPECT_EQ(o, start) << static_cast<int>(c.command);
    }
  // One step each, in the component's clockwise count; the flips touch their own bit only.
  EXPECT_EQ(ApplyImageCommand(ImageCommand::Rotate, {3, 1}), (Orientation{0, 1}));
  EXPECT_EQ(ApplyImageCommand(ImageCommand::CounterClockwise, {0, 1}), (Orientation{3, 1}));
  EXPECT_EQ(ApplyImageCommand(ImageCommand::FlipVertical, {2, 1}), (Orientation{2, 3}));
  EXPECT_EQ(ApplyImageCommand(ImageCommand::FlipHorizontal, {2, 3}), (Orientation{2, 2}));
  EXPECT_EQ(ApplyImageCommand(ImageCommand::Normal, {3, 3}), (Orientation{0, 0}));
}

TEST(ViewerRules, NextPatientWalksToTheFirstSeriesOfTheNextPatient) {
  // Patient A: study with two series; patient B: study with a series; patient C: a study
  // without series; patient D without studies.
  const std::vector<ExamTreeNode> tree = {
      {"PAT A", "A", 0},                  // 1
      {"STU 1.1", "CHEST", 1},            // 2
      {"SER 1.1.1", "CT SERIES 1 AX", 2},  // 3
      {"SER 1.1.2", "CT SERIES 2", 2},    // 4
      {"PAT B", "B", 0},                  // 5
      {"STU 2.1", "KNEE", 5},             // 6
      {"SER 2.1.7", "MR SERIES 7 T1 SAG", 6},  // 7
      {"PAT C", "C", 0},                  // 8
      {"STU 3.1", "HEAD", 8},             // 9
      {"PAT D", "D", 0},                  // 10
  };
  for (int selected : {1, 2, 3, 4}) {
    const auto next = NextPatientWalk(tree, selected);
    ASSERT_TRUE(next) << selected;
    EXPECT_EQ(next->index, 7);
    EXPECT_EQ(next->SeriesUID, "2.1.7");
    EXPECT_EQ(next->StudyUID, "2.1");
    EXPECT_EQ(next->SeriesNum, "7");
    EXPECT_EQ(next->Modality, "MR");
  }
  // From B the next patient's study has no series: the walk stops; so it does at the ends. The
  // selection stays where the walk stopped: C's study, patient D, or where it stood.
  const struct {
    int selected, reached;
  } stops[] = {{5, 9}, {7, 9}, {9, 10}, {10, 10}, {0, 0}, {11, 11}};
  for (const auto& s : stops) {
    int reached = -1;
    EXPECT_FALSE(NextPatientWalk(tree, s.selected, &reached)) << s.selected;
    EXPECT_EQ(reached, s.reached) << s.selected;
  }
  // Two patients only, the selection on the last patient's series or study.
  const std::vector<ExamTreeNode> two(tree.begin(), tree.begin() + 7);
  EXPECT_FALSE(NextPatientWalk(two, 7));
  int reached = -1;
  EXPECT_FALSE(NextPatientWalk(two, 6, &reached));
  EXPECT_EQ(reached, 5);  // up to the patient, which has no next one
  EXPECT_EQ(NextPatientWalk(two, 3, &reached)->index, 7);
  EXPECT_EQ(reached, 7);
}
