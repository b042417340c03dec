#pragma once
// LabelForm, "Label Details": the choices of the label tool (kind of label, text alignment, what
// a label is tied to, line width, colours, transparency and font) that the viewer control reads
// whenever it draws a label or a measurement. One window for the whole client: "OK" hides it
// and its choices stay while it is loaded. Colour and font choosers go through the prompt
// service.

#include "client/core/Forms.h"
#include "platform/ui/ScriptRunner.h"

#include <QLabel>

#include <cstdint>
#include <map>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tavren::client {

// A box that shows a colour (&H00BBGGRR) as its background; a click on it is its Click event.
class ColourBox : public QLabel {
  Q_OBJECT
 public:
  ColourBox(std::uint32_t colour, QWidget* parent);
  std::uint32_t BackColor() const { return colour_; }
  void SetBackColor(std::uint32_t colour);

 signals:
  void Click();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  std::uint32_t colour_ = 0;
};

class LabelForm : public ClientForm, public ui::ScriptDumpable {
  Q_OBJECT
 public:
  explicit LabelForm(QWidget* parent = nullptr);
  // The client's window, loaded (hidden) when it is not loaded.
  static LabelForm& Default();

  QGroupBox* LabelTypeBox;
  std::map<int, QRadioButton*> LabelType;  // by label kind: 0, 3, 4, 2, 1, 5, 10
  QGroupBox* AlignmentBox;
  std::map<int, QRadioButton*> Alignment;  // 0 left, 1 centre, 2 right
  QGroupBox* Tied;
  QRadioButton* ImageScale;
  QRadioButton* ImageCell;
  QRadioButton* Control;
  QCheckBox* Transparent;
  QLineEdit* LineWidth;
  ColourBox* ForeColour;
  ColourBox* BackColour;
  QLineEdit* FontDisplay;
  QPushButton* OK;

  // The frames' tags: the index of the chosen option as text.
  QString LabelTypeBoxTag() const;
  QString AlignmentBoxTag() const;

  // The frames' tags, the colours and the font box for a script's dump.
  QJsonObject scriptState() const override;

 public slots:
  void LabelType_Click(int Index);
  void Alignment_Click(int Index);
  void ForeColour_Click();
  void BackColour_Click();
  void FontDisplay_Click();
  void OK_Click();
  void Form_Load();
  void Form_Unload();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void ChooseColour(ColourBox* box);
};

// Registers "LabelForm" and "frmDicomViewerTab" with the window factory.
void RegisterLabelWindows();

}  // namespace tavren::client
