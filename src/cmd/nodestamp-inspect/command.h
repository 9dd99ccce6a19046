// The nodestamp-inspect command: decodes a compact fingerprint to its full JSON report, or compares
// two fingerprints under a policy. Exit statuses follow diff(1).
#pragma once

#include <cstdio>

namespace nodestamp::inspectcmd {

inline constexpr int kExitSame = 0;       // success; for compare, the same machine
inline constexpr int kExitDifferent = 1;  // compare: different machines under the policy
inline constexpr int kExitTrouble = 2;    // bad usage, unreadable or invalid input, failed output

// Called by Main once the arguments are accepted and before any operand is read.
using ArgumentsAccepted = void (*)();

// The whole command: argv as main receives it, standard input read for the operand "-"; returns
// the exit status. The program passes its confinement as accepted; the tests, which run Main in
// their own process, pass none.
int Main(int argc, const char* const* argv, std::FILE* in, std::FILE* out, std::FILE* err,
         ArgumentsAccepted accepted = nullptr);

}  // namespace nodestamp::inspectcmd
