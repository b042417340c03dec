/*
 * Lets the user edit the connection details of three remote sites beside the local default one,
 * and switches the client over to any of them. Form_Load fills the boxes from the settings, the
 * credentials file and the client state; from then on each edit is stored through saveText as it
 * is made, so there is no save button. A connect goes through ConnectSite, which uses
 * ConnectServer when a database server is given, then SetConnection to copy the boxes into the
 * shared client state, and last restarts the search. Passwords go to a separate file that is
 * rewritten whole at each change.
 */
#include "frmRemoteConnections.h"

#include "frmSearchExamAdv.h"

#include "client/core/ClientState.h"
#include "client/core/Forms.h"
#include "client/core/LogForms.h"
#include "client/core/LogRoutines.h"
#include "client/core/StartUp.h"
#include "platform/settings/Settings.h"
#include "platform/shell/Shell.h"
#include "platform/ui/ControlNames.h"
#include "platform/ui/PromptService.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavren::client {

namespace {

constexpr const char* kApp = "TAVRENPACS";
constexpr const char* kHighlight = "background: rgb(85, 85, 238)";
constexpr const char* kPlain = "background: white";

// Reads one stored value, or def when the key has none.
QString stored(const char* section, const QString& key, const char* def) {
  return QString::fromStdString(GetSetting(kApp, section, key.toStdString(), def));
}

// "key=value" lines; a value holds no line break (a box cannot give one).
QMap<QString, QString> readCredentials() {
  // A file that cannot be opened gives an empty map, the same as having no passwords stored.
  QMap<QString, QString> values;
  QFile file(frmRemoteConnections::CredentialsFile());
  if (!file.open(QIODevice::ReadOnly)) return values;
  for (const QByteArray& raw : file.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw);
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // Splits at the first equals sign, so "key=a=b" gives the value "a=b". A line without a sign,
    // or starting with one, is skipped, which also covers the empty piece after the last line
    // break. For a repeated key the last line counts.
    if (eq > 0) values.insert(line.left(eq), line.mid(eq + 1));
  }
  return values;
}

// A ping's output in a small window of its own; closing the window ends the ping.
class PingWindow : public QPlainTextEdit {
 public:
  // Takes ownership of the process by becoming its parent. The process has to be started after
  // this, so that its output finds the connection made here.
  explicit PingWindow(QProcess* ping) : ping_(ping) {
    // Closing deletes the window, and that is what leads to the destructor and the end of the
    // ping.
    setAttribute(Qt::WA_DeleteOnClose);
    setReadOnly(true);
    setObjectName(QStringLiteral("PingWindow"));
    resize(520, 300);
    ping_->setParent(this);
    connect(ping_, &QProcess::readyRead, this, [this] { appendPlainText(QString::fromLocal8Bit(ping_->readAll()).trimmed()); });
  }
  // Child objects are deleted later, in the base class, so ping_ is still valid here. The wait is
  // capped at two seconds so that closing cannot hang the client for long.
  ~PingWindow() override {
    if (ping_->state() != QProcess::NotRunning) {
      ping_->kill();
      ping_->waitForFinished(2000);
    }
  }

 private:
  QProcess* ping_;
};

}  // namespace

// Sits in the folder of the settings file but apart from it, so passwords do not end up among the
// ordinary settings.
QString frmRemoteConnections::CredentialsFile() {
  return QString::fromStdString((SettingsFile(kApp).parent_path() / "TAVRENPACS.credentials").string());
}

// Reads the file anew at each call, so a password just saved is seen at once. A key that is not
// there gives an empty string.
QString SitePassword(const QString& key) { return readCredentials().value(key); }

