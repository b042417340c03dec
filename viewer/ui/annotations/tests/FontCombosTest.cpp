// The face and size boxes: the faces listed, selecting by name and size, what a choice applies
// for each tool, and the face preview beside the open list.
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/MCAnnotationDefaults.h"
#include "viewer/app/MCAppState.h"
#include "viewer/app/tests/DocumentFixture.h"
#include "viewer/ui/annotations/MCFontCombo.h"
#include "viewer/ui/controls/tests/ControlsTestSupport.h"

#include <QAbstractItemView>
#include <QFontDatabase>
#include <QTest>

#include <gtest/gtest.h>

namespace tavren::viewer {
namespace {

class FontCombos : public ::testing::Test {
protected:
    void SetUp() override { ui::test::app(); }
    void TearDown() override {
        AnnotationUi() = {};
        AnnotationDefaults() = {};
        AppState().currentTool = kToolPanHand;
    }
    test::TempSuiteFolders folders_;
};

TEST_F(FontCombos, OnlyScalableFacesAreListedAndSelectedByName) {
    MCFontCombo faces;
    ASSERT_TRUE(faces.Filled());
    int scalable = 0;
    for (const QString& family : QFontDatabase::families())
        scalable += QFontDatabase::isScalable(family) && !QFontDatabase::isPrivateFamily(family);
    EXPECT_EQ(faces.count(), scalable);
    ASSERT_GT(faces.count(), 1);
    for (int i = 0; i < faces.count(); ++i) EXPECT_TRUE(QFontDatabase::isScalable(faces.itemText(i))) << i;
    faces.SelectFontName(faces.itemText(1).toUpper());
    EXPECT_EQ(faces.currentIndex(), 1);
    faces.SelectFontName("No Such Face");
    faces.SelectFontName("");
    EXPECT_EQ(faces.currentIndex(), 1);

    MCSizeCombo sizes;
    sizes.addItems({"", "8", "12"});
    sizes.SelectSize(12);
    EXPECT_EQ(sizes.currentIndex(), 2);
    sizes.SelectSize(0);
    sizes.SelectSize(5);
    EXPECT_EQ(sizes.currentIndex(), 2);
}

TEST_F(FontCombos, AChoiceWithAnotherToolSetsBothDefaultsAndNoAnnotation) {
    auto doc = test::OpenGeneratedDocument(folders_.root() / "img.dcm", {});
    if (!doc) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
    auto text = std::make_unique<view::MCAnnotation>(view::kAnnotationText);
    text->SetText("note");
    text->m_pFont->m_szFace = "Old Face";
    text->m_nFontSize = 9;
    doc->AddTextAnnotation(*text, false);
    doc->SelectFirstAnnotationOfKind(view::kAnnotationText);
    ASSERT_NE(doc->GetSelectedAnnotationRecord(), nullptr);
    AnnotationUi().activeDocument = [&doc] { return doc.get(); };
    AnnotationDefaults().annotation = {"A", 10, false, false, false};
    AnnotationDefaults().measurement = {"B", 11, false, false, false};

    MCFontCombo faces;
    MCSizeCombo sizes;
    sizes.addItems({"", "20"});
    int applied = 0;
    QObject::connect(&faces, &MCFontCombo::Applied, [&] { ++applied; });
    AppState().currentTool = kToolPanHand;
    faces.setCurrentIndex(0);
    faces.OnCloseUp();
    sizes.setCurrentIndex(1);
    sizes.OnCloseUp();
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(AnnotationDefaults().annotation.face, faces.itemText(0).toStdString());
    EXPECT_EQ(AnnotationDefaults().measurement.face, faces.itemText(0).toStdString());
    EXPECT_EQ(AnnotationDefaults().annotation.size, 20);
    EXPECT_EQ(AnnotationDefaults().measurement.size, 20);
    EXPECT_EQ(doc->GetSelectedAnnotationRecord()->m_pFont->m_szFace, "Old Face");
    EXPECT_EQ(doc->GetSelectedAnnotationRecord()->m_nFontSize, 9);
    // An item with an empty text applies size 0.
    sizes.setCurrentIndex(0);
    sizes.OnCloseUp();
    EXPECT_EQ(AnnotationDefaults().annotation.size, 0);
    EXPECT_EQ(AnnotationDefaults().measurement.size, 0);

    // The text tool applies to its own set and the selected text.
    AppState().currentTool = kToolAnnotationText;
    faces.setCurrentIndex(1);
    faces.OnCloseUp();
    sizes.setCurrentIndex(1);
    sizes.OnCloseUp();
    EXPECT_EQ(AnnotationDefaults().annotation.face, faces.itemText(1).toStdString());
    EXPECT_EQ(AnnotationDefaults().measurement.face, faces.itemText(0).toStdString());
    EXPECT_EQ(AnnotationDefaults().measurement.size, 0);
    EXPECT_EQ(doc->GetSelectedAnnotationRecord()->m_pFont->m_szFace, faces.itemText(1).toStdString());
    EXPECT_EQ(doc->GetSelectedAnnotationRecord()->m_nFontSize, 20);
}

TEST_F(FontCombos, ThePreviewFollowsTheOpenListOncePerFace) {
    QWidget window;
    auto* faces = new MCFontCombo(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    faces->showPopup();
    ASSERT_TRUE(faces->view()->isVisible());
    faces->view()->setCurrentIndex(faces->model()->index(1, 0));
    faces->OnTimer();
    ASSERT_TRUE(faces->Tip()->isVisible());
    EXPECT_EQ(faces->Tip()->Face(), faces->itemText(1));
    EXPECT_GT(faces->Tip()->width(), 8);
    ui::test::SaveScreenshot(*faces->Tip(), "MCFontTip");
    faces->hidePopup();
    EXPECT_FALSE(faces->Tip()->isVisible());
    // The same face again does not bring a hidden preview back.
    faces->showPopup();
    faces->view()->setCurrentIndex(faces->model()->index(1, 0));
    faces->OnTimer();
    EXPECT_FALSE(faces->Tip()->isVisible());
    faces->SetPreview(false);
    faces->view()->setCurrentIndex(faces->model()->index(0, 0));
    faces->OnTimer();
    EXPECT_FALSE(faces->Tip()->isVisible());
    faces->hidePopup();
}

}  // namespace
}  // namespace tavren::viewer
