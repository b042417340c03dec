// The main frame's document panes and controls on the real program, offscreen: the Documents
// pane and Document List, the thumbnails, the zoom and frame combos, the DICOMDIR tree and the
// panes that come up with a tool.
#include "platform/ui/InputSimulation.h"
#include "viewer/app/AnnotationCommandIds.h"
#include "viewer/app/CChildFrame.h"
#include "viewer/app/CMainFrame.h"
#include "viewer/app/CZeltoDICOMView.h"
#include "viewer/app/ViewerCommands.h"
#include "viewer/app/tests/ProgramFixture.h"
#include "viewer/media/dialogs/MCTreeDicomDir.h"
#include "viewer/ui/controls/MCDlgWait.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDockWidget>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QPushButton>
#include <QTableWidget>

namespace tavren::viewer {
namespace {

// Runs the whole application object and checks what the main frame's panes, lists and combos show
// as documents are opened, activated and closed. Start() has to succeed first, because the other
// helpers reach the program through app_. Commands go through the router by their id, as Run()
// does, and the helpers process pending events before they return so that the widgets have caught
// up. A test that works on a widget itself processes events before it looks at the result. Several
// tests also change m_ImageList directly to bring a document into a state quickly.
class DocumentPanes : public ProgramTest {
 protected:
  // Returns null when the program cannot initialise, so tests assert on the result before they use
  // any pane.
  CMainFrame* Start() {
    app_ = std::make_unique<CZeltoDICOMApp>();
    if (!app_->InitInstance({"ZeltoViewer"})) return nullptr;
    QApplication::processEvents();
    return app_->MainFrame();
  }
  CMainFrame* Frame() const { return app_->MainFrame(); }
  // A folder of two series of one study, one file each.
  static bool WriteTwoSeries(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    for (const char* series : {"1", "2"})
      if (test::MakeImage(folder / (std::string("s") + series + ".dcm"),
                          {"--set", "0020,000D,UI,1.2.3.4", "--set", std::string("0020,000E,UI,1.2.3.") + series})
              .empty())
        return false;
    return true;
  }
  // A path may also name a folder, which opens one document for each series. The return value is
  // then just one of them, so tests go through Children() for the rest.
  CZeltoDICOMDoc* Open(const std::filesystem::path& path) {
    CZeltoDICOMDoc* d = app_->OpenDocumentFile(path.string());
    QApplication::processEvents();
    return d;
  }
  // A command the router does not carry out fails the test, with the id in the message, but the
  // test goes on.
  void Run(int id) {
    EXPECT_TRUE(app_->Router().execute(id)) << id;
    QApplication::processEvents();
  }
  // Gives null for a document that has no window.
  CChildFrame* ChildOf(const CZeltoDICOMDoc* d) const {
    for (CChildFrame* c : Frame()->Children())
      if (c->GetDocument() == d) return c;
    return nullptr;
  }
  // The document needs a window: ChildOf() would otherwise give null, and Qt takes a null window
  // as a request to deactivate the current one.
  void Activate(const CZeltoDICOMDoc* d) {
    Frame()->MdiArea()->setActiveSubWindow(ChildOf(d));
    QApplication::processEvents();
  }
  // The close command works on the active window, so the document is activated first. Its pointer
  // is not to be used afterwards.
  void Close(const CZeltoDICOMDoc* d) {
    Activate(d);
    Run(ID_FILE_CLOSE);
    QApplication::processEvents();
  }
  // The texts of the Documents pane and the first two columns of the Document List, row by row.
  std::vector<std::string> DocumentsTexts() const {
    std::vector<std::string> out;
    QListWidget* list = Frame()->DocumentsList();
    // A pane that does not exist yet has a null list and reads as no rows.
    for (int i = 0; list && i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
    return out;
  }
  // Joins the first three cells of each row with bars. A cell without an item reads as empty text,
  // so the number of bars stays the same, as in "3|c.png|".
  std::vector<std::string> DocumentListRows() const {
    std::vector<std::string> out;
    QTableWidget* table = Frame()->DocumentListTable();
    for (int r = 0; table && r < table->rowCount(); ++r) {
      std::string row;
      for (int c = 0; c < 3; ++c) {
        const QTableWidgetItem* item = table->item(r, c);
        row += (c ? "|" : "") + (item ? item->text().toStdString() : std::string());
      }
      out.push_back(row);
    }
    return out;
  }
  static std::vector<std::string> Texts(const QListWidget* list) {
    std::vector<std::string> out;
    for (int i = 0; list && i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
    return out;
  }
};

TEST_F(DocumentPanes, ListsKeepTheOrderWindowsWereFirstSeenAndActAsButtons) {
  const auto a = test::MakeImage(folders_.root() / "a.dcm", {"--name", "AA^PAT"});
  const auto b = test::MakeImage(folders_.root() / "b.dcm", {"--name", "BB^PAT"});
  REQUIRE_IMAGE(a);
  REQUIRE_IMAGE(b);
  const auto picture = folders_.root() / "c.png";
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::gray);
  ASSERT_TRUE(image.save(QString::fromStdString(picture.string())));
  ASSERT_NE(Start(), nullptr);
  // The Documents pane is up before anything opens and the Document List only afterwards, so one
  // is filled as documents arrive and the other from those already open.
  Run(ID_PANE_DOCUMENTS);
  CZeltoDICOMDoc* docA = Open(a);
  CZeltoDICOMDoc* docB = Open(b);
  CZeltoDICOMDoc* docC = Open(picture);
  ASSERT_TRUE(docA && docB && docC);
  // A pane first shown now lists what is open.
  Run(ID_PANE_DOCUMENT_LIST);
  EXPECT_EQ(Frame()->DocumentListTable()->rowCount(), 3);
  // The first document becomes active again here, which must not move it within either list.
  Activate(docA);
  EXPECT_EQ(DocumentsTexts(), (std::vector<std::string>{"AA^PAT", "BB^PAT", "c.png"}));
  // A picture has no patient: its title stands in the "Patient Name" column. Values are shown as
  // the data set holds them, padding included.
  EXPECT_EQ(DocumentListRows(), (std::vector<std::string>{"1|AA^PAT|123 ", "2|BB^PAT|123 ", "3|c.png|"}));
  EXPECT_EQ(Frame()->DocumentListTable()->horizontalHeaderItem(1)->text(), "Patient Name");
  EXPECT_FALSE(Frame()->DocumentsList()->item(0)->icon().isNull());

  // Closing the middle document also closes the gap in the numbering: c.png goes from row 3 to row
  // 2.
  Close(docB);
  EXPECT_EQ(DocumentsTexts(), (std::vector<std::string>{"AA^PAT", "c.png"}));
  EXPECT_EQ(DocumentListRows(), (std::vector<std::string>{"1|AA^PAT|123 ", "2|c.png|"}));

  // An item activates its window and lets go of its selection.
  Frame()->DocumentsList()->item(1)->setSelected(true);
  QApplication::processEvents();
  EXPECT_EQ(Frame()->ActiveDocument(), docC);
  EXPECT_TRUE(Frame()->DocumentsList()->selectedItems().isEmpty());
  Frame()->DocumentListTable()->selectRow(0);
  QApplication::processEvents();
  EXPECT_EQ(Frame()->ActiveDocument(), docA);
  EXPECT_TRUE(Frame()->DocumentListTable()->selectedItems().isEmpty());
  // Two activations later the order is still that of opening, not of last use.
  EXPECT_EQ(DocumentsTexts(), (std::vector<std::string>{"AA^PAT", "c.png"}));
}

TEST_F(DocumentPanes, ZoomComboShowsTheViewsZoomAndSetsIt) {
  const auto a = test::MakeImage(folders_.root() / "a.dcm");
  REQUIRE_IMAGE(a);
  ASSERT_NE(Start(), nullptr);
  QComboBox* zoom = Frame()->ZoomCombo();
  ASSERT_NE(zoom, nullptr);
  // The fixed zooms fill indexes 0 to 13, and the combo is disabled until a document is open.
  EXPECT_EQ(zoom->count(), 14);
  EXPECT_EQ(zoom->itemText(0), "25.00 %");
  EXPECT_EQ(zoom->itemText(13), "800.00 %");
  EXPECT_FALSE(zoom->isEnabled());
  ASSERT_NE(Open(a), nullptr);
  EXPECT_TRUE(zoom->isEnabled());
  CZeltoDICOMView* v = Frame()->ActiveView();
  // 1.6 is not among the fixed zooms, so a fifteenth item is added to show it.
  v->SetZoomFactor(true, 1.6);
  EXPECT_EQ(zoom->count(), 15);
  EXPECT_EQ(zoom->currentText(), "160.00 %");
  // 2.0 is a fixed zoom at index 5, so the extra item goes away and the count falls back to 14.
  v->SetZoomFactor(true, 2.0);
  EXPECT_EQ(zoom->count(), 14);
  EXPECT_EQ(zoom->currentIndex(), 5);
  EXPECT_EQ(zoom->currentText(), "200.00 %");

  // Index 7 is the fixed 300 % item, which sets the view's factor to 3.0.
  Frame()->OnSelectZoom(7);
  EXPECT_DOUBLE_EQ(v->GetZoom(), 3.0);
  EXPECT_EQ(zoom->currentText(), "300.00 %");
  // The extra item is no zoom of its own.
  Frame()->ShowZoom(0.1);
  // The fixed items end at 13, so 14 is the item that ShowZoom(0.1) has just added. Choosing it
  // leaves the view at 3.0.
  Frame()->OnSelectZoom(14);
  EXPECT_DOUBLE_EQ(v->GetZoom(), 3.0);
}

TEST_F(DocumentPanes, ThumbnailsListTheShownFramesAndAClickChoosesOne) {
  const auto mf = test::MakeImage(folders_.root() / "mf.dcm", {"--frames", "5"});
  REQUIRE_IMAGE(mf);
  ASSERT_NE(Start(), nullptr);
  Run(ID_PANE_THUMBNAILS);
  CZeltoDICOMDoc* d = Open(mf);
  ASSERT_NE(d, nullptr);
  QListWidget* thumbnails = Frame()->ThumbnailsList();
  ASSERT_NE(thumbnails, nullptr);
  EXPECT_EQ(Texts(thumbnails).size(), 5u);
  // Writing the flags does not update the pane; RebuildThumbnails() brings the list along.
  d->m_ImageList.order[1].visible = false;
  d->m_ImageList.order[2].visible = false;
  d->RebuildThumbnails();
  // The labels keep the frames' own numbers, counted from 1, so hidden frames 2 and 3 leave a gap.
  EXPECT_EQ(Texts(thumbnails), (std::vector<std::string>{"Frame: 1", "Frame: 4", "Frame: 5"}));

  // The item has to lie inside the visible part of the list, or the click below would miss it.
  thumbnails->scrollToItem(thumbnails->item(1));
  // visualItemRect() gives viewport coordinates, so the click goes to the viewport and not to the
  // list around it.
  ui::SendClick(thumbnails->viewport(), Qt::LeftButton, thumbnails->visualItemRect(thumbnails->item(1)).center());
  QApplication::processEvents();
  // Row 1 is "Frame: 4", which is index 3. The row has to be translated to its frame, because
  // hidden frames shift the rows.
  EXPECT_EQ(d->GetCurrentFrameIndex(), 3);
  // Unlike the pane, the combos list hidden frames too: five entries, with the combo index equal
  // to the frame index.
  for (QComboBox* combo : Frame()->FrameCombos()) {
    EXPECT_EQ(combo->count(), 5);
    EXPECT_EQ(combo->currentIndex(), 3);
    EXPECT_TRUE(combo->isEnabled());
  }
  Frame()->OnSelectFrame(4);
  EXPECT_EQ(d->GetCurrentFrameIndex(), 4);
  EXPECT_EQ(Frame()->FrameCombos().front()->currentIndex(), 4);

  // A document in the background rebuilding its thumbnails leaves the active one's in the pane.
  const auto single = test::MakeImage(folders_.root() / "one.dcm");
  REQUIRE_IMAGE(single);
  ASSERT_NE(Open(single), nullptr);
  EXPECT_EQ(Texts(thumbnails), (std::vector<std::string>{"Frame: 1"}));
  // Its thumbnails are shown nowhere, so it holds none: a disc of many series would hold a 96 x 96
  // picture for every frame of every one.
  EXPECT_FALSE(d->HoldsThumbnails());
  // A rebuild in the background must neither store pictures nor touch the pane, which belongs to
  // the active document.
  d->RebuildThumbnails();
  EXPECT_FALSE(d->HoldsThumbnails());
  EXPECT_EQ(Texts(thumbnails), (std::vector<std::string>{"Frame: 1"}));
  EXPECT_EQ(Frame()->FrameCombos().front()->count(), 1);
  // A single frame leaves nothing to choose, so the combo is disabled though it has one entry.
  EXPECT_FALSE(Frame()->FrameCombos().front()->isEnabled());
  // Activation makes the thumbnails again from the visible flags, so the two hidden frames stay
  // out.
  Activate(d);
  EXPECT_TRUE(d->HoldsThumbnails());
  EXPECT_EQ(Texts(thumbnails), (std::vector<std::string>{"Frame: 1", "Frame: 4", "Frame: 5"}));
}

TEST_F(DocumentPanes, ClosingTheLastDocumentEmptiesCombosListsAndTree) {
  const auto mf = test::MakeImage(folders_.root() / "mf.dcm", {"--frames", "3"});
  REQUIRE_IMAGE(mf);
  ASSERT_NE(Start(), nullptr);
  // The panes are brought up first so that their lists and tree exist and have something to lose
  // when the document closes.
  for (int pane : {ID_PANE_THUMBNAILS, ID_PANE_DOCUMENTS, ID_PANE_DOCUMENT_LIST, ID_PANE_DICOMDIR}) Run(pane);
  CZeltoDICOMDoc* d = Open(mf);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(Frame()->ThumbnailsList()->count(), 3);
  EXPECT_EQ(Frame()->DocumentsList()->count(), 1);
  // Even a single file without a series model gives the tree a root item. Closing the last
  // document has to remove that root as well.
  EXPECT_GT(Frame()->DicomdirTree()->topLevelItemCount(), 0);
  EXPECT_EQ(Frame()->FrameCombos().front()->count(), 3);
  Close(d);
  EXPECT_EQ(Frame()->Children().size(), 0);
  EXPECT_EQ(Frame()->ThumbnailsList()->count(), 0);
  EXPECT_EQ(Frame()->DocumentsList()->count(), 0);
  EXPECT_EQ(Frame()->DocumentListTable()->rowCount(), 0);
  EXPECT_EQ(Frame()->DicomdirTree()->topLevelItemCount(), 0);
  for (QComboBox* combo : Frame()->FrameCombos()) EXPECT_EQ(combo->count(), 0);
  EXPECT_FALSE(Frame()->ZoomCombo()->isEnabled());
}

TEST_F(DocumentPanes, ToolsBringTheirPaneAndCropGivesWayOnAnOnDemandDocument) {
  const auto a = test::MakeImage(folders_.root() / "a.dcm");
  const auto b = test::MakeImage(folders_.root() / "b.dcm");
  REQUIRE_IMAGE(a);
  REQUIRE_IMAGE(b);
  ASSERT_NE(Start(), nullptr);
  CZeltoDICOMDoc* docA = Open(a);
  CZeltoDICOMDoc* docB = Open(b);
  ASSERT_TRUE(docA && docB);
  // Choosing a measuring tool brings up the annotations pane without a pane command of its own.
  Run(ID_TOOL_MEASURE_DISTANCE);
  ASSERT_NE(Frame()->Pane(ID_PANE_ANNOTATIONS), nullptr);
  EXPECT_TRUE(Frame()->Pane(ID_PANE_ANNOTATIONS)->isVisible());

  // Setting the flag by hand makes this an on-demand document without having to run short of
  // memory.
  docB->m_ImageList.framesOnDemand = true;
  Activate(docA);
  // Crop is chosen while the first document is active, so it is the switch to the on-demand one
  // that takes it away.
  Run(ID_TOOL_CROP);
  ASSERT_EQ(AppState().currentTool, kToolCrop);
  Activate(docB);
  // Both the tool state and the check mark of its command have to move to panning, or the
  // interface would show a tool that is not in use.
  EXPECT_EQ(AppState().currentTool, kToolPanHand);
  EXPECT_TRUE(app_->Router().action(ID_TOOL_PAN)->isChecked());
}

TEST_F(DocumentPanes, DicomdirTreeAsksOnlyForSeriesAndNoLoadsIntoTheActiveDocument) {
  const auto folder = folders_.root() / "series";
  if (!WriteTwoSeries(folder)) TAVREN_MISSING_TOOL() << "pydicom cannot write the test images";
  ASSERT_NE(Start(), nullptr);
  Run(ID_PANE_DICOMDIR);
  ASSERT_NE(Open(folder), nullptr);
  ASSERT_EQ(Frame()->Children().size(), 2);
  CZeltoDICOMDoc* active = Frame()->ActiveDocument();
  ASSERT_NE(active, nullptr);
  media::MCTreeDicomDir* tree = Frame()->DicomdirTree();
  ASSERT_NE(tree, nullptr);
  // The addresses are compared: the tree works on the active document's own list and not on a
  // copy.
  EXPECT_EQ(tree->StudyList(), &active->m_ImageList.StudyList());
  // The transcript's length is kept as a baseline, so any prompt shown from here on can be
  // noticed.
  const std::size_t prompts = ui::prompts().transcript().size();

  // Items on levels 1 and 2 lose their selection at once and the item on level 0 keeps it, all
  // without a prompt. Only the series on level 3 ask.
  for (std::int32_t level : {1, 2}) {
    ASSERT_TRUE(tree->SelectLevelItem(level, 0));
    QApplication::processEvents();
    EXPECT_TRUE(tree->selectedItems().isEmpty()) << level;
  }
  ASSERT_TRUE(tree->SelectLevelItem(0, 0));
  QApplication::processEvents();
  EXPECT_FALSE(tree->selectedItems().isEmpty());
  EXPECT_EQ(ui::prompts().transcript().size(), prompts);

  // The series the active document does not show, loaded into it.
  const std::uint32_t other = active->m_ImageList.selectedSeries == 0 ? 1 : 0;
  // The answer is queued before the selection, because the prompt comes up while the selection is
  // being handled.
  ui::prompts().queueAnswer("no");
  ASSERT_TRUE(tree->SelectLevelItem(3, other));
  QApplication::processEvents();
  ASSERT_GT(ui::prompts().transcript().size(), prompts);
  EXPECT_EQ(ui::prompts().transcript().back().text,
            "Open in new window?    \n(press no to open it in the same window)");
  // Answering no swaps the series inside the active document: the window count and the document
  // stay, and only selectedSeries changes.
  EXPECT_EQ(Frame()->Children().size(), 2);
  EXPECT_EQ(Frame()->ActiveDocument(), active);
  EXPECT_EQ(active->m_ImageList.selectedSeries, other);

  // Cancelling opens no window, so there are still two.
  ui::prompts().queueAnswer("cancel");
  ASSERT_TRUE(tree->SelectLevelItem(3, 0));
  QApplication::processEvents();
  EXPECT_EQ(Frame()->Children().size(), 2);

  ui::prompts().queueAnswer("yes");
  // Selecting an item that is already selected changes nothing and would raise no prompt, so the
  // selection is cleared first.
  tree->clearSelection();
  ASSERT_TRUE(tree->SelectLevelItem(3, 1));
  QApplication::processEvents();
  // Answering yes opens a third window, even for a series that already has one.
  EXPECT_EQ(Frame()->Children().size(), 3);
}

// A folder of many series opens a document each with the lists and the tree filled once at the
// end rather than again at each document's activation (which made a disc of a thousand series take
// many minutes); at the end they list every document in the order opened, the last one active.
TEST_F(DocumentPanes, ManySeriesOpenedInOneGoFillTheListsOnce) {
  constexpr int kSeries = 6;
  const auto folder = folders_.root() / "series";
  std::filesystem::create_directories(folder);
  // Each series gets its own UID and a description from S1 to S6, by which its row is recognised
  // further down.
  for (int s = 1; s <= kSeries; ++s)
    if (test::MakeImage(folder / ("s" + std::to_string(s) + ".dcm"),
                        {"--set", "0020,000D,UI,1.2.3.4", "--set", "0020,000E,UI,1.2.3." + std::to_string(s),
                         "--set", "0008,103E,LO,S" + std::to_string(s)})
            .empty())
      TAVREN_MISSING_TOOL() << "pydicom cannot write the test images";
  ASSERT_NE(Start(), nullptr);
  for (int id : {ID_PANE_DOCUMENTS, ID_PANE_DOCUMENT_LIST, ID_PANE_DICOMDIR}) Run(id);
  int fills = 0;
  // This object is the receiver of the connections. It is declared after the counter and so
  // destroyed before it, which ends the connections while the counter they refer to still exists.
  const QObject counting;
  for (QAbstractItemView* pane : std::initializer_list<QAbstractItemView*>{Frame()->DocumentsList(), Frame()->DicomdirTree()}) {
    ASSERT_NE(pane, nullptr);
    // Clearing either widget resets its model, so each refill adds to the count.
    QObject::connect(pane->model(), &QAbstractItemModel::modelReset, &counting, [&fills] { ++fills; });
  }
  ASSERT_NE(Open(folder), nullptr);
  ASSERT_EQ(Frame()->Children().size(), kSeries);
  // The limit covers both panes together. Filling them again at each of the six activations would
  // come to at least 6 x 2 = 12 resets.
  EXPECT_LE(fills, 4);

  // The rows are the windows in the order they opened, each its own series.
  const QList<CChildFrame*> order = Frame()->DocumentOrder();
  ASSERT_EQ(order, Frame()->Children());
  ASSERT_EQ(Frame()->DocumentsList()->count(), kSeries);
  QTableWidget* table = Frame()->DocumentListTable();
  ASSERT_EQ(table->rowCount(), kSeries);
  for (int n = 0; n < kSeries; ++n) {
    // Column 6 shows the series description, so row 0 must read S1 and row 5 must read S6.
    EXPECT_EQ(table->item(n, 6)->text().trimmed().toStdString(), "S" + std::to_string(n + 1)) << n;
    // The series index counts from 0 and has to agree with the window's place in the order.
    EXPECT_EQ(order[n]->GetDocument()->m_ImageList.selectedSeries, static_cast<std::uint32_t>(n)) << n;
  }
  CZeltoDICOMDoc* active = Frame()->ActiveDocument();
  ASSERT_EQ(active, order.back()->GetDocument());
  EXPECT_EQ(Frame()->DicomdirTree()->StudyList(), &active->m_ImageList.StudyList());
  // The thumbnails pane was never brought up here, so its list may be null. The 1 then stands for
  // the single frame each of these files has.
  EXPECT_EQ(Frame()->ThumbnailsList() ? Frame()->ThumbnailsList()->count() : 1, active->GetFrameCount());
}

// The tree follows the active document: a single file, which has no series model, leaves it empty
// while it is active, also beside a disc's series; the disc's document brings its series back.
TEST_F(DocumentPanes, TheDicomdirPaneFollowsTheActiveDocument) {
  const auto folder = folders_.root() / "series";
  if (!WriteTwoSeries(folder)) TAVREN_MISSING_TOOL() << "pydicom cannot write the test images";
  const auto single = test::MakeImage(folders_.root() / "single.dcm");
  ASSERT_NE(Start(), nullptr);
  Run(ID_PANE_DICOMDIR);
  ASSERT_NE(Open(folder), nullptr);
  std::vector<CZeltoDICOMDoc*> disc;
  // The windows' documents are collected before the single file opens, so that disc holds the two
  // series and nothing else.
  for (CChildFrame* c : Frame()->Children()) disc.push_back(c->GetDocument());
  ASSERT_EQ(disc.size(), 2u);
  // The series' documents hold one list between them, not a copy each.
  EXPECT_EQ(&disc[0]->m_ImageList.StudyList(), &disc[1]->m_ImageList.StudyList());
  CZeltoDICOMDoc* file = Open(single);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(Frame()->ActiveDocument(), file);
  media::MCTreeDicomDir* tree = Frame()->DicomdirTree();
  ASSERT_NE(tree, nullptr);
  // The root item is looked up at each call, because the tree is filled anew when the active
  // document changes and an item kept from before could be gone.
  const auto root = [&] { return tree->topLevelItem(0)->text(0).toStdString(); };
  // The tree points at the single file's own list even though that holds no patient, and the
  // root's text says so.
  EXPECT_EQ(tree->StudyList(), &file->m_ImageList.StudyList());
  EXPECT_EQ(file->m_ImageList.StudyList().GetPatientCount(), 0u);
  EXPECT_EQ(root(), "DICOMDIR (empty)");
  Activate(disc[1]);
  EXPECT_EQ(tree->StudyList(), &disc[1]->m_ImageList.StudyList());
  EXPECT_EQ(root(), "DICOMDIR");
  // Going back once more shows that the tree is emptied again and does not keep the series shown
  // just before.
  Activate(file);
  EXPECT_EQ(tree->StudyList(), &file->m_ImageList.StudyList());
  EXPECT_EQ(root(), "DICOMDIR (empty)");
}

TEST_F(DocumentPanes, ASeriesLoadOfTheDocumentRunsUnderTheWaitWindowAndCancelClosesIt) {
  const auto file = folders_.root() / "one.dcm";
  if (test::MakeImage(file, {}).empty()) TAVREN_MISSING_TOOL() << "pydicom cannot write the test image";
  ASSERT_NE(Start(), nullptr);
  CZeltoDICOMDoc* doc = Open(file);
  ASSERT_NE(doc, nullptr);
  // Looks for the wait window among the application's top-level widgets, because the progress
  // object does not hand it out. Hidden ones are left out.
  auto shownWaitWindows = [] {
    std::vector<ui::MCDlgWaitForDICOMDIR*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* wait = qobject_cast<ui::MCDlgWaitForDICOMDIR*>(w); wait && wait->isVisible()) out.push_back(wait);
    return out;
  };
  // The caller owns the progress object, and the wait window is shown for as long as the object
  // lives.
  std::unique_ptr<MCSeriesProgress> progress = Frame()->BeginSeriesProgress();
  ASSERT_NE(progress, nullptr);
  const auto shown = shownWaitWindows();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->windowTitle().toStdString(), "Open DICOMDIR contents");
  progress->SetText("Open File 1 from 2 Files");
  EXPECT_EQ(shown[0]->m_Lower->text().toStdString(), "Open File 1 from 2 Files");
  EXPECT_FALSE(progress->Cancelled());
  // The button does not stop any work itself. It makes Cancelled() return true, and the code doing
  // the loading has to ask for that.
  shown[0]->m_btnCancel->click();
  EXPECT_TRUE(progress->Cancelled());
  // Destroying the progress object takes the window down, so none may be visible afterwards.
  progress.reset();
  EXPECT_TRUE(shownWaitWindows().empty());

