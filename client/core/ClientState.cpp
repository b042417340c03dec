/*
 * Holds the one ClientState, built on first use; a reset replaces it, so earlier references must
 * be dropped.
 */
#include "ClientState.h"

namespace tavren::client {

namespace {
std::unique_ptr<ClientState>& holder() {
  static std::unique_ptr<ClientState> state = std::make_unique<ClientState>();
  return state;
}
}  // namespace

ClientState& Client() { return *holder(); }

void ResetClientState() { holder() = std::make_unique<ClientState>(); }

}  // namespace tavren::client
