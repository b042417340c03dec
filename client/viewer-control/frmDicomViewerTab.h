#pragma once
// frmDicomViewerTab, "Image Tab": images in one imaging viewer that fills the window, with a
// "Close" button that Esc presses too. The opener fills `Viewer`. It opens maximised and is
// never made smaller than 1000 by 1000 twips.

#include "client/core/Forms.h"
#include "client/imaging/DicomViewer.h"

class QPushButton;

namespace tavren::client {

class frmDicomViewerTab : public ClientForm {
  Q_OBJECT
 public:
  explicit frmDicomViewerTab(QWidget* parent = nullptr);

  DicomViewer* Viewer;
  QPushButton* cmdClose;

 public slots:
  void Form_Load();
  void Form_Resize();
  void Form_Unload();
  void cmdClose_Click();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
};

}  // namespace tavren::client
