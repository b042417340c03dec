#pragma once

#include <string>

namespace tavren::zvtool {

// zvtool proc IN OUTDIR OP [ARG...] [--frame N] [--select L,T,R,B | --mask MASK.png]
// Runs one image operation on a decoded frame and writes the result as
// `decode` writes frames. 0 when written, 1 on a file or operation error,
// 2 for bad arguments.
// `zvtool proc --batch LIST` runs every line of LIST (the words after `proc`,
// separated by tabs) as its own run and prints "LINE STATUS" for each, the
// status as a single run would return it; a failing run's messages go to
// stderr, followed by "zvtool: line LINE failed". 0 when every run succeeded.
int Proc(int argc, char** argv);

int ProcBatch(const std::string& listPath);

}  // namespace tavren::zvtool
