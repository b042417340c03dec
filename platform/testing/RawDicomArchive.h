#pragma once
// The other side of RawDicomPeer.h: a peer for tests that accepts associations and answers each
// request with messages given byte for byte, over plain sockets. It plays a hostile archive or
// printer for the suite's own requests: a C-FIND answered with a data set nested far deeper than
// any real one, a C-GET whose image is such a data set, a response whose command set is one.

#include "platform/testing/RawDicomPeer.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavren::test {

// A request as it arrived.
struct RawIncoming {
  int association = 0;  // counted from 1 in the order the associations came
  uint16_t command = 0;
  uint16_t messageId = 0;
  std::string sopClass;  // the context's abstract syntax
  std::string transferSyntax;
  std::string dataSet;
};

// One message to send: a command set (its elements, implicit VR little endian, without the group
// length) and the data set that follows it, if any.
struct RawMessage {
  std::string command;
  std::string dataSet;
  std::string sopClass;    // the context to send it on; empty: the request's
  bool awaitAnswer = false;  // read the requester's response to it (a C-STORE's) before going on
};

namespace raw {

inline std::string commandSet(const std::string& elements) {
  const uint32_t n = uint32_t(elements.size());
  return element(0x0000, 0x0000, std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)}) + elements;
}

// A response: command field, the request it answers, status, and whether a data set follows.
inline std::string response(uint16_t field, uint16_t respondedTo, uint16_t status, bool dataSet,
                            const std::string& sopClass, const std::string& more = {}) {
  return element(0x0000, 0x0002, sopClass) + element(0x0000, 0x0100, us(field)) +
         element(0x0000, 0x0120, us(respondedTo)) + element(0x0000, 0x0800, us(dataSet ? 0x0102 : 0x0101)) +
         element(0x0000, 0x0900, us(status)) + more;
}

inline std::string storeRequest(uint16_t messageId, const std::string& sopClass, const std::string& sopInstance) {
  return element(0x0000, 0x0002, sopClass) + element(0x0000, 0x0100, us(0x0001)) +
         element(0x0000, 0x0110, us(messageId)) + element(0x0000, 0x0700, us(0)) +
         element(0x0000, 0x0800, us(0x0102)) + element(0x0000, 0x1000, sopInstance);
}

inline std::string trimmedUid(std::string s) {
  while (!s.empty() && (s.back() == '\0' || s.back() == ' ')) s.pop_back();
  return s;
}

// The value of a command element, or empty.
inline std::string commandValue(const std::string& command, uint32_t tag) {
  for (std::size_t e = 0; e + 8 <= command.size();) {
    const uint32_t t = le(command, e, 2) << 16 | le(command, e + 2, 2);
    const uint32_t n = le(command, e + 4, 4);
    if (e + 8 + n > command.size()) break;
    if (t == tag) return command.substr(e + 8, n);
    e += 8 + n;
  }
  return {};
}

}  // namespace raw

class RawDicomArchive {
 public:
  using Script = std::function<std::vector<RawMessage>(const RawIncoming&)>;

