/* nodestamp_inventory_match as a C caller uses it: reads INVENTORY, then matches the first COUNT
 * lines of QUERIES (all of them by default) one after another on one thread, and prints the
 * queries' outcomes and the wall time of the matching alone. bench/capi/match_measure.sh runs it
 * next to nodestamp-inspect match.
 *
 *   match_bench INVENTORY QUERIES [COUNT] */
#define _POSIX_C_SOURCE 200809L
#include <nodestamp/nodestamp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  nodestamp_inventory* inventory = NULL;
  nodestamp_error* error = NULL;
  FILE* queries;
  char* line = NULL;
  size_t capacity = 0, done = 0, limit, outcomes[3] = {0, 0, 0};
  ssize_t length;
  double matching = 0;

  if (argc < 3) {
    fprintf(stderr, "usage: match_bench INVENTORY QUERIES [COUNT]\n");
    return 2;
  }
  limit = argc > 3 ? (size_t)strtoull(argv[3], NULL, 10) : (size_t)-1;
  if (nodestamp_inventory_read(argv[1], 0, &inventory, &error) != 0) {
    fprintf(stderr, "%s\n", nodestamp_error_message(error));
    return 1;
  }
  queries = fopen(argv[2], "r");
  if (queries == NULL) return 1;
  while (done < limit && (length = getline(&line, &capacity, queries)) > 0) {
    nodestamp_match* match = NULL;
    double start;
    if (line[length - 1] == '\n') --length;
    start = now();
    if (nodestamp_inventory_match(inventory, line, (size_t)length, NULL, &match, &error) != 0) {
      fprintf(stderr, "query %lu: %s\n", (unsigned long)done + 1, nodestamp_error_message(error));
      return 1;
    }
    ++outcomes[nodestamp_match_outcome(match)];
    nodestamp_match_free(match);
    matching += now() - start;
    ++done;
  }
  printf("%lu queries (%lu matched, %lu no match, %lu ambiguous): %.0f ns per query\n",
         (unsigned long)done, (unsigned long)outcomes[0], (unsigned long)outcomes[1],
         (unsigned long)outcomes[2], done > 0 ? matching * 1e9 / (double)done : 0.0);
  free(line);
  fclose(queries);
  nodestamp_inventory_free(inventory);
  return 0;
}
