#pragma once
// One viewer per user and configuration folder: the first instance holds a lock file and answers
// on a local socket; a later start hands its request over through that socket and ends once the
// running instance has taken it. Both live in a private (0700) runtime folder named after the
// configuration folder, so viewers run with another configuration (a test's own) never meet.

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace tavren::viewer {

// The runtime folder of the configuration folder in use, created 0700 when missing; empty when it
// cannot be made or is not this user's private folder.
std::string SingleInstanceFolder();

class MCSingleInstance : public QObject {
  Q_OBJECT
 public:
  // What the running instance does for the requests of later starts, one request (or one run of
  // files) at a time, in the order they came. A handler may run a nested event loop (a message box,
  // a DICOMDIR load): requests that arrive meanwhile are queued and carried out after it.
  struct Handlers {
    std::function<void()> bringForward;
    std::function<void()> closeAll;
    std::function<void()> stop;
    // The files that were waiting one behind the other (their senders' bring-forwards among them
    // already done), so that the ones that fail can share one message.
    std::function<void(const std::vector<std::string>&)> open;
    // The paths of the open documents, for scripts and checks that ask what the viewer shows.
    std::function<std::vector<std::string>()> windows;
  };

  MCSingleInstance();
  ~MCSingleInstance() override;

  // Takes the instance lock: true when no other instance holds it (this one is the first).
  bool Claim();
  // Answers later starts from now on; a socket left by an instance that is gone (or by one that
  // runs without the single-instance setting) is replaced.
  bool Listen(Handlers handlers);

  // A later start's link to the running instance. A request is handed over and left: the running
  // instance says it has taken it as soon as it reads it, never after carrying it out, since it
  // may be showing a box.
  class Link {
   public:
    Link();
    ~Link();
    // False when no instance answers on the socket.
    bool Connect();
    bool BringForward() { return Send("front", {}); }
    bool CloseAll() { return Send("closeall", {}); }
    bool Stop() { return Send("stop", {}); }
    bool Open(const std::string& path) { return Send("open", path); }

    enum class Answer { Taken, Gone, Silent };
    // Waits until every request sent was taken; Gone when the instance closed the link first (it
    // ended, or was ending), Silent when it did not answer within the limit.
    Answer WaitTaken(int limitMs);
    // The paths of the running viewer's open documents once the requests before are carried out;
    // nothing when it does not answer within the limit.
    std::optional<std::vector<std::string>> Windows(int limitMs);

   private:
    bool Send(const std::string& command, const std::string& argument);
    std::unique_ptr<QLocalSocket> socket_;
    std::size_t sent_ = 0;
    QByteArray incoming_;
    std::vector<QByteArray> replies_;
  };

 private:
  struct Request {
    QByteArray command, argument;
    QPointer<QLocalSocket> from;
  };

  void OnConnection();
  void OnReadable(QLocalSocket* socket);
  void Serve();
  // A request other than an open.
  void Carry(const Request& request);
  static void Reply(QLocalSocket* socket, const QByteArray& answer);

  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
  Handlers handlers_;
  std::deque<Request> pending_;
  bool serving_ = false;
  bool serveQueued_ = false;
};

}  // namespace tavren::viewer
