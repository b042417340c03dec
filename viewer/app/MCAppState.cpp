/*
 * Builds the shared application state on first use and hands it out.
 */
#include "viewer/app/MCAppState.h"

namespace tavren::viewer {

MCAppState& AppState() {
  static MCAppState state;
  return state;
}

}  // namespace tavren::viewer
