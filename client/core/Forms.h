#pragma once
// The client's windows: the collection of loaded windows (in load order), the default instance
// of each window class, and the window factory that opens a window by its name. A window not
// built yet has no factory: callers ask FormBuilt and leave its button disabled, or log that it
// cannot be opened.

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

namespace tavren::client {

// Window designs are laid out in twips, 15 to a pixel.
inline constexpr int kTwipsPerPixel = 15;
inline int PixelsToTwips(int pixels) { return pixels * kTwipsPerPixel; }
// Rounded to the nearest pixel.
int TwipsToPixels(double twips);
// Places a control by a form's twips measures.
void PlaceTwips(QWidget* w, int left, int top, int width, int height);

// Base of every client window: registers itself as loaded and keeps its name.
class ClientForm : public QWidget {
  Q_OBJECT
 public:
  ClientForm(const QString& name, QWidget* parent = nullptr);
  ~ClientForm() override;
  // A number that stands for this window while it is loaded (the window handle).
  qulonglong hWnd() const { return handle_; }

  // A window in its normal state made no larger than the screen it is on (room left for the
  // window manager's frame) and put back on it where it stands off it: a designed size taller or
  // wider than a small screen would hide its lower or right part. For windows whose layout can
  // shrink that far.
  void FitOnScreen();

 private:
  qulonglong handle_;
};

using FormCreator = std::function<QWidget*()>;
void RegisterFormType(const QString& name, FormCreator creator);
bool FormBuilt(const QString& name);

// The default instance, loaded (hidden) on first use; nothing for a window not built.
QWidget* DefaultForm(const QString& name);
template <class T>
T* DefaultFormAs(const QString& name) {
  return qobject_cast<T*>(DefaultForm(name));
}
// The default instance when it is loaded, without loading it.
QWidget* LoadedDefaultForm(const QString& name);
// A new instance; nothing for a window not built.
QWidget* NewForm(const QString& name);

// Every loaded window, in load order.
QList<QWidget*> LoadedForms();
// Hides the window and lets it go; later calls of DefaultForm load a new one.
void UnloadForm(QWidget* form);
QString FormName(const QWidget* form);
qulonglong FormHandle(const QWidget* form);

}  // namespace tavren::client
