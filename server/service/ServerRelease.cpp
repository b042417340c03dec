/*
 * Holds the single routine table in a function-local static, built with its defaults on first use.
 */
#include "ServerRelease.h"

namespace tavren::server {

namespace {

ReleaseRoutines& table() {
  static ReleaseRoutines routines;
  return routines;
}

}  // namespace

const ReleaseRoutines& Release() { return table(); }

void SetRelease(const ReleaseRoutines& routines) { table() = routines; }

}  // namespace tavren::server
