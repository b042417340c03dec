#pragma once
// The access keys (mnemonics) of a window as the keyboard meets them: Alt with the underlined
// letter of a button, a label with a buddy, a group box, a tab or a menu title, and the Alt
// shortcuts set on the window's own actions and shortcuts.

#include <QChar>
#include <QString>
#include <QStringList>

#include <vector>

class QWidget;

namespace tavren::ui {

struct MnemonicOwner {
  QChar key;        // upper case
  QWidget* widget;  // the control (for a tab or a menu title, its bar)
  QString text;     // the caption as written, with its '&'
};

// Every control of the window shown at present (hidden ones and those of other windows left
// out) that answers Alt with a key.
std::vector<MnemonicOwner> Mnemonics(QWidget* window);

// What Alt with a key does not do as its caption promises: two controls shown at once with one
// key (the key then only moves the focus between them), a button whose key was taken by another
// shortcut set on it, a label whose key has no shown buddy to go to. One line each, naming the
// captions and controls; empty when every key acts.
QStringList MnemonicProblems(QWidget* window);

}  // namespace tavren::ui
