#pragma once
// The report list of the information overlay's lines: "#", "Prefix", "Group", "Element",
// "Suffix". A double click opens an editor over a cell (a tag-number edit over Group and
// Element); what was typed goes back into the cell when the editor loses the focus, on Enter,
// a scroll or the mouse wheel. Hovering a row names its element from the dictionary.

#include <QFont>
#include <QString>
#include <QTreeWidget>

#include <functional>

namespace tavren::ui {

class MCEditValue;

class MCDetailsList : public QTreeWidget {
  Q_OBJECT
 public:
  enum Column { kNumber, kPrefix, kGroup, kElement, kSuffix };

  explicit MCDetailsList(QWidget* parent = nullptr);
  ~MCDetailsList() override;

  // The cell under the cursor is edited (the owner's double click).
  void EditClickedCell();
  void EditCell(const QPoint& viewportPoint);
  // Opens the editor on (m_nEditRow, m_nEditColumn); an open edit is committed first.
  void BeginCellEdit();
  // Writes the text into the edited cell (Group and Element as four hex digits, or nothing for
  // an incomplete number) and ends the edit.
  void CommitCellText(const QString& text);
  // Closes the open editor; true when none was open.
  bool EndCellEdit();
  MCEditValue* Editor() const { return m_pEdit; }

  // "(%04X, %04X), VR, description" of a row's Group and Element cells; empty unless both are
  // non-zero numbers.
  QString RowToolTip(int row) const;
  // An owner's own text for a row's tooltip, in place of RowToolTip.
  void SetRowToolTipSource(std::function<QString(int row)> source) { m_rowTip = std::move(source); }
  // A cell read as the tooltip reads it: its leading hex digits, at most four after any blanks,
  // 0 when it does not begin with one.
  static int ScanHex(const QString& text);
  // "(%04X, %04X), VR, description" of an element from the dictionary.
  static QString ElementToolTip(int group, int element);
  // What the tooltip shows now (set as the mouse moves over the rows).
  QString CurrentToolTip() const { return m_strToolTip; }

  int m_nEditRow = -1;
  int m_nEditColumn = 0;

 public slots:
  // The editor lost the focus: its text is committed once.
  void OnEditCommit();

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  MCEditValue* m_pEdit = nullptr;
  QFont m_Font;
  QString m_strToolTip;
  std::function<QString(int)> m_rowTip;
};

}  // namespace tavren::ui
