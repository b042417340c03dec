// The "General Options" sheet offscreen: its spins and range test, what OK writes and refreshes,
// and the external dictionary loaded by the Others page.
#include "viewer/ui/options/MCGeneralOptions.h"
#include "viewer/ui/options/MCPPAnnotations.h"
#include "viewer/ui/options/MCPPOthers.h"

#include "platform/dicomcore/DicomDictionary.h"
#include "platform/testing/TestSupport.h"
#include "platform/ui/PromptService.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/app/MCAnnotationDefaults.h"
#include "viewer/app/MCAppState.h"
#include "viewer/app/MCUserOptions.h"
#include "viewer/header/HeaderListRows.h"
#include "viewer/ui/annotations/MCColorButton.h"
#include "viewer/ui/controls/MCEditTag.h"
#include "viewer/ui/controls/SpinButton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <cstdlib>
#include <fstream>

namespace tavren::ui {
namespace {

// Drives the sheet through its own buttons and spins, then checks the settings object, the hooks
// and the loaded dictionary. The pages reach prompts, AppState, AnnotationUi and the dictionary as
// globals, so the fixture sets them anew before each test. Lambdas and queued answers take the
// place of the modal dialogs, which would otherwise wait for a user. Screenshots are saved only
// when TAVREN_SCREENSHOT_DIR is set and not empty.
void Shoot(QWidget& w) {
    if (const char* dir = std::getenv("TAVREN_SCREENSHOT_DIR"); dir && *dir)
        w.grab().save(QString::fromLocal8Bit(dir) + "/" + w.objectName() + ".png");
}

// Counts Repaint() calls, which shows that OK reaches the active document's view. The other
// methods do nothing or return fixed values.
class CountingView : public viewer::CZeltoDICOMDoc::ViewLink {
public:
    void OnResetView() override {}
    void Repaint() override { ++repaints; }
    std::int32_t GetFirstTileFrame() const override { return 0; }
    void SetFirstTileFrame(std::int32_t) override {}
    std::int32_t GetTileCount() const override { return 1; }
    void UpdateFrameScrollBar() override {}
    std::int32_t GetLayoutIndex() const override { return 0; }
    void SetTileMode(std::int32_t) override {}
    int repaints = 0;
};

class OptionPages : public ::testing::Test {
protected:
    // Qt allows one QApplication at a time, so the first test makes it and later ones in the same
    // process use it again.
    void SetUp() override {
        if (!QApplication::instance()) {
            // QApplication keeps referring to argc and argv after its constructor returns, so they
            // are static and outlive this call.
            static int argc = 1;
            static char name[] = "viewer_ui_options_test";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        // Messages go to a transcript and dialogs take queued answers, so no box blocks the run.
        setPromptService(std::make_unique<ScriptedPromptService>());
        installDialogAnswerer(true);
        viewer::AppState() = viewer::MCAppState{};
        // Ends with a slash because the Others page appends the folder name directly.
        viewer::AppState().dataFolder = folders_.data().string() + "/";
        viewer::AnnotationUi() = {};
        dicom::LoadDicomDictionary();
    }
    void TearDown() override {
        // Hooks set by a test may capture its locals by reference, so they must not outlast it.
        viewer::AnnotationUi() = {};
        removeDialogAnswerer();
        // Two tests name the same tag 0009,1001 differently; a dictionary left loaded would carry
        // over from one to the next.
        dicom::LoadDicomDictionary();
    }
    // Returns the full path of a new file in the temporary folders.
    std::string Dictionary(const std::string& name, const std::string& lines) {
        const auto path = folders_.root() / name;
        // Binary mode keeps "\r\n" as written. The unnamed stream closes at the end of the
        // statement, so the file is complete before anything loads it.
        std::ofstream(path, std::ios::binary) << lines;
        return path.string();
    }
    test::TempSuiteFolders folders_;
};

// Starts from a factor that the settings hold but the page refuses, to show that a refused OK
// leaves both width and factor in the settings alone.
TEST_F(OptionPages, SpinsStopAtTheirBoundsAndAFactorOutOfRangeIsRefused) {
    viewer::MCUserOptions options;
    options.lineWidth = 2;
    options.fontSizeFactor = 46;  // the settings take up to 48
    MCGeneralOptions sheet(&options);
    sheet.show();
    MCPPAnnotations& page = *sheet.m_pageAnnotations;
    Shoot(sheet);
    Shoot(page);
    // The first step takes 2 to 3 and the other three stay there. Going down, two steps reach 1
    // and three more change nothing.
    for (int i = 0; i < 4; ++i) page.m_spinLineWidth->Step(1);
    EXPECT_EQ(page.m_editLineWidth->text(), "3");
    for (int i = 0; i < 5; ++i) page.m_spinLineWidth->Step(-1);
    EXPECT_EQ(page.m_editLineWidth->text(), "1");

    EXPECT_EQ(page.m_editFactor->text(), "46");
    sheet.m_Buttons->button(QDialogButtonBox::Ok)->click();
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(options.fontSizeFactor, 46);
    // The page shows a width of 1 by now, but the refused OK has not written it.
    EXPECT_EQ(options.lineWidth, 2);
    ASSERT_EQ(prompts().transcript().size(), 1u);
    EXPECT_EQ(prompts().transcript()[0].text, "Please enter an integer between 12 and 44.");

    // Stepping up lowers the number here: 46 and 1 make 47, which is clamped to 44.
    page.m_spinFactor->Step(1);
    EXPECT_EQ(page.m_editFactor->text(), "44");
    // From 44, 32 steps reach 12 and the last 8 stay there.
    for (int i = 0; i < 40; ++i) page.m_spinFactor->Step(-1);
    EXPECT_EQ(page.m_editFactor->text(), "12");
    sheet.m_Buttons->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(options.fontSizeFactor, 12);
    EXPECT_EQ(options.lineWidth, 1);
}

// Follows one colour and one font from the hooks through OK into the settings, the program's
// defaults and the view. The annotation colour and font are not edited, so they must come out
// unchanged.
TEST_F(OptionPages, OkWritesTheAnnotationSettingsAndRefreshesTheActiveView) {
    viewer::MCUserOptions options;
    viewer::CZeltoDICOMDoc doc;
    CountingView view;
    doc.SetView(&view);
    int refreshed = 0;
    viewer::AnnotationUi().activeDocument = [&doc] { return &doc; };
    viewer::AnnotationUi().refreshPanes = [&refreshed] { ++refreshed; };
    // Returning true stands for OK in the dialog.
    viewer::AnnotationUi().chooseColor = [](std::uint32_t& c) {
        c = 0x00112233;
        return true;
    };
    viewer::AnnotationUi().chooseFont = [](viewer::MCFontChoice& f) {
        EXPECT_EQ(f.face, "Verdana");
        // The size offered must still be 12 points after its trip through a log height.
        EXPECT_EQ(f.pointSize, 12);
        EXPECT_FALSE(f.strikeOut);
        // In order: face, points, weight, italic, underline, strike out and character set.
        f = {"DejaVu Serif", 20, 700, true, false, true, 204};
        return true;
    };
    MCGeneralOptions sheet(&options);
    sheet.show();
    MCPPAnnotations& page = *sheet.m_pageAnnotations;
    EXPECT_EQ(page.m_editAnnoSample->text(), "Verdana");
    EXPECT_EQ(page.m_editAnnoSample->font().pointSize(), 10);
    page.m_btnDistColor->click();
    page.m_btnMeasFont->click();
    EXPECT_EQ(page.m_editMeasSample->text(), "DejaVu Serif");
    EXPECT_EQ(page.m_editMeasSample->font().pointSize(), 10);  // 10 points, whatever the record's height
    page.m_spinLineWidth->Step(1);
    page.m_radAbsolute->click();
    // The click alone disables the field, before OK.
    EXPECT_FALSE(page.m_editFactor->isEnabled());
    page.m_chkShowInUS->click();
    sheet.m_Buttons->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);

