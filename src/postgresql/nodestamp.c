/* The server's side of the nodestamp extension: the type's input and output, its operators and
 * index support, and the functions over single values and over inventories kept in tables. This
 * file speaks to the server only; the project's code is reached through bridge.h, whose functions
 * return their failures as values, which are raised here with ereport once no C++ frame is on
 * the stack. A backend is one thread: nothing here starts one. The only state kept between calls
 * is the cache of the rows of hot digests, for the snapshot it was read in (see match_in_parts). */
/* The server's headers want postgres.h first. */
/* clang-format off */
#include "postgres.h"
/* clang-format on */

#include "access/gin.h"
#include "access/hash.h"
#include "access/htup_details.h"
#include "access/xact.h"
#include "catalog/namespace.h"
#include "catalog/pg_class.h"
#include "catalog/pg_type.h"
#include "executor/spi.h"
#include "fmgr.h"
#include "funcapi.h"
#include "lib/stringinfo.h"
#include "libpq/pqformat.h"
#include "miscadmin.h"
#include "postgresql/bridge.h"
#include "postgresql/shards.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/jsonb.h"
#include "utils/lsyscache.h"
#include "utils/memutils.h"
#include "utils/rls.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

PG_MODULE_MAGIC;

/* The stored bytes of a value. */
typedef struct Stored {
  const uint8_t* bytes;
  size_t size;
} Stored;

static Stored stored_arg(FunctionCallInfo fcinfo, int n) {
  struct varlena* value = PG_DETOAST_DATUM_PACKED(PG_GETARG_DATUM(n));
  Stored s;
  s.bytes = (const uint8_t*)VARDATA_ANY(value);
  s.size = VARSIZE_ANY_EXHDR(value);
  return s;
}

/* Raises a failure the bridge returned. */
static void pg_attribute_noreturn() raise_failure(int kind, const ns_error* error) {
  int code = ERRCODE_INTERNAL_ERROR;
  switch (kind) {
    case NS_INVALID_TEXT:
      code = ERRCODE_INVALID_TEXT_REPRESENTATION;
      break;
    case NS_INVALID_BINARY:
      code = ERRCODE_INVALID_BINARY_REPRESENTATION;
      break;
    case NS_INVALID_ARGUMENT:
      code = ERRCODE_INVALID_PARAMETER_VALUE;
      break;
    case NS_OUT_OF_MEMORY:
      code = ERRCODE_OUT_OF_MEMORY;
      break;
  }
  ereport(ERROR, (errcode(code), errmsg("%s", error->message)));
  pg_unreachable();
}

#define CHECK(call)                                    \
  do {                                                 \
    ns_error error_;                                   \
    int kind_ = (call);                                \
    if (kind_ != NS_OK) raise_failure(kind_, &error_); \
  } while (0)
#define ERR (&error_)

/* The bridge's allocator: memory of the current context, NULL rather than an error when short. */
static void* alloc_no_error(size_t size) { return palloc_extended(size, MCXT_ALLOC_NO_OOM); }

static Datum make_value(const uint8_t* stored, size_t size) {
  struct varlena* value = (struct varlena*)palloc(VARHDRSZ + size);
  SET_VARSIZE(value, VARHDRSZ + size);
  memcpy(VARDATA(value), stored, size);
  return PointerGetDatum(value);
}

static Datum jsonb_from(const char* json) {
  return DirectFunctionCall1(jsonb_in, CStringGetDatum(json));
}

/* ---- The type ---- */

PG_FUNCTION_INFO_V1(nodestamp_in);
Datum nodestamp_in(PG_FUNCTION_ARGS) {
  const char* text = PG_GETARG_CSTRING(0);
  uint8_t stored[NS_MAX_STORED];
  size_t size = 0;
  ns_error error_;
  int kind = ns_from_text(text, strlen(text), stored, &size, &error_);
  if (kind != NS_OK) raise_failure(kind, &error_);
  PG_RETURN_DATUM(make_value(stored, size));
}

PG_FUNCTION_INFO_V1(nodestamp_out);
Datum nodestamp_out(PG_FUNCTION_ARGS) {
  Stored s = stored_arg(fcinfo, 0);
  char* text = palloc(NS_MAX_TEXT);
  size_t size = 0;
  CHECK(ns_to_text(s.bytes, s.size, text, &size, ERR));
  PG_RETURN_CSTRING(text);
}

PG_FUNCTION_INFO_V1(nodestamp_recv);
Datum nodestamp_recv(PG_FUNCTION_ARGS) {
  StringInfo buf = (StringInfo)PG_GETARG_POINTER(0);
  uint8_t stored[NS_MAX_STORED];
  size_t size = 0;
  const uint8_t* bytes = (const uint8_t*)buf->data + buf->cursor;
  size_t length = (size_t)(buf->len - buf->cursor);
  CHECK(ns_from_binary(bytes, length, stored, &size, ERR));
  buf->cursor = buf->len;
  PG_RETURN_DATUM(make_value(stored, size));
}

PG_FUNCTION_INFO_V1(nodestamp_send);
Datum nodestamp_send(PG_FUNCTION_ARGS) {
  Stored s = stored_arg(fcinfo, 0);
  uint8_t bytes[NS_MAX_BINARY];
  size_t size = 0;
  StringInfoData buf;
  CHECK(ns_to_binary(s.bytes, s.size, bytes, &size, ERR));
  pq_begintypsend(&buf);
  pq_sendbytes(&buf, (const char*)bytes, (int)size);
  PG_RETURN_BYTEA_P(pq_endtypsend(&buf));
}

/* The order of two values, by the SHA-256 of their records; the first eight bytes of it are
 * stored, and the rest is computed only when those agree. */
