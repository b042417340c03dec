#pragma once
// Runs a block of a test as one release, and goes back to the current release after it.
#include "server/earlier-releases/EarlierReleases.h"

namespace tavren::test {

class ScopedRelease {
 public:
  explicit ScopedRelease(const QString& setting) { server::EarlierReleases::SelectRelease(setting); }
  ~ScopedRelease() { server::EarlierReleases::SelectRelease(QString()); }
  ScopedRelease(const ScopedRelease&) = delete;
  ScopedRelease& operator=(const ScopedRelease&) = delete;
};

}  // namespace tavren::test
