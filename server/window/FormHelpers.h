#pragma once
// Small helpers the server's windows share.

#include "platform/ui/ControlNames.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>
#include <QTableWidget>

#include <algorithm>
#include <vector>

namespace tavren::server::forms {

using ui::named;

// Replacing equal text would move the view to the top at every refresh.
inline void setIfChanged(QPlainTextEdit* box, const QString& text) {
  if (box->toPlainText() != text) box->setPlainText(text);
}

inline QLineEdit* lineBox(const char* name, bool readOnly = false) {
  auto* b = named(new QLineEdit, name);
  b->setReadOnly(readOnly);
  return b;
}

// Widens each shown column to its caption and its widest cell. The given widths (twips at 15 to
// the pixel; none or -1 for the header's default) are where a column starts, not where its text
// is cut: the grid scrolls rather than hide an ID or a caption.
inline void fitColumns(QTableWidget* table, const std::vector<int>& twips) {
  QHeaderView* header = table->horizontalHeader();
  const QAbstractItemView* view = table;  // the table's own cell measure is reached through its base
  for (int c = 0; c < table->columnCount(); ++c) {
    if (table->isColumnHidden(c)) continue;
    const auto i = static_cast<std::size_t>(c);
    const int given = i < twips.size() && twips[i] > 0 ? twips[i] / 15 : header->defaultSectionSize();
    table->setColumnWidth(c, std::max({given, header->sectionSizeHint(c), view->sizeHintForColumn(c)}));
  }
}

// Widgets side by side, the first one taking the room that is left.
inline QWidget* sideBySide(std::initializer_list<QWidget*> widgets) {
  auto* row = new QWidget;
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 0, 0, 0);
  bool first = true;
  for (QWidget* w : widgets) {
    l->addWidget(w, first ? 1 : 0);
    first = false;
  }
  return row;
}

}  // namespace tavren::server::forms
