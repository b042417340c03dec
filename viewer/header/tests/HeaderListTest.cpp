/*
 * Exercises the header tag dialogs, the helper functions behind them and the zvtool commands that
 * reach them. The HeaderList fixture opens a sample CT file and attaches hand-made tags for the
 * special cases; a test then points a dialog at that file, calls OnInitDialog to fill it, acts on
 * its widgets and reads the rows back as "gggg,eeee" strings. Modal windows are caught by
 * WithModal, while messages and path questions go through the scripted prompt service, whose
 * queued answers must be in place before the action that asks.
 */
#include "viewer/header/HeaderExport.h"
#include "viewer/header/MCDlgHexEditor.h"
#include "viewer/header/MCDlgListTags.h"
#include "viewer/header/MCDlgSQListTag.h"
#include "viewer/header/MCDlgTagNumberSmall.h"
#include "viewer/header/TagViews.h"

#include "platform/testing/TestSupport.h"
#include "platform/ui/PromptService.h"
#include "viewer/ui/controls/ListGridLines.h"
#include "viewer/ui/controls/MCWndHexEditor.h"
#include "viewer/ui/controls/tests/ControlsTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>

#include <cstring>
#include <filesystem>
#include <functional>

namespace tavren::header {
namespace {

// Ends in a slash because file names are appended directly. The program tests at the end use it
// too.
const std::string kListFiles = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";

// The length is taken from `bytes` as it stands, with no padding to an even size. Values holding
// zero bytes need a std::string built with an explicit length, or they end at the first zero.
std::unique_ptr<dicom::MCDicomTag> Element(std::uint16_t g, std::uint16_t e, const char* vr, const std::string& bytes) {
    auto t = std::make_unique<dicom::MCDicomTag>();
    t->ConstructWithValue(g, e, std::uint32_t(bytes.size()), bytes.data());
    t->SetOwnVR(vr);
    return t;
}

// Each inner vector becomes one item tag (FFFE,E000), and ownership of its elements moves into the
// tree. An empty inner vector still makes an item, while an empty outer vector makes a sequence
// with no items at all; the tests rely on that difference.
std::unique_ptr<dicom::MCDicomTag> Sequence(std::uint16_t g, std::uint16_t e, std::vector<std::vector<std::unique_ptr<dicom::MCDicomTag>>> items) {
    auto seq = std::make_unique<dicom::MCDicomTag>(g, e);
    seq->SetOwnVR("SQ");
    // The undefined length is set by hand, so even a sequence without items does not count as zero
    // length.
    seq->longLength = dicom::kUndefinedLength;
    for (auto& elements : items) {
        auto item = std::make_unique<dicom::MCDicomTag>(0xFFFE, 0xE000);
        for (auto& el : elements) item->AddItem(std::move(el));
        seq->AddItem(std::move(item));
    }
    return seq;
}

// Joins the first two columns, group and element, of the top-level rows in display order. A row
// with both columns blank comes out as ",".
std::vector<std::string> Rows(QTreeWidget* list) {
    std::vector<std::string> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows.push_back((list->topLevelItem(i)->text(0) + "," + list->topLevelItem(i)->text(1)).toStdString());
    return rows;
}

bool Has(const std::vector<std::string>& rows, const char* tag) {
    return std::find(rows.begin(), rows.end(), tag) != rows.end();
}

// Gives nullptr when no row matches. The item belongs to the list, so callers must not delete it.
QTreeWidgetItem* RowOf(QTreeWidget* list, const char* tag) {
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if ((list->topLevelItem(i)->text(0) + "," + list->topLevelItem(i)->text(1)).toStdString() == tag)
            return list->topLevelItem(i);
    return nullptr;
}

// Runs `action`, which opens a modal window, and hands that window to `check` before closing it.
// True when a window opened.
bool WithModal(const std::function<void()>& action, const std::function<void(QWidget*)>& check) {
    bool opened = false;
    QTimer timer;
    timer.setInterval(10);
    // `action` blocks in the modal window's own event loop, and the timer fires inside that loop.
    // If `action` returns without running one, the timer has had no chance to fire and `opened`
    // stays false.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            // Stopped before `check`, which may run events itself and would otherwise be entered a
            // second time.
            timer.stop();
            opened = true;
            check(w);
            // A failed ASSERT inside `check` returns only from that callback, so the dialog is
            // still closed here and the test cannot hang in it.
            if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
        }
    });
    timer.start();
    action();
    return opened;
}

