/*
 * Keeps one process-wide registry of form creators, default instances and loaded windows, and
 * answers lookups, builds and unloads from it by lower-cased name. A creator must be registered
 * before a window of that name can be built; the new window then joins the loaded list, and
 * DefaultForm also remembers it as the default. Unloading takes a window off the list at once but
 * destroys it later, so lookups test the list as well as the pointer.
 */
#include "Forms.h"

#include <QHash>
#include <QPointer>
#include <QScreen>

#include <cmath>
#include <map>

namespace tavren::client {

int TwipsToPixels(double twips) { return static_cast<int>(std::lround(twips / kTwipsPerPixel)); }

void PlaceTwips(QWidget* w, int left, int top, int width, int height) {
  w->setGeometry(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height));
}

namespace {

struct Registry {
  std::map<QString, FormCreator> creators;         // by lower-cased name
  QHash<QString, QPointer<QWidget>> defaults;      // by lower-cased name
  QList<QPointer<QWidget>> loaded;
  qulonglong nextHandle = 0x1000;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

// The counter goes up before it is read, so the first window gets 0x1004 and the next 0x1008.
ClientForm::ClientForm(const QString& name, QWidget* parent) : QWidget(parent), handle_(registry().nextHandle += 4) {
  setObjectName(name);
  registry().loaded << this;
}

ClientForm::~ClientForm() { registry().loaded.removeAll(this); }

void ClientForm::FitOnScreen() {
  if (!isWindow() || (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))) return;
  const QScreen* on = screen();
  if (!on) return;
  // A frame the window manager has not drawn yet is taken at a usual size.
  const QMargins frame =
      frameGeometry() != geometry()
          ? QMargins(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                     frameGeometry().right() - geometry().right(), frameGeometry().bottom() - geometry().bottom())
          : QMargins(8, 32, 8, 8);
  const QRect room = on->availableGeometry().marginsRemoved(frame);
  // The minimum size is applied last and wins, so a window whose minimum exceeds the room stays
  // larger than it.
  const QSize fitted = size().boundedTo(room.size()).expandedTo(minimumSize());
  if (fitted != size()) resize(fitted);
  // Back onto the screen where the window stands off it.
  QRect place(pos() + QPoint(frame.left(), frame.top()), size());
  if (room.contains(place)) return;
  // Left and top are corrected after right and bottom, so a window too large for the room keeps
  // its top left corner in view.
  if (place.right() > room.right()) place.moveRight(room.right());
  if (place.bottom() > room.bottom()) place.moveBottom(room.bottom());
  if (place.left() < room.left()) place.moveLeft(room.left());
  if (place.top() < room.top()) place.moveTop(room.top());
  // move() places the outer frame while place holds the inner area, so the margins come off again.
  move(place.topLeft() - QPoint(frame.left(), frame.top()));
}

void RegisterFormType(const QString& name, FormCreator creator) { registry().creators[name.toLower()] = std::move(creator); }

bool FormBuilt(const QString& name) { return registry().creators.count(name.toLower()) != 0; }

QWidget* LoadedDefaultForm(const QString& name) {
  QWidget* w = registry().defaults.value(name.toLower());
  // A window awaiting deletion still has a live pointer in defaults; its absence from loaded makes
  // DefaultForm build a new one.
  return w && registry().loaded.contains(w) ? w : nullptr;
}

QWidget* DefaultForm(const QString& name) {
  if (QWidget* w = LoadedDefaultForm(name)) return w;
  QWidget* w = NewForm(name);
  if (w) registry().defaults[name.toLower()] = w;
  return w;
}

QWidget* NewForm(const QString& name) {
  auto it = registry().creators.find(name.toLower());
  if (it == registry().creators.end()) return nullptr;
  QWidget* w = it->second();
  // A ClientForm has listed itself in its constructor; this adds other widgets without doubling an
  // entry.
  if (w && !registry().loaded.contains(w)) registry().loaded << w;
  return w;
}

QList<QWidget*> LoadedForms() {
  QList<QWidget*> forms;
  for (const auto& w : registry().loaded)
    if (w) forms << w;
  return forms;
}

void UnloadForm(QWidget* form) {
  if (!form) return;
  registry().loaded.removeAll(form);
  form->hide();
  // A window may unload itself from its own handler; it goes once that handler is over.
  form->deleteLater();
}

QString FormName(const QWidget* form) { return form ? form->objectName() : QString(); }

qulonglong FormHandle(const QWidget* form) {
  if (auto* c = qobject_cast<const ClientForm*>(form)) return c->hWnd();
  return form ? static_cast<qulonglong>(reinterpret_cast<quintptr>(form)) : 0;
}

}  // namespace tavren::client
