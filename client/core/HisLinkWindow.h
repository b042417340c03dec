#pragma once
// What a caller hands the HIS link window ("frmHISLink", made by name through the window
// factory): the exam to link, shared, so that the window's updates reach the caller's object.
// The window implements this next to its QWidget; set the exam before showing it.

#include "client/core/Exam.h"

namespace tavren::client {

class HisLinkWindow {
 public:
  virtual ~HisLinkWindow() = default;
  virtual ExamPtr MyobjExam() = 0;
  virtual void SetMyobjExam(ExamPtr exam) = 0;
};

}  // namespace tavren::client
