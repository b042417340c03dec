#pragma once
// A two-column property grid: each row shows a name on a grey cell and its value beside it. A
// click on a row opens an editor over its value (a list of fixed choices, a text edit, or a "..."
// button for a colour, a font or a file); the border between the columns can be dragged. The
// owner makes the items and reads their values back; the grid changes the values in place.

#include <QListWidget>
#include <QString>

#include <cstdint>
#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace tavren::ui {

// One row of the grid. `choices` are the choice row's items, each followed by "|" ("A|B|").
struct MCPropertyItem {
  enum Kind { kChoice = 0, kText = 1, kColor = 2, kFont = 3, kFile = 4 };
  QString name;
  QString value;
  int kind = kChoice;
  QString choices;
};

// The hidden control a script answers one row through: its value is the row's value (a choice
// row takes only one of its choices).
class MCPropertyRowAnswer : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString value READ Value WRITE SetValue USER true)
 public:
  MCPropertyRowAnswer(MCPropertyItem* item, QWidget* parent);
  QString Value() const;
  void SetValue(const QString& value);

 private:
  MCPropertyItem* m_pItem;
};

class MCPropertyListBox : public QListWidget {
  Q_OBJECT
 public:
  explicit MCPropertyListBox(QWidget* parent = nullptr);

  // Shows one row per item; the items stay the owner's and must outlive their rows. Each row
  // also gets a hidden answer control named "<this list's name>.<row>" that a script's answer
  // sets the row's value through.
  void SetItems(std::vector<MCPropertyItem>* items);
  MCPropertyItem* ItemOfRow(int row) const;

  // Opens the editor of the row last released on with the mouse (the keyboard's selection
  // change opens that row too).
  void OpenEditor();
  // The row clicked as a click with the mouse would: remembered, selected, its editor opened.
  void ClickRow(int row);
  // The "..." button of the row last opened: the dialog of its kind.
  void OnButtonClicked();

  int ColumnBorder() const { return m_nBorder; }
  bool Dragging() const { return m_bDragging; }

  // "RGB(r,g,b)" as the colour value writes it; black when the text does not contain "RGB".
  static std::uint32_t ColorOfValue(const QString& value);
  static QString ValueOfColor(std::uint32_t colorRef);
  // The folder a file row's dialog starts in: the value up to its last separator.
  static QString FolderOfValue(const QString& value);

  QComboBox* m_wndCombo = nullptr;      // 712
  QLineEdit* m_wndEdit = nullptr;       // 713
  QPushButton* m_wndButton = nullptr;   // 714

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class MCPropertyItemDelegate;
  QRect RowRect(int row) const;
  bool NearBorder(int x) const;
  void HideEditors();
  void EnsureBorder();

  std::vector<MCPropertyItem>* m_pItems = nullptr;
  int m_nClickedRow = 1;
  int m_nEditedRow = -1;
  int m_nBorder = 0;
  int m_nDragX = 0;
  bool m_bDragging = false;
  QFont m_font;
};

}  // namespace tavren::ui
