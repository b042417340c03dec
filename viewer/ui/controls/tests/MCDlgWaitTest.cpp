// Loops under the wait windows: Cancel is seen at the next check after the click, and the
// windows keep the texts and bars their Cancel handlers leave.
#include "viewer/ui/controls/MCDlgWait.h"
#include "viewer/ui/controls/PumpMessages.h"
#include "viewer/ui/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace tavren::ui;

namespace {

class WaitWindows : public ::testing::Test {
protected:
    void SetUp() override { test::app(); }
};

// Runs 50 steps with the pump between them; the click on Cancel is queued during step 10.
// Returns the step at which the loop stopped (50 when it ran through).
int RunLoop(QPushButton* cancel, const std::function<bool()>& stop, const std::function<void(int)>& step) {
    for (int i = 0; i < 50; ++i) {
        if (i == 10) QTimer::singleShot(0, cancel, [cancel] { QTest::mouseClick(cancel, Qt::LeftButton); });
        PumpMessages();
        if (stop()) return i;
        step(i);
    }
    return 50;
}

TEST_F(WaitWindows, CancelStopsTheCopyLoopAndFillsTheBar) {
    int cancel = 0;
    MCDlgWaitCancel dlg;
    dlg.m_pCancel = &cancel;
    ASSERT_TRUE(dlg.Create());
    EXPECT_TRUE(dlg.isVisible());
    dlg.m_Progress->SetRange(1, 50);
    const int stoppedAt = RunLoop(dlg.m_btnCancel, [&] { return cancel != 0; }, [&](int i) {
        dlg.m_Progress->SetPos(i + 1);
        dlg.SetText(QString::asprintf("Copy study %d from %d", i + 1, 50));
    });
    EXPECT_EQ(stoppedAt, 10);
    EXPECT_EQ(dlg.m_Progress->GetPos(), 50);
    EXPECT_FALSE(dlg.m_btnCancel->isEnabled());
    dlg.SetText(QStringLiteral("Copy study 12 from 50"));
    EXPECT_EQ(dlg.m_Text->text(), "Please wait...");
    test::SaveScreenshot(dlg, "MCDlgWaitCancel");
    dlg.DestroyWindow();
    EXPECT_FALSE(dlg.IsWindow());
}

TEST_F(WaitWindows, CancelStopsThePatientCopyLoopAndFillsBothBars) {
    MCDlgWaitCancel2 dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.m_ProgressMain->SetRange(0, 5);
    dlg.m_ProgressDetail->SetRange(1, 10);
    const int stoppedAt = RunLoop(dlg.m_btnCancel, [&] { return dlg.m_nCancel != 0; }, [&](int i) {
        dlg.m_ProgressMain->SetPos(i / 10);
        dlg.m_ProgressDetail->SetPos(i % 10 + 1);
        dlg.SetMainText(QString::asprintf("Copy study %d from %d", i / 10 + 1, 5));
        dlg.SetDetailText(QString::asprintf("Copy series %d from %d", i % 10 + 1, 10));
    });
    EXPECT_EQ(stoppedAt, 10);
    EXPECT_EQ(dlg.m_ProgressMain->GetPos(), 5);
    EXPECT_EQ(dlg.m_ProgressDetail->GetPos(), 10);
    dlg.SetMainText(QStringLiteral("later"));
    dlg.SetDetailText(QStringLiteral("later"));
    EXPECT_EQ(dlg.m_Main->text(), "Please wait...");
    EXPECT_EQ(dlg.m_Detail->text(), "");
    test::SaveScreenshot(dlg, "MCDlgWaitCancel2");
}

TEST_F(WaitWindows, DicomdirWindowOnlySetsItsFlag) {
    MCDlgWaitForDICOMDIR dlg;
    ASSERT_TRUE(dlg.Create());
    EXPECT_FALSE(dlg.isVisible());  // its users show it
    EXPECT_EQ(dlg.windowTitle(), "Open DICOMDIR contents");
    dlg.show();
    dlg.m_ProgressUpper->SetRange(0, 50);
    dlg.m_ProgressLower->SetRange(0, 9);
    const int stoppedAt = RunLoop(dlg.m_btnCancel, [&] { return dlg.Cancelled(); }, [&](int i) {
        dlg.m_ProgressUpper->SetPos(i);
        dlg.m_strUpper = QString::asprintf(kOpenSeriesOf, i + 1, 50);
        dlg.m_strLower = QString::fromLatin1(kOpenFiles);
        dlg.UpdateData();
    });
    EXPECT_EQ(stoppedAt, 10);
    EXPECT_TRUE(dlg.m_btnCancel->isEnabled());
    EXPECT_EQ(dlg.m_ProgressUpper->GetPos(), 9);
    EXPECT_EQ(dlg.m_Upper->text(), "Open Series 10 from 50");
    QTest::mouseClick(dlg.m_btnCancel, Qt::LeftButton);  // further clicks only set it again
    EXPECT_EQ(dlg.m_nCancel, 1);
    test::SaveScreenshot(dlg, "MCDlgWaitForDICOMDIR");

    // An object whose window was never created stops nothing.
    MCDlgWaitForDICOMDIR handedOver;
    handedOver.m_nCancel = 1;
    EXPECT_FALSE(handedOver.Cancelled());
}

TEST_F(WaitWindows, PlainWindowsAppearOnCreate) {
    MCDlgWait wait;
    EXPECT_FALSE(wait.IsWindow());
    ASSERT_TRUE(wait.Create());
    EXPECT_TRUE(wait.isVisible());
    EXPECT_EQ(wait.m_Text->text(), "Please wait...");
    test::SaveScreenshot(wait, "MCDlgWait");

    MCDlgWaitProgress progress;
    ASSERT_TRUE(progress.Create());
    EXPECT_TRUE(progress.isVisible());
    // The loader's convention: range 0..N-1, position i before step i; positions outside the
    // range are clamped, not dropped.
    progress.m_Progress->SetRange(0, 3);
    progress.m_Progress->SetPos(7);
    EXPECT_EQ(progress.m_Progress->GetPos(), 3);
    progress.m_strText = QString::asprintf(kOpenFileOf, 2, 4);
    progress.UpdateData();
    EXPECT_EQ(progress.m_Text->text(), "Open File 2 from 4 Files");
    // Escape does not close a window without Cancel.
    QTest::keyClick(&progress, Qt::Key_Escape);
    EXPECT_TRUE(progress.isVisible());
    test::SaveScreenshot(progress, "MCDlgWaitProgress");
}

}  // namespace
