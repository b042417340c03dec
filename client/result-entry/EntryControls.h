#pragma once
// The named controls of a result entry window as the load and the field lookups see them: text,
// visibility, enabled state, the lock of a text box, check and option values, colours, tool tips
// and the rich text of the interpretation. The window answers for its widgets; ControlsState is
// the same surface over a plain map, so the load runs and is tested without widgets.

#include <QColor>
#include <QMap>
#include <QString>

namespace tavren::client::resultentry {

class EntryControls {
 public:
  virtual ~EntryControls() = default;
  virtual QString Text(const QString& name) const = 0;
  virtual void SetText(const QString& name, const QString& text) = 0;
  virtual bool Visible(const QString& name) const = 0;
  virtual void SetVisible(const QString& name, bool visible) = 0;
  virtual bool Enabled(const QString& name) const = 0;
  virtual void SetEnabled(const QString& name, bool enabled) = 0;
  // A locked text box is read-only on the button-face background.
  virtual bool Locked(const QString& name) const = 0;
  virtual void SetLocked(const QString& name, bool locked) = 0;
  // Check boxes and option buttons.
  virtual bool Checked(const QString& name) const = 0;
  virtual void SetChecked(const QString& name, bool checked) = 0;
  virtual void SetBackColor(const QString& name, const QColor& colour) = 0;
  virtual void SetForeColor(const QString& name, const QColor& colour) = 0;
  virtual void SetToolTip(const QString& name, const QString& tip) = 0;
  // Rich text boxes: the text read as RTF (plain text when it is none), and the plain text.
  virtual void SetRichText(const QString& name, const QString& rtf) = 0;
  virtual QString PlainText(const QString& name) const = 0;
};

struct ControlState {
  QString text;
  bool visible = true;
  bool enabled = true;
  bool locked = false;
  bool checked = false;
  QString rtf;  // the rich text last set, for the interpretation boxes
  QColor back, fore;
  QString tip;
};

// The controls as values; a control never set reads as visible, enabled, empty and unchecked.
class ControlsState : public EntryControls {
 public:
  QMap<QString, ControlState> controls;

  QString Text(const QString& name) const override { return controls.value(name).text; }
  void SetText(const QString& name, const QString& text) override { controls[name].text = text; }
  bool Visible(const QString& name) const override { return controls.value(name).visible; }
  void SetVisible(const QString& name, bool visible) override { controls[name].visible = visible; }
  bool Enabled(const QString& name) const override { return controls.value(name).enabled; }
  void SetEnabled(const QString& name, bool enabled) override { controls[name].enabled = enabled; }
  bool Locked(const QString& name) const override { return controls.value(name).locked; }
  void SetLocked(const QString& name, bool locked) override { controls[name].locked = locked; }
  bool Checked(const QString& name) const override { return controls.value(name).checked; }
  void SetChecked(const QString& name, bool checked) override { controls[name].checked = checked; }
  void SetBackColor(const QString& name, const QColor& colour) override { controls[name].back = colour; }
  void SetForeColor(const QString& name, const QColor& colour) override { controls[name].fore = colour; }
  void SetToolTip(const QString& name, const QString& tip) override { controls[name].tip = tip; }
  void SetRichText(const QString& name, const QString& rtf) override;
  QString PlainText(const QString& name) const override { return controls.value(name).text; }
};

}  // namespace tavren::client::resultentry