static int order_of(FunctionCallInfo fcinfo) {
  Stored a = stored_arg(fcinfo, 0);
  Stored b = stored_arg(fcinfo, 1);
  int order = memcmp(a.bytes + 1, b.bytes + 1, NS_HASH_PREFIX);
  if (order != 0) return order < 0 ? -1 : 1;
  if (a.size == b.size && memcmp(a.bytes, b.bytes, a.size) == 0) return 0;
  CHECK(ns_order(a.bytes, a.size, b.bytes, b.size, &order, ERR));
  return order;
}

PG_FUNCTION_INFO_V1(nodestamp_cmp);
Datum nodestamp_cmp(PG_FUNCTION_ARGS) { PG_RETURN_INT32(order_of(fcinfo)); }
PG_FUNCTION_INFO_V1(nodestamp_eq);
Datum nodestamp_eq(PG_FUNCTION_ARGS) { PG_RETURN_BOOL(order_of(fcinfo) == 0); }
PG_FUNCTION_INFO_V1(nodestamp_ne);
Datum nodestamp_ne(PG_FUNCTION_ARGS) { PG_RETURN_BOOL(order_of(fcinfo) != 0); }
PG_FUNCTION_INFO_V1(nodestamp_lt);
Datum nodestamp_lt(PG_FUNCTION_ARGS) { PG_RETURN_BOOL(order_of(fcinfo) < 0); }
PG_FUNCTION_INFO_V1(nodestamp_le);
Datum nodestamp_le(PG_FUNCTION_ARGS) { PG_RETURN_BOOL(order_of(fcinfo) <= 0); }
PG_FUNCTION_INFO_V1(nodestamp_gt);
Datum nodestamp_gt(PG_FUNCTION_ARGS) { PG_RETURN_BOOL(order_of(fcinfo) > 0); }
PG_FUNCTION_INFO_V1(nodestamp_ge);
Datum nodestamp_ge(PG_FUNCTION_ARGS) { PG_RETURN_BOOL(order_of(fcinfo) >= 0); }

/* Equal values share their stored hash prefix, so it is all the hash opclass needs. */
PG_FUNCTION_INFO_V1(nodestamp_hash_value);
Datum nodestamp_hash_value(PG_FUNCTION_ARGS) {
  Stored s = stored_arg(fcinfo, 0);
  return hash_any(s.bytes + 1, NS_HASH_PREFIX);
}

PG_FUNCTION_INFO_V1(nodestamp_hash_value_extended);
Datum nodestamp_hash_value_extended(PG_FUNCTION_ARGS) {
  Stored s = stored_arg(fcinfo, 0);
  return hash_any_extended(s.bytes + 1, NS_HASH_PREFIX, PG_GETARG_INT64(1));
}

/* ---- Functions of one value ---- */

PG_FUNCTION_INFO_V1(nodestamp_report);
Datum nodestamp_report(PG_FUNCTION_ARGS) {
  Stored s = stored_arg(fcinfo, 0);
  char* json = NULL;
  CHECK(ns_report(s.bytes, s.size, alloc_no_error, &json, ERR));
  PG_RETURN_DATUM(jsonb_from(json));
}

PG_FUNCTION_INFO_V1(nodestamp_hash);
Datum nodestamp_hash(PG_FUNCTION_ARGS) {
  Stored s = stored_arg(fcinfo, 0);
  bytea* hash = (bytea*)palloc(VARHDRSZ + 32);
  SET_VARSIZE(hash, VARHDRSZ + 32);
  CHECK(ns_hash(s.bytes, s.size, (uint8_t*)VARDATA(hash), ERR));
  PG_RETURN_BYTEA_P(hash);
}

PG_FUNCTION_INFO_V1(nodestamp_platform);
Datum nodestamp_platform(PG_FUNCTION_ARGS) {
  Stored s = stored_arg(fcinfo, 0);
  int platform = 0;
  int architecture = 0;
  CHECK(ns_codes(s.bytes, s.size, &platform, &architecture, ERR));
  PG_RETURN_INT32(platform);
}

PG_FUNCTION_INFO_V1(nodestamp_architecture);
Datum nodestamp_architecture(PG_FUNCTION_ARGS) {
  Stored s = stored_arg(fcinfo, 0);
  int platform = 0;
  int architecture = 0;
  CHECK(ns_codes(s.bytes, s.size, &platform, &architecture, ERR));
  PG_RETURN_INT32(architecture);
}

static Datum bytea_of(const uint8_t* bytes, size_t size) {
  bytea* out = (bytea*)palloc(VARHDRSZ + size);
  SET_VARSIZE(out, VARHDRSZ + size);
  memcpy(VARDATA(out), bytes, size);
  return PointerGetDatum(out);
}

PG_FUNCTION_INFO_V1(nodestamp_signals);
Datum nodestamp_signals(PG_FUNCTION_ARGS) {
  Stored s = stored_arg(fcinfo, 0);
  ReturnSetInfo* rsinfo = (ReturnSetInfo*)fcinfo->resultinfo;
  ns_signal* signals = palloc(sizeof(ns_signal) * 8);
  int count = 0;
  CHECK(ns_signals(s.bytes, s.size, signals, &count, ERR));
  InitMaterializedSRF(fcinfo, 0);
  for (int i = 0; i < count; ++i) {
    Datum values[4];
    bool nulls[4] = {false, false, false, false};
    Datum* digests = palloc(sizeof(Datum) * (signals[i].count > 0 ? signals[i].count : 1));
    for (int d = 0; d < signals[i].count; ++d) digests[d] = bytea_of(signals[i].digests[d], 16);
    values[0] = Int32GetDatum(signals[i].type);
    values[1] = CStringGetTextDatum(signals[i].name);
    values[2] = CStringGetTextDatum(signals[i].state);
    values[3] =
        PointerGetDatum(signals[i].count > 0 ? construct_array(digests, signals[i].count, BYTEAOID,
                                                               -1, false, TYPALIGN_INT)
                                             : construct_empty_array(BYTEAOID));
    tuplestore_putvalues(rsinfo->setResult, rsinfo->setDesc, values, nulls);
  }
  return (Datum)0;
}