class HeaderList : public ::testing::Test {
protected:
    void SetUp() override {
        // The application object has to exist before a test creates its first widget.
        ui::test::app();
        // A new service for each test keeps queued answers and the transcript from carrying over.
        ui::setPromptService(std::make_unique<ui::ScriptedPromptService>());
        ASSERT_TRUE(file_.OpenDirect(kListFiles + "CT_small.dcm", false));
        // Group length element of group 0010, little-endian 0x10 = 16. The tab tests expect it to
        // be left out of the Patient tab.
        file_.dicom.AttachTag(Element(0x0010, 0x0000, "UL", std::string("\x10\x00\x00\x00", 4)));
        file_.dicom.AttachTag(Element(0x0010, 0x0001, "LO", "AB"));
        // An odd group number marks a private tag, so this one and (0029,1010) have to vanish
        // under the private filter.
        file_.dicom.AttachTag(Element(0x0011, 0x0010, "LO", "PRIVATE "));
        file_.dicom.AttachTag(Element(0x0029, 0x1010, "OB", std::string("\x01\x02\x03\x00", 4)));
        file_.dicom.AttachTag(Element(0x0008, 0x1030, "LO", "\"quoted\""));
        file_.dicom.AttachTag(Sequence(0x0008, 0x1140, {}));
        // Three items, of which only the first two get an element. The third stays empty for the
        // double-click test.
        std::vector<std::vector<std::unique_ptr<dicom::MCDicomTag>>> items(3);
        items[0].push_back(Element(0x0008, 0x1150, "UI", "1.2.3"));
        items[1].push_back(Element(0x0008, 0x1155, "UI", "1.2.4"));
        file_.dicom.AttachTag(Sequence(0x0008, 0x1115, std::move(items)));
    }
    imaging::MCDicomFile file_;
    tavren::test::TempSuiteFolders folders_;
};

TEST(TagViews, TabsAndRoutes) {
    EXPECT_TRUE(TabAdmits(kTabPatient, 0x0008, 0x0050));
    EXPECT_TRUE(TabAdmits(kTabPatient, 0x0010, 0x0010));
    // Element 0000 is turned away by the Patient and Image tabs but admitted by the All tab.
    EXPECT_FALSE(TabAdmits(kTabPatient, 0x0010, 0x0000));
    EXPECT_FALSE(TabAdmits(kTabImage, 0x0028, 0x0000));
    EXPECT_TRUE(TabAdmits(kTabAll, 0x0028, 0x0000));
    EXPECT_TRUE(TabAdmits(kTabStudy, 0x0032, 0x4000));
    // Group 0032 is split by element: 4000 belongs to Study, 1032 to Physician.
    EXPECT_FALSE(TabAdmits(kTabStudy, 0x0032, 0x1032));
    EXPECT_TRUE(TabAdmits(kTabPhysician, 0x0032, 0x1032));
    EXPECT_TRUE(TabAdmits(kTabImage, 0x0020, 0x0013));
    // `header` is the view expected when the last argument of RouteTag is true, `item` when it is
    // false. They differ only for IS and DS, which are numeric in the header and have no view
    // inside an item. Undefined length leads to the sequence view for UN, and for LO in an
    // implicit data set, and a lower-case VR is recognised.
    const struct {
        const char* vr;
        std::uint32_t length;
        bool implicit;
        TagView header, item;
    } routes[] = {
        {"SQ", 10, false, TagView::Sequence, TagView::Sequence},
        {"UN", dicom::kUndefinedLength, false, TagView::Sequence, TagView::Sequence},
        {"LO", dicom::kUndefinedLength, true, TagView::Sequence, TagView::Sequence},
        {"UN", 4, false, TagView::Binary, TagView::Binary},
        {"OB", 4, false, TagView::Binary, TagView::Binary},
        {"us", 2, false, TagView::Numeric, TagView::Numeric},
        {"IS", 2, false, TagView::Numeric, TagView::None},
        {"DS", 2, false, TagView::Numeric, TagView::None},
        {"LO", 2, false, TagView::None, TagView::None},
    };
    for (const auto& r : routes) {
        dicom::MCDicomTag t(0x0009, 0x1001);
        t.SetOwnVR(r.vr);
        t.longLength = r.length;
        EXPECT_EQ(RouteTag(t, r.implicit, true), r.header) << r.vr;
        EXPECT_EQ(RouteTag(t, r.implicit, false), r.item) << r.vr;
    }
    // A quote is removed from either end independently, so an unpaired one goes too. Long values
    // are cut to 511 characters.
    EXPECT_EQ(ChosenValue("\"a b\""), "a b");
    EXPECT_EQ(ChosenValue("\"a b"), "a b");
    EXPECT_EQ(ChosenValue("a b\""), "a b");
    EXPECT_EQ(ChosenValue(""), "");
    EXPECT_EQ(ChosenValue(std::string(600, 'x')).size(), 511u);
}

