// The nodestamp-inspect program: its commands decode and compare fingerprints, and match, clones,
// summary and export read inventories. Exit statuses follow diff(1).
#pragma once

#include <cstdio>

namespace nodestamp::inspectcmd {

// Success; for compare, the same machine; for match, every query matched one name.
inline constexpr int kExitSame = 0;
// compare: different machines under the policy; match: a query matched none or several names;
// clones: a group or a shared identifier found.
inline constexpr int kExitDifferent = 1;
// Bad usage, unreadable or invalid input, failed output.
inline constexpr int kExitTrouble = 2;

// Called by Main once the arguments are accepted and before any operand is read.
using ArgumentsAccepted = void (*)();

// The whole program: argv as main receives it, standard input read for the operand "-"; returns
// the exit status. The program passes its confinement as accepted; the tests, which run Main in
// their own process, pass none.
int Main(int argc, const char* const* argv, std::FILE* in, std::FILE* out, std::FILE* err,
         ArgumentsAccepted accepted = nullptr);

}  // namespace nodestamp::inspectcmd
