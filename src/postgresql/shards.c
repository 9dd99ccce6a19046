/* An inventory spread over partitions, on this server or on others through postgres_fdw, answers
 * a match as one table does. Every level of the table is partitioned by the name column, so no
 * name spans two partitions, and each partition can rank its own rows: the aggregate
 * nodestamp_match_part gathers a partition's rows that share a digest with the query and gives its
 * partial answer, and the foreign servers run it themselves (postgres_fdw ships an aggregate of an
 * extension listed in the server's "extensions" option), so each sends one row whatever its rows.
 * One statement asks every partition at once (an Append, whose foreign scans run concurrently when
 * the servers are async_capable), and the partial answers are merged by bridge_shards.h. A
 * partition that cannot answer fails the statement: nothing is answered from part of the table. */
/* clang-format off */
#include "postgres.h"
/* clang-format on */

#include "postgresql/shards.h"

#include "access/genam.h"
#include "access/htup_details.h"
#include "access/relation.h"
#include "access/table.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/pg_extension.h"
#include "catalog/pg_inherits.h"
#include "catalog/pg_type.h"
#include "commands/extension.h"
#include "executor/spi.h"
#include "foreign/foreign.h"
#include "miscadmin.h"
#include "postgresql/bridge_shards.h"
#include "utils/acl.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/jsonb.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/partcache.h"
#include "utils/rel.h"
#include "utils/rls.h"
#include "utils/syscache.h"

static void pg_attribute_noreturn() raise_part_failure(int kind, const ns_error* error) {
  ereport(ERROR, (errcode(kind == NS_OUT_OF_MEMORY      ? ERRCODE_OUT_OF_MEMORY
                          : kind == NS_INVALID_ARGUMENT ? ERRCODE_INVALID_PARAMETER_VALUE
                                                        : ERRCODE_INTERNAL_ERROR),
                  errmsg("%s", error->message)));
  pg_unreachable();
}

static void* alloc_no_error(size_t size) { return palloc_extended(size, MCXT_ALLOC_NO_OOM); }

/* The installed version of this extension on this server, as pg_extension records it. */
static char* installed_version(void) {
  Oid extension = get_extension_oid("nodestamp", false);
  Relation catalog = table_open(ExtensionRelationId, AccessShareLock);
  ScanKeyData key;
  SysScanDesc scan;
  HeapTuple tuple;
  char* version = NULL;
  ScanKeyInit(&key, Anum_pg_extension_oid, BTEqualStrategyNumber, F_OIDEQ,
              ObjectIdGetDatum(extension));
  scan = systable_beginscan(catalog, ExtensionOidIndexId, true, NULL, 1, &key);
  tuple = systable_getnext(scan);
  if (HeapTupleIsValid(tuple)) {
    bool null = true;
    Datum value =
        heap_getattr(tuple, Anum_pg_extension_extversion, RelationGetDescr(catalog), &null);
    if (!null) version = text_to_cstring(DatumGetTextPP(value));
  }
  systable_endscan(scan);
  table_close(catalog, AccessShareLock);
  if (version == NULL) elog(ERROR, "extension nodestamp has no version");
  return version;
}

/* ---- One partition's share: the aggregate nodestamp_match_part ---- */

static void free_part(void* arg) { ns_part_free((ns_part*)arg); }

/* nodestamp_match_part(line, name, fingerprint, query, min_same, never_change integer[]): the
 * state is the partition's rows, freed with the aggregate's memory whatever happens. */