// Replaces one entry and writes all entries back. The new text goes to a second file that then
// takes the old one's name, so a failure on the way leaves the old passwords in place.
bool SaveSitePassword(const QString& key, const QString& value, QString* error) {
  QMap<QString, QString> values = readCredentials();
  // Either character would break the line format: a line break in the value would start a new
  // entry, and an equals sign in the key would move the split.
  if (value.contains(QLatin1Char('\n')) || key.contains(QLatin1Char('='))) {
    if (error) *error = QStringLiteral("A password cannot hold a line break.");
    return false;
  }
  values.insert(key, value);
  QByteArray text;
  for (auto it = values.cbegin(); it != values.cend(); ++it) text += (it.key() + QLatin1Char('=') + it.value()).toUtf8() + '\n';
  const QString path = frmRemoteConnections::CredentialsFile();
  QDir().mkpath(QFileInfo(path).absolutePath());
  // In the same folder as the target, because a rename replaces a file in one step only within one
  // file system.
  const QByteArray temp = QFile::encodeName(path + QStringLiteral(".new"));
  // Made with the owner's rights only from the start, so the passwords are never readable by others.
  ::unlink(temp.constData());
  // O_EXCL refuses a file that already exists, so the mode given here is sure to apply to a new
  // one. That is why a leftover from an earlier attempt is removed first.
  const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
  bool ok = fd >= 0;
  // A partial write counts as a failure. The data is flushed to disk before the rename, so the
  // final name does not come to stand for text still held in memory.
  if (ok) ok = ::write(fd, text.constData(), size_t(text.size())) == text.size() && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  // Skipped when an earlier step failed, which leaves the existing file untouched.
  ok = ok && ::rename(temp.constData(), QFile::encodeName(path).constData()) == 0;
  if (!ok) {
    ::unlink(temp.constData());
    if (error) *error = QStringLiteral("Cannot write ") + path;
  }
  return ok;
}

