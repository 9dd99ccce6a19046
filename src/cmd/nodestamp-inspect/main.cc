#include <cstdio>

#include "cmd/nodestamp-inspect/command.h"

int main(int argc, char** argv) {
  return nodestamp::inspectcmd::Main(argc, argv, stdin, stdout, stderr);
}