PG_FUNCTION_INFO_V1(nodestamp_match_part_add);
Datum nodestamp_match_part_add(PG_FUNCTION_ARGS) {
  MemoryContext context;
  ns_part* part;
  ns_error error;
  struct varlena* print;
  text* name;
  int kind;
  if (!AggCheckCallContext(fcinfo, &context)) {
    elog(ERROR, "nodestamp_match_part_add called outside an aggregate");
  }
  if (PG_ARGISNULL(0)) {
    ns_policy policy;
    ArrayType* never;
    Datum* items = NULL;
    bool* nulls = NULL;
    int count = 0;
    struct varlena* query;
    MemoryContextCallback* callback;
    if (PG_ARGISNULL(4) || PG_ARGISNULL(5) || PG_ARGISNULL(6)) {
      ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
                      errmsg("nodestamp_match_part: null query or policy")));
    }
    policy.min_same = PG_GETARG_INT32(5);
    never = PG_GETARG_ARRAYTYPE_P(6);
    deconstruct_array(never, INT4OID, 4, true, TYPALIGN_INT, &items, &nulls, &count);
    if (count > (int)lengthof(policy.never_changed)) {
      ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                      errmsg("never_change names more than %d signals",
                             (int)lengthof(policy.never_changed))));
    }
    policy.never_count = count;
    for (int i = 0; i < count; ++i) {
      if (nulls[i]) {
        ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
                        errmsg("never_change holds a null signal")));
      }
      policy.never_changed[i] = DatumGetInt32(items[i]);
    }
    query = PG_DETOAST_DATUM_PACKED(PG_GETARG_DATUM(4));
    part =
        ns_part_new((const uint8_t*)VARDATA_ANY(query), VARSIZE_ANY_EXHDR(query), &policy, &error);
    if (part == NULL) raise_part_failure(NS_INVALID_ARGUMENT, &error);
    callback = MemoryContextAllocZero(context, sizeof(MemoryContextCallback));
    callback->func = free_part;
    callback->arg = part;
    MemoryContextRegisterResetCallback(context, callback);
  } else {
    part = (ns_part*)PG_GETARG_POINTER(0);
  }
  if (PG_ARGISNULL(1) || PG_ARGISNULL(3)) {
    ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
                    errmsg("inventory has a row with a null %s",
                           PG_ARGISNULL(1) ? "line" : "fingerprint")));
  }
  name = PG_ARGISNULL(2) ? NULL : PG_GETARG_TEXT_PP(2);
  print = PG_DETOAST_DATUM_PACKED(PG_GETARG_DATUM(3));
  kind = ns_part_add(part, name ? VARDATA_ANY(name) : "", name ? VARSIZE_ANY_EXHDR(name) : 0,
                     PG_GETARG_INT64(1), (const uint8_t*)VARDATA_ANY(print),
                     VARSIZE_ANY_EXHDR(print), &error);
  if (kind != NS_OK) raise_part_failure(kind, &error);
  PG_RETURN_POINTER(part);
}

PG_FUNCTION_INFO_V1(nodestamp_match_part_final);
Datum nodestamp_match_part_final(PG_FUNCTION_ARGS) {
  ns_part* part = PG_ARGISNULL(0) ? NULL : (ns_part*)PG_GETARG_POINTER(0);
  uint8_t* bytes = NULL;
  size_t size = 0;
  ns_error error;
  bytea* out;
  int kind = ns_part_answer(part, installed_version(), alloc_no_error, &bytes, &size, &error);
  if (kind != NS_OK) raise_part_failure(kind, &error);
  out = (bytea*)palloc(VARHDRSZ + size);
  SET_VARSIZE(out, VARHDRSZ + size);
  memcpy(VARDATA(out), bytes, size);
  PG_RETURN_BYTEA_P(out);
}

/* ---- Asking every partition ---- */

/* Whether the relation's partition key is its name column alone. */
static bool keyed_by_name(Oid relation, const char* name_column) {
  Relation rel = relation_open(relation, NoLock);
  PartitionKey key = RelationGetPartitionKey(rel);
  bool keyed = key != NULL && key->partnatts == 1 && key->partattrs[0] != 0;
  if (keyed) {
    Form_pg_attribute attribute = TupleDescAttr(RelationGetDescr(rel), key->partattrs[0] - 1);
    keyed = strcmp(NameStr(attribute->attname), name_column) == 0;
  }
  relation_close(rel, NoLock);
  return keyed;
}

/* Whether the caller reads every row of the relation: SELECT on the whole table, no row-level
 * security. */
static bool reads_all(Oid relation) {
  return pg_class_aclcheck(relation, GetUserId(), ACL_SELECT) == ACLCHECK_OK &&
         check_enable_rls(relation, InvalidOid, true) == RLS_NONE;
}

/* The leaf partitions of relation, when every level is partitioned by the name column, that
 * column can hold no null (a null name reads as the empty one, which may live elsewhere), and the
 * caller reads every row of each; NIL otherwise. */
