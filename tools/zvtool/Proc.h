#pragma once

#include <string>

namespace tavren::zvtool {

// zvtool proc IN OUTDIR OP [ARG...] [--frame N] [--select L,T,R,B | --mask MASK.png]
// Runs one image operation on a decoded frame and writes the result as
// `decode` writes frames. 0 when written, 1 on a file or operation error,
// 2 for bad arguments.
// `zvtool proc --batch LIST` runs many (see tools/batch/Batch.h).
int Proc(int argc, char** argv);
// What proc takes, with the names of its operations.
std::string ProcUsage();

}  // namespace tavren::zvtool
