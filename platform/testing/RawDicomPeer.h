#pragma once
// A DICOM peer for tests that sends a request's data set exactly as given, byte for byte, over
// plain sockets: the hostile data sets (HostileDataSets.h) go out without a parser on this side
// that would have to take them in first, as the toolkit's own tools do.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

namespace tavren::test {

enum class RawCommand : uint16_t { Store = 0x0001, Get = 0x0010, Find = 0x0020, Move = 0x0021 };

struct RawRequest {
  int port = 0;
  std::string callingAe = "RAWPEER";
  std::string calledAe = "TAVREN";
  std::string abstractSyntax;
  std::string transferSyntax = "1.2.840.10008.1.2.1";
  RawCommand command = RawCommand::Store;
  std::string dataSet;
  std::string sopInstance;      // C-STORE
  std::string moveDestination;  // C-MOVE
  std::string commandExtra;     // further command elements, after the ones above
};

struct RawAnswer {
  bool associated = false;  // the peer accepted the association and its one context
  bool answered = false;    // a final status came
  bool aborted = false;     // the peer aborted or closed the connection instead
  uint16_t status = 0xFFFF;
  std::string errorComment;
  int pending = 0;  // pending answers before the final one
};

namespace raw {

inline std::string item(char type, const std::string& data) {
  return std::string{type, '\0', char(data.size() >> 8), char(data.size() & 0xFF)} + data;
}

inline std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

inline std::string element(uint16_t group, uint16_t element, std::string value) {
  if (value.size() % 2) value += '\0';
  std::string e{char(group), char(group >> 8), char(element), char(element >> 8)};
  const uint32_t n = uint32_t(value.size());
  e += std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
  return e + value;
}

inline std::string us(uint16_t v) { return {char(v), char(v >> 8)}; }

inline std::string padded(std::string ae) {
  ae.resize(16, ' ');
  return ae;
}

// A command set in implicit VR little endian, its group length first.
inline std::string command(const RawRequest& r) {
  std::string c = element(0x0000, 0x0002, r.abstractSyntax) + element(0x0000, 0x0100, us(uint16_t(r.command))) +
                  element(0x0000, 0x0110, us(1));
  if (r.command == RawCommand::Move) c += element(0x0000, 0x0600, padded(r.moveDestination));
  c += element(0x0000, 0x0700, us(0)) + element(0x0000, 0x0800, us(0x0102));
  if (r.command == RawCommand::Store) c += element(0x0000, 0x1000, r.sopInstance);
  c += r.commandExtra;
  const uint32_t n = uint32_t(c.size());
  return element(0x0000, 0x0000, std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)}) + c;
}

inline std::string pdata(bool isCommand, bool last, const std::string& fragment) {
  const std::string pdv = be32(uint32_t(fragment.size() + 2)) + '\x01' + char((isCommand ? 1 : 0) | (last ? 2 : 0)) + fragment;
  return std::string{'\x04', '\0'} + be32(uint32_t(pdv.size())) + pdv;
}

inline bool sendAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}

inline bool receiveAll(int fd, std::string& out, std::size_t n, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  out.clear();
  char buffer[65536];
  while (out.size() < n) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd wait{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&wait, 1, int(left)) != 1) return false;
    const ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, n - out.size()), 0);
    if (got <= 0) return false;
    out.append(buffer, std::size_t(got));
  }
  return true;
}

// The next PDU: its type and body; type 0 when the connection ended or nothing came in time.
inline int nextPdu(int fd, std::string& body, int timeoutMs) {
  std::string head;
  if (!receiveAll(fd, head, 6, timeoutMs)) return 0;
  uint32_t n = 0;
  for (int i = 2; i < 6; ++i) n = n << 8 | uint8_t(head[std::size_t(i)]);
  if (!receiveAll(fd, body, n, timeoutMs)) return 0;
  return uint8_t(head[0]);
}

inline uint32_t beAt(const std::string& s, std::size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
         uint8_t(s[at + 3]);
}

inline uint32_t le(const std::string& s, std::size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | uint8_t(s[at + std::size_t(i)]);
  return v;
}

}  // namespace raw

