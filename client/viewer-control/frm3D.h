#pragma once
// frm3D, "3D VIEW": a volume made from the images of one series (Collection), shown as two
// reformatted planes with each other's reference line (MPR), one maximum intensity projection
// (MIP) or one volume rendering coloured by tissue bands or thresholds (VR). The mouse rotates,
// zooms, spins, pans, windows or cuts the view under it; the wheel moves through the volume; a
// timer spins it. The volume engine (client/imaging) does the volume work; this window decides
// what to ask of it and builds the colour tables from its controls.

#include "client/core/Forms.h"
#include "client/imaging/DicomImage.h"
#include "client/imaging/DicomVolume.h"
#include "client/imaging/VolumeColourTables.h"
#include "platform/ui/ScriptRunner.h"

#include <QTimer>

#include <array>
#include <memory>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;

namespace tavren::client {

class DicomLabel;
class DicomViewer;

class frm3D : public ClientForm, public ui::ScriptDumpable {
  Q_OBJECT
 public:
  explicit frm3D(QWidget* parent = nullptr);
  ~frm3D() override;

  // The source images of the volume, filled by the caller.
  DicomImages Collection;

  DicomViewer* Viewer;
  QPushButton* MPR;
  QPushButton* MIP;
  QPushButton* VR;
  std::array<QPushButton*, 3> Reset{};
  QPushButton* Skin;
  QPushButton* Bone;
  QRadioButton* Windowing;
  QRadioButton* Rotate;
  QRadioButton* ZoomSpin;
  QRadioButton* Pan;
  QRadioButton* CutLine;
  QRadioButton* CutRectangle;
  QRadioButton* optOrgan;
  std::array<QPushButton*, 2> cmdSaveWL1{};
  std::array<QPushButton*, 2> cmdLoadWL{};
  QPushButton* cmdPlay;
  QTimer Timer1;
  QCheckBox* chkHD;
  QCheckBox* chkDisableMemoryMapping;
  QLineEdit* txtL;
  QLineEdit* txtH;
  QLabel* lblMode;
  std::array<QPushButton*, 5> cmdPreset{};
  std::array<QGroupBox*, 4> fra3D{};
  std::array<QCheckBox*, 4> chkUse{};
  std::array<QPushButton*, 4> cmdColor{};
  std::array<QSlider*, 4> Slider1{};
  std::array<QSlider*, 4> sldrDepth{};
  std::array<QSlider*, 4> sliTrans{};
  std::array<QPushButton*, 4> cmdHPlus{};
  std::array<QPushButton*, 4> cmdHMinus{};
  std::array<QPushButton*, 4> cmdLPlus{};
  std::array<QPushButton*, 4> cmdLMinus{};
  std::array<QPushButton*, 4> cmdTransP{};
  std::array<QPushButton*, 4> cmdTransM{};
  QPushButton* cmdClose;
  QFrame* fraCommand;
  QLabel* Label2;

  // Builds the volume from Collection (the one image's own volume when it holds one image);
  // nothing, with the reason logged and given in Message, when it makes none.
  std::shared_ptr<DicomVolume> LoadVolume(QString& Message, bool& forMPR, bool& forMIPVR, bool& forVR, int& Decimate);
  void AddLabel(const std::shared_ptr<DicomImage>& image, const QString& text, float left, float top);
  void AddLabels(const std::shared_ptr<DicomImage>& Image1, const std::shared_ptr<DicomImage>& Image2);
  void AddOrientationLabels(const std::shared_ptr<DicomImage>& image);
  bool Has3DImage() const;
  void BuildBandTable();
  void BuildThresholdTable();
  // The colour of band i (&H00BBGGRR), the back colour of its "Color" button.
  std::uint32_t BandColour(int i) const { return bandColour_[static_cast<std::size_t>(i)]; }

  std::shared_ptr<DicomImage> ActiveImage;
  int DragX = 0;
  int DragY = 0;
  std::shared_ptr<DicomLabel> CutLabel;
  bool ApplyingPreset = false;

  QJsonObject scriptState() const override;

 public slots:
  void DefaultView();
  void MPR_Click();
  void MIP_Click();
  void VR_Click();
  void Reset_Click(int Index);
  void Skin_Click();
  void Bone_Click();
  void cmdSaveWL1_Click(int Index);
  void cmdLoadWL_Click(int Index);
  void cmdPlay_Click();
  void Timer1_Timer();
  void chkDisableMemoryMapping_Click();
  void txtL_LostFocus();
  void txtH_LostFocus();
  void cmdPreset_Click(int Index);
  void chkUse_Click(int Index);
  void cmdColor_Click(int Index);
  void Slider1_Change(int Index);
  void sldrDepth_Change(int Index);
  void sliTrans_Change(int Index);
  void cmdHPlus_Click(int Index);
  void cmdHMinus_Click(int Index);
  void cmdLPlus_Click(int Index);
  void cmdLMinus_Click(int Index);
  void cmdTransP_Click(int Index);
  void cmdTransM_Click(int Index);
  void cmdClose_Click();
  void Viewer_MouseDown(int Button, int Shift, int X, int Y);
  void Viewer_MouseMove(int Button, int Shift, int X, int Y);
  void Viewer_MouseUp(int Button, int Shift, int X, int Y);
  void Viewer_MouseWheel(int Delta, int X, int Y);
  void Form_Load();
  void Form_Unload();
  void Form_Resize();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BeginBusy();
  void EndBusy();
  void SetBandFramesEnabled(bool on);
  std::array<TissueBand, 4> Bands() const;
  // Every reference line put where its planes meet now, then a repaint.
  void Repaint();
  void CutWith(const DicomLabel& label);

  std::array<std::uint32_t, 4> bandColour_{};
  bool unloaded_ = false;
};

// Registers frm3D with the window factory.
void RegisterVolumeForms();

}  // namespace tavren::client