TEST(TagViews, NumericValues) {
    // Copies the float's bytes as they lie in memory, to build a binary value of exactly four
    // bytes.
    auto f32 = [](float f) { std::string s(4, '\0'); std::memcpy(s.data(), &f, 4); return s; };
    auto f64 = [](double d) { std::string s(8, '\0'); std::memcpy(s.data(), &d, 8); return s; };
    // Binary values are little-endian: FF FF 01 00 read as US gives 65535 and 1. Five bytes of US
    // give two numbers, and the odd last byte is ignored. Strings are split at backslashes with
    // outer blanks trimmed, and the double backslash keeps an empty entry between "2" and "3". An
    // empty DS is still numeric, just with no entries.
    const struct {
        const char* vr;
        std::string bytes;
        const char* caption;
        std::vector<std::string> items;
    } cases[] = {
        {"US", std::string("\xFF\xFF\x01\x00", 4), "Unsigned Short", {"65535", "1"}},
        {"SS", std::string("\xFF\xFF", 2), "Signed Short", {"-1"}},
        {"UL", std::string("\xFF\xFF\xFF\xFF", 4), "Unsigned Long", {"4294967295"}},
        {"SL", std::string("\xFF\xFF\xFF\xFF", 4), "Signed Long", {"-1"}},
        {"FL", f32(1.5f), "Floating Point Single", {"1.500000"}},
        {"FD", f64(-2.25) + f64(3), "Floating Point Double", {"-2.250000", "3.000000"}},
        {"IS", " 1\\2\\\\3 ", "Integer String", {"1", "2", "", "3"}},
        {"DS", "2.5", "Desimal String", {"2.5"}},
        {"DS", "", "Desimal String", {}},
        {"US", std::string("\x01\x00\x02\x00\x03", 5), "Unsigned Short", {"1", "2"}},
    };
    for (const auto& c : cases) {
        auto t = Element(0x0009, 0x1001, c.vr, c.bytes);
        const auto v = NumericValuesOf(t.get());
        ASSERT_TRUE(v) << c.vr;
        EXPECT_EQ(v->caption, c.caption);
        EXPECT_EQ(v->items, c.items) << c.vr << " " << c.bytes;
    }
    ui::test::app();
    auto lo = Element(0x0008, 0x0070, "LO", "ACME");
    EXPECT_FALSE(NumericValuesOf(lo.get()));
    // For a tag that is not numeric, or no tag at all, exec has to return -1 at once. If it opened
    // the window, the test would block here.
    MCDlgTagNumberSmall refused(lo.get());
    EXPECT_EQ(refused.exec(), -1);
    MCDlgTagNumberSmall none(nullptr);
    EXPECT_EQ(none.exec(), -1);
    // Bytes 00 02 are little-endian 0x0200, which is the 512 expected in the list.
    auto us = Element(0x0028, 0x0010, "US", std::string("\x00\x02", 2));
    MCDlgTagNumberSmall dlg(us.get());
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Unsigned Short"));
    EXPECT_EQ(dlg.m_strTagName, QStringLiteral("Rows"));
    ASSERT_EQ(dlg.List()->count(), 1);
    EXPECT_EQ(dlg.List()->item(0)->text(), QStringLiteral("512"));
}