// Sends the request on an association of its own and reads its answers to the final status.
inline RawAnswer sendRawRequest(const RawRequest& r, int timeoutMs = 120000) {
  RawAnswer answer;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(r.port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) ::close(fd);
    return answer;
  }
  const std::string context = raw::item('\x20', std::string("\x01\0\0\0", 4) + raw::item('\x30', r.abstractSyntax) +
                                                    raw::item('\x40', r.transferSyntax));
  const std::string user =
      raw::item('\x50', raw::item('\x51', raw::be32(16384)) + raw::item('\x52', "1.2.826.0.1.3680043.2.1143.107"));
  const std::string body = std::string("\0\x01\0\0", 4) + raw::padded(r.calledAe) + raw::padded(r.callingAe) +
                           std::string(32, '\0') + raw::item('\x10', "1.2.840.10008.3.1.1.1") + context + user;
  std::string pdu;
  int type = raw::sendAll(fd, std::string{'\x01', '\0'} + raw::be32(uint32_t(body.size())) + body)
                 ? raw::nextPdu(fd, pdu, timeoutMs)
                 : 0;
  // The context's result: the byte after its ID and a reserved byte, in item 0x21.
  const std::size_t ctx = type == 2 ? pdu.find(std::string("\x21\0", 2), 68) : std::string::npos;
  answer.associated = ctx != std::string::npos && ctx + 6 < pdu.size() && pdu[ctx + 6] == '\0';
  if (!answer.associated) {
    ::close(fd);
    return answer;
  }
  constexpr std::size_t kFragment = 16000;
  const std::string commandSet = raw::command(r);
  bool sent = true;
  for (std::size_t at = 0; sent && at < commandSet.size(); at += kFragment)
    sent = raw::sendAll(fd, raw::pdata(true, at + kFragment >= commandSet.size(), commandSet.substr(at, kFragment)));
  for (std::size_t at = 0; sent && at < r.dataSet.size(); at += kFragment)
    sent = raw::sendAll(fd, raw::pdata(false, at + kFragment >= r.dataSet.size(), r.dataSet.substr(at, kFragment)));

  // Answers: a command, and a data set where the command announces one, until the final status.
  std::string command;
  bool commandDone = false, dataDone = true;
  uint16_t status = 0xFFFF;
  std::string comment;
  while (true) {
    type = raw::nextPdu(fd, pdu, timeoutMs);
    if (type != 4) {
      answer.aborted = true;
      break;
    }
    for (std::size_t at = 0; at + 6 <= pdu.size();) {
      const uint32_t length = raw::beAt(pdu, at);
      if (length < 2 || at + 4 + length > pdu.size()) break;
      const char header = pdu[at + 5];
      const std::string fragment = pdu.substr(at + 6, length - 2);
      at += 4 + length;
      if (header & 1) {
        command += fragment;
        if (!(header & 2)) continue;
        commandDone = true;
        for (std::size_t e = 0; e + 8 <= command.size();) {
          const uint32_t tag = raw::le(command, e, 2) << 16 | raw::le(command, e + 2, 2);
          const uint32_t n = raw::le(command, e + 4, 4);
          const std::string value = command.substr(e + 8, n);
          if (tag == 0x0900 && n == 2) status = uint16_t(raw::le(value, 0, 2));
          if (tag == 0x0902) comment = value;
          if (tag == 0x0800 && n == 2) dataDone = raw::le(value, 0, 2) == 0x0101;
          e += 8 + n;
        }
        command.clear();
      } else if (header & 2) {
        dataDone = true;
      }
    }
    if (!commandDone || !dataDone) continue;
    commandDone = false;
    if (status == 0xFF00 || status == 0xFF01) {
      ++answer.pending;
      continue;
    }
    while (!comment.empty() && (comment.back() == ' ' || comment.back() == '\0')) comment.pop_back();
    answer.answered = true;
    answer.status = status;
    answer.errorComment = comment;
    if (raw::sendAll(fd, std::string("\x05\0\0\0\0\x04\0\0\0\0", 10))) raw::nextPdu(fd, pdu, 10000);
    break;
  }
  ::close(fd);
  return answer;
}

}  // namespace tavren::test
