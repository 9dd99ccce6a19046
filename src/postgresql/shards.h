/* Matching over an inventory partitioned across servers (shards.c). */
#ifndef NODESTAMP_POSTGRESQL_SHARDS_H
#define NODESTAMP_POSTGRESQL_SHARDS_H

/* clang-format off */
#include "postgres.h"
/* clang-format on */

#include "fmgr.h"
#include "postgresql/bridge.h"

/* Answers nodestamp_match's call by partitions when the inventory is a partitioned table whose
 * every level is partitioned by the name column alone, and sets *answer; returns false, having
 * done nothing, for any other relation (and for one whose rows the caller may read only in part,
 * through row-level security or column privileges), which the reading of every row answers. */
bool shards_match(FunctionCallInfo fcinfo, Oid relation, const ns_policy* policy,
                  const char* line_column, const char* name_column, const char* fingerprint_column,
                  Datum* answer);

#endif