    EXPECT_EQ(options.distColor, 0x00112233u);
    EXPECT_EQ(options.annoColor, 0xFFFFu);
    EXPECT_EQ(options.measFont.faceName, "DejaVu Serif");
    EXPECT_EQ(options.measFont.height, 20);
    EXPECT_EQ(options.measFont.weight, 700);
    EXPECT_EQ(options.measFont.italic, 1);
    EXPECT_EQ(options.measFont.strikeOut, 1);
    EXPECT_EQ(options.measFont.charSet, 204);
    EXPECT_EQ(options.annoFont.faceName, "Verdana");
    EXPECT_EQ(options.lineWidth, 2);
    EXPECT_EQ(options.fontSizeType, 0);
    // The disabled factor is written as well. 40 comes from the settings object; the page's own
    // initial value is 24.
    EXPECT_EQ(options.fontSizeFactor, 40);
    EXPECT_EQ(options.showAnnotationsInUS, 1);
    // The program's defaults follow, and the panes and the active view are refreshed.
    EXPECT_EQ(viewer::AnnotationDefaults().distColor, 0x00112233u);
    EXPECT_EQ(viewer::AnnotationDefaults().measurement.face, "DejaVu Serif");
    EXPECT_EQ(refreshed, 1);
    EXPECT_GE(view.repaints, 1);
    // The view is declared after the document and so is destroyed first; detaching it leaves the
    // document no dangling pointer.
    doc.SetView(nullptr);
}

// The second sheet knows only what the first one wrote, so its path can come back only from
// extDictionaryFile.
TEST_F(OptionPages, UncheckingTheExternalDictionaryKeepsItsFile) {
    const std::string file = Dictionary("ext.dic", "0009 1001 LO External name\r\n");
    viewer::MCUserOptions options;
    options.useExtDictionary = 1;
    options.extDictionaryFile = file;
    {
        MCGeneralOptions sheet(&options);
        sheet.show();
        MCPPOthers& page = *sheet.m_pageOthers;
        sheet.m_Tabs->setCurrentWidget(&page);
        Shoot(page);
        EXPECT_EQ(page.m_editPath->text().toStdString(), file);
        EXPECT_TRUE(page.m_btnSelect->isEnabled());
        page.m_chkUseExtDictionary->click();
        EXPECT_EQ(page.m_editPath->text(), "");
        EXPECT_FALSE(page.m_btnSelect->isEnabled());
        // OK with the check off must clear the flag but leave the file name.
        sheet.m_Buttons->button(QDialogButtonBox::Ok)->click();
    }
    EXPECT_EQ(options.useExtDictionary, 0);
    EXPECT_EQ(options.extDictionaryFile, file);
    EXPECT_FALSE(dicom::LookupTagName(0x0009, 0x1001).has_value());
    MCGeneralOptions again(&options);
    // This sheet is neither shown nor accepted: the click by itself loads the file again.
    again.m_pageOthers->m_chkUseExtDictionary->click();
    EXPECT_EQ(again.m_pageOthers->m_editPath->text().toStdString(), file);
    EXPECT_EQ(dicom::LookupTagName(0x0009, 0x1001).value_or(""), "External name");
}

// Cancel undoes the path in the settings, not the loading.
TEST_F(OptionPages, SelectLoadsTheDictionaryAtOnceEvenWhenTheSheetIsCancelled) {
    const std::string file = Dictionary("private.dic", "0009 1001 LO My private tag\r\n");
    viewer::MCUserOptions options;
    options.useExtDictionary = 1;
    {
        MCGeneralOptions sheet(&options);
        sheet.show();
        // Queued before the click, because the file dialog runs and closes inside it.
        prompts().queueAnswer("1152=" + file);
        sheet.m_pageOthers->m_btnSelect->click();
        EXPECT_EQ(sheet.m_pageOthers->m_editPath->text().toStdString(), file);
        sheet.m_Buttons->button(QDialogButtonBox::Cancel)->click();
        EXPECT_EQ(sheet.result(), QDialog::Rejected);
    }
    // The settings never got the file, yet the row below still finds its tag name in the loaded
    // dictionary.
    EXPECT_EQ(options.extDictionaryFile, "");
    // The header tag list names the private tag from the file.
    QTreeWidget* list = header::MakeTagListControl(nullptr, {60, 60, 200, 40, 60, 100});
    dicom::MCDicomTag tag(0x0009, 0x1001);
    header::AddTagRow(list, tag, "LO", "x");
    EXPECT_EQ(list->topLevelItem(0)->text(2), "My private tag");
    // Made without a parent, so no other widget deletes it.
    delete list;
    // Looking for a dictionary makes no folder.
    EXPECT_FALSE(std::filesystem::exists(folders_.data() / "Dictionaries"));
}

}  // namespace
}  // namespace tavren::ui
