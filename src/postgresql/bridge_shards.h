/* The C face of matching over an inventory spread across partitions (on several servers): each
 * partition's server ranks its own rows and sends a partial answer, a few candidates and counts;
 * the server that was asked merges the partial answers into the answer one server gives. Like
 * bridge.h's functions, these never call into the server, never throw and never long-jump. */
#ifndef NODESTAMP_POSTGRESQL_BRIDGE_SHARDS_H
#define NODESTAMP_POSTGRESQL_BRIDGE_SHARDS_H

#include "postgresql/bridge.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A partial answer came from another version of the extension. */
#define NS_OTHER_VERSION 16
/* The longest version a partial answer carries. */
#define NS_MAX_VERSION 64

/* The rows of one partition that a query may match, gathered row by row (in any order of lines)
 * and ranked when all are in. Made by ns_part_new for the query, a stored value, and the policy;
 * freed by ns_part_free (which never fails and accepts NULL). */
typedef struct ns_part ns_part;
ns_part* ns_part_new(const uint8_t* query, size_t query_size, const ns_policy* policy,
                     ns_error* error);
void ns_part_free(ns_part* part);
int ns_part_add(ns_part* part, const char* name, size_t name_size, int64_t line,
                const uint8_t* stored, size_t size, ns_error* error);

/* The partial answer of the rows gathered (none when part is NULL), tagged with version: the
 * names that rank first (at most as many as match lists), how many there are, and the closest
 * entry when none is accepted; each candidate with its line, name and stored value. */
int ns_part_answer(ns_part* part, const char* version, ns_alloc alloc, uint8_t** bytes,
                   size_t* size, ns_error* error);

/* match --json's object for the query over the union of the partitions whose partial answers are
 * given, as ns_inventory_match gives it for all their rows in one inventory; names never span two
 * partitions. A partial answer of another version than this one's fails with NS_OTHER_VERSION,
 * its place in *which and its version in other_version. */
int ns_parts_merge(const uint8_t* const* partials, const size_t* sizes, size_t count,
                   const uint8_t* query, size_t query_size, const ns_policy* policy,
                   const char* version, ns_alloc alloc, char** json, size_t* which,
                   char other_version[NS_MAX_VERSION + 1], ns_error* error);

#ifdef __cplusplus
}
#endif

#endif
