#pragma once
// Looking into the tables of a document, for the tests of the RTF reader and of its users.

#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <vector>

namespace tavren::test {

// The tables at the top level of the document, in order.
inline std::vector<QTextTable*> Tables(const QTextDocument& doc) {
  std::vector<QTextTable*> out;
  for (auto it = doc.rootFrame()->begin(); !it.atEnd(); ++it)
    if (auto* t = qobject_cast<QTextTable*>(it.currentFrame())) out.push_back(t);
  return out;
}

inline QTextTable* FirstTable(const QTextDocument& doc) {
  auto tables = Tables(doc);
  return tables.empty() ? nullptr : tables.front();
}

// The text a cell shows (0-based row and column).
inline QString CellShown(QTextTable* t, int r, int c) {
  QTextTableCell cell = t->cellAt(r, c);
  QTextCursor cur = cell.firstCursorPosition();
  cur.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
  return cur.selectedText();
}

}  // namespace tavren::test
