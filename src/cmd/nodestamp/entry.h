// The process entry: parses the arguments, runs one generation with this machine's collector and
// codec (composition/this_machine.h) and writes its text. The only code that decides the exit
// status.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

#include "application/service/service.h"

namespace nodestamp::entry {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Called by Main once the arguments are accepted and before anything is read.
using ArgumentsAccepted = void (*)();

// The whole command: argv as main receives it; returns the exit status. The program passes its
// confinement as accepted; the tests, which run Main in their own process, pass none.
int Main(int argc, const char* const* argv, std::FILE* out, std::FILE* err,
         ArgumentsAccepted accepted = nullptr);

// Everything after Parse: builds the service under key, generates and writes one line to out.
// Failures go to err as one line and give status 1; nothing reaches out on any failure.
int Run(const Collector& collector, const Codec& codec, bool full_output,
        std::span<const std::uint8_t> key, std::FILE* out, std::FILE* err);

}  // namespace nodestamp::entry
