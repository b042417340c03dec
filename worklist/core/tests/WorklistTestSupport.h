#pragma once
// What the worklist server's tests share: the application object, the fixtures' order numbers and
// a worklist request with the usual return keys.

#include "platform/dicom/DicomDataSet.h"
#include "platform/dicom/DicomTypes.h"

#include <QCoreApplication>

#include <cstdint>
#include <string>
#include <utility>

namespace tavren::worklist::wltest {

using dicom::DicomDataSet;

inline QCoreApplication& app() {
  static int argc = 1;
  static char name[] = "worklist_core_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* a = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  (void)a;
  return *QCoreApplication::instance();
}

// The fixtures' numbers: R + yyMMdd + the order's index from 1.
inline std::string order(int i) { return "R240105" + std::string(4, '0') + std::to_string(i); }

// A request asking for the usual return keys, with its step item.
struct Request {
  DicomDataSet top;
  DicomDataSet step;
  Request() {
    for (auto [g, e] : {std::pair<uint16_t, uint16_t>{0x0008, 0x0050}, {0x0010, 0x0010}, {0x0010, 0x0020},
                        {0x0010, 0x0030}, {0x0010, 0x0040}, {0x0020, 0x000D}})
      top.setString(g, e, "");
    step.setString(0x0008, 0x0060, "");
  }
  Request& set(uint16_t g, uint16_t e, const std::string& v) {
    top.setString(g, e, v);
    return *this;
  }
  Request& inStep(uint16_t g, uint16_t e, const std::string& v) {
    step.setString(g, e, v);
    return *this;
  }
  dicom::DicomQueryRequest query() const {
    dicom::DicomQueryRequest q;
    q.root = "WORKLIST";
    q.identifier = top;
    q.identifier.setSequence(0x0040, 0x0100, {step});
    return q;
  }
};

}  // namespace tavren::worklist::wltest