/* The policy from a min_same and a never_change argument. */
static void policy_args(FunctionCallInfo fcinfo, int min_arg, int never_arg, ns_policy* policy) {
  ArrayType* never = PG_GETARG_ARRAYTYPE_P(never_arg);
  Datum* items = NULL;
  bool* nulls = NULL;
  int count = 0;
  policy->min_same = PG_GETARG_INT32(min_arg);
  if (policy->min_same < 0 || policy->min_same > 8) {
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("min_same must be from 0 to 8, not %d", policy->min_same)));
  }
  deconstruct_array(never, TEXTOID, -1, false, TYPALIGN_INT, &items, &nulls, &count);
  if (count > (int)lengthof(policy->never_changed)) {
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("never_change names more than %d signals",
                           (int)lengthof(policy->never_changed))));
  }
  policy->never_count = 0;
  for (int i = 0; i < count; ++i) {
    text* word;
    int type;
    if (nulls[i]) {
      ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
                      errmsg("never_change holds a null signal")));
    }
    word = DatumGetTextPP(items[i]);
    type = ns_signal_type(VARDATA_ANY(word), VARSIZE_ANY_EXHDR(word));
    if (type == 0) {
      ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                      errmsg("never_change: unknown signal \"%s\"", text_to_cstring(word))));
    }
    policy->never_changed[policy->never_count++] = type;
  }
}

PG_FUNCTION_INFO_V1(nodestamp_compare);
Datum nodestamp_compare(PG_FUNCTION_ARGS) {
  Stored a = stored_arg(fcinfo, 0);
  Stored b = stored_arg(fcinfo, 1);
  ns_policy policy;
  char* json = NULL;
  bool same = false;
  policy_args(fcinfo, 2, 3, &policy);
  CHECK(ns_compare(a.bytes, a.size, b.bytes, b.size, &policy, alloc_no_error, &json, &same, ERR));
  PG_RETURN_DATUM(jsonb_from(json));
}

PG_FUNCTION_INFO_V1(nodestamp_same_machine);
Datum nodestamp_same_machine(PG_FUNCTION_ARGS) {
  Stored a = stored_arg(fcinfo, 0);
  Stored b = stored_arg(fcinfo, 1);
  ns_policy policy;
  bool same = false;
  policy_args(fcinfo, 2, 3, &policy);
  CHECK(ns_compare(a.bytes, a.size, b.bytes, b.size, &policy, alloc_no_error, NULL, &same, ERR));
  PG_RETURN_BOOL(same);
}

/* ---- Sharing a digest, and its GIN operator class ---- */

typedef uint8_t Key[NS_KEY_SIZE];

static Key* keys_of(Stored s, int* count) {
  Key* keys = palloc(sizeof(Key) * NS_MAX_KEYS);
  CHECK(ns_keys(s.bytes, s.size, keys, count, ERR));
  return keys;
}

PG_FUNCTION_INFO_V1(nodestamp_overlaps);
Datum nodestamp_overlaps(PG_FUNCTION_ARGS) {
  int a_count = 0;
  int b_count = 0;
  Key* a = keys_of(stored_arg(fcinfo, 0), &a_count);
  Key* b = keys_of(stored_arg(fcinfo, 1), &b_count);
  int i = 0;
  int j = 0;
  /* Both lists are sorted: one merge finds a common key. */
  while (i < a_count && j < b_count) {
    int order = memcmp(a[i], b[j], NS_KEY_SIZE);
    if (order == 0) PG_RETURN_BOOL(true);
    if (order < 0) {
      ++i;
    } else {
      ++j;
    }
  }
  PG_RETURN_BOOL(false);
}

static Datum* gin_keys(Stored s, int32* nkeys) {
  int count = 0;
  Key* keys = keys_of(s, &count);
  Datum* out = palloc(sizeof(Datum) * (count > 0 ? count : 1));
  for (int i = 0; i < count; ++i) out[i] = bytea_of(keys[i], NS_KEY_SIZE);
  *nkeys = count;
  return out;
}

PG_FUNCTION_INFO_V1(nodestamp_gin_extract_value);
Datum nodestamp_gin_extract_value(PG_FUNCTION_ARGS) {
  int32* nkeys = (int32*)PG_GETARG_POINTER(1);
  PG_RETURN_POINTER(gin_keys(stored_arg(fcinfo, 0), nkeys));
}

/* The strategy of && with an array of keys. */
#define HOLDS_ANY_STRATEGY 4

/* The keys of an array of them, each checked for its size; nulls are left out. */
static Datum* array_keys(ArrayType* array, int32* nkeys) {
  Datum* items = NULL;
  bool* nulls = NULL;
  int count = 0;
  int n = 0;
  deconstruct_array(array, BYTEAOID, -1, false, TYPALIGN_INT, &items, &nulls, &count);
  for (int i = 0; i < count; ++i) {
    bytea* key;
    if (nulls[i]) continue;
    key = DatumGetByteaPP(items[i]);
    if (VARSIZE_ANY_EXHDR(key) != NS_KEY_SIZE) {
      ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                      errmsg("a key is a signal type's byte and a 16-byte digest, not %d bytes",
                             (int)VARSIZE_ANY_EXHDR(key))));
    }
    items[n++] = PointerGetDatum(key);
  }
  *nkeys = n;
  return items;
}

