#pragma once
// The viewer's main window: the MDI client with a child window per document, the status bar, the
// menus (128 without a document, 129 with one), the "Frames" and "Tools" bars, the frame timer
// 31101 and the pane host (a dock per pane id, its content made on first show by the factory
// registered for it).

#include "platform/ui/CommandRouter.h"
#include "viewer/app/CZeltoDICOMDoc.h"
#include "viewer/ui/exttools/ExtToolList.h"

#include <QJsonObject>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>

class QComboBox;
class QDockWidget;
class QJsonArray;
class QMenu;
class QToolBar;
class QLabel;
class QListWidget;
class QMdiArea;
class QMdiSubWindow;
class QTableWidget;

namespace tavren::ui {
class MCDlgWaitProgress;
class MCDlgNavigation;
class MCDlgToolProperties;
}

namespace tavren::processing {
class MCDlgLevelWindow;
class MCDlgColors;
class MCDlgColorScheme;
}

namespace tavren::viewer {

class CChildFrame;
class CZeltoDICOMView;
struct MCLayoutNode;
}  // namespace tavren::viewer

namespace tavren::media {
class MCTreeDicomDir;
struct MCDocumentOpener;
}

namespace tavren::ui {
class MCDlgWaitProgress;
}

namespace tavren::viewer {

class CMainFrame : public QMainWindow, public CZeltoDICOMDoc::FrameLink {
  Q_OBJECT
 public:
  using PaneFactory = std::function<QWidget*(CMainFrame* frame)>;
  struct PaneInfo {
    int id;
    const char* caption;
    Qt::DockWidgetArea area;
  };

  explicit CMainFrame(ui::CommandRouter* router);
  ~CMainFrame() override;

  // The panes of the frame in creation order.
  static const std::vector<PaneInfo>& Panes();
  // Whatever builds a pane's content registers it here.
  static void RegisterPaneFactory(int id, PaneFactory factory);
  static bool HasPaneFactory(int id);
  // Shows the pane, making its dock (and content) the first time.
  QDockWidget* ShowPane(int id);
  QDockWidget* Pane(int id) const;

  void AddChild(CChildFrame* child);
  CChildFrame* ActiveChild() const;
  CZeltoDICOMView* ActiveView() const;
  CZeltoDICOMDoc* ActiveDocument() const;
  QList<CChildFrame*> Children() const;
  // From the active child down the stacking order (the window list's order).
  QList<CChildFrame*> ChildrenInStackingOrder() const;
  // "Window List": the image windows, activated from the list, which stays open.
  void OnWindowList();
  QMdiArea* MdiArea() const { return mdi_; }
  const ui::CommandTarget& Commands() const { return commands_; }

  // ---- FrameLink
  bool IsActiveDocument(const CZeltoDICOMDoc* doc) const override;
  void ShowWindowLevel(std::int32_t centre, std::int32_t width) override;
  void RefreshFrameControls() override;
  void UpdateFrameSlider(const CZeltoDICOMDoc* doc) override;
  void ShowZoom(double zoom) override;
  void RefreshNavigator(bool erase) override;
  void ApplyToolChange() override { OnToolChanged(); }
  void BeginProgress(std::int32_t lower, std::int32_t upper) override;
  void SetProgress(std::int32_t position) override;
  void EndProgress() override;
  std::unique_ptr<MCSeriesProgress> BeginSeriesProgress() override;
  void CloseDocumentLater(CZeltoDICOMDoc* doc) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  void AttachDocument(CZeltoDICOMDoc* doc) override;
  void ShowFramePalette(std::int32_t number) override;
  // Appends a palette to the program's custom palettes (number 12 + its index) and refills the
  // palette pane's list.
  void AddCustomPalette(const imaging::MCCustomPalette& palette) override;
  void FillThumbnailsPane(CZeltoDICOMDoc* doc) override;
  // The thumbnails pane's list: one item "Frame: N" per visible position.
  static QListWidget* MakeThumbnailList();
  static void FillThumbnailList(QListWidget* list, const CZeltoDICOMDoc& doc);

  // Window modes: every child frame in its edit layout (33458) or its tile layout (33459).
  bool IsTileWindow() const { return m_bTileWindow; }
  void OnEditWindow();
  void OnTileWindow();
  // From the tiles layout pane: the grid (first count, second count, size), or all frames.
  void SetTilesLayout(std::int32_t first, std::int32_t second, std::int32_t size);
  void SwitchToTilesLayout();

