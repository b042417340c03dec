// Stand-in for the printing of the closing sequence until the printing lands.
#include "frmResultEntry.h"

#include "client/core/LogRoutines.h"

namespace tavren::client {

bool frmResultEntry::PrintCurrentResult(bool Preview) {
  LogMessage(QStringLiteral("PrintCurrentResult %1").arg(Preview));
  return true;
}

}  // namespace tavren::client