PG_FUNCTION_INFO_V1(nodestamp_holds_any);
Datum nodestamp_holds_any(PG_FUNCTION_ARGS) {
  int count = 0;
  int32 wanted_count = 0;
  Key* keys = keys_of(stored_arg(fcinfo, 0), &count);
  Datum* wanted = array_keys(PG_GETARG_ARRAYTYPE_P(1), &wanted_count);
  for (int32 w = 0; w < wanted_count; ++w) {
    const uint8_t* key = (const uint8_t*)VARDATA_ANY(DatumGetPointer(wanted[w]));
    int low = 0;
    int high = count;
    /* The value's keys are sorted. */
    while (low < high) {
      int middle = low + (high - low) / 2;
      int order = memcmp(keys[middle], key, NS_KEY_SIZE);
      if (order == 0) PG_RETURN_BOOL(true);
      if (order < 0) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
  }
  PG_RETURN_BOOL(false);
}

PG_FUNCTION_INFO_V1(nodestamp_gin_extract_query);
Datum nodestamp_gin_extract_query(PG_FUNCTION_ARGS) {
  int32* nkeys = (int32*)PG_GETARG_POINTER(1);
  StrategyNumber strategy = PG_GETARG_UINT16(2);
  /* Keys are asked for as they are. */
  if (strategy == HOLDS_ANY_STRATEGY) {
    PG_RETURN_POINTER(array_keys(PG_GETARG_ARRAYTYPE_P(0), nkeys));
  }
  /* A query without digests shares none: zero keys and the default mode match no row. */
  PG_RETURN_POINTER(gin_keys(stored_arg(fcinfo, 0), nkeys));
}

/* Keys are whole (type, digest) pairs, so a row that holds one shares it: no recheck. */
PG_FUNCTION_INFO_V1(nodestamp_gin_consistent);
Datum nodestamp_gin_consistent(PG_FUNCTION_ARGS) {
  bool* check = (bool*)PG_GETARG_POINTER(0);
  int32 nkeys = PG_GETARG_INT32(3);
  bool* recheck = (bool*)PG_GETARG_POINTER(5);
  *recheck = false;
  for (int32 i = 0; i < nkeys; ++i) {
    if (check[i]) PG_RETURN_BOOL(true);
  }
  PG_RETURN_BOOL(false);
}

/* ---- Inventories in tables ---- */

/* The handle of an inventory being read, freed with the memory context of the call, whether the
 * call returns or raises an error. */
static void free_inventory(void* arg) { ns_inventory_free((ns_inventory*)arg); }

/* The columns of an inventory's rows, by the names given. */
typedef struct Columns {
  const char* line;
  const char* name;
  const char* fingerprint;
} Columns;

static void columns_args(FunctionCallInfo fcinfo, int first, Columns* columns) {
  columns->line = text_to_cstring(PG_GETARG_TEXT_PP(first));
  columns->name = text_to_cstring(PG_GETARG_TEXT_PP(first + 1));
  columns->fingerprint = text_to_cstring(PG_GETARG_TEXT_PP(first + 2));
}

/* What read_rows selects of an inventory. */
typedef enum Wanted {
  ALL_ROWS,     /* every row */
  SHARING_ROWS, /* the rows that share a digest with $1, a nodestamp */
  HOLDING_ROWS  /* the rows that hold any of the keys $1, a bytea[] (type byte and digest) */
} Wanted;

/* The statement that selects the wanted rows' line, name and fingerprint, in no order, with
 * operand in place of $1, and the type of its parameter. The relation and every column are
 * quoted, so no argument can change the statement; operators and types are named with their
 * schemas. */
static char* rows_statement(FunctionCallInfo fcinfo, Oid relation, const Columns* columns,
                            Wanted wanted, const char* operand, Oid* param_type) {
  char* relname = get_rel_name(relation);
  Oid schema = get_func_namespace(fcinfo->flinfo->fn_oid);
  Oid nodestamp_type;
  StringInfoData query;
  if (relname == NULL) {
    ereport(ERROR, (errcode(ERRCODE_UNDEFINED_TABLE),
                    errmsg("relation with OID %u does not exist", relation)));
  }
  /* The type of this extension's schema, whatever the caller's search path. */
  nodestamp_type = GetSysCacheOid2(TYPENAMENSP, Anum_pg_type_oid, CStringGetDatum("nodestamp"),
                                   ObjectIdGetDatum(schema));
  if (!OidIsValid(nodestamp_type)) {
    ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("type nodestamp not found")));
  }
  initStringInfo(&query);
  appendStringInfo(
      &query, "SELECT (%s)::pg_catalog.int8, (%s)::pg_catalog.text, (%s)::%s FROM %s",
      quote_identifier(columns->line), quote_identifier(columns->name),
      quote_identifier(columns->fingerprint), format_type_be_qualified(nodestamp_type),
      quote_qualified_identifier(get_namespace_name(get_rel_namespace(relation)), relname));
  if (wanted != ALL_ROWS) {
    appendStringInfo(&query, " WHERE %s OPERATOR(%s.&&) %s", quote_identifier(columns->fingerprint),
                     quote_identifier(get_namespace_name(schema)), operand);
  }
  *param_type = wanted == HOLDING_ROWS ? BYTEAARRAYOID : nodestamp_type;
  return query.data;
}

