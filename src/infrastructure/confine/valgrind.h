// Whether the process runs under valgrind, asked with valgrind's RUNNING_ON_VALGRIND client
// request: an instruction sequence that does nothing on a processor and that valgrind recognises
// and answers. The sequence is the architecture's own, in the file named for it.
#pragma once

namespace nodestamp::confine {

// True under valgrind; false natively and under any other emulator.
bool RunningOnValgrind();

}  // namespace nodestamp::confine
