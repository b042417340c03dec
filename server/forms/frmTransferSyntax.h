#pragma once
// The outgoing transfer syntax window: pick a syntax from the list or type one, name extra
// abstract syntaxes, and "&Ok" stores the choice and puts it in force.

#include <QDialog>
#include <functional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace tavren::server {

class frmTransferSyntax : public QDialog {
  Q_OBJECT

 public:
  // `newOutgoing` makes the send queue drop its outgoing connection, so the next association
  // uses the new choice.
  explicit frmTransferSyntax(std::function<void()> newOutgoing, QWidget* parent = nullptr);

  void FillSyntaxGrid();

 public slots:
  void Form_Load();
  void Grid1_Click(int row, int column);
  void cmdOK_Click();
  void cmdCancel_Click();

 private:
  std::function<void()> newOutgoing_;
  QLineEdit* txtTransferSyntaxDesc_;
  QLineEdit* txtTransferSyntax_;
  QLineEdit* txtAdditionalTransfer_;
  QTableWidget* Grid1_;
  QPlainTextEdit* Text1_;
};

}  // namespace tavren::server
