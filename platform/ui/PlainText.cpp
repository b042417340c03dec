/*
 * One event filter on the application object handles two events: at Polish it settles the format
 * of a label, and at ToolTip it shows an escaped tip itself. The startup function at the end
 * installs it when the application object is constructed.
 */
#include "PlainText.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QPointer>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

namespace tavren::ui {

namespace {

class PlainTextFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Polish) {
      if (auto* label = qobject_cast<QLabel*>(watched); label && label->textFormat() == Qt::AutoText)
        label->setTextFormat(Qt::PlainText);
    } else if (event->type() == QEvent::ToolTip) {
      auto* widget = qobject_cast<QWidget*>(watched);
      const QString tip = widget ? widget->toolTip() : QString();
      if (!tip.isEmpty() && Qt::mightBeRichText(tip)) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), plainToolTip(tip), widget);
        // Taking the event keeps the widget from showing the unescaped tip after this one.
        return true;
      }
    }
    return false;
  }
};

// The filter is a child of the application and dies with it; the QPointer then turns null, so a
// later application object gets a filter of its own.
QPointer<QObject>& installed() {
  static QPointer<QObject> filter;
  return filter;
}

}  // namespace

void keepTextPlain() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || installed()) return;
  installed() = new PlainTextFilter(app);
  app->installEventFilter(installed());
}

QString plainToolTip(const QString& text) {
  // WhiteSpacePre keeps the line breaks and runs of spaces that rich text would fold.
  return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpacePre) : text;
}

}  // namespace tavren::ui

// Every application of a program that loads this library keeps its text plain from its start.
static void tavrenKeepTextPlainFromTheStart() { tavren::ui::keepTextPlain(); }
Q_COREAPP_STARTUP_FUNCTION(tavrenKeepTextPlainFromTheStart)