// Builds the controls and their connections but loads no values; that waits for Form_Load, at the
// first show or the first connect.
frmRemoteConnections::frmRemoteConnections(QWidget* parent) : ClientForm(QStringLiteral("frmRemoteConnections"), parent) {
  setWindowTitle(QStringLiteral("Connections"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
  auto* frames = new QHBoxLayout;
  auto* localColumn = new QVBoxLayout;
  localColumn->addWidget(new QLabel(QStringLiteral("Local Default Connection"), this));
  auto* remoteColumn = new QVBoxLayout;
  remoteColumn->addWidget(new QLabel(QStringLiteral("Remote Connections"), this));
  auto* remoteFrames = new QHBoxLayout;
  remoteColumn->addLayout(remoteFrames);
  // The local connection lives at array position 3 but carries the number kLocalSlot, which goes
  // into its control names and its callbacks.
  buildSlot(slots_[3], kLocalSlot);
  localColumn->addWidget(slots_[3].fraConn);
  for (int i = 0; i < 3; ++i) {
    buildSlot(slots_[i], i);
    remoteFrames->addWidget(slots_[i].fraConn);
  }
  frames->addLayout(localColumn);
  frames->addLayout(remoteColumn);

  auto* buttons = new QVBoxLayout;
  const auto button = [this](const char* text, const char* name) {
    return ui::named(new QPushButton(QString::fromLatin1(text), this), name);
  };
  cmdClose = button("C&lose", "cmdClose");
  cmdTransferQuality = button("Transfer Quality...", "cmdTransferQuality");
  cmdCheckPending = button("Check Pending", "cmdCheckPending");
  txtDBTypeLegend = ui::named(new QLineEdit(this), "txtDBTypeLegend");
  txtDBTypeLegend->setReadOnly(true);
  txtDBTypeLegend->setText(QStringLiteral("Custom DB Type Legend: 0=NONE 1=TAVREN"));
  cmdCheckConnections = button("Check Connections", "cmdCheckConnections");
  for (QWidget* w : std::initializer_list<QWidget*>{cmdClose, cmdTransferQuality, cmdCheckPending, txtDBTypeLegend, cmdCheckConnections})
    buttons->addWidget(w);
  buttons->addStretch();
  frames->addLayout(buttons);
  setLayout(frames);

  // A button whose form is not built into the client stays disabled, so its click handler has a
  // form to ask for.
  cmdTransferQuality->setEnabled(FormBuilt(QStringLiteral("frmTransferQuality")));
  cmdCheckPending->setEnabled(FormBuilt(QStringLiteral("frmSyncImage")));
  // Escape beside its own Alt+L: a shortcut set on the button would take the key's place.
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, cmdClose, &QPushButton::click);
  connect(cmdClose, &QPushButton::clicked, this, &frmRemoteConnections::cmdClose_Click);
  connect(cmdTransferQuality, &QPushButton::clicked, this, &frmRemoteConnections::cmdTransferQuality_Click);
  connect(cmdCheckPending, &QPushButton::clicked, this, &frmRemoteConnections::cmdCheckPending_Click);
  connect(cmdCheckConnections, &QPushButton::clicked, this, &frmRemoteConnections::cmdCheckConnections_Click);
}

// Translates a slot number to its array position. Apart from kLocalSlot the caller must pass 0 to
// 2, as nothing is checked here.
frmRemoteConnections::Slot& frmRemoteConnections::slot(int index) { return slots_[index == kLocalSlot ? 3 : index]; }

// Creates one connection frame with all its boxes and wires them for storing. The slot's number
// must be set first, since names, setting keys and click handlers are formed from it.
void frmRemoteConnections::buildSlot(Slot& s, int number) {
  s.number = number;
  const QString n = QString::number(number);
  // Gives names such as "txtCompany(1)", one per control and slot.
  const auto name = [&n](const char* control) { return QString::fromLatin1(control) + QLatin1Char('(') + n + QLatin1Char(')'); };
  s.fraConn = new QGroupBox(this);
  s.fraConn->setObjectName(name("fraConn"));
  auto* grid = new QGridLayout(s.fraConn);
  const auto edit = [&](const char* control) {
    auto* e = new QLineEdit(s.fraConn);
    e->setObjectName(name(control));
    return e;
  };
  const auto check = [&](const char* control, const char* text) {
    auto* c = new QCheckBox(QString::fromLatin1(text), s.fraConn);
    c->setObjectName(name(control));
    return c;
  };
  const auto push = [&](const char* control, const char* text) {
    auto* b = new QPushButton(QString::fromLatin1(text), s.fraConn);
    b->setObjectName(name(control));
    // A Connect click first takes the focus, so a typed box is stored before the connect reads it.
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
  };
  s.txtCompany = edit("txtCompany");
  s.chkSync = check("chkSync", "Enabled");
  s.cmdConnectRemote = push("cmdConnectRemote", "Connect using other User ID");
  s.cmdConnectRemoteSameUser = push("cmdConnectRemoteSameUser", "Connect using current User ID");
  s.txtRemoteNode = edit("txtRemoteNode");
  s.txtRemotePort = edit("txtRemotePort");
  s.txtRemoteAE = edit("txtRemoteAE");
  s.txtDBServer = edit("txtDBServer");
  s.txtDBPassword = edit("txtDBPassword");
  s.txtDBPassword->setEchoMode(QLineEdit::Password);
  s.txtDatabaseType = edit("txtDatabaseType");
  s.chkDicomRetrieve = check("chkDicomRetrieve", "DICOM Image Retrieve");
  s.chkDicomStudyList = check("chkDicomStudyList", "DICOM Study List");
  s.cmdPing = push("cmdPing", "ping");
  int row = 0;
  grid->addWidget(s.txtCompany, row, 0, 1, 2);
  grid->addWidget(s.chkSync, row++, 2);
  grid->addWidget(s.cmdConnectRemote, row++, 0, 1, 3);
  grid->addWidget(s.cmdConnectRemoteSameUser, row++, 0, 1, 3);
  // The order here is the order on the form, each pair taking one grid row.
  const std::pair<const char*, QLineEdit*> labelled[] = {{"IP Address:", s.txtRemoteNode}, {"Port Number:", s.txtRemotePort},
                                                         {"AE Name:", s.txtRemoteAE},      {"DB Server:", s.txtDBServer},
                                                         {"DB Password:", s.txtDBPassword}, {"Custom DB Type:", s.txtDatabaseType}};
  for (const auto& [text, box] : labelled) {
    grid->addWidget(new QLabel(QString::fromLatin1(text), s.fraConn), row, 0);
    grid->addWidget(box, row++, 1, 1, 2);
  }
  grid->addWidget(s.chkDicomRetrieve, row++, 0, 1, 3);
  grid->addWidget(s.chkDicomStudyList, row++, 0, 1, 3);
  grid->addWidget(s.cmdPing, row++, 0);

  // The handlers keep this address for as long as the form lives, so a slot must stay where it is
  // in slots_.
  Slot* p = &s;
  // Company and DB type are stored at every keystroke, the network and server boxes when left.
  for (const auto& [box, key] : {std::pair{s.txtCompany, "txtCompany"}, std::pair{s.txtDatabaseType, "txtDatabaseType"}})
    connect(box, &QLineEdit::textChanged, this, [this, p, k = key](const QString& text) { saveText(*p, k, text); });
  // editingFinished comes on Enter or when the box loses focus. A half-typed address or password
  // is therefore not stored, and the credentials file is not rewritten at every key.
  for (const auto& [box, key] : {std::pair{s.txtRemoteNode, "txtRemoteNode"}, std::pair{s.txtRemotePort, "txtRemotePort"},
                                 std::pair{s.txtRemoteAE, "txtRemoteAE"}, std::pair{s.txtDBServer, "txtDBServer"},
                                 std::pair{s.txtDBPassword, "txtDBPassword"}})
    connect(box, &QLineEdit::editingFinished, this, [this, p, b = box, k = key] { saveText(*p, k, b->text()); });
  // clicked is sent for the user's clicks but not for setChecked, so filling the form does not
  // store the check boxes back.
  for (const auto& [box, key] : {std::pair{s.chkSync, "chkSync"}, std::pair{s.chkDicomRetrieve, "chkDicomRetrieve"},
                                 std::pair{s.chkDicomStudyList, "chkDicomStudyList"}})
    connect(box, &QCheckBox::clicked, this, [this, p, b = box, k = key] { saveText(*p, k, b->isChecked() ? "1" : "0"); });
  // Captures the slot number, not the array position, because the click handlers go through
  // slot().
  connect(s.cmdConnectRemote, &QPushButton::clicked, this, [this, number] { cmdConnectRemote_Click(number); });
  connect(s.cmdConnectRemoteSameUser, &QPushButton::clicked, this, [this, number] { cmdConnectRemoteSameUser_Click(number); });
  connect(s.cmdPing, &QPushButton::clicked, this, [this, number] { cmdPing_Click(number); });
}

// Stores one box under its key plus the slot number: chkSync of slot 1 goes to "chkSync1" in
// section Sync, txtDBServer to "txtDBServer1" in section Searching. Errors are logged and not
// thrown, as this is called from signal handlers.
void frmRemoteConnections::saveText(const Slot& s, const char* key, const QString& value) {
  // setText in Form_Load also fires textChanged, which would write each value straight back while
  // the form is still being filled.
  if (loading_) return;
  const QString name = QString::fromLatin1(key) + QString::number(s.number);
  try {
    if (s.txtDBPassword && qstrcmp(key, "txtDBPassword") == 0) {
      // The local slot's box shows the login's server password and is never stored.
      if (s.number == kLocalSlot) return;
      QString error;
      if (!SaveSitePassword(name, value, &error)) LogMessage(error);
      return;
    }
    SaveSetting(kApp, qstrcmp(key, "chkSync") == 0 ? "Sync" : "Searching", name.toStdString(), value.toStdString());
  } catch (const std::exception& e) {
    LogMessage(QString::fromUtf8(e.what()));
  }
}

void frmRemoteConnections::showEvent(QShowEvent* event) {
  ClientForm::showEvent(event);
  // A window can be shown many times; the values are loaded once, so a later show keeps what the
  // boxes hold.
  if (!loaded_) Form_Load();
}

void frmRemoteConnections::Form_Load() {
  // Set before the work, so a load that fails is logged once and not tried again at the next show.
  loaded_ = true;
  loading_ = true;
  try {
    for (int i = 0; i < 3; ++i) {
      Slot& s = slots_[i];
      const QString n = QString::number(i);
      const auto text = [&n](const char* key, const char* def) {
        return stored("Searching", QString::fromLatin1(key) + n, def);
      };
      s.txtCompany->setText(text("txtCompany", ""));
      // Text that is not a number converts to 0 and leaves the box unchecked.
      s.chkSync->setChecked(stored("Sync", QStringLiteral("chkSync") + n, "0").trimmed().toInt() != 0);
      s.txtRemoteNode->setText(text("txtRemoteNode", ""));
      // A site that was never set up starts with port 104 and the AE name TAVREN; its other text
      // boxes start empty.
      s.txtRemotePort->setText(text("txtRemotePort", "104"));
      s.txtRemoteAE->setText(text("txtRemoteAE", "TAVREN"));
      s.txtDBServer->setText(text("txtDBServer", ""));
      s.txtDBPassword->setText(SitePassword(QStringLiteral("txtDBPassword") + n));
      s.txtDatabaseType->setText(text("txtDatabaseType", ""));
      s.chkDicomRetrieve->setChecked(text("chkDicomRetrieve", "0").trimmed().toInt() != 0);
      s.chkDicomStudyList->setChecked(text("chkDicomStudyList", "0").trimmed().toInt() != 0);
      s.txtCompany->setStyleSheet(QString::fromLatin1(kPlain));
    }
    const ClientState& c = Client();
    // The local frame shows the home values held in the client state, not the stored settings of a
    // numbered site.
    Slot& local = slot(kLocalSlot);
    local.txtCompany->setText(c.HomeCompanyName);
    local.txtDBServer->setText(c.HomeServerName);
    local.txtDBPassword->setText(c.HomeServerPassword);
    for (QLineEdit* e : {local.txtRemoteNode, local.txtRemotePort, local.txtRemoteAE}) e->clear();
    // The client's own setting, the value the default connection runs with.
    local.txtDatabaseType->setText(QString::number(c.Settings.txtDatabaseType));
    for (QCheckBox* b : {local.chkSync, local.chkDicomRetrieve, local.chkDicomStudyList}) b->setChecked(false);
  } catch (const std::exception& e) {
    LogMessage(QString::fromUtf8(e.what()));
  }
  // Outside the try, so it runs after a failure too. Were it left set, no later edit would be
  // stored.
  loading_ = false;
}

// Compares the names exactly, case included, and returns the first match among the three remote
// slots, or -1. The local slot is not searched. It looks at the boxes and does not load the form
// itself, so stored names are found only after Form_Load.
int frmRemoteConnections::RemoteConnectionNumber(const QString& InstName) const {
  for (int i = 0; i < 3; ++i)
    if (slots_[i].txtCompany->text() == InstName) return i;
  return -1;
}

// Makes the slot's boxes the active connection for the rest of the client. It opens nothing;
// ConnectSite calls it once the connection stands.
void frmRemoteConnections::SetConnection(int Index) {
  try {
    // Without this a form that was never shown would hand over empty boxes.
    if (!loaded_) Form_Load();
    ClientState& c = Client();
    Slot& s = slot(Index);
    c.ActiveRemoteNode = s.txtRemoteNode->text();
    c.ActiveRemotePort = s.txtRemotePort->text();
    // The calling AE names this client, so it comes from the options and is the same for every
    // site.
    c.ActiveCallingAE = c.Options.text(QStringLiteral("CallingAE"));
    c.ActiveRemoteAE = s.txtRemoteAE->text();
    c.ActiveDicomRetrieve = s.chkDicomRetrieve->isChecked() ? 1 : 0;
    c.ActiveDicomStudyList = s.chkDicomStudyList->isChecked() ? 1 : 0;
    // Takes the leading whole number and ignores what follows: "1 custom" gives 1, "abc" gives 0.
    // A number too large for a short, such as 40000, also becomes 0.
    static const QRegularExpression leading(QStringLiteral("^\\s*[-+]?\\d+"));
    const QRegularExpressionMatch m = leading.match(s.txtDatabaseType->text());
    c.CustomDBType = m.hasMatch() ? m.captured().trimmed().toShort() : 0;
    // Paints all four frames, so the highlight moves off the slot that was active before.
    for (Slot& other : slots_)
      other.txtCompany->setStyleSheet(QString::fromLatin1(other.number == Index ? kHighlight : kPlain));
  } catch (const std::exception& e) {
    LogMessage(QString::fromUtf8(e.what()));
  }
}

// Switches the user object to the slot's server and waits until it reports a connection. False
// means the reason was logged and NoDatabaseMode was left as it was.
bool frmRemoteConnections::ConnectServer(int Index, shell::CurrentUser* pTAVRENUser, bool& SameUser) {
  ClientState& c = Client();
  if (!pTAVRENUser) {
    LogMessage(QStringLiteral("Cannot connect"));
    return false;
  }
  bool connected = false;
  QString why;
  try {
    const Slot& s = slot(Index);
    pTAVRENUser->setPasswordDeptCode(QStringLiteral("IMG"));
    bool started = pTAVRENUser->ChangeServer(s.txtDBServer->text(), s.txtDBPassword->text(), SameUser, &why);
    // Only the same-user path logs in from here, with the home employee code and password. With
    // another user the wait below runs until Connected() turns true by other means or the time is
    // up.
    if (started && SameUser) started = pTAVRENUser->loginuser(c.HomeEmployeeCode, c.HomePassword, &why);
    if (started) {
      // Only the delayed show: the stop request and the bar of a load under way stay as they are.
      if (auto* wait = DefaultFormAs<frmPleaseWait>(QStringLiteral("frmPleaseWait"))) wait->ShowTime();
      // Waits in the event loop, so the other windows stay usable meanwhile.
      const qint64 start = QDateTime::currentSecsSinceEpoch();
      QEventLoop wait;
      QTimer poll;
      poll.setInterval(100);
      connect(&poll, &QTimer::timeout, &wait, [&] {
        if (pTAVRENUser->Connected() || QDateTime::currentSecsSinceEpoch() - start >= 5) wait.quit();
      });
      poll.start();
      // Skipped when the login is already through, which saves waiting for the first poll.
      if (!pTAVRENUser->Connected()) wait.exec();
      HideProgress();
      // Asked once more here, because the loop ends on a timeout as well as on success.
      connected = pTAVRENUser->Connected();
    }
  } catch (const std::exception& e) {
    why = QString::fromUtf8(e.what());
    connected = false;
    // The wait form may already be up when an exception arrives, so it is taken down on this path
    // too.
    HideProgress();
  }
  if (!connected) {
    LogMessage(why.isEmpty() ? QStringLiteral("Cannot connect") : QStringLiteral("Cannot connect ") + why);
    return false;
  }
  try {
    // A failure here is logged but does not undo the connect; the function still returns true.
    InitDB();
  } catch (const std::exception& e) {
    LogMessage(QString::fromUtf8(e.what()));
  }
  // Clears what an earlier connect to a site without a database may have set, which ConnectSite
  // tests afterwards.
  c.NoDatabaseMode = 0;
  return true;
}

// Runs a whole connect for one slot: the choice between database and DICOM only, the switch of the
// client state, then a new search. If no connection is made, the active connection values and the
// search results are left alone.
void frmRemoteConnections::ConnectSite(int Index, bool SameUser) {
  // A connect is under way (its wait runs the event loop): another one would race it.
  if (connecting_) return;
  connecting_ = true;
  ClientState& c = Client();
  try {
    if (!loaded_) Form_Load();
    QCoreApplication::processEvents();
    // Asks a load still under way to stop before the client turns to another site. This happens
    // even if the connect then fails.
    c.StopRequested = true;
    Slot& s = slot(Index);
    bool connected = false;
    // An empty server box means a site reached by DICOM alone. Its studies can then come only from
    // a DICOM study list, so that box has to be checked.
    if (s.txtDBServer->text().isEmpty()) {
      if (!s.chkDicomStudyList->isChecked()) {
        ui::prompts().message("DICOM Study List Must be checked for non-database connections.", std::string(),
                              ui::MsgIcon::None, this);
      } else {
        // No server is contacted on this path; the mode alone counts as connected.
        c.NoDatabaseMode = 1;
        connected = true;
      }
    } else {
      connected = ConnectServer(Index, c.CurrentUser, SameUser);
    }
    if (connected) {
      // Set together with the active values before the search starts, so that the search already
      // runs against the new site.
      c.RemoteSiteMode = Index != kLocalSlot;
      SetConnection(Index);
      // Without a database there is no hospital name to read, so the site's AE name stands in as
      // company name. It is set before SelectCacheFolder runs.
      if (c.NoDatabaseMode == 1) {
        c.ActiveCompanyName = s.txtRemoteAE->text();
        SelectCacheFolder();
      }
      if (auto* search = DefaultFormAs<frmSearchExamAdv>(QStringLiteral("frmSearchExamAdv"))) search->Search_Exam();
    }
  } catch (const std::exception& e) {
    LogMessage(QString::fromUtf8(e.what()));
  }
  // These last two steps stand after the catch so that they run on failure too. A connecting_ left
  // true would make every later connect return at once.
  QApplication::restoreOverrideCursor();
  connecting_ = false;
}

void frmRemoteConnections::cmdConnectRemote_Click(int Index) { ConnectSite(Index, false); }
void frmRemoteConnections::cmdConnectRemoteSameUser_Click(int Index) { ConnectSite(Index, true); }

// The first character must be a letter or digit, so text such as "-f" cannot reach ping as an
// option. Spaces, quotes and slashes are refused, and so is an empty string, while "pacs-1.local"
// passes.
bool frmRemoteConnections::PingableHost(const QString& host) {
  static const QRegularExpression hostChars(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9.:_-]*$"));
  return hostChars.match(host).hasMatch();
}

void frmRemoteConnections::cmdPing_Click(int Index) {
  try {
    const QString host = slot(Index).txtRemoteNode->text().trimmed();
    if (!PingableHost(host)) {
      ui::prompts().message(("Cannot ping \"" + host + "\": not a host name or address.").toStdString(), std::string(),
                            ui::MsgIcon::None, this);
      return;
    }
    // Looked up beforehand, so a missing program gives a clear message and not an empty window.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("ping"));
    if (program.isEmpty()) {
      ui::prompts().message("No ping program is installed.", std::string(), ui::MsgIcon::None, this);
      return;
    }
    // Has no parent yet; PingWindow takes it over two lines further on.
    auto* ping = new QProcess;
    ping->setProcessChannelMode(QProcess::MergedChannels);
    auto* window = new PingWindow(ping);
    window->setWindowTitle(QStringLiteral("ping ") + host);
    // The host is passed as an argument of its own with no shell in between. No count is given, so
    // where ping runs until it is stopped, closing the window is what ends it.
    ping->start(program, {host});
    window->show();
  } catch (const std::exception& e) {
    LogMessage(QString::fromUtf8(e.what()));
  }
}

void frmRemoteConnections::cmdClose_Click() { UnloadForm(this); }

void frmRemoteConnections::cmdTransferQuality_Click() {
  // DefaultForm can return null, in which case the click does nothing.
  if (QWidget* w = DefaultForm(QStringLiteral("frmTransferQuality"))) w->show();
}

void frmRemoteConnections::cmdCheckPending_Click() {
  if (QWidget* w = DefaultForm(QStringLiteral("frmSyncImage"))) w->show();
}

// What a check of the connections should do is not settled; the button stays without action.
void frmRemoteConnections::cmdCheckConnections_Click() {}

// Has to run before the form can be asked for by name. It registers a way to make the form and
// creates none itself.
void RegisterRemoteConnectionForms() {
  RegisterFormType(QStringLiteral("frmRemoteConnections"), [] { return new frmRemoteConnections; });
}

}  // namespace tavren::client
