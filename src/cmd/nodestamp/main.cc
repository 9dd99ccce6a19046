#include <cstdio>

#include "cmd/nodestamp/entry.h"

int main(int argc, char** argv) { return nodestamp::entry::Main(argc, argv, stdout, stderr); }