  const auto before = Frame()->Children().size();
  // The close is put off: the window is still there when the call returns, so a caller that is
  // still working in the document can finish first.
  Frame()->CloseDocumentLater(doc);
  EXPECT_EQ(Frame()->Children().size(), before);
  ASSERT_TRUE(test::waitUntil([&] {
    QApplication::processEvents();
    // processEvents() does not carry out deferred deletions by itself, so they are sent
    // explicitly. Without this the wait might never see the window go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return Frame()->Children().size() == before - 1;
  }));
}

TEST_F(DocumentPanes, AnnotationChangesRefreshTheFrameCombosThroughTheirCommand) {
  const auto mf = test::MakeImage(folders_.root() / "mf.dcm", {"--frames", "4"});
  REQUIRE_IMAGE(mf);
  ASSERT_NE(Start(), nullptr);
  CZeltoDICOMDoc* d = Open(mf);
  ASSERT_NE(d, nullptr);
  QComboBox* combo = Frame()->FrameCombos().front();
  // The document moved on without telling the frame; the command brings the combo along.
  d->m_ImageList.currentFrame = 2;
  // The combo does not watch the document, so it stays at 0 until something tells the frame to
  // refresh.
  EXPECT_EQ(combo->currentIndex(), 0);
  // The refresh goes through the router like a user's command, so code that changes annotations
  // needs only the command id and not the main frame.
  Run(ID_REFRESH_PANES);
  EXPECT_EQ(combo->currentIndex(), 2);
}

}  // namespace
}  // namespace tavren::viewer
