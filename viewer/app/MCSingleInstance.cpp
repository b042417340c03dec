#include "viewer/app/MCSingleInstance.h"

#include "platform/files/Folders.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <filesystem>
#include <QDir>
#include <QElapsedTimer>
#include <QtEndian>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tavren::viewer {
namespace {

// A request: its 4-byte length, then the command and its argument as UTF-8 texts.
QByteArray Frame(const std::string& command, const std::string& argument) {
  QByteArray body;
  QDataStream out(&body, QIODevice::WriteOnly);
  out << QByteArray::fromStdString(command) << QByteArray::fromStdString(argument);
  QByteArray framed;
  QDataStream head(&framed, QIODevice::WriteOnly);
  head << static_cast<quint32>(body.size());
  return framed + body;
}

constexpr int kConnectLimitMs = 5000;
// An answer is a list of paths at most; anything longer is not one.
constexpr quint32 kLongestAnswer = 1u << 24;

std::string SocketPath() {
  const std::string folder = SingleInstanceFolder();
  return folder.empty() ? std::string() : folder + "/socket";
}

}  // namespace

std::string SingleInstanceFolder() {
  try {
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) runtime = QDir::tempPath() + "/runtime-" + QString::number(::getuid());
    std::error_code ec;
    std::filesystem::path config = std::filesystem::weakly_canonical(files::configDir(), ec);
    if (ec) config = files::configDir();
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromStdString(config.string()), QCryptographicHash::Sha256).toHex();
    const std::string folder = runtime.toStdString() + "/zeltoviewer-" + hash.left(16).toStdString();
    ::mkdir(runtime.toLocal8Bit().constData(), 0700);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    // Another user's folder, or one others can enter, could hand this viewer their requests.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return {};
    if ((st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return {};
    return folder;
  } catch (...) {
    return {};
  }
}

MCSingleInstance::MCSingleInstance() = default;

MCSingleInstance::~MCSingleInstance() {
  if (server_) server_->close();
  if (lock_) lock_->unlock();
}

bool MCSingleInstance::Claim() {
  const std::string folder = SingleInstanceFolder();
  // Without a private folder no instance can be found: this one runs on its own.
  if (folder.empty()) return true;
  lock_ = std::make_unique<QLockFile>(QString::fromStdString(folder + "/lock"));
  // Only a lock whose process is gone is stale, however long the viewer has run.
  lock_->setStaleLockTime(0);
  if (lock_->tryLock(0)) return true;
  lock_.reset();
  return false;
}

bool MCSingleInstance::Listen(Handlers handlers) {
  const std::string path = SocketPath();
  if (path.empty()) return false;
  handlers_ = std::move(handlers);
  if (!server_) {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &MCSingleInstance::OnConnection);
  }
  QLocalServer::removeServer(QString::fromStdString(path));
  return server_->listen(QString::fromStdString(path));
}

void MCSingleInstance::OnConnection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadable(socket); });
    // A sender leaves as soon as its request is written: what it wrote is still read here.
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
      OnReadable(socket);
      socket->deleteLater();
    });
    if (socket->bytesAvailable() > 0) OnReadable(socket);
  }
}

void MCSingleInstance::OnReadable(QLocalSocket* socket) {
  try {
    std::size_t read = 0, taken = 0;
    for (;;) {
      QDataStream in(socket);
      in.startTransaction();
      quint32 size = 0;
      QByteArray command, argument;
      in >> size >> command >> argument;
      if (!in.commitTransaction()) break;
      ++read;
      if (command != "windows") ++taken;
      pending_.push_back({command, argument, socket});
    }
    // Taken as soon as they are queued (a question is answered once it is reached). Answered only
    // after all was read: writing to a sender that has hung up closes the socket, and what it
    // wrote before would be lost.
    for (std::size_t i = 0; i < taken; ++i) Reply(socket, {});
    // Never carried out from here: a handler's nested event loop inside the socket's own signal
    // would let the socket be deleted under it when its sender hangs up.
    if (read > 0 && !serveQueued_) {
      serveQueued_ = true;
      QTimer::singleShot(0, this, [this] {
        serveQueued_ = false;
        Serve();
      });
    }
  } catch (...) {
    socket->abort();
  }
}