static List* leaves_by_name(Oid relation, const char* name_column) {
  List* all;
  List* leaves = NIL;
  ListCell* cell;
  AttrNumber name_attribute = get_attnum(relation, name_column);
  HeapTuple attribute;
  bool not_null;
  if (name_attribute == InvalidAttrNumber) return NIL;
  attribute = SearchSysCache2(ATTNUM, ObjectIdGetDatum(relation), Int16GetDatum(name_attribute));
  if (!HeapTupleIsValid(attribute)) return NIL;
  not_null = ((Form_pg_attribute)GETSTRUCT(attribute))->attnotnull;
  ReleaseSysCache(attribute);
  if (!not_null) return NIL;
  all = find_all_inheritors(relation, AccessShareLock, NULL);
  foreach (cell, all) {
    Oid member = lfirst_oid(cell);
    char kind = get_rel_relkind(member);
    if (!reads_all(member)) return NIL;
    if (kind == RELKIND_PARTITIONED_TABLE) {
      if (!keyed_by_name(member, name_column)) return NIL;
    } else if (kind == RELKIND_RELATION || kind == RELKIND_FOREIGN_TABLE) {
      leaves = lappend_oid(leaves, member);
    } else {
      return NIL;
    }
  }
  return leaves;
}

/* Where a partition's rows live, for messages: its foreign server, or this server. */
static char* place_of(Oid partition) {
  if (get_rel_relkind(partition) == RELKIND_FOREIGN_TABLE) {
    ForeignTable* table = GetForeignTable(partition);
    return psprintf("foreign server \"%s\"", GetForeignServer(table->serverid)->servername);
  }
  return pstrdup("this server");
}

/* Names every partition and its place in the context of an error raised while they answer: the
 * message of an error that a foreign server reports (a function missing there) names only its
 * table there. */
static void partitions_context(void* arg) { errcontext("%s", (const char*)arg); }

/* The statements of the last few inventories asked, planned once and kept for the backend's life
 * (the server plans them again when a table or a server they name changes). */
typedef struct SavedPlan {
  char* sql;
  SPIPlanPtr plan;
} SavedPlan;
static SavedPlan saved_plans[8];
static int next_saved_plan;

static SPIPlanPtr plan_for(const char* sql, Oid nodestamp_type) {
  SavedPlan* slot;
  SPIPlanPtr plan;
  for (int i = 0; i < (int)lengthof(saved_plans); ++i) {
    if (saved_plans[i].sql != NULL && strcmp(saved_plans[i].sql, sql) == 0) {
      return saved_plans[i].plan;
    }
  }
  plan = SPI_prepare(sql, 1, &nodestamp_type);
  if (plan == NULL) elog(ERROR, "SPI_prepare failed: %s", SPI_result_code_string(SPI_result));
  slot = &saved_plans[next_saved_plan];
  next_saved_plan = (next_saved_plan + 1) % (int)lengthof(saved_plans);
  if (slot->plan != NULL) {
    SPI_freeplan(slot->plan);
    pfree(slot->sql);
    slot->plan = NULL;
    slot->sql = NULL;
  }
  if (SPI_keepplan(plan) != 0) elog(ERROR, "SPI_keepplan failed");
  slot->sql = MemoryContextStrdup(TopMemoryContext, sql);
  slot->plan = plan;
  return plan;
}