/* Adds a row of an inventory's statement to the inventory. */
static void add_row(ns_inventory* inventory, Oid relation, HeapTuple row, TupleDesc desc) {
  bool line_null;
  bool name_null;
  bool print_null;
  Datum line = SPI_getbinval(row, desc, 1, &line_null);
  Datum name = SPI_getbinval(row, desc, 2, &name_null);
  Datum print = SPI_getbinval(row, desc, 3, &print_null);
  text* name_text;
  struct varlena* value;
  ns_error error_;
  int kind;
  if (line_null || print_null) {
    ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
                    errmsg("inventory %s has a row with a null %s", get_rel_name(relation),
                           line_null ? "line" : "fingerprint")));
  }
  name_text = name_null ? NULL : DatumGetTextPP(name);
  value = PG_DETOAST_DATUM_PACKED(print);
  kind = ns_inventory_add(inventory, name_text ? VARDATA_ANY(name_text) : "",
                          name_text ? VARSIZE_ANY_EXHDR(name_text) : 0, DatumGetInt64(line),
                          (const uint8_t*)VARDATA_ANY(value), VARSIZE_ANY_EXHDR(value), &error_);
  if (kind != NS_OK) {
    ereport(ERROR,
            (errcode(kind == NS_INVALID_ARGUMENT ? ERRCODE_DATA_EXCEPTION : ERRCODE_INTERNAL_ERROR),
             errmsg("inventory %s: %s", get_rel_name(relation), error_.message)));
  }
}

/* A new inventory, freed with the current memory context, whether the call returns or raises an
 * error. */
static ns_inventory* new_inventory(void) {
  MemoryContextCallback* callback = palloc0(sizeof(MemoryContextCallback));
  ns_error error_;
  ns_inventory* inventory = ns_inventory_new(&error_);
  if (inventory == NULL) raise_failure(NS_OUT_OF_MEMORY, &error_);
  callback->func = free_inventory;
  callback->arg = inventory;
  MemoryContextRegisterResetCallback(CurrentMemoryContext, callback);
  return inventory;
}

/* Reads the wanted rows through SPI, as the calling role: its privileges and the table's
 * row-level security apply. Rows come in the order of their lines, by cursor, a batch at a time.
 * The inventory belongs to the current memory context. */
static ns_inventory* read_rows(FunctionCallInfo fcinfo, Oid relation, const Columns* columns,
                               Wanted wanted, Datum* arg) {
  Oid param_type;
  char* statement = rows_statement(fcinfo, relation, columns, wanted, "$1", &param_type);
  ns_inventory* inventory = new_inventory();
  Portal portal;
  statement = psprintf("%s ORDER BY 1", statement);
  if (SPI_connect() != SPI_OK_CONNECT) elog(ERROR, "SPI_connect failed");
  portal = SPI_cursor_open_with_args(NULL, statement, wanted != ALL_ROWS ? 1 : 0, &param_type, arg,
                                     NULL, true, 0);
  for (;;) {
    SPI_cursor_fetch(portal, true, 10000);
    if (SPI_processed == 0) break;
    for (uint64 r = 0; r < SPI_processed; ++r) {
      add_row(inventory, relation, SPI_tuptable->vals[r], SPI_tuptable->tupdesc);
    }
    SPI_freetuptable(SPI_tuptable);
  }
  SPI_cursor_close(portal);
  SPI_finish();
  CHECK(ns_inventory_finish(inventory, ERR));
  return inventory;
}

/* Reads the inventory's rows, or with a sharing value only the rows that share a digest with it
 * (a GIN index on the column finds them): for a policy that wants a signal the same, no other row
 * can be accepted, and the closest entry is one that shares a digest, so matching them alone
 * gives the same answer. */
static ns_inventory* read_inventory(FunctionCallInfo fcinfo, Oid relation, const Columns* columns,
                                    Datum* sharing) {
  return read_rows(fcinfo, relation, columns, sharing != NULL ? SHARING_ROWS : ALL_ROWS, sharing);
}

/* ---- Matching with hot digests ---- */

/* A query's digests held by more rows than this are hot, as in the file index: their rows are
 * never read per query. Matching takes them from a part of the inventory read once (every row
 * that holds one of the hot digests found so far) and reads per query only the few rows of the
 * query's other digests (fleet::BestCandidates in two parts). Finding which digests are hot
 * costs bounded reads through the GIN index: one statement reads the rows of the digests not yet
 * known hot, up to one more than this, and when there are that many, one more counts each
 * digest's rows, up to one more than this. The parts are cached for one snapshot: every query
 * that reads in it (a statement, or a transaction in REPEATABLE READ) sees the same rows, and a
 * commit or the transaction's own write makes another snapshot and drops them. They are kept for
 * tables, partitioned tables and materialized views without row-level security applying, per
 * relation, columns and role; the statements that read the cold rows run on every call, so the
 * caller's privileges are checked every time. */
#define HOT_ROWS 16
/* Rows the cached parts may hold in all. */
#define CACHED_ROWS_LIMIT 1000000

/* What makes one snapshot see the rows another sees. */
typedef struct SnapshotKey {
  TransactionId xmin;
  TransactionId xmax;
  uint32 xcnt;
  int32 subxcnt;
  bool suboverflowed;
  bool recovery;
  CommandId curcid;
  TransactionId own; /* the current (sub)transaction's id, if it has one */
  TransactionId top;
  SubTransactionId sub;
  TransactionId* xids; /* xcnt, then subxcnt, in the cache's context */
} SnapshotKey;

/* The hot digests found in one inventory and the part of its rows that hold them. */
typedef struct HotPart {
  Oid relation;
  Oid role;
  char* line;
  char* name;
  char* fingerprint;
  Key* hot; /* sorted */
  int hot_count;
  ns_inventory* part;    /* the rows that hold any hot digest, when hot_count > 0 */
  MemoryContext context; /* the part's */
  size_t rows;
  struct HotPart* next;
} HotPart;

static MemoryContext hot_context = NULL;
static bool hot_snapshot_valid = false;
static SnapshotKey hot_snapshot;
static HotPart* hot_parts = NULL;
static size_t hot_rows = 0;