void MCSingleInstance::Serve() {
  // Called again from inside a handler's nested event loop, it leaves the new requests queued: the
  // loop below takes them once the handler is done, one open (and its message box) at a time.
  if (serving_) return;
  serving_ = true;
  while (!pending_.empty()) {
    const Request request = pending_.front();
    pending_.pop_front();
    try {
      if (request.command != "open") {
        Carry(request);
        continue;
      }
      std::vector<std::string> paths = {request.argument.toStdString()};
      while (!pending_.empty() && (pending_.front().command == "open" || pending_.front().command == "front")) {
        const Request next = pending_.front();
        pending_.pop_front();
        if (next.command == "open") paths.push_back(next.argument.toStdString());
        else Carry(next);
      }
      if (handlers_.open) handlers_.open(paths);
    } catch (...) {
    }
  }
  serving_ = false;
}

void MCSingleInstance::Carry(const Request& request) {
  const QByteArray& command = request.command;
  if (command == "stop") {
    if (handlers_.stop) QTimer::singleShot(0, this, [this] { handlers_.stop(); });
  } else if (command == "front") {
    if (handlers_.bringForward) handlers_.bringForward();
  } else if (command == "closeall") {
    if (handlers_.closeAll) handlers_.closeAll();
  } else if (command == "windows") {
    QByteArray list;
    if (handlers_.windows)
      for (const std::string& path : handlers_.windows()) list += QByteArray::fromStdString(path) + '\n';
    if (request.from) Reply(request.from, list);
  }
}

void MCSingleInstance::Reply(QLocalSocket* socket, const QByteArray& answer) {
  // A sender that has hung up wants no answer.
  if (socket->state() != QLocalSocket::ConnectedState) return;
  QByteArray framed(4, Qt::Uninitialized);
  qToBigEndian<quint32>(static_cast<quint32>(answer.size()), framed.data());
  framed += answer;
  socket->write(framed);
  socket->flush();
}

MCSingleInstance::Link::Link() = default;

MCSingleInstance::Link::~Link() {
  // Whatever was written stays readable for the running instance once this end is closed.
  if (socket_) socket_->disconnectFromServer();
}

bool MCSingleInstance::Link::Connect() {
  const std::string path = SocketPath();
  if (path.empty()) return false;
  socket_ = std::make_unique<QLocalSocket>();
  socket_->connectToServer(QString::fromStdString(path));
  if (socket_->waitForConnected(kConnectLimitMs)) return true;
  socket_.reset();
  return false;
}

bool MCSingleInstance::Link::Send(const std::string& command, const std::string& argument) {
  if (!socket_) return false;
  const QByteArray frame = Frame(command, argument);
  if (socket_->write(frame) != frame.size()) return false;
  ++sent_;
  // Written into the socket, the request waits there for the running instance however long it
  // is busy; only the writing itself is waited for.
  while (socket_->bytesToWrite() > 0)
    if (!socket_->waitForBytesWritten(kConnectLimitMs)) return false;
  return true;
}

MCSingleInstance::Link::Answer MCSingleInstance::Link::WaitTaken(int limitMs) {
  if (!socket_) return Answer::Gone;
  QElapsedTimer clock;
  clock.start();
  for (;;) {
    // What came after a hang-up is still read: the answer may have come just before it.
    incoming_ += socket_->readAll();
    while (incoming_.size() >= 4) {
      const quint32 size = qFromBigEndian<quint32>(incoming_.constData());
      if (size > kLongestAnswer) return Answer::Gone;
      if (incoming_.size() < 4 + qsizetype(size)) break;
      replies_.push_back(incoming_.mid(4, size));
      incoming_.remove(0, 4 + qsizetype(size));
    }
    if (replies_.size() >= sent_) return Answer::Taken;
    if (socket_->state() != QLocalSocket::ConnectedState) return Answer::Gone;
    const qint64 left = limitMs - clock.elapsed();
    if (left <= 0) return Answer::Silent;
    socket_->waitForReadyRead(static_cast<int>(left));
  }
}

std::optional<std::vector<std::string>> MCSingleInstance::Link::Windows(int limitMs) {
  if (!Send("windows", {}) || WaitTaken(limitMs) != Answer::Taken) return std::nullopt;
  std::vector<std::string> paths;
  for (const QByteArray& line : replies_.back().split('\n'))
    if (!line.isEmpty()) paths.push_back(line.toStdString());
  return paths;
}

}  // namespace tavren::viewer