  // The tool-change refresh: bars and the active view's interaction state.
  void OnToolChanged();
  // The active document changed: menus, panes and controls follow it.
  void SetActiveDocument();
  // The level-window and navigation panes (CMainFramePanes.cpp): made on first show, bound to
  // the active document; the presets dialog (33081) and the preset commands 36000 to 36400.
  processing::MCDlgLevelWindow* LevelWindowPane() const;
  ui::MCDlgNavigation* NavigationPane() const;
  processing::MCDlgColors* ColorsPane() const;
  processing::MCDlgColorScheme* ColorSchemePane() const;
  ui::MCDlgToolProperties* ToolPropertiesPane() const;
  // The tool properties pane's pages take the shared selection-tool state.
  void RefreshSelectionPropertyPanes();
  // After the selection changed outside the view: the active view's outline restarts, the frame
  // controls follow.
  void RefreshToolState();
  // Repaints the colours pane's swatches after a document's colours changed.
  void RefreshColorsPane();
  void OnWindowPresets();
  // The custom palettes of the palettes folder of the data folder, read once as the frame is made
  // (a missing folder is made); the display conversions read them from then on.
  void LoadCustomPalettes();
  // For the developer tool's state: "levelPane" (when the pane shows this window's document),
  // "navigatorZoom" and "infoBar" of a document window.
  QJsonObject PaneState(CChildFrame* child) const;
  void OnApplyWindowPreset(int id);
  bool OnUpdateApplyWindowPreset() const;
  std::int32_t shownCentre() const { return shownCentre_; }
  std::int32_t shownWidth() const { return shownWidth_; }

 private:
  void OnTimer();
  void BuildPaneCommands();
  // The panes follow the active document; a closing one leaves them first.
  void BindPanes();
  void OnDocumentClosing(CZeltoDICOMDoc* doc);
  void RefreshLevelWindowPane(std::int32_t centre, std::int32_t width);

  ui::CommandRouter* router_;
  QMdiArea* mdi_ = nullptr;
  QComboBox* frameCombo_ = nullptr;
  QLabel* windowLevelLabel_ = nullptr;
  std::map<int, QDockWidget*> panes_;
  ui::CommandTarget commands_;
  bool documentMenu_ = false;
  // The menus of the bar without and with an active document, each built on first use.
  QList<QPointer<QMenu>> mainMenus_, documentMenus_;
  bool m_bTileWindow = false;
  std::int32_t shownCentre_ = 0, shownWidth_ = 0;
  ui::MCDlgWaitProgress* progress_ = nullptr;
  QPointer<processing::MCDlgLevelWindow> levelPane_;
  QPointer<ui::MCDlgNavigation> navigationPane_;
  QPointer<processing::MCDlgColors> colorsPane_;
  QPointer<processing::MCDlgColorScheme> colorSchemePane_;
  QPointer<ui::MCDlgToolProperties> toolPropertiesPane_;

  // ---- Run-time menus and the frame's own commands (CMainFrameMenus.cpp, CMainFrameCommands.cpp)
 public:
  enum FrameCommand : int {
    ID_HAND_OVER = 31118,
    ID_GENERAL_OPTIONS = 32958,
    ID_CLOSE_ALL_OTHER = 33517,
    ID_VIEW_DICTIONARY = 33555,
    ID_MORE_WINDOWS = 33562,
    ID_EXTERNAL_TOOLS = 33257,
    ID_APPLY_PALETTES_TO_ALL = 33658,
    ID_EXTERNAL_TOOL_LAST = 37900,
    ID_CONTEXT_HELP = 57669,
    ID_NEXT_PANE = 57680,
    ID_PREV_PANE = 57681,
  };
  // The captions of the frame's own commands.
  static const std::vector<ui::CommandRow>& FrameCommandRows();
  // Menu 129 while a document is active, else 128, with the custom palettes and the external
  // tools filled in.
  void RebuildMenus();
  void FillCustomPalettesMenu();
  void FillExternalToolsMenu();
  // Gives each name an "&" before its first character whose upper case is one of A-Z, 1-9, 0 not
  // taken by an earlier name; an "&" of the name itself shows as it is.
  static QStringList MenuMnemonics(const QStringList& names);
  // Starts external tool `id` - 37500 of the list the menu shows; a start that fails says why.
  void RunExternalTool(int id);
  void OnCloseAll();
  void OnCloseAllOther();
  // F6 and Shift+F6: the keyboard focus goes to the next (previous) pane of the frame, the
  // documents' area counting as one, the panes in their order of creation.
  void OnNextPane(int step);
  // Shift+F1: help mode; the next click on a command (a menu item, a tool bar button) shows the
  // help of that command, a click elsewhere the frame's, Escape leaves the mode.
  void OnContextHelp();
  void OnApplyPalettesToAll();
  // A later start's file, opened by command 31118 through the opener the application gives.
  void HandOverPath(const std::string& path);
  void SetHandOverOpener(std::function<bool(const std::string&)> opener) { documentOpener_ = std::move(opener); }

