/*
 * Runs the command on the process streams and confines the process once its arguments are
 * accepted.
 */
#include <cstdio>

#include "cmd/nodestamp/entry.h"
#include "infrastructure/confine/confine.h"

int main(int argc, char** argv) {
  return nodestamp::entry::Main(argc, argv, stdout, stderr, [] { nodestamp::confine::Confine(); });
}