static bool same_snapshot(const SnapshotKey* key, Snapshot snapshot) {
  if (key->xmin != snapshot->xmin || key->xmax != snapshot->xmax || key->xcnt != snapshot->xcnt ||
      key->subxcnt != snapshot->subxcnt || key->suboverflowed != snapshot->suboverflowed ||
      key->recovery != snapshot->takenDuringRecovery || key->curcid != snapshot->curcid ||
      key->own != GetCurrentTransactionIdIfAny() || key->top != GetTopTransactionIdIfAny() ||
      key->sub != GetCurrentSubTransactionId()) {
    return false;
  }
  return (snapshot->xcnt == 0 ||
          memcmp(key->xids, snapshot->xip, sizeof(TransactionId) * snapshot->xcnt) == 0) &&
         (snapshot->subxcnt <= 0 || memcmp(key->xids + snapshot->xcnt, snapshot->subxip,
                                           sizeof(TransactionId) * snapshot->subxcnt) == 0);
}

/* The cache, for the snapshot the statements of this call read in: kept when it is the one it
 * was made for, made anew otherwise. */
static void use_snapshot(void) {
  Snapshot snapshot = GetActiveSnapshot();
  size_t subxcnt;
  if (hot_context == NULL) {
    hot_context =
        AllocSetContextCreate(TopMemoryContext, "nodestamp hot digests", ALLOCSET_DEFAULT_SIZES);
  }
  if (hot_snapshot_valid && same_snapshot(&hot_snapshot, snapshot)) return;
  /* Frees every part: their inventories go with their contexts. */
  hot_snapshot_valid = false;
  hot_parts = NULL;
  hot_rows = 0;
  MemoryContextReset(hot_context);
  subxcnt = snapshot->subxcnt > 0 ? (size_t)snapshot->subxcnt : 0;
  hot_snapshot.xmin = snapshot->xmin;
  hot_snapshot.xmax = snapshot->xmax;
  hot_snapshot.xcnt = snapshot->xcnt;
  hot_snapshot.subxcnt = snapshot->subxcnt;
  hot_snapshot.suboverflowed = snapshot->suboverflowed;
  hot_snapshot.recovery = snapshot->takenDuringRecovery;
  hot_snapshot.curcid = snapshot->curcid;
  hot_snapshot.own = GetCurrentTransactionIdIfAny();
  hot_snapshot.top = GetTopTransactionIdIfAny();
  hot_snapshot.sub = GetCurrentSubTransactionId();
  hot_snapshot.xids =
      MemoryContextAlloc(hot_context, sizeof(TransactionId) * (snapshot->xcnt + subxcnt + 1));
  if (snapshot->xcnt > 0) {
    memcpy(hot_snapshot.xids, snapshot->xip, sizeof(TransactionId) * snapshot->xcnt);
  }
  if (subxcnt > 0) {
    memcpy(hot_snapshot.xids + snapshot->xcnt, snapshot->subxip, sizeof(TransactionId) * subxcnt);
  }
  hot_snapshot_valid = true;
}

/* Whether the parts may be kept for the relation: a table, partitioned table or materialized
 * view whose rows are the same for every query of the role in one snapshot. */
static bool parts_apply(Oid relation) {
  char kind = get_rel_relkind(relation);
  return ActiveSnapshotSet() &&
         (kind == RELKIND_RELATION || kind == RELKIND_PARTITIONED_TABLE ||
          kind == RELKIND_MATVIEW) &&
         check_enable_rls(relation, InvalidOid, false) != RLS_ENABLED;
}

static HotPart* hot_part_for(Oid relation, const Columns* columns) {
  Oid role = GetUserId();
  HotPart* part;
  for (part = hot_parts; part != NULL; part = part->next) {
    if (part->relation == relation && part->role == role &&
        strcmp(part->line, columns->line) == 0 && strcmp(part->name, columns->name) == 0 &&
        strcmp(part->fingerprint, columns->fingerprint) == 0) {
      return part;
    }
  }
  part = MemoryContextAllocZero(hot_context, sizeof(HotPart));
  part->relation = relation;
  part->role = role;
  part->line = MemoryContextStrdup(hot_context, columns->line);
  part->name = MemoryContextStrdup(hot_context, columns->name);
  part->fingerprint = MemoryContextStrdup(hot_context, columns->fingerprint);
  part->next = hot_parts;
  hot_parts = part;
  return part;
}

