// The main frame's menus as the frame rebuilds them: menu 128 or 129 with the frame's own items,
// the custom palettes submenu and the external tools submenu, both given mnemonics afresh on each
// fill.
#include "viewer/app/CMainFrame.h"

#include "platform/text/CodePage.h"
#include "viewer/app/MCAppState.h"
#include "viewer/app/ViewerCommands.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <algorithm>
#include <cstring>

namespace tavren::viewer {

namespace {

// The frame's own items of the two menus, each placed after the item it follows there (before
// "&Help" when that item is missing).
struct FrameMenuItem {
  int after;
  ui::MenuItem item;
};

const std::vector<FrameMenuItem>& FrameMenuItems(bool documentMenu) {
  static const std::vector<FrameMenuItem> common = {
      {ID_WINDOW_PRESETS, {"&Options", CMainFrame::ID_GENERAL_OPTIONS}},
      {CMainFrame::ID_GENERAL_OPTIONS, {"&Options", CMainFrame::ID_EXTERNAL_TOOLS}},
      {0, {"&Utilities", CMainFrame::ID_VIEW_DICTIONARY}},
      {CMainFrame::ID_VIEW_DICTIONARY, {"&Utilities/E&xternal Tools", ui::ID_EXTERNAL_TOOLS_NONE}},
  };
  static const std::vector<FrameMenuItem> document = [] {
    std::vector<FrameMenuItem> items = common;
    items.push_back({ID_EXTRACT_PALETTE, {"&Image/&Mode/&Palettes", CMainFrame::ID_APPLY_PALETTES_TO_ALL}});
    items.push_back({ID_WINDOW_CLOSE_ALL, {"&Window", CMainFrame::ID_CLOSE_ALL_OTHER}});
    items.push_back({CMainFrame::ID_CLOSE_ALL_OTHER, {"&Window", CMainFrame::ID_MORE_WINDOWS}});
    return items;
  }();
  return documentMenu ? document : common;
}

std::vector<ui::MenuItem> WithFrameItems(std::vector<ui::MenuItem> menu, bool documentMenu) {
  for (const FrameMenuItem& extra : FrameMenuItems(documentMenu)) {
    auto at = menu.end();
    for (auto it = menu.begin(); it != menu.end(); ++it)
      if (extra.after != 0 && it->id == extra.after) at = it + 1;
    if (at == menu.end())
      for (auto it = menu.begin(); it != menu.end(); ++it)
        if (it->path.rfind("&Help", 0) == 0) {
          at = it;
          break;
        }
    menu.insert(at, extra.item);
  }
  return menu;
}

QMenu* SubMenu(QWidget* parent, const QString& text) {
  if (!parent) return nullptr;
  for (QAction* a : parent->actions())
    if (a->menu() && a->text() == text) return a->menu();
  return nullptr;
}

// The menu's items go; the router keeps their actions for the next fill.
void ClearMenu(QMenu* menu) {
  for (QAction* a : menu->actions()) menu->removeAction(a);
}

}  // namespace

const std::vector<ui::CommandRow>& CMainFrame::FrameCommandRows() {
  static const std::vector<ui::CommandRow> rows = {
      {CMainFrame::ID_GENERAL_OPTIONS, "&General Options...", "", "Change the general options", false},
      {CMainFrame::ID_EXTERNAL_TOOLS, "External &Tools...", "", "Configure the external tools", false},
      {ui::ID_EXTERNAL_TOOLS_NONE, "(not configured)", "", "No external tools are configured", false},
      {CMainFrame::ID_VIEW_DICTIONARY, "View DICOM Dictio&nary...", "", "View the DICOM dictionary", false},
      {CMainFrame::ID_CLOSE_ALL_OTHER, "Close All Other &Windows", "", "Close all windows but the active one",
       false},
      {CMainFrame::ID_MORE_WINDOWS, "&More Windows...", "", "List the open windows", false},
      {CMainFrame::ID_APPLY_PALETTES_TO_ALL, "Apply Palettes &To All Frames", "",
       "Apply a palette to all frames of a document", true},
      {CMainFrame::ID_CONTEXT_HELP, "Help Mode", "Shift+F1", "Display help for clicked on buttons, menus and windows",
       false},
      {CMainFrame::ID_NEXT_PANE, "Next Pane", "F6", "Switch to the next window pane", false},
      {CMainFrame::ID_PREV_PANE, "Previous Pane", "Shift+F6", "Switch back to the previous window pane", false},
  };
  return rows;
}

QStringList CMainFrame::MenuMnemonics(const QStringList& names) {
  static const QString pool = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890");
  QString used;
  QStringList out;
  for (const QString& name : names) {
    QString text;
    bool marked = false;
    for (QChar c : name) {
      const QChar upper = c.toUpper();
      if (!marked && pool.contains(upper) && !used.contains(upper)) {
        used += upper;
        text += QLatin1Char('&');
        marked = true;
      }
      text += c;
      if (c == QLatin1Char('&')) text += QLatin1Char('&');
    }
    out << text;
  }
  return out;
}

void CMainFrame::RebuildMenus() {
  try {
    documentMenu_ = ActiveDocument() != nullptr;
    // Each of the two menu sets is built once and kept for the frame's life; a switch only swaps
    // them on the bar. A menu is never deleted here: the command that makes a document active
    // (Window List's Activate, a close) may run from a key press inside one of these very menus,
    // and a modal loop within that command would delete it under its own key handler.
    QList<QPointer<QMenu>>& kept = documentMenu_ ? documentMenus_ : mainMenus_;
    const bool whole =
        !kept.isEmpty() && std::all_of(kept.begin(), kept.end(), [](const QPointer<QMenu>& m) { return !m.isNull(); });
    if (whole) {
      menuBar()->clear();
      for (const QPointer<QMenu>& m : kept) menuBar()->addMenu(m.data());
    } else {
      router_->buildMenuBar(menuBar(),
                            WithFrameItems(documentMenu_ ? DocumentMenu129() : MainMenu128(), documentMenu_));
      kept.clear();
      for (QAction* a : menuBar()->actions())
        if (a->menu()) kept.push_back(a->menu());
    }
    FillCustomPalettesMenu();
    FillExternalToolsMenu();
    router_->refresh();
  } catch (const std::exception&) {
    // The bar keeps what it was given so far.
  }
}

void CMainFrame::FillCustomPalettesMenu() {
  const auto& store = AppState().customPalettes;
  if (store.empty()) return;
  QMenu* image = SubMenu(menuBar(), QStringLiteral("&Image"));
  if (!image) return;
  // A missing level between is passed over.
  QMenu* level = image;
  for (const char* text : {"&Mode", "&Palettes"})
    if (QMenu* next = SubMenu(level, QString::fromLatin1(text))) level = next;
  QMenu* customs = SubMenu(level, QStringLiteral("Custom &Palettes"));
  if (!customs) return;
  ClearMenu(customs);
  QStringList names;
  for (const imaging::MCCustomPalette& p : store)
    names << QString::fromStdString(text::SystemToUtf8(std::string(p.name, strnlen(p.name, sizeof(p.name)))));
  const QStringList texts = MenuMnemonics(names);
  for (int n = 0; n < texts.size(); ++n) {
    QAction* a = router_->action(ID_CUSTOM_PALETTE_FIRST + n);
    a->setText(texts[n]);
    customs->addAction(a);
  }
}

void CMainFrame::FillExternalToolsMenu() {
  // Without a data folder there is no list file to read.
  externalTools_ = AppState().dataFolder.empty() ? std::vector<ui::ExtTool>() : ui::ReadExtTools(ui::ExtToolsPath());
  QMenu* tools = SubMenu(SubMenu(menuBar(), QStringLiteral("&Utilities")), QStringLiteral("E&xternal Tools"));
  if (!tools) return;
  ClearMenu(tools);
  const std::vector<ui::ExtToolMenuRecord> records = ui::ExternalToolsMenuRecords(externalTools_);
  QStringList names;
  for (const ui::ExtToolMenuRecord& r : records) names << r.text;
  // The greyed "(not configured)" keeps its text.
  const QStringList texts = externalTools_.empty() ? names : MenuMnemonics(names);
  for (std::size_t n = 0; n < records.size(); ++n) {
    QAction* a = router_->action(records[n].id);
    a->setText(texts[static_cast<int>(n)]);
    tools->addAction(a);
  }
}

}  // namespace tavren::viewer
