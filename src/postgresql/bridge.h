/* The C face of the extension's C++ half. The server's side (nodestamp.c) calls these functions
 * and nothing else of the project; they never call into the server, never throw and never
 * long-jump, so no C++ object is ever alive when the server raises an error. Every function
 * returns NS_OK or the kind of its failure, with the message in the caller's ns_error. Output
 * that is too large for a fixed buffer is written to memory from the caller's allocator. */
#ifndef NODESTAMP_POSTGRESQL_BRIDGE_H
#define NODESTAMP_POSTGRESQL_BRIDGE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The kinds of failure, each reported with its own SQLSTATE. */
enum {
  NS_OK = 0,
  NS_INVALID_TEXT = 1,     /* a refused fingerprint: invalid_text_representation */
  NS_INVALID_BINARY = 2,   /* a refused binary value: invalid_binary_representation */
  NS_INVALID_ARGUMENT = 3, /* invalid_parameter_value */
  NS_OUT_OF_MEMORY = 4,    /* out_of_memory */
  NS_INTERNAL = 5          /* internal_error */
};

typedef struct ns_error {
  char message[512];
} ns_error;

/* Returns size bytes that outlive the call, or NULL when there is no memory; never long-jumps. */
typedef void* (*ns_alloc)(size_t size);

/* The stored value: a format byte (1), the first eight bytes of the SHA-256 of the canonical
 * record, and the Zstandard frame of the compact text (its payload without the CRC-32C). */
#define NS_FORMAT 1
#define NS_HASH_PREFIX 8
#define NS_STORED_HEAD (1 + NS_HASH_PREFIX)
#define NS_MAX_STORED (NS_STORED_HEAD + 2560)
/* The longest compact text, with room for a terminating NUL. */
#define NS_MAX_TEXT 5130
/* A GIN key: the signal type, then the 16-byte digest. */
#define NS_KEY_SIZE 17
#define NS_MAX_KEYS 256

/* Decodes a compact text as nodestamp-inspect decode does; writes the stored value, at most
 * NS_MAX_STORED bytes, and its size. */
int ns_from_text(const char* text, size_t size, uint8_t* stored, size_t* stored_size,
                 ns_error* error);

/* The binary form is the format byte and the compact text's payload (the frame and its CRC-32C,
 * at most NS_MAX_BINARY bytes in all); it is checked as strictly as the text. */
#define NS_MAX_BINARY (1 + 2560)
int ns_from_binary(const uint8_t* bytes, size_t size, uint8_t* stored, size_t* stored_size,
                   ns_error* error);
int ns_to_binary(const uint8_t* stored, size_t size, uint8_t* bytes, size_t* bytes_size,
                 ns_error* error);

/* The compact text of a stored value, NUL-terminated, in a buffer of NS_MAX_TEXT bytes. */
int ns_to_text(const uint8_t* stored, size_t size, char* text, size_t* text_size, ns_error* error);

/* The order of two stored values: that of the SHA-256 of their records; 0 for the same record. */
int ns_order(const uint8_t* a, size_t a_size, const uint8_t* b, size_t b_size, int* order,
             ns_error* error);

/* The report nodestamp-inspect decode prints, without its line feed, NUL-terminated. */
int ns_report(const uint8_t* stored, size_t size, ns_alloc alloc, char** json, ns_error* error);

/* The SHA-256 of the record, the platform and the architecture codes. */
int ns_hash(const uint8_t* stored, size_t size, uint8_t hash[32], ns_error* error);
int ns_codes(const uint8_t* stored, size_t size, int* platform, int* architecture, ns_error* error);

typedef struct ns_signal {
  int type;
  const char* name;  /* static */
  const char* state; /* static */
  int count;
  uint8_t digests[32][16];
} ns_signal;

/* The signals in type order, at most eight. */
int ns_signals(const uint8_t* stored, size_t size, ns_signal signals[8], int* count,
               ns_error* error);

/* The (type, digest) keys of the value, at most NS_MAX_KEYS, sorted and distinct. */
int ns_keys(const uint8_t* stored, size_t size, uint8_t keys[][NS_KEY_SIZE], int* count,
            ns_error* error);

/* A signal type by its name or its digit, as --never-change takes it; 0 when it is neither. */
int ns_signal_type(const char* word, size_t size);

typedef struct ns_policy {
  int min_same;         /* 0 to 8 */
  int never_changed[8]; /* signal types */
  int never_count;
} ns_policy;

/* The object nodestamp-inspect compare --json prints, without its line feed, and the decision. */
int ns_compare(const uint8_t* old_stored, size_t old_size, const uint8_t* new_stored,
               size_t new_size, const ns_policy* policy, ns_alloc alloc, char** json,
               bool* same_machine, ns_error* error);

/* An inventory filled row by row, then queried; made by ns_inventory_new, freed by
 * ns_inventory_free (which never fails and accepts NULL). */
typedef struct ns_inventory ns_inventory;

ns_inventory* ns_inventory_new(ns_error* error);
void ns_inventory_free(ns_inventory* inventory);

/* Adds a row; lines must go up from 1. */
int ns_inventory_add(ns_inventory* inventory, const char* name, size_t name_size, int64_t line,
                     const uint8_t* stored, size_t size, ns_error* error);

/* Builds the index, once every row is in; the queries below need it. */
int ns_inventory_finish(ns_inventory* inventory, ns_error* error);

/* match --json's object for the query, without "query" and "name". */
int ns_inventory_match(const ns_inventory* inventory, const uint8_t* query, size_t query_size,
                       const ns_policy* policy, ns_alloc alloc, char** json, ns_error* error);

/* The same object for the inventory kept in two parts (Inventory::MatchWith): hot, every row that
 * holds any of the query's digests that more than 16 of hot's rows hold, and cold, every row that
 * holds any of its other digests, none of which more than 16 rows hold in all; rows are one when
 * their lines are. For a policy with min_same at least 1. */
int ns_inventory_match_with(const ns_inventory* hot, const ns_inventory* cold, const uint8_t* query,
                            size_t query_size, const ns_policy* policy, ns_alloc alloc, char** json,
                            ns_error* error);

/* The rows an inventory holds, once finished. */
size_t ns_inventory_rows(const ns_inventory* inventory);

/* The objects clones --json prints, each NUL-terminated without its line feed, in an array of
 * *count pointers. */
int ns_inventory_clones(const ns_inventory* inventory, const ns_policy* policy, size_t shared_limit,
                        bool all_members, ns_alloc alloc, char*** objects, size_t* count,
                        ns_error* error);

/* summary --json's object. */
int ns_inventory_summary(const ns_inventory* inventory, const ns_policy* policy,
                         size_t shared_limit, ns_alloc alloc, char** json, ns_error* error);

#ifdef __cplusplus
}
#endif

#endif
