/*
 * Runs the command's Main on the process's standard streams, with Confine handed over as a
 * callback.
 */
#include <cstdio>

#include "cmd/nodestamp-inspect/command.h"
#include "infrastructure/confine/confine.h"

int main(int argc, char** argv) {
  return nodestamp::inspectcmd::Main(argc, argv, stdin, stdout, stderr,
                                     [] { nodestamp::confine::Confine(); });
}