TEST_F(HeaderList, TabsAndFilters) {
    MCDlgListTags dlg;
    dlg.m_pDicomFile = &file_;
    dlg.OnInitDialog();
    dlg.show();
    ASSERT_EQ(dlg.Tabs()->count(), 5);
    EXPECT_TRUE(ui::HasGridLines(dlg.List()));
    EXPECT_EQ(dlg.Tabs()->tabText(3), QStringLiteral("Physician"));
    // Changing the tab bar refills the list straight away, so the rows can be read on the next
    // line.
    dlg.Tabs()->setCurrentIndex(kTabPatient);
    auto rows = Rows(dlg.List());
    EXPECT_TRUE(Has(rows, "0008,0050"));
    EXPECT_TRUE(Has(rows, "0010,0010"));
    EXPECT_FALSE(Has(rows, "0010,0000"));
    EXPECT_FALSE(Has(rows, "0010,0001"));
    EXPECT_FALSE(Has(rows, "0028,0010"));
    ui::test::SaveScreenshot(dlg, "MCDlgListTags");
    for (int tab = 0; tab < 5; ++tab) {
        dlg.SelectTab(tab);
        EXPECT_EQ(dlg.Tabs()->currentIndex(), tab);
        dlg.HidePrivate()->setChecked(true);
        // The first four characters are the group in hex; an even number means that no private tag
        // is left.
        for (const std::string& r : Rows(dlg.List())) EXPECT_EQ(std::stoi(r.substr(0, 4), nullptr, 16) % 2, 0) << r;
        // Cleared again because the private tag (0011,0010) has to be visible on the All tab
        // below.
        dlg.HidePrivate()->setChecked(false);
    }
    dlg.SelectTab(kTabAll);
    EXPECT_TRUE(Has(Rows(dlg.List()), "0011,0010"));
    QTreeWidgetItem* seq = RowOf(dlg.List(), "0008,1115");
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(seq->text(4), QStringLiteral("FFFFFFFF"));
    // The sequence (0008,1115) must survive this filter: its length is undefined, shown as
    // FFFFFFFF, and not zero.
    dlg.HideZeroLength()->setChecked(true);
    EXPECT_NE(RowOf(dlg.List(), "0008,1115"), nullptr);
    for (int i = 0; i < dlg.List()->topLevelItemCount(); ++i) EXPECT_NE(dlg.List()->topLevelItem(i)->text(4), "0");
}

TEST_F(HeaderList, PreselectionAndOk) {
    {
        MCDlgListTags dlg;
        dlg.m_pDicomFile = &file_;
        dlg.m_nTab = kTabPatient;
        dlg.m_nGroup = 0x0028;
        dlg.m_nElement = 0x0010;
        dlg.OnInitDialog();
        // The Patient tab does not list (0028,0010), so nothing is selected. Accepting then leaves
        // the preset group as it was and the value empty.
        EXPECT_EQ(dlg.List()->currentItem(), nullptr);
        dlg.accept();
        EXPECT_EQ(dlg.m_nGroup, 0x0028);
        EXPECT_TRUE(dlg.m_strValue.empty());
    }
    MCDlgListTags dlg;
    dlg.m_pDicomFile = &file_;
    dlg.m_nGroup = 0x0008;
    dlg.m_nElement = 0x1030;
    dlg.OnInitDialog();
    ASSERT_NE(dlg.List()->currentItem(), nullptr);
    // The row shows the value with its quotes, while m_strValue receives it without them after
    // accept, just as ChosenValue strips them.
    EXPECT_EQ(dlg.List()->currentItem()->text(5), QStringLiteral("\"quoted\""));
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.m_strValue, "quoted");
    EXPECT_EQ(dlg.m_nGroup, 0x0008);
    EXPECT_EQ(dlg.m_nElement, 0x1030);
}

