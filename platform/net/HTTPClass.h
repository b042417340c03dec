#pragma once
// The suite's one HTTP transport: a table of form fields, a connection to one web server and
// requests for paths on it, over Qt Network's sockets.
//
// A server given as "https://host" is reached over TLS with its certificate and name checked;
// plain http reaches a loopback host only ("host", "http://host"), so nothing leaves the machine
// unencrypted. The port given is the port used. Fields travel URL-encoded in this class's own form
// (letters and digits as they are, every other character "%XX"), as the body of a POST or as the
// query of any other method, byte for byte as built: the request line is written here rather than
// by a URL class that would normalise "%2D" back to "-". A request waits in a local event loop
// (timers, sockets and painting go on; user input waits) and ends in the timeout when the server
// stops sending. Redirects are not followed: their reply and status come back like any other.
//
// With a body sink set, the body of a reply whose status is 2xx goes to the sink as it arrives
// (a chunked one once it is whole) instead of into SendRequest's result, so that a large file never
// sits in memory; the sink returning false stops the request.
//
// The password handed to OpenHTTP answers the server's Basic login challenge and is never part of
// an error text; neither is the query string, which may carry fields like "Password".

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace tavren::net {

class HTTPClass {
 public:
  HTTPClass();
  ~HTTPClass();
  HTTPClass(const HTTPClass&) = delete;
  HTTPClass& operator=(const HTTPClass&) = delete;

  // The field's value, empty when there is none; names compare without regard to case.
  QString Fields(const QString& Name) const;
  // Sets the field's value, adding it at the end of the table when there is none.
  void setFields(const QString& Name, const QString& Value);

  // Closes any open connection and opens one to Server on Port: false (with lastError) for a
  // server that is not a host name or address, plain http to a host that is not loopback, or
  // https where TLS is missing.
  bool OpenHTTP(const QString& Server, int Port, const QString& UserName, const QString& Password);
  void CloseHTTP();
  // One request for the path File: the reply body, whatever its status (an error page comes back
  // like any other body). Empty when the request could not be sent, failed or timed out: Status()
  // is then 0 and lastError() says why; a reply that broke off gives what came, with lastError()
  // set. Referer is not used; Reload asks every cache on the way to fetch anew.
  QByteArray SendRequest(const QString& File, const QString& Method, const QString& Referer, int Reload);

  // Letters and digits as they are, every other character as "%XX" of its low byte.
  static QString URLEncode(const QString& Data);
  // The slot of the field, -1 when there is none and Add is false; with Add true a new field is
  // given the first free slot, the table growing by 10 slots when full.
  int FindField(const QString& Name, bool Add);
  // "name=value" pairs in table order, encoded, joined by "&".
  QString BuildFormData() const;

  // Piece, bytes received so far, total announced (-1 when the reply gives none): false to stop.
  using BodySink = std::function<bool(const QByteArray& piece, qint64 received, qint64 total)>;
  void setBodySink(BodySink sink) { sink_ = std::move(sink); }
  // A header of the last reply, empty when absent (names compare without regard to case).
  QByteArray ResponseHeader(const char* name) const;
  // True when the sink stopped the last request.
  bool stopped() const { return stopped_; }

  // The HTTP status of the last reply, 0 when none arrived.
  int Status() const { return status_; }
  QString lastError() const { return lastError_; }
  bool isOpen() const { return open_; }
  // Milliseconds a request may go without receiving anything (30 s by default).
  void setTimeout(int ms) { timeoutMs_ = ms; }
  // Slots of the field table (11 at first).
  int slotCount() const { return static_cast<int>(fields_.size()); }

 private:
  struct Exchange;
  // One request on a new connection; false (with lastError_) when no complete status line came.
  bool exchange(const QByteArray& request, Exchange& out);

  std::vector<std::pair<QString, QString>> fields_;
  int used_ = 0;
  bool open_ = false;
  bool tls_ = false;
  QString host_;
  int port_ = 0;
  QString user_, password_;
  int status_ = 0;
  QList<QByteArray> headers_;
  BodySink sink_;
  bool stopped_ = false;
  int timeoutMs_ = 30000;
  QString lastError_;
};

}  // namespace tavren::net
