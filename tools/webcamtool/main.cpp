// webcamtool: the webcam library's developer tool. It creates the library through the component
// registry as the client does, on the shell's connection (DBServer.txt or the embedded default).
//   webcamtool [--config DIR] capture --id ID --source IMAGE   (offscreen; "Save Photo" is pressed, save flag set)
//   webcamtool [--config DIR] get --id ID OUT.bmp
#include "platform/com/Components.h"
#include "platform/files/Folders.h"
#include "platform/shell/StandInUser.h"
#include "tools/batch/VerbUsage.h"
#include "webcam/WebCam.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using tavren::webcam::_clsTavRenWebCam;

// The shell's current-user object reduced to what the library asks of it: the connection.
class ToolUser : public QObject, public tavren::shell::CurrentUser {
  Q_OBJECT
  Q_INTERFACES(tavren::shell::CurrentUser)
 public:
  // Takes over the connection for its own lifetime. SqlConnection() hands out only the bare
  // pointer, so a ToolUser has to outlive the library object it is given to.
  explicit ToolUser(std::unique_ptr<tavren::db::Connection> connection) : connection_(std::move(connection)) {}
  QString PasswordDeptCode() const override { return {}; }
  void setPasswordDeptCode(const QString&) override {}
  void ShowMain() override {}
  // Follows from the pointer alone. setConnected() is ignored, so nothing the library reports can
  // make this differ from the connection held.
  bool Connected() const override { return connection_ != nullptr; }
  void setConnected(bool) override {}
  tavren::db::Connection* SqlConnection() override { return connection_.get(); }
  QString CompanyName() const override { return {}; }
  QString EmployeeCode() const override { return {}; }
  QString EmployeeName() const override { return {}; }
  QString UserID() const override { return {}; }
  QString ServerName() const override { return {}; }
  QString ServerPassword() const override { return {}; }
  QString TavrenPassword() const override { return {}; }
  QString driverconnection() const override { return {}; }
  QString Database() const override { return {}; }

 private:
  std::unique_ptr<tavren::db::Connection> connection_;
};

const char kUsage[] =
    "usage: webcamtool [--config DIR] capture --id ID --source IMAGE\n"
    "           Takes the patient's photograph from IMAGE in the webcam window (offscreen), with the\n"
    "           save flag set, and prints where it was kept.\n"
    "       webcamtool [--config DIR] get --id ID OUT.bmp\n"
    "           Writes the patient's stored photograph as OUT.bmp.\n";

// Exit code 2 stands for a command line that cannot be used. Errors met while doing the work go
// through failed() and give 1.
int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int failed(const QString& text) {
  std::fprintf(stderr, "%s\n", text.toUtf8().constData());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (tavren::tools::PrintHelpIfAsked(argc, argv, kUsage, "webcamtool", {{"--config"}})) return 0;
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  // The loop below has no branch for --config, so the option and its folder have to be out of args
  // before it runs.
  if (!tavren::files::takeConfigOption(args, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  std::string verb, id, source, out;
  // The first "capture" or "get" becomes the verb. A bare word is accepted only after "get" and
  // only once, so "get --id 7 a.bmp" sets id to 7 and out to a.bmp, while a second file name ends
  // in usage().
  for (size_t i = 0; i < args.size(); ++i) {
    if ((args[i] == "capture" || args[i] == "get") && verb.empty()) verb = args[i];
    else if (args[i] == "--id" && i + 1 < args.size()) id = args[++i];
    else if (args[i] == "--source" && i + 1 < args.size()) source = args[++i];
    else if (verb == "get" && out.empty()) out = args[i];
    else return usage();
  }
  if (verb.empty() || (verb == "capture" && source.empty()) || (verb == "get" && out.empty())) return usage();

  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Qt picks its platform plugin while QApplication is constructed, so the variable must be set by
  // now. The 0 given to setenv keeps a platform the caller has already exported.
  QApplication app(argc, argv);
  QString why;
  auto connection = tavren::shell::openShellConnection(&why);
  if (!connection) return failed(why);
  // Declared before the library object, so it is destroyed after it and the pointer passed to
  // SetTavrenUser() stays valid throughout.
  ToolUser user(std::move(connection));

  auto object = tavren::com::createObject(QLatin1String(tavren::webcam::kProgId), &why);
  auto* cam = qobject_cast<_clsTavRenWebCam*>(object.get());
  // qobject_cast gives null both for a missing object and for one of another class. Only the first
  // is expected to bring a reason, hence the fixed sentence for an empty one.
  if (!cam) return failed(why.isEmpty() ? QStringLiteral("The webcam library has no webcam class.") : why);
  cam->SetTavrenUser(&user);
  cam->setIDNumber(QString::fromStdString(id));

  if (verb == "capture") {
    if (auto* choice = qobject_cast<tavren::webcam::FrameSourceChoice*>(object.get())) {
      const QString file = QString::fromStdString(source);
      // The file name is captured by value, so the factory does not depend on this block's
      // variable when it is called later, inside TakePhoto().
      choice->setFrameSourceFactory([file] { return std::make_unique<tavren::webcam::FileFrameSource>(file); });
    }
    if (!cam->setSaveToDatabase(QStringLiteral("True"), &why)) return failed(why);
    bool taken = false;
    QString reason = QStringLiteral("the source gave no picture");
    // Queued before TakePhoto() because main runs no event loop of its own: the timer can fire
    // only in the loop that the call runs for its window. The captured references stay valid, as
    // both variables outlive that call.
    QTimer::singleShot(0, [&taken, &reason] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<QDialog*>(w);
        if (!window || w->objectName() != QStringLiteral("frmTavRenWebCam") || !w->isVisible()) continue;
        // click() runs directly connected slots before it returns, so the window's visibility and
        // result can be read right afterwards.
        if (auto* save = w->findChild<QPushButton*>(QStringLiteral("cmdCapture"))) save->click();
        // A window that would not take the photo (no picture from the source) is cancelled.
        taken = !window->isVisible() && window->result() == QDialog::Accepted;
        if (auto* message = w->findChild<QLabel*>(QStringLiteral("lblMessage")); message && !message->text().isEmpty())
          reason = message->text();
        // A window still open here would keep TakePhoto() waiting, since no user is there to close
        // it.
        if (window->isVisible()) window->reject();
      }
    });
    // A false return is an error of the library. A window that was merely cancelled shows up in
    // taken instead, with the reason read from its message label.
    if (!cam->TakePhoto(&why)) return failed(why);
    if (!taken) return failed(QStringLiteral("No photo was taken: %1").arg(reason));
    std::printf("%s\n", cam->ImagePath().toUtf8().constData());
    return 0;
  }
  QImage picture;
  if (!cam->GetPhoto(&picture, &why)) return failed(why);
  // GetPhoto() succeeding with a null picture means that nothing is stored, which is reported
  // apart from a failed read.
  if (picture.isNull()) return failed(QStringLiteral("No photo is stored for %1.").arg(QString::fromStdString(id)));
  // The format is named, so the output is a bitmap whatever extension the file name has.
  if (!picture.save(QString::fromStdString(out), "BMP"))
    return failed(QStringLiteral("Cannot write %1.").arg(QString::fromStdString(out)));
  std::printf("%s\n", out.c_str());
  return 0;
}

#include "main.moc"