TEST_F(HeaderList, DoubleClickOpensTheViews) {
    MCDlgListTags dlg;
    dlg.m_pDicomFile = &file_;
    dlg.OnInitDialog();
    dlg.show();
    // Returns false both when the tag has no row and when the double click opens no modal window.
    // The row is made current first because OnDoubleClick takes no argument.
    auto open = [&](const char* tag, const std::function<void(QWidget*)>& check) {
        QTreeWidgetItem* row = RowOf(dlg.List(), tag);
        if (!row) return false;
        dlg.List()->setCurrentItem(row);
        return WithModal([&] { dlg.OnDoubleClick(); }, check);
    };
    EXPECT_TRUE(open("0008,1115", [](QWidget* w) {
        auto* sq = qobject_cast<MCDlgSQListTag*>(w);
        ASSERT_NE(sq, nullptr);
        EXPECT_EQ(sq->Items()->count(), 3);
        EXPECT_EQ(sq->Items()->currentText(), QStringLiteral("1"));
        // The first item is chosen on opening, so only its single element is listed. Choosing
        // index 2 then reloads the list from the empty third item.
        EXPECT_EQ(Rows(sq->List()), std::vector<std::string>{"0008,1150"});
        sq->Items()->setCurrentIndex(2);
        EXPECT_EQ(Rows(sq->List()), std::vector<std::string>{","});  // an empty item is one empty row
    }));
    EXPECT_TRUE(open("0029,1010", [](QWidget* w) {
        auto* hex = qobject_cast<MCDlgHexEditor*>(w);
        ASSERT_NE(hex, nullptr);
        EXPECT_EQ(hex->Data(), (std::vector<std::uint8_t>{1, 2, 3, 0}));
        EXPECT_EQ(hex->Editor()->Length(), 4u);
        EXPECT_FALSE(hex->Button(1087)->isVisible());
        EXPECT_EQ(hex->Button(1)->text(), QStringLiteral("OK"));
        EXPECT_FALSE(hex->FileBox()->isVisible());
        ui::test::SaveScreenshot(*hex, "MCDlgHexEditor");
    }));
    EXPECT_TRUE(open("0028,0010", [](QWidget* w) {
        auto* numbers = qobject_cast<MCDlgTagNumberSmall*>(w);
        ASSERT_NE(numbers, nullptr);
        EXPECT_EQ(numbers->List()->item(0)->text(), QStringLiteral("128"));
    }));
    // An empty sequence leads to a message instead of a window. Counting the transcript before and
    // after shows that exactly one prompt was raised.
    const std::size_t before = ui::prompts().transcript().size();
    EXPECT_FALSE(open("0008,1140", [](QWidget*) {}));
    ASSERT_EQ(ui::prompts().transcript().size(), before + 1);
    EXPECT_EQ(ui::prompts().transcript().back().text, "The sequence is empty.    ");
    EXPECT_FALSE(open("0010,0010", [](QWidget*) {}));  // PN: no view
}

TEST_F(HeaderList, SequenceItemColoursAndItsOwnRoutes) {
    dicom::MCDicom ds;
    std::vector<std::vector<std::unique_ptr<dicom::MCDicomTag>>> items(1);
    items[0].push_back(Element(0x0008, 0x0000, "UL", std::string("\x08\x00\x00\x00", 4)));
    items[0].push_back(Element(0x0009, 0x10F3, "", "ab"));
    items[0].push_back(Element(0x0020, 0x0013, "IS", "7 "));
    // The dialog gets only a raw pointer to this sequence. Declared before `dlg`, it is destroyed
    // after it.
    auto seq = Sequence(0x0008, 0x1115, std::move(items));
    MCDlgSQListTag dlg(&ds, "");
    dlg.m_pSequence = seq.get();
    dlg.OnInitDialog();
    dlg.show();
    ui::test::SaveScreenshot(dlg, "MCDlgSQListTag");
    QTreeWidgetItem* length = RowOf(dlg.List(), "0008,0000");
    ASSERT_NE(length, nullptr);
    // The two special rows are marked differently: the group length has red text in column 2 and a
    // grey background, while the private element with an empty VR is red in column 3 and stays
    // black in column 2.
    EXPECT_EQ(length->foreground(2).color(), QColor(196, 0, 0));
    EXPECT_EQ(length->background(0).color(), QColor(223, 223, 223));
    QTreeWidgetItem* unknown = RowOf(dlg.List(), "0009,10F3");
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->foreground(3).color(), QColor(196, 0, 0));
    EXPECT_EQ(unknown->foreground(2).color(), QColor(Qt::black));
    dlg.HidePrivate()->setChecked(true);
    EXPECT_EQ(RowOf(dlg.List(), "0009,10F3"), nullptr);
    dlg.List()->setCurrentItem(RowOf(dlg.List(), "0020,0013"));
    // The IS element opens nothing here, although the same VR has a numeric view at the top level
    // of a header.
    EXPECT_FALSE(WithModal([&] { dlg.OnDoubleClick(); }, [](QWidget*) {}));
}

