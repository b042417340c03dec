/*
 * Parses the layout XML in one forward pass into a pair of layout nodes. The outer loop checks the
 * prolog and root, then hands each known layout element to a helper that walks its sections. All
 * helpers share one reader, so each must leave it on the end tag of the element it was given, or
 * the loops above lose their place. Results gather in a local object that reaches the caller only
 * if the whole document parsed without error.
 */
#include "viewer/app/MCLayoutFile.h"

#include <QFile>
#include <QXmlStreamReader>

namespace tavren::viewer {

namespace {

// A missing and an empty attribute both give the default. Otherwise only "0" and "false" in any
// letter case are off, so "FALSE" is off but "no" is on.
bool LayoutFlag(const QXmlStreamAttributes& a, const char* name, bool def) {
  const QStringView v = a.value(QLatin1String(name));
  if (v.isEmpty()) return def;
  return v != u"0" && v.compare(u"false", Qt::CaseInsensitive) != 0;
}

// The id attribute of an entry; 0 when it is missing or not a number.
int LayoutEntryId(const QXmlStreamAttributes& a) { return a.value(QLatin1String("id")).toInt(); }

// Reads the children of a node's element up to its end tag.
void ReadLayoutNode(QXmlStreamReader& xml, MCLayoutNode& node) {
  while (xml.readNextStartElement()) {
    const QStringView section = xml.name();
    if (section == u"CommandBars") {
      // Set by the element's mere presence, so an empty section still counts as given.
      node.hasCommandBars = true;
      while (xml.readNextStartElement()) {
        if (xml.name() == u"State") {
          // readElementText already stops at the end tag of State; a skip here as well would
          // swallow what follows.
          node.state = QByteArray::fromBase64(xml.readElementText().trimmed().toLatin1());
        } else {
          // Id 0 stands for missing or unreadable and is dropped; a repeated id keeps its last
          // value.
          if (xml.name() == u"Bar" && LayoutEntryId(xml.attributes()))
            node.bars[LayoutEntryId(xml.attributes())] = LayoutFlag(xml.attributes(), "visible", true);
          xml.skipCurrentElement();
        }
      }
    } else if (section == u"Shortcuts") {
      node.hasShortcuts = true;
      while (xml.readNextStartElement()) {
        if (xml.name() == u"Shortcut" && LayoutEntryId(xml.attributes()))
          node.shortcuts[LayoutEntryId(xml.attributes())] = xml.attributes().value(QLatin1String("keys")).toString();
        xml.skipCurrentElement();
      }
    } else if (section == u"Options") {
      node.hasOptions = true;
      // The attributes belong to the current start tag, so they are read before the reader moves
      // on.
      node.screenTips = LayoutFlag(xml.attributes(), "screenTips", true);
      node.shortcutsInScreenTips = LayoutFlag(xml.attributes(), "shortcutsInScreenTips", true);
      xml.skipCurrentElement();
    } else if (section == u"DockingPane") {
      node.hasPanes = true;
      while (xml.readNextStartElement()) {
        if (xml.name() == u"Pane" && LayoutEntryId(xml.attributes()))
          node.panes[LayoutEntryId(xml.attributes())] = LayoutFlag(xml.attributes(), "visible", true);
        xml.skipCurrentElement();
      }
    } else {
      xml.skipCurrentElement();
    }
  }
}

}  // namespace

bool ReadLayoutFile(const QString& path, MCLayoutFile& out, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = file.errorString();
    return false;
  }
  QXmlStreamReader xml(&file);
  MCLayoutFile read;
  bool root = false;
  while (!xml.atEnd()) {
    const QXmlStreamReader::TokenType t = xml.readNext();
    // The file is ours to read as plain elements: nothing it declares is expanded.
    if (t == QXmlStreamReader::DTD || t == QXmlStreamReader::EntityReference) {
      xml.raiseError(QStringLiteral("declarations and entities are not read"));
      break;
    }
    if (t != QXmlStreamReader::StartElement) continue;
    if (xml.name() != u"Settings") {
      xml.raiseError(QStringLiteral("the root element is not Settings"));
      break;
    }
    root = true;
    while (xml.readNextStartElement()) {
      if (xml.name() == u"NormalLayout") {
        read.hasNormal = true;
        // A second NormalLayout fills the same node, its values overwriting earlier ones with the
        // same id.
        ReadLayoutNode(xml, read.normal);
      } else if (xml.name() == u"FullScreenLayout") {
        read.hasFullScreen = true;
        ReadLayoutNode(xml, read.fullScreen);
      } else {
        xml.skipCurrentElement();
      }
    }
  }
  // atEnd is also true after an error, so the loop's end alone does not mean success.
  if (xml.hasError() || !root) {
    if (error) *error = xml.hasError() ? xml.errorString() : QStringLiteral("no root element");
    return false;
  }
  out = std::move(read);
  return true;
}

}  // namespace tavren::viewer
