#include "CodePage.h"

#include <iconv.h>

#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace tavren::text {
namespace {

class Converter {
 public:
  Converter(std::string_view to, std::string_view from)
      : cd_(::iconv_open(std::string(to).c_str(), std::string(from).c_str())) {}
  ~Converter() {
    if (ok()) ::iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts all of `in`; on a sequence that cannot be converted, appends `replacement` and
  // skips `skip(next byte)` bytes.
  template <typename Skip>
  void run(std::string_view in, std::string& out, std::string_view replacement, Skip skip) {
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // a cached converter starts afresh
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buf[4096];
    while (true) {
      char* dst = buf;
      size_t dstLeft = sizeof buf;
      size_t rc = ::iconv(cd_, srcLeft ? &src : nullptr, &srcLeft, &dst, &dstLeft);
      out.append(buf, dst - buf);
      if (rc != static_cast<size_t>(-1)) {
        if (srcLeft == 0) return finish(out);
        continue;
      }
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL (incomplete at the end): replace and move on.
      out.append(replacement);
      size_t n = std::min(srcLeft, skip(static_cast<unsigned char>(*src)));
      src += n;
      srcLeft -= n;
      if (srcLeft == 0) return finish(out);
    }
  }

 private:
  // Writes what ends the output's shift state (ISO 2022 encodings end in their initial state).
  void finish(std::string& out) {
    char buf[64];
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    ::iconv(cd_, nullptr, nullptr, &dst, &dstLeft);
    out.append(buf, dst - buf);
  }

  iconv_t cd_;
};

// Opening a converter loads the code page's module and closing the last one unloads it again,
// which costs far more than a conversion; so each thread keeps the converters it has opened.
// Names that fail to open are not kept, so text from files cannot grow the cache.
Converter& ConverterFor(std::string_view to, std::string_view from) {
  thread_local std::map<std::pair<std::string, std::string>, std::unique_ptr<Converter>> open;
  thread_local std::unique_ptr<Converter> failed;
  std::pair<std::string, std::string> key{std::string(to), std::string(from)};
  if (auto it = open.find(key); it != open.end()) return *it->second;
  auto fresh = std::make_unique<Converter>(to, from);
  if (!fresh->ok()) {
    failed = std::move(fresh);
    return *failed;
  }
  if (open.size() >= 64) open.clear();
  return *open.emplace(std::move(key), std::move(fresh)).first->second;
}

}  // namespace

size_t Utf8CharLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

bool IsKnownCodePage(std::string_view codePage) {
  return ConverterFor("UTF-8", codePage).ok();
}

bool ToUtf8(std::string_view bytes, std::string_view codePage, std::string& out) {
  out.clear();
  Converter& c = ConverterFor("UTF-8", codePage);
  if (!c.ok()) return false;
  out.reserve(bytes.size());
  c.run(bytes, out, "\xEF\xBF\xBD", [](unsigned char) -> size_t { return 1; });
  return true;
}

bool FromUtf8(std::string_view utf8, std::string_view codePage, std::string& out) {
  out.clear();
  Converter& c = ConverterFor(codePage, "UTF-8");
  if (!c.ok()) return false;
  out.reserve(utf8.size());
  c.run(utf8, out, "?", [](unsigned char lead) { return Utf8CharLength(lead); });
  return true;
}

std::string SystemToUtf8(std::string_view bytes) {
  std::string out;
  ToUtf8(bytes, kSystemCodePage, out);
  return out;
}

std::string Utf8ToSystem(std::string_view utf8) {
  std::string out;
  FromUtf8(utf8, kSystemCodePage, out);
  return out;
}

}  // namespace tavren::text
