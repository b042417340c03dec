#pragma once
// The unreadable query identifiers every query reader is tried with: `keys` (a readable
// identifier) followed by an element claiming 0x7FFFFFFF bytes, and by sequences nested a hundred
// thousand levels deep. Each must be answered with a failure status, its reason as Error Comment,
// and no entry.

#include "platform/testing/HostileDataSets.h"
#include "platform/testing/RawDicomPeer.h"

#include <gtest/gtest.h>

#include <string>

namespace tavren::test {

inline void expectUnreadableIdentifiersRefused(RawRequest query, const DataSetBytes& keys) {
  const struct {
    const char* name;
    std::string dataSet;
    const char* comment;
  } cases[] = {
      {"an element claiming 0x7FFFFFFF bytes", DataSetBytes(keys).header(0x0010, 0x4000, "UT", 0x7FFFFFFF).bytes(),
       "Element (0010,4000) claims 2147483647 bytes where 0 remain"},
      {"nested 100,000 levels", DataSetBytes(keys).raw(nestedSequences(100000, Nesting::ExplicitUndefined)).bytes(),
       "Sequences nested deeper than 64 levels"},
  };
  for (const auto& c : cases) {
    query.dataSet = c.dataSet;
    const RawAnswer refused = sendRawRequest(query);
    EXPECT_TRUE(refused.answered) << c.name;
    EXPECT_EQ(refused.status, 0xC000) << c.name;
    EXPECT_EQ(refused.pending, 0) << c.name;
    EXPECT_EQ(refused.errorComment, c.comment) << c.name;
  }
}

}  // namespace tavren::test