  // Listens on a loopback port of the system's choosing until the object ends.
  explicit RawDicomArchive(Script script) : script_(std::move(script)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(listen_, 8) == 0 &&
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
      port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~RawDicomArchive() {
    stop_ = true;
    thread_.join();
    ::close(listen_);
  }
  RawDicomArchive(const RawDicomArchive&) = delete;
  RawDicomArchive& operator=(const RawDicomArchive&) = delete;

  int port() const { return port_; }
  // The statuses the requester answered this peer's C-STOREs with, in order.
  std::vector<uint16_t> storeStatuses() {
    std::lock_guard<std::mutex> lock(mutex_);
    return storeStatuses_;
  }
  // How the associations ended, in order: "released", "aborted" (or closed by the requester).
  std::vector<std::string> endings() {
    std::lock_guard<std::mutex> lock(mutex_);
    return endings_;
  }

 private:
  struct Context {
    std::string abstractSyntax, transferSyntax;
  };

  void run() {
    int count = 0;
    while (!stop_) {
      pollfd wait{listen_, POLLIN, 0};
      if (::poll(&wait, 1, 100) != 1) continue;
      const int fd = ::accept(listen_, nullptr, nullptr);
      if (fd < 0) continue;
      const std::string ending = serve(fd, ++count);
      ::close(fd);
      std::lock_guard<std::mutex> lock(mutex_);
      endings_.push_back(ending);
    }
  }

  // Reads one message (a command and the data set it announces); false when the association ended.
  bool readMessage(int fd, std::string& command, std::string& dataSet, uint8_t& context, int& type) {
    command.clear();
    dataSet.clear();
    bool commandDone = false, dataDone = false, hasData = false;
    while (!commandDone || (hasData && !dataDone)) {
      std::string pdu;
      type = raw::nextPdu(fd, pdu, 30000);
      if (type != 4) return false;
      for (std::size_t at = 0; at + 6 <= pdu.size();) {
        const uint32_t length = raw::beAt(pdu, at);
        if (length < 2 || at + 4 + length > pdu.size()) return false;
        context = uint8_t(pdu[at + 4]);
        const char header = pdu[at + 5];
        (header & 1 ? command : dataSet) += pdu.substr(at + 6, length - 2);
        if (header & 2) {
          if (header & 1) {
            commandDone = true;
            hasData = raw::le(raw::commandValue(command, 0x0800) + std::string(2, '\0'), 0, 2) != 0x0101;
          } else {
            dataDone = true;
          }
        }
        at += 4 + length;
      }
    }
    return true;
  }

  void send(int fd, uint8_t context, const std::string& command, const std::string& dataSet) {
    const auto fragments = [&](bool isCommand, const std::string& bytes) {
      constexpr std::size_t kFragment = 16000;
      for (std::size_t at = 0; at < bytes.size() || at == 0; at += kFragment) {
        std::string pdu = raw::pdata(isCommand, at + kFragment >= bytes.size(), bytes.substr(at, kFragment));
        pdu[10] = char(context);  // the PDV's context, after the PDU and PDV lengths
        raw::sendAll(fd, pdu);
        if (bytes.empty()) break;
      }
    };
    fragments(true, raw::commandSet(command));
    if (!dataSet.empty()) fragments(false, dataSet);
  }

  std::string serve(int fd, int association) {
    std::string pdu;
    if (raw::nextPdu(fd, pdu, 30000) != 1 || pdu.size() < 68) return "aborted";
    std::vector<std::pair<uint8_t, Context>> contexts;
    std::string roles, contextItems;
    for (std::size_t at = 68; at + 4 <= pdu.size();) {
      const uint8_t type = uint8_t(pdu[at]);
      const std::size_t length = std::size_t(uint8_t(pdu[at + 2])) << 8 | uint8_t(pdu[at + 3]);
      const std::string body = pdu.substr(at + 4, length);
      at += 4 + length;
      if (type == 0x20 && body.size() >= 4) {
        Context c;
        for (std::size_t in = 4; in + 4 <= body.size();) {
          const uint8_t sub = uint8_t(body[in]);
          const std::size_t n = std::size_t(uint8_t(body[in + 2])) << 8 | uint8_t(body[in + 3]);
          const std::string value = raw::trimmedUid(body.substr(in + 4, n));
          if (sub == 0x30) c.abstractSyntax = value;
          if (sub == 0x40 && c.transferSyntax.empty()) c.transferSyntax = value;
          in += 4 + n;
        }
        contexts.push_back({uint8_t(body[0]), c});
        contextItems += raw::item('\x21', std::string{body[0], '\0', '\0', '\0'} + raw::item('\x40', c.transferSyntax));
      } else if (type == 0x50) {
        for (std::size_t in = 0; in + 4 <= body.size();) {
          const std::size_t n = std::size_t(uint8_t(body[in + 2])) << 8 | uint8_t(body[in + 3]);
          if (uint8_t(body[in]) == 0x54) roles += body.substr(in, 4 + n);  // every role asked for is granted
          in += 4 + n;
        }
      }
    }
    const std::string user =
        raw::item('\x50', raw::item('\x51', raw::be32(16384)) + raw::item('\x52', "1.2.826.0.1.3680043.2.1143.107") + roles);
    const std::string accept = std::string("\0\x01\0\0", 4) + pdu.substr(4, 64) +
                               raw::item('\x10', "1.2.840.10008.3.1.1.1") + contextItems + user;
    raw::sendAll(fd, std::string{'\x02', '\0'} + raw::be32(uint32_t(accept.size())) + accept);

    while (!stop_) {
      std::string command, dataSet;
      uint8_t context = 0;
      int type = 0;
      if (!readMessage(fd, command, dataSet, context, type)) {
        if (type == 5) {
          raw::sendAll(fd, std::string("\x06\0\0\0\0\x04\0\0\0\0", 10));
          return "released";
        }
        return "aborted";
      }
      RawIncoming request;
      request.association = association;
      request.command = uint16_t(raw::le(raw::commandValue(command, 0x0100) + std::string(2, '\0'), 0, 2));
      request.messageId = uint16_t(raw::le(raw::commandValue(command, 0x0110) + std::string(2, '\0'), 0, 2));
      request.dataSet = dataSet;
      for (const auto& [id, c] : contexts)
        if (id == context) {
          request.sopClass = c.abstractSyntax;
          request.transferSyntax = c.transferSyntax;
        }
      for (const RawMessage& m : script_(request)) {
        uint8_t on = context;
        for (const auto& [id, c] : contexts)
          if (!m.sopClass.empty() && c.abstractSyntax == m.sopClass) on = id;
        send(fd, on, m.command, m.dataSet);
        if (!m.awaitAnswer) continue;
        std::string answer, ignored;
        uint8_t answerContext = 0;
        if (!readMessage(fd, answer, ignored, answerContext, type)) return "aborted";
        std::lock_guard<std::mutex> lock(mutex_);
        storeStatuses_.push_back(uint16_t(raw::le(raw::commandValue(answer, 0x0900) + std::string(2, '\0'), 0, 2)));
      }
    }
    return "aborted";
  }

  Script script_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<uint16_t> storeStatuses_;
  std::vector<std::string> endings_;
};

}  // namespace tavren::test