 private:
  void BuildMenuCommands();
  void OnHandOver();
  std::vector<ui::ExtTool> externalTools_;
  std::string handedOverPath_;
  std::function<bool(const std::string&)> documentOpener_;
  // ---- Document panes, zoom and frame combos, and the refreshes that follow the active document (CMainFrameDocuments.cpp)
 public:
  // The panes and controls follow document `doc` (none: every document-bound one is emptied).
  void FollowActiveDocument(CZeltoDICOMDoc* doc);
  // The Documents pane and the Document List show the open windows in the order they were first seen.
  void RefreshDocumentPanes();
  // Many documents opened in one go: between the two calls (which nest) each new window is
  // activated as ever, but what follows the active document and what lists every document (the
  // lists, the DICOMDIR tree, the menus, the bound panes) follow once, at the end, so that opening
  // N documents takes time in proportion to N.
  void BeginDocumentBatch();
  void EndDocumentBatch();
  // The frame combos: refilled for the active document, or just moved to its current frame.
  void FillFrameCombos();
  void UpdateFrameCombos();
  void RefreshFontPane();
  // The tree's series open in a new window through the application.
  void SetDocumentOpener(media::MCDocumentOpener opener);
  QList<CChildFrame*> DocumentOrder() const;
  QComboBox* ZoomCombo() const { return zoomCombo_; }
  QList<QComboBox*> FrameCombos() const;
  QListWidget* DocumentsList() const;
  QTableWidget* DocumentListTable() const;
  media::MCTreeDicomDir* DicomdirTree() const;
  QListWidget* ThumbnailsList() const;
  // The preset zoom factors of the zoom combo.
  static const std::vector<double>& ZoomFactors();
  void OnSelectZoom(int index);
  void OnSelectFrame(int index);
  void OnClickThumbnails();
  void OnDocumentsSelChanged();
  void OnDocumentListSelChanged();
  void OnDicomdirTreeSelChanged();

 private:
  void InstallDocumentPanes();
  // The tool's own pane comes up for the colour picker and the measurement and annotation tools.
  void ShowToolPane(std::int32_t tool);
  // The tree lets go of a closing document's series model before the model goes.
  void ReleaseDocumentPanes(CZeltoDICOMDoc* doc);
  void ActivateDocumentAt(int n);
  void FillDocumentListTable(QTableWidget* table) const;
  void FillDocumentsList(QListWidget* list) const;

  QComboBox* zoomCombo_ = nullptr;
  int documentBatch_ = 0;
  // An activation or a refresh asked for during a batch, made at its end.
  bool batchRefreshDue_ = false;
  // Held as sub-windows: a child frame being destroyed is no longer a CChildFrame.
  QList<QPointer<QMdiSubWindow>> m_DocumentOrder;
  std::shared_ptr<media::MCDocumentOpener> opener_;
  // ---- Command bars, docking panes, layout file and full screen (CMainFrameBars.cpp, CMainFrameLayout.cpp)
 public:
  // The tool bar of a bar id (128 "Main" ... 668 "Full Screen"); none for another id.
  QToolBar* CommandBar(int id) const;
  static const std::vector<int>& CommandBarIds();
  // Full Screen (33460): each switch keeps the layout it leaves and brings back the other one.
  void OnFullScreen();
  bool IsFullScreen() const { return m_bFullScreen != 0; }
  // Saves the bars, shortcuts, options and panes into the node, or applies the node's sections.
  void ExchangeLayout(MCLayoutNode& node, bool loading);
  // The layout file read at creation: the data folder's "configoxle.xml".
  const QString& LayoutFilePath() const { return layoutFilePath_; }
  // For the developer tool's state: the ids of the panes and tool bars shown.
  QJsonArray PanesShown() const;
  QJsonArray ToolBarsShown() const;
  // The tool bars' context menu: every bar with its check mark, then "Customize...".
  QMenu* createPopupMenu() override;
  // Customize (35001): the keyboard page and the options page; changes last for the session.
  void OnCustomize();

 private:
  void CreateCommandBars();
  void CreateDockingPanes();
  void LoadLayoutFile();
  // The pane's window, made by its factory the first time the pane shows.
  void MakePaneWindow(int id);
  // Open File's drop-down: the settings' "Recent File List", keys "File1".."File6".
  void FillRecentFileMenu(QMenu* menu);

  std::map<int, QToolBar*> bars_;
  QComboBox* fullScreenFrameCombo_ = nullptr;
  int m_bFullScreen = 0;
  std::shared_ptr<MCLayoutNode> otherLayout_;
  QRect savedWindowRect_;
  Qt::WindowStates savedWindowState_;
  QString layoutFilePath_;
  bool screenTips_ = true, shortcutsInScreenTips_ = true;
  // ---- end of command bars and layout
};

}  // namespace tavren::viewer