static bool holds_key(Key* keys, int count, const uint8_t* key) {
  int low = 0;
  int high = count;
  while (low < high) {
    int middle = low + (high - low) / 2;
    int order = memcmp(keys[middle], key, NS_KEY_SIZE);
    if (order == 0) return true;
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return false;
}

static int key_order(const void* a, const void* b) { return memcmp(a, b, NS_KEY_SIZE); }

static Datum keys_array(Key* keys, int count) {
  Datum* items = palloc(sizeof(Datum) * (count > 0 ? count : 1));
  for (int i = 0; i < count; ++i) items[i] = bytea_of(keys[i], NS_KEY_SIZE);
  return PointerGetDatum(count > 0
                             ? construct_array(items, count, BYTEAOID, -1, false, TYPALIGN_INT)
                             : construct_empty_array(BYTEAOID));
}

typedef struct LineOf {
  int64 line;
  uint64 row;
} LineOf;

static int line_order(const void* a, const void* b) {
  int64 x = ((const LineOf*)a)->line;
  int64 y = ((const LineOf*)b)->line;
  return x < y ? -1 : x > y ? 1 : 0;
}

/* The rows that hold any of the keys, as an inventory, when there are at most HOT_ROWS of them;
 * NULL when there are more. One statement, whose cursor stops at the row after those: a cursor
 * rather than a LIMIT, which would have the planner scan the whole table in the hope of finding
 * that many rows early, where the GIN index finds them at once. */
static ns_inventory* read_few(FunctionCallInfo fcinfo, Oid relation, const Columns* columns,
                              Datum keys) {
  Oid param_type;
  char* statement = rows_statement(fcinfo, relation, columns, HOLDING_ROWS, "$1", &param_type);
  /* Made before SPI_connect, so that it outlives SPI's memory; left to the call's when unused. */
  ns_inventory* inventory = new_inventory();
  Portal portal;
  bool few;
  if (SPI_connect() != SPI_OK_CONNECT) elog(ERROR, "SPI_connect failed");
  portal = SPI_cursor_open_with_args(NULL, statement, 1, &param_type, &keys, NULL, true, 0);
  SPI_cursor_fetch(portal, true, HOT_ROWS + 1);
  few = SPI_processed <= HOT_ROWS;
  if (few) {
    /* In the order of their lines, as an inventory wants them. */
    LineOf* order = palloc(sizeof(LineOf) * (SPI_processed + 1));
    for (uint64 r = 0; r < SPI_processed; ++r) {
      bool null;
      Datum line = SPI_getbinval(SPI_tuptable->vals[r], SPI_tuptable->tupdesc, 1, &null);
      order[r].line = null ? 0 : DatumGetInt64(line);
      order[r].row = r;
    }
    qsort(order, SPI_processed, sizeof(LineOf), line_order);
    for (uint64 r = 0; r < SPI_processed; ++r) {
      add_row(inventory, relation, SPI_tuptable->vals[order[r].row], SPI_tuptable->tupdesc);
    }
  }
  SPI_cursor_close(portal);
  SPI_finish();
  if (!few) return NULL;
  CHECK(ns_inventory_finish(inventory, ERR));
  return inventory;
}

/* Which of the keys more than HOT_ROWS rows hold, in their order: the rows of each read by one
 * prepared statement's cursor, up to the row after those. */
static Key* find_hot(FunctionCallInfo fcinfo, Oid relation, const Columns* columns, Key* keys,
                     int key_count, int* count) {
  Oid param_type;
  char* statement = rows_statement(fcinfo, relation, columns, HOLDING_ROWS, "$1", &param_type);
  Key* hot = palloc(sizeof(Key) * (key_count > 0 ? key_count : 1));
  SPIPlanPtr plan;
  int n = 0;
  if (SPI_connect() != SPI_OK_CONNECT) elog(ERROR, "SPI_connect failed");
  plan = SPI_prepare(statement, 1, &param_type);
  if (plan == NULL) elog(ERROR, "reading inventory %s failed", get_rel_name(relation));
  for (int i = 0; i < key_count; ++i) {
    Datum one = keys_array(&keys[i], 1);
    Portal portal = SPI_cursor_open(NULL, plan, &one, NULL, true);
    SPI_cursor_fetch(portal, true, HOT_ROWS + 1);
    if (SPI_processed > HOT_ROWS) memcpy(hot[n++], keys[i], NS_KEY_SIZE);
    SPI_freetuptable(SPI_tuptable);
    SPI_cursor_close(portal);
  }
  SPI_finish();
  *count = n;
  return hot;
}

/* The part of the rows that hold the hot digests, with more found: read once and kept with the
 * cache when it is small enough, else read for this call alone. */
static ns_inventory* widen_part(FunctionCallInfo fcinfo, HotPart* cached, const Columns* columns,
                                Key* fresh, int fresh_count) {
  int hot_count = cached->hot_count + fresh_count;
  Key* hot = palloc(sizeof(Key) * hot_count);
  MemoryContext context =
      AllocSetContextCreate(CurrentMemoryContext, "nodestamp hot part", ALLOCSET_DEFAULT_SIZES);
  MemoryContext outer = MemoryContextSwitchTo(context);
  Datum keys;
  ns_inventory* part;
  size_t rows;
  if (cached->hot_count > 0) memcpy(hot, cached->hot, sizeof(Key) * cached->hot_count);
  memcpy(hot + cached->hot_count, fresh, sizeof(Key) * fresh_count);
  qsort(hot, (size_t)hot_count, sizeof(Key), key_order);
  keys = keys_array(hot, hot_count);
  part = read_rows(fcinfo, cached->relation, columns, HOLDING_ROWS, &keys);
  MemoryContextSwitchTo(outer);
  rows = ns_inventory_rows(part);
  if (rows > CACHED_ROWS_LIMIT) return part; /* goes with this call's memory */
  /* Room for it: the other parts go first, then all. */
  if (cached->context != NULL) {
    hot_rows -= cached->rows;
    MemoryContextDelete(cached->context);
    cached->context = NULL;
    cached->part = NULL;
    cached->hot_count = 0;
    cached->rows = 0;
  }
  for (HotPart* other = hot_parts; other != NULL && hot_rows + rows > CACHED_ROWS_LIMIT;
       other = other->next) {
    if (other->context == NULL) continue;
    hot_rows -= other->rows;
    MemoryContextDelete(other->context);
    other->context = NULL;
    other->part = NULL;
    other->hot_count = 0;
    other->rows = 0;
  }
  MemoryContextSetParent(context, hot_context);
  cached->hot = MemoryContextAlloc(context, sizeof(Key) * hot_count);
  memcpy(cached->hot, hot, sizeof(Key) * hot_count);
  cached->hot_count = hot_count;
  cached->part = part;
  cached->context = context;
  cached->rows = rows;
  hot_rows += rows;
  return part;
}

/* nodestamp_match for a relation whose parts may be kept, under a policy that wants a signal the
 * same: the rows of the query's hot digests from the cached part, the others read. */
static Datum match_in_parts(FunctionCallInfo fcinfo, Oid relation, const Columns* columns,
                            Stored query, const ns_policy* policy) {
  int count = 0;
  Key* keys = keys_of(query, &count);
  Key* cold_keys = palloc(sizeof(Key) * (count > 0 ? count : 1));
  int cold_count = 0;
  int hot_count = 0;
  HotPart* cached;
  ns_inventory* part = NULL;
  ns_inventory* cold = NULL;
  char* json = NULL;
  use_snapshot();
  cached = hot_part_for(relation, columns);
  for (int i = 0; i < count; ++i) {
    if (holds_key(cached->hot, cached->hot_count, keys[i])) {
      ++hot_count;
    } else {
      memcpy(cold_keys[cold_count++], keys[i], NS_KEY_SIZE);
    }
  }
  if (cold_count > 0) {
    cold = read_few(fcinfo, relation, columns, keys_array(cold_keys, cold_count));
    if (cold == NULL) {
      int fresh_count = 0;
      Key* fresh = find_hot(fcinfo, relation, columns, cold_keys, cold_count, &fresh_count);
      if (fresh_count > 0) {
        int kept = 0;
        part = widen_part(fcinfo, cached, columns, fresh, fresh_count);
        for (int i = 0; i < cold_count; ++i) {
          if (!holds_key(fresh, fresh_count, cold_keys[i])) {
            memmove(cold_keys[kept++], cold_keys[i], NS_KEY_SIZE);
          }
        }
        hot_count += cold_count - kept;
        cold_count = kept;
      }
    }
  }
  if (hot_count > 0 && part == NULL) part = cached->part;
  /* Read on every call, even for no keys: the caller's privileges are checked. */
  if (cold == NULL) {
    Datum cold_array = keys_array(cold_keys, cold_count);
    cold = read_rows(fcinfo, relation, columns, HOLDING_ROWS, &cold_array);
  }
  if (hot_count == 0) {
    CHECK(ns_inventory_match(cold, query.bytes, query.size, policy, alloc_no_error, &json, ERR));
  } else {
    CHECK(ns_inventory_match_with(part, cold, query.bytes, query.size, policy, alloc_no_error,
                                  &json, ERR));
  }
  return jsonb_from(json);
}

PG_FUNCTION_INFO_V1(nodestamp_match);
Datum nodestamp_match(PG_FUNCTION_ARGS) {
  Oid relation = PG_GETARG_OID(0);
  Stored query = stored_arg(fcinfo, 1);
  ns_policy policy;
  Columns columns;
  ns_inventory* inventory;
  char* json = NULL;
  Datum answer;
  policy_args(fcinfo, 2, 3, &policy);
  columns_args(fcinfo, 4, &columns);
  /* A table partitioned by name, on this server or others, answers by partitions. */
  if (shards_match(fcinfo, relation, &policy, columns.line, columns.name, columns.fingerprint,
                   &answer)) {
    PG_RETURN_DATUM(answer);
  }
  if (policy.min_same >= 1 && parts_apply(relation)) {
    PG_RETURN_DATUM(match_in_parts(fcinfo, relation, &columns, query, &policy));
  }
  inventory = read_inventory(fcinfo, relation, &columns,
                             policy.min_same >= 1 ? &fcinfo->args[1].value : NULL);
  CHECK(
      ns_inventory_match(inventory, query.bytes, query.size, &policy, alloc_no_error, &json, ERR));
  PG_RETURN_DATUM(jsonb_from(json));
}

static size_t shared_limit_arg(FunctionCallInfo fcinfo, int n) {
  int32 limit = PG_GETARG_INT32(n);
  if (limit < 1) {
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("shared_limit must be 1 or more, not %d", limit)));
  }
  return (size_t)limit;
}

