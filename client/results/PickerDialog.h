#pragma once
// The shape every list picker of result entry shares: a fixed-size dialog with a search box
// whose typed letters turn upper case, Search, Select and Close buttons and one grid bound to the
// rows of the window's query. Each showing loads the window again; valOk and the chosen values
// stay readable after the window has closed, until the next Select. The object outlives its
// window: callers keep it (or use the shared instance) and show it again.

#include "PickerQueries.h"

#include "platform/ui/ScriptRunner.h"

#include <QDialog>

class QGroupBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tavren::client {

class FlexGrid;

class PickerDialog : public QDialog, public ui::ScriptDumpable {
  Q_OBJECT
  Q_PROPERTY(bool valOk READ valOk)
 public:
  bool valOk() const { return valOk_; }
  // Shows the window modally, centred on the owner when there is one; valOk afterwards.
  Q_INVOKABLE bool ShowModal(QWidget* owner = nullptr);

  QLabel* lblSearch;
  QLineEdit* txtSearch;
  QPushButton *btnSearch, *btnSelect, *btnClose;
  QGroupBox* fraList;

  FlexGrid* grid() const { return grid_; }
  // The data rows the last load listed (0 when it listed none or failed).
  int ListedRows() const { return listed_; }
  // Why the last load listed nothing (the database's error); empty when it read the list.
  const QString& ListError() const { return listError_; }
  // valOk, the rows listed, and the inputs and results of the picker's own properties.
  QJsonObject scriptState() const override;

 public slots:
  virtual void Form_Load() = 0;
  void btnSelect_Click();
  void btnClose_Click();

 protected:
  PickerDialog(const char* name, const QString& caption, const QString& frameCaption, const QString& searchLabel,
               const char* gridName, const QString& selectCaption);

  // Loads the list from the query; a failed query is shown with the database's error and
  // leaves the grid empty, Select disabled, the window usable. Then SetupGrid runs.
  void LoadList(const results::ListQuery& query);
  // The columns: count, widths in twips (0 hides), headings from column 1.
  void SetColumns(int count, const QList<int>& widths, const QStringList& headings);
  virtual void SetupGrid() = 0;
  // Copies the chosen row's cells into the window's results.
  virtual void TakeRow(int row) = 0;
  // Enter in the search box (the same for every picker: reload, focus stays).
  virtual void SearchEntered() = 0;
  // Down arrow in the search box: the grid takes the focus when it is enabled.
  virtual bool DownArrowFocusesGrid() const { return true; }
  // Escape from any control closes (the cancel button); the doctor picker narrows it.
  virtual bool EscapeCloses(QWidget* focus) const;
  void FocusGridIfEnabled();
  QGridLayout* extras() const { return extras_; }
  // The shared connection's dialect (SQLite's while there is none).
  static db::Dialect ClientDialect();
  // An OK box without title, owned by this window.
  void Message(const QString& text);

  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void reject() override { btnClose_Click(); }

 private:
  FlexGrid* grid_;
  QGridLayout* extras_;
  bool valOk_ = false;
  int listed_ = 0;
  QString listError_;
};

}  // namespace tavren::client
