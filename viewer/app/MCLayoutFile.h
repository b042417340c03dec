#pragma once
// The main frame's layout: the arrangement of its tool bars and panes, the shortcuts and the
// command bar options, as one node. The layout file ("configoxle.xml" in the data folder) holds
// a "NormalLayout" node and optionally a "FullScreenLayout" node under its root "Settings"; the
// program reads it once at start-up and never writes it.
//
// A node's sections:
//   <CommandBars><State>base64</State><Bar id="128" visible="1"/>...</CommandBars>
//   <Shortcuts><Shortcut id="33460" keys="F4"/>...</Shortcuts>
//   <Options screenTips="1" shortcutsInScreenTips="1"/>
//   <DockingPane><Pane id="659" visible="1"/>...</DockingPane>
// State is the main window's own saved arrangement of bars and docks; the Bar and Pane entries
// show or hide single bars and panes after it.

#include <QByteArray>
#include <QString>

#include <map>

namespace tavren::viewer {

struct MCLayoutNode {
  bool hasCommandBars = false;
  QByteArray state;
  std::map<int, bool> bars;
  bool hasShortcuts = false;
  std::map<int, QString> shortcuts;  // command id -> key sequence text ("" for none)
  bool hasOptions = false;
  bool screenTips = true;
  bool shortcutsInScreenTips = true;
  bool hasPanes = false;
  std::map<int, bool> panes;
};

struct MCLayoutFile {
  bool hasNormal = false;
  MCLayoutNode normal;
  bool hasFullScreen = false;
  MCLayoutNode fullScreen;
};

// Reads the file; false (and `out` untouched) when it is missing, is not well-formed XML, its
// root is not "Settings". A document type declaration or an entity reference makes the file broken.
bool ReadLayoutFile(const QString& path, MCLayoutFile& out, QString* error = nullptr);

}  // namespace tavren::viewer