PG_FUNCTION_INFO_V1(nodestamp_clones);
Datum nodestamp_clones(PG_FUNCTION_ARGS) {
  Oid relation = PG_GETARG_OID(0);
  ReturnSetInfo* rsinfo = (ReturnSetInfo*)fcinfo->resultinfo;
  ns_policy policy;
  Columns columns;
  ns_inventory* inventory;
  size_t limit;
  bool all_members = PG_GETARG_BOOL(4);
  char** objects = NULL;
  size_t count = 0;
  policy_args(fcinfo, 1, 2, &policy);
  limit = shared_limit_arg(fcinfo, 3);
  columns_args(fcinfo, 5, &columns);
  inventory = read_inventory(fcinfo, relation, &columns, NULL);
  CHECK(ns_inventory_clones(inventory, &policy, limit, all_members, alloc_no_error, &objects,
                            &count, ERR));
  InitMaterializedSRF(fcinfo, MAT_SRF_USE_EXPECTED_DESC | MAT_SRF_BLESS);
  for (size_t i = 0; i < count; ++i) {
    Datum value = jsonb_from(objects[i]);
    bool null = false;
    tuplestore_putvalues(rsinfo->setResult, rsinfo->setDesc, &value, &null);
  }
  return (Datum)0;
}

PG_FUNCTION_INFO_V1(nodestamp_summary);
Datum nodestamp_summary(PG_FUNCTION_ARGS) {
  Oid relation = PG_GETARG_OID(0);
  ns_policy policy;
  Columns columns;
  ns_inventory* inventory;
  size_t limit;
  char* json = NULL;
  policy_args(fcinfo, 1, 2, &policy);
  limit = shared_limit_arg(fcinfo, 3);
  columns_args(fcinfo, 4, &columns);
  inventory = read_inventory(fcinfo, relation, &columns, NULL);
  CHECK(ns_inventory_summary(inventory, &policy, limit, alloc_no_error, &json, ERR));
  PG_RETURN_DATUM(jsonb_from(json));
}
