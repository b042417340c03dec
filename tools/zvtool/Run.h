#pragma once

namespace tavren::zvtool {

// zvtool run: the viewer's real start-up on the given files, then script steps; 2 on bad usage.
int Run(int argc, char** argv);

}  // namespace tavren::zvtool