bool shards_match(FunctionCallInfo fcinfo, Oid relation, const ns_policy* policy,
                  const char* line_column, const char* name_column, const char* fingerprint_column,
                  Datum* answer) {
  MemoryContext outer = CurrentMemoryContext;
  Oid schema = get_func_namespace(fcinfo->flinfo->fn_oid);
  const char* quoted_schema = quote_identifier(get_namespace_name(schema));
  Oid nodestamp_type;
  List* leaves;
  ListCell* cell;
  StringInfoData never;
  StringInfoData sql;
  StringInfoData places;
  ErrorContextCallback context;
  int count;
  int place = 0;
  const uint8_t** partials;
  size_t* sizes;
  Datum query = fcinfo->args[1].value;
  struct varlena* query_value;
  char* json = NULL;
  size_t which = 0;
  char other[NS_MAX_VERSION + 1];
  ns_error error;
  int kind;

  if (get_rel_relkind(relation) != RELKIND_PARTITIONED_TABLE) return false;
  leaves = leaves_by_name(relation, name_column);
  if (leaves == NIL) return false;
  /* Partitions all on this server are read as one table is, with its hot digests kept per
   * snapshot; the partial answers pay where rows live elsewhere. */
  {
    bool elsewhere = false;
    foreach (cell, leaves) {
      elsewhere = elsewhere || get_rel_relkind(lfirst_oid(cell)) == RELKIND_FOREIGN_TABLE;
    }
    if (!elsewhere) return false;
  }
  count = list_length(leaves);
  nodestamp_type = GetSysCacheOid2(TYPENAMENSP, Anum_pg_type_oid, CStringGetDatum("nodestamp"),
                                   ObjectIdGetDatum(schema));

  initStringInfo(&never);
  appendStringInfoString(&never, "'{");
  for (int i = 0; i < policy->never_count; ++i) {
    appendStringInfo(&never, "%s%d", i > 0 ? "," : "", policy->never_changed[i]);
  }
  appendStringInfoString(&never, "}'::pg_catalog.int4[]");
  /* One branch a partition, each answering one row: its place in the list, its partial answer.
   * A policy that wants no signal the same may accept any row, so then every row is read. */
  initStringInfo(&sql);
  foreach (cell, leaves) {
    Oid leaf = lfirst_oid(cell);
    appendStringInfo(
        &sql,
        "%sSELECT %d, %s.nodestamp_match_part((%s)::pg_catalog.int8, (%s)::pg_catalog.text, "
        "(%s)::%s, $1, %d, %s) FROM ONLY %s",
        place > 0 ? " UNION ALL " : "", place, quoted_schema, quote_identifier(line_column),
        quote_identifier(name_column), quote_identifier(fingerprint_column),
        format_type_be_qualified(nodestamp_type), policy->min_same, never.data,
        quote_qualified_identifier(get_namespace_name(get_rel_namespace(leaf)),
                                   get_rel_name(leaf)));
    if (policy->min_same >= 1) {
      appendStringInfo(&sql, " WHERE %s OPERATOR(%s.&&) $1", quote_identifier(fingerprint_column),
                       quoted_schema);
    }
    ++place;
  }

  initStringInfo(&places);
  appendStringInfo(
      &places, "asking the partitions of %s for their partial answers:", get_rel_name(relation));
  foreach (cell, leaves) {
    Oid leaf = lfirst_oid(cell);
    appendStringInfo(&places, "%s %s on %s", cell == list_head(leaves) ? "" : ",",
                     get_rel_name(leaf), place_of(leaf));
  }
  context.callback = partitions_context;
  context.arg = places.data;
  context.previous = error_context_stack;
  error_context_stack = &context;

  partials = palloc0(sizeof(uint8_t*) * count);
  sizes = palloc0(sizeof(size_t) * count);
  if (SPI_connect() != SPI_OK_CONNECT) elog(ERROR, "SPI_connect failed");
  if (SPI_execute_plan(plan_for(sql.data, nodestamp_type), &query, NULL, true, 0) !=
          SPI_OK_SELECT ||
      SPI_processed != (uint64)count) {
    elog(ERROR, "partitions of %s gave " UINT64_FORMAT " answers for %d", get_rel_name(relation),
         SPI_processed, count);
  }
  for (uint64 r = 0; r < SPI_processed; ++r) {
    bool null_place;
    bool null_partial;
    Datum at = SPI_getbinval(SPI_tuptable->vals[r], SPI_tuptable->tupdesc, 1, &null_place);
    Datum partial = SPI_getbinval(SPI_tuptable->vals[r], SPI_tuptable->tupdesc, 2, &null_partial);
    int i = DatumGetInt32(at);
    bytea* bytes;
    if (null_place || null_partial || i < 0 || i >= count || partials[i] != NULL) {
      elog(ERROR, "partitions of %s gave a partial answer out of place", get_rel_name(relation));
    }
    bytes = DatumGetByteaPP(partial);
    sizes[i] = VARSIZE_ANY_EXHDR(bytes);
    partials[i] = MemoryContextAlloc(outer, sizes[i] > 0 ? sizes[i] : 1);
    memcpy((void*)partials[i], VARDATA_ANY(bytes), sizes[i]);
  }
  SPI_finish();
  error_context_stack = context.previous;

  query_value = PG_DETOAST_DATUM_PACKED(query);
  kind = ns_parts_merge(partials, sizes, (size_t)count, (const uint8_t*)VARDATA_ANY(query_value),
                        VARSIZE_ANY_EXHDR(query_value), policy, installed_version(), alloc_no_error,
                        &json, &which, other, &error);
  if (kind == NS_OTHER_VERSION) {
    Oid leaf = list_nth_oid(leaves, (int)which);
    ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
                    errmsg("%s, which holds partition %s of %s, has nodestamp %s, this server %s",
                           place_of(leaf), get_rel_name(leaf), get_rel_name(relation), other,
                           installed_version()),
                    errhint("Install the same version of the extension on every server.")));
  }
  if (kind != NS_OK) raise_part_failure(kind, &error);
  *answer = DirectFunctionCall1(jsonb_in, CStringGetDatum(json));
  return true;
}
