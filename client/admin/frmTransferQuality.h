#pragma once
// "Image Network Transfer Quality": the transfer syntax the client asks for when it retrieves
// images ("PACS"/"Viewer"/"TransferSyntax", its label beside it). Nothing is stored before "&Ok".

#include "client/core/Forms.h"
#include "platform/ui/ScriptRunner.h"

#include <QString>

#include <vector>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tavren::client {

class FlexGrid;

struct TransferSyntaxRow {
  const char* label;  // shown and stored with its leading blank
  const char* uid;    // empty: the toolkit's own choice
};

// The list's rows, in order.
const std::vector<TransferSyntaxRow>& TransferSyntaxRows();
// The row of a label, matched with or without its leading blank; nothing for another text.
const TransferSyntaxRow* FindTransferSyntaxRow(const QString& label);
// Stores a label and its UID as "&Ok" does; false with the reason when the store refuses.
bool StoreTransferSyntax(const QString& label, const QString& uid, QString* error = nullptr);

class frmTransferQuality : public ClientForm, public ui::ScriptDumpable {
  Q_OBJECT
 public:
  explicit frmTransferQuality(QWidget* parent = nullptr);

  FlexGrid* Grid1;
  QLineEdit *txtTransferSyntaxDesc, *txtTransferSyntax;
  QPlainTextEdit* txtInfo;
  QPushButton *cmdOK, *cmdCancel;

  QJsonObject scriptState() const override;

 public slots:
  void Form_Load();
  void FillGrid();
  // Row 1 is the first syntax (row 0 is the grid's header).
  void Grid1_Click(int row);
  void cmdOK_Click();
  void cmdCancel_Click();

 protected:
  void closeEvent(QCloseEvent* event) override;
};

}  // namespace tavren::client
