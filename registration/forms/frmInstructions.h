#pragma once
// The instructions window: the worklist port and the list file with its delimiter and columns.

#include <QDialog>

#include <filesystem>

class QPlainTextEdit;
class QPushButton;

namespace tavren::registration {

class frmInstructions : public QDialog {
  Q_OBJECT

 public:
  frmInstructions(int port, std::filesystem::path listFile, QWidget* parent = nullptr);

  // The nineteen lines, each ended by CR LF.
  static QString InstructionsText(int port, const std::filesystem::path& listFile);

  QPlainTextEdit* Text1;
  QPushButton* cmdClose;

 public slots:
  void cmdClose_Click();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  int port_;
  std::filesystem::path listFile_;
};

}  // namespace tavren::registration