TEST_F(HeaderList, ExportNameAndEveryTag) {
    tavren::test::TempDir dir;
    file_.folder = dir.path().string() + "/";
    file_.fileName = "a.b.c.dcm";
    MCDlgListTags dlg;
    dlg.m_pDicomFile = &file_;
    dlg.m_nTab = kTabPatient;
    dlg.OnInitDialog();
    // The Patient tab and the private filter both narrow the list, yet the export below must still
    // match HeaderText of the whole data set.
    dlg.HidePrivate()->setChecked(true);
    EXPECT_EQ(dlg.ProposedExportPath(), (dir / "a.b.c-Header.txt").string());
    const auto out = dir / "out.txt";
    // Queued before ExportText, which takes it as the path to write.
    ui::prompts().queueAnswer(out.string());
    dlg.ExportText();
    ASSERT_TRUE(std::filesystem::exists(out));
    std::string expected = HeaderText(file_.dicom);
    // Two bytes of BOM plus two for each UTF-16 unit, so a text of 100 units makes a file of 202
    // bytes.
    EXPECT_EQ(std::filesystem::file_size(out), 2 + 2 * QString::fromStdString(expected).size());
    // The folder does not exist, so the write fails and the user is told through a prompt.
    ui::prompts().queueAnswer((dir / "missing" / "x.txt").string());
    dlg.ExportText();
    EXPECT_EQ(ui::prompts().transcript().back().text, "I cannot create file!    ");

    imaging::MCDicomFile other;
    // Built this way, the dialog proposes a name from the given path, and m_pDicomFile does not
    // point at the caller's object.
    MCDlgListTags document(nullptr, &file_, "/data/image");
    EXPECT_EQ(document.ProposedExportPath(), "/data/image-Header.txt");
    EXPECT_NE(document.m_pDicomFile, &file_);

    MCDlgListTags empty;
    empty.OnInitDialog();
    EXPECT_EQ(empty.List()->topLevelItemCount(), 0);
    // isHidden reports an explicit hide. This dialog is never shown, so isVisible would be false
    // for its widgets in either case.
    EXPECT_TRUE(empty.ExportButton()->isHidden());
}

}  // namespace
}  // namespace tavren::header

namespace tavren::header {
namespace {

// Returns standard output only. Error output is discarded and the exit status ignored, so a failed
// run shows up as missing text; if the pipe cannot be opened, the result is empty.
std::string RunTool(const std::string& args) {
    std::string out;
    const std::string command = std::string(TAVREN_BINARY_DIR "/bin/zvtool ") + args + " 2>/dev/null";
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

TEST(HeaderProgram, FromHeaderGivesTheAnnotationItsValue) {
    const std::string file = kListFiles + "CT_small.dcm";
    // The answers drive the dialogs in order: press the from-header button, hand over tag
    // (0010,0010), confirm. The click then places the annotation, and --state prints the text that
    // is searched below.
    const std::string state = RunTool("run " + file + " --cmd 32967 --answer btnFromHeader --answer 1010=0010,0010" +
                                      " --answer ok --click left 10,10 --state");
    EXPECT_NE(state.find("\"text\": \"CompressedSamples^CT1"), std::string::npos) << state;
}

TEST(HeaderProgram, DialogStepsSaveTheirPictures) {
    tavren::test::TempDir dir;
    const std::string file = kListFiles + "CT_small.dcm";
    for (const char* name : {"header", "hex"}) {
        // Put in front of the command, the variable is set by the shell for that one run and does
        // not change the test's own environment.
        const std::string env = "TAVREN_SCREENSHOT_DIR=" + dir.path().string() + " ";
        const std::string command = env + TAVREN_BINARY_DIR "/bin/zvtool run " + file + " --dialog " + name +
                                    " --grab " + (dir / (std::string(name) + "-grab.png")).string() + " 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << name;
    }
    // These pictures are named after the dialog classes and land in the folder from the
    // environment variable, apart from the files that --grab writes.
    EXPECT_TRUE(std::filesystem::exists(dir / "MCDlgListTags.png"));
    EXPECT_TRUE(std::filesystem::exists(dir / "MCDlgHexEditor.png"));
    // The size limit rules out an empty or barely started picture.
    EXPECT_GT(std::filesystem::file_size(dir / "header-grab.png"), 1000u);
}

}  // namespace
}  // namespace tavren::header
