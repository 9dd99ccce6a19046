/* libnodestamp: the C interface of nodestamp. Generates this machine's fingerprint under the
 * caller's own namespace key, decodes compact fingerprint texts, compares two fingerprints signal
 * by signal and decides, under a policy, whether they come from the same machine.
 *
 * Conventions, for every function:
 *   - A function that can fail returns 0 on success and -1 on failure; on failure it sets *error,
 *     when error is not NULL, to an error the caller frees with nodestamp_error_free.
 *   - Handles (nodestamp_fingerprint, nodestamp_policy, nodestamp_comparison) are opaque, made by
 *     the library and freed by its own functions; the free functions accept NULL.
 *   - Text the library returns as char * is freed with nodestamp_free; const char * belongs to the
 *     library (static, or owned by the handle it came from).
 *   - Accessors given NULL or an index out of range return 0 (or NULL, or -1 where stated).
 *   - Every function may be called from several threads at once, and one handle may be used by
 *     many threads at once: handles never change after they are made. The one exception is a
 *     policy made by nodestamp_policy_new, which the deprecated setters may still change until its
 *     first use by nodestamp_compare, nodestamp_inventory_match or nodestamp_inventory_clones;
 *     from then on the setters refuse it. nodestamp_policy_make makes a policy complete in one
 *     call. The library keeps no global state, prints nothing, and never ends the process.
 *
 * Link with pkg-config's "nodestamp" module, or CMake's find_package(nodestamp) and the target
 * nodestamp::nodestamp. */
#ifndef NODESTAMP_NODESTAMP_H
#define NODESTAMP_NODESTAMP_H

#include <stddef.h>

#if defined(__GNUC__)
#define NODESTAMP_API __attribute__((visibility("default")))
#else
#define NODESTAMP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Errors. */

typedef struct nodestamp_error nodestamp_error; /* opaque */

/* The error's message, one line without a line feed; valid until the error is freed. */
NODESTAMP_API const char* nodestamp_error_message(const nodestamp_error* error);
NODESTAMP_API void nodestamp_error_free(nodestamp_error* error);

/* Frees every char * the library returns. */
NODESTAMP_API void nodestamp_free(void* memory);

/* The library's version, static text such as "0.2.0". */
NODESTAMP_API const char* nodestamp_version(void);

/* Generating this machine's fingerprint. */

#define NODESTAMP_FULL_JSON_OUTPUT 1u

/* The shortest namespace key accepted, in bytes. */
#define NODESTAMP_MIN_KEY_SIZE 32u

/* Reads this machine's identifiers and sets *text to its fingerprint under key: exactly the line
 * that the nodestamp program built with this key prints, without the line feed. With flags 0 it is
 * the compact text "QX1-..."; with NODESTAMP_FULL_JSON_OUTPUT the JSON report. The key must hold
 * at least NODESTAMP_MIN_KEY_SIZE bytes; every application should use its own. Free *text with
 * nodestamp_free. */
NODESTAMP_API int nodestamp_generate(const unsigned char* key, size_t key_length, unsigned flags,
                                     char** text, nodestamp_error** error);

/* Decoded fingerprints. */

typedef struct nodestamp_fingerprint nodestamp_fingerprint; /* opaque, decoded and validated */

/* Signal types, as every output writes them. */
#define NODESTAMP_SIGNAL_PRODUCT_UUID 1u
#define NODESTAMP_SIGNAL_MACHINE_ID 2u
#define NODESTAMP_SIGNAL_SYSTEM_DISK 3u
#define NODESTAMP_SIGNAL_MAC_ADDRESSES 4u
#define NODESTAMP_SIGNAL_BOARD_SERIAL 5u
#define NODESTAMP_SIGNAL_CHASSIS_SERIAL 6u
#define NODESTAMP_SIGNAL_PRODUCT_SERIAL 7u
#define NODESTAMP_SIGNAL_TPM_ENDORSEMENT_KEY 8u

/* The number of signal types this library knows, which is also the highest: the types run from 1
 * to this count. Every comparison covers each of them, and policies accept each of them. */
NODESTAMP_API unsigned nodestamp_signal_type_count(void);

/* Collection states of a signal. */
#define NODESTAMP_STATE_NOT_COLLECTED 0u
#define NODESTAMP_STATE_AVAILABLE 1u
#define NODESTAMP_STATE_UNAVAILABLE 2u
#define NODESTAMP_STATE_FAILED 3u

#define NODESTAMP_HASH_SIZE 32u   /* bytes of a fingerprint's SHA-256 */
#define NODESTAMP_DIGEST_SIZE 16u /* bytes of one signal digest */

/* Decodes a compact fingerprint text of text_length bytes (no terminating NUL needed) and sets
 * *fingerprint. The text must be exactly what nodestamp prints, without white space or line feed;
 * the error names the first thing that is wrong. Free the result with nodestamp_fingerprint_free.
 */
NODESTAMP_API int nodestamp_decode(const char* text, size_t text_length,
                                   nodestamp_fingerprint** fingerprint, nodestamp_error** error);
NODESTAMP_API void nodestamp_fingerprint_free(nodestamp_fingerprint* fingerprint);

/* The JSON report line of the fingerprint, the one nodestamp --full-json-output prints for it,
 * without the line feed; NULL when memory runs out. Free it with nodestamp_free. */
NODESTAMP_API char* nodestamp_fingerprint_report(const nodestamp_fingerprint* fingerprint);

/* The compact text the fingerprint was decoded from, NUL-terminated. */
NODESTAMP_API const char* nodestamp_fingerprint_text(const nodestamp_fingerprint* fingerprint);
NODESTAMP_API unsigned nodestamp_fingerprint_version(const nodestamp_fingerprint* fingerprint);
NODESTAMP_API unsigned nodestamp_fingerprint_platform(const nodestamp_fingerprint* fingerprint);
NODESTAMP_API unsigned nodestamp_fingerprint_architecture(const nodestamp_fingerprint* fingerprint);
/* The SHA-256 of the canonical record: NODESTAMP_HASH_SIZE bytes. */
NODESTAMP_API const unsigned char* nodestamp_fingerprint_hash(
    const nodestamp_fingerprint* fingerprint);

/* The signals in ascending type order; index runs from 0 to the count less one. */
NODESTAMP_API size_t nodestamp_fingerprint_signal_count(const nodestamp_fingerprint* fingerprint);
NODESTAMP_API unsigned nodestamp_fingerprint_signal_type(const nodestamp_fingerprint* fingerprint,
                                                         size_t index);
NODESTAMP_API unsigned nodestamp_fingerprint_signal_state(const nodestamp_fingerprint* fingerprint,
                                                          size_t index);
NODESTAMP_API size_t
nodestamp_fingerprint_signal_digest_count(const nodestamp_fingerprint* fingerprint, size_t index);
/* Digest number digest of signal number index, in ascending byte order: NODESTAMP_DIGEST_SIZE
 * bytes. */
NODESTAMP_API const unsigned char* nodestamp_fingerprint_signal_digest(
    const nodestamp_fingerprint* fingerprint, size_t index, size_t digest);

/* Policies: when two fingerprints count as the same machine. */

typedef struct nodestamp_policy nodestamp_policy; /* opaque */

/* Sets *policy to a complete policy that never changes: at least min_same signal types (0 to 8)
 * the same, and none of the count signal types in never_changed (each 1 to 8) changed; count 0
 * for none. Free it with nodestamp_policy_free. */
NODESTAMP_API int nodestamp_policy_make(unsigned min_same, const unsigned* never_changed,
                                        size_t count, nodestamp_policy** policy,
                                        nodestamp_error** error);
/* The default policy: at least 2 signal types the same, and neither the product UUID (1) nor the
 * TPM endorsement key (8) changed. NULL when memory runs out. */
NODESTAMP_API nodestamp_policy* nodestamp_policy_new(void);
NODESTAMP_API void nodestamp_policy_free(nodestamp_policy* policy);
/* Deprecated, use nodestamp_policy_make. Changes a policy of nodestamp_policy_new that no call has
 * used yet, and fails with "policy is already in use" on any other: at least min_same signal types
 * must be the same, 0 to 8. */
NODESTAMP_API int nodestamp_policy_set_min_same(nodestamp_policy* policy, unsigned min_same,
                                                nodestamp_error** error);
/* Deprecated, as nodestamp_policy_set_min_same: the signal types (1 to 8) that must not have
 * changed; count 0 clears the set. */
NODESTAMP_API int nodestamp_policy_set_never_changed(nodestamp_policy* policy,
                                                     const unsigned* types, size_t count,
                                                     nodestamp_error** error);
NODESTAMP_API unsigned nodestamp_policy_min_same(const nodestamp_policy* policy);
NODESTAMP_API size_t nodestamp_policy_never_changed_count(const nodestamp_policy* policy);
NODESTAMP_API unsigned nodestamp_policy_never_changed(const nodestamp_policy* policy, size_t index);

/* Comparisons of two fingerprints. */

typedef struct nodestamp_comparison nodestamp_comparison; /* opaque */

/* What happened to one signal type between the old and the new fingerprint. */
#define NODESTAMP_VERDICT_SAME 0     /* available in both, sharing at least one digest */
#define NODESTAMP_VERDICT_CHANGED 1  /* available in both, no digest in common */
#define NODESTAMP_VERDICT_APPEARED 2 /* available only in the new fingerprint */
#define NODESTAMP_VERDICT_VANISHED 3 /* available only in the old fingerprint */
#define NODESTAMP_VERDICT_ABSENT 4   /* available in neither */

/* "same", "changed", "appeared", "vanished" or "absent"; NULL for any other number. */
NODESTAMP_API const char* nodestamp_verdict_name(int verdict);

/* Compares the two fingerprints over the eight signal types and applies policy (NULL: the
 * default policy). Free the result with nodestamp_comparison_free. */
NODESTAMP_API int nodestamp_compare(const nodestamp_fingerprint* old_fingerprint,
                                    const nodestamp_fingerprint* new_fingerprint,
                                    const nodestamp_policy* policy,
                                    nodestamp_comparison** comparison, nodestamp_error** error);
NODESTAMP_API void nodestamp_comparison_free(nodestamp_comparison* comparison);

/* Per signal type (1 to 8): the verdict (-1 for any other type), the states in the old and the
 * new fingerprint (not collected where the type is missing), their digest counts and the digests
 * the two share. */
NODESTAMP_API int nodestamp_comparison_verdict(const nodestamp_comparison* comparison,
                                               unsigned type);
NODESTAMP_API unsigned nodestamp_comparison_old_state(const nodestamp_comparison* comparison,
                                                      unsigned type);
NODESTAMP_API unsigned nodestamp_comparison_new_state(const nodestamp_comparison* comparison,
                                                      unsigned type);
NODESTAMP_API size_t nodestamp_comparison_old_values(const nodestamp_comparison* comparison,
                                                     unsigned type);
NODESTAMP_API size_t nodestamp_comparison_new_values(const nodestamp_comparison* comparison,
                                                     unsigned type);
NODESTAMP_API size_t nodestamp_comparison_shared(const nodestamp_comparison* comparison,
                                                 unsigned type);
/* How many signal types ended with the verdict. */
NODESTAMP_API size_t nodestamp_comparison_count(const nodestamp_comparison* comparison,
                                                int verdict);
/* 1 when both fingerprints carry the same platform (architecture) code, else 0. */
NODESTAMP_API int nodestamp_comparison_same_platform(const nodestamp_comparison* comparison);
NODESTAMP_API int nodestamp_comparison_same_architecture(const nodestamp_comparison* comparison);
/* The policy's decision: 1 same machine, 0 different machines, and why, in a few words. */
NODESTAMP_API int nodestamp_comparison_same_machine(const nodestamp_comparison* comparison);
NODESTAMP_API const char* nodestamp_comparison_reason(const nodestamp_comparison* comparison);

/* Inventories: which enrolled machine a fingerprint comes from.
 *
 * An inventory is a text of one fingerprint a line, as nodestamp-inspect(1) reads it: a name,
 * white space and the machine's compact text or JSON report (or the one-line output of an
 * Ansible run); blank lines and lines starting with "#" are skipped. A name may occur on several
 * lines: the same machine seen at several times. */

typedef struct nodestamp_inventory nodestamp_inventory; /* opaque, decoded and indexed */
typedef struct nodestamp_match nodestamp_match;         /* opaque */
typedef struct nodestamp_clones nodestamp_clones;       /* opaque */

/* Leave out lines that are not inventory lines instead of failing on the first one. */
#define NODESTAMP_SKIP_INVALID 1u

/* Reads the inventory in the file path and sets *inventory. A bad line fails the call with the
 * message nodestamp-inspect gives, "PATH:LINE: what is wrong", unless flags holds
 * NODESTAMP_SKIP_INVALID. Free the result with nodestamp_inventory_free. */
NODESTAMP_API int nodestamp_inventory_read(const char* path, unsigned flags,
                                           nodestamp_inventory** inventory,
                                           nodestamp_error** error);
/* As nodestamp_inventory_read, from the length bytes at text; messages read
 * "inventory:LINE: what is wrong". */
NODESTAMP_API int nodestamp_inventory_parse(const char* text, size_t length, unsigned flags,
                                            nodestamp_inventory** inventory,
                                            nodestamp_error** error);
/* The entries (fingerprint lines) of the inventory, and the lines NODESTAMP_SKIP_INVALID left
 * out. */
NODESTAMP_API size_t nodestamp_inventory_entry_count(const nodestamp_inventory* inventory);
NODESTAMP_API size_t nodestamp_inventory_skipped_count(const nodestamp_inventory* inventory);
NODESTAMP_API void nodestamp_inventory_free(nodestamp_inventory* inventory);

/* Outcomes of a match. */
enum { NODESTAMP_MATCHED = 0, NODESTAMP_NO_MATCH = 1, NODESTAMP_AMBIGUOUS = 2 };

/* Matches the query, length bytes in any inventory line form or a bare fingerprint (compact text
 * or JSON report), against every entry under policy (NULL: the default policy), as
 * nodestamp-inspect match does, and sets *match. A name ranks by its best entry the policy
 * accepts: more signal types the same first, then fewer changed, then the later line. Free the
 * result with nodestamp_match_free. */
NODESTAMP_API int nodestamp_inventory_match(const nodestamp_inventory* inventory, const char* query,
                                            size_t length, const nodestamp_policy* policy,
                                            nodestamp_match** match, nodestamp_error** error);
/* NODESTAMP_MATCHED (one name ranks first), NODESTAMP_AMBIGUOUS (several do) or
 * NODESTAMP_NO_MATCH (the policy accepts no entry); -1 for NULL. */
NODESTAMP_API int nodestamp_match_outcome(const nodestamp_match* match);
/* The names that rank first, in the order of their deciding entries' lines: one when matched,
 * every tied name when ambiguous, none when nothing matched; and the line of each one's deciding
 * entry (from 1). */
NODESTAMP_API size_t nodestamp_match_name_count(const nodestamp_match* match);
NODESTAMP_API const char* nodestamp_match_name(const nodestamp_match* match, size_t index);
NODESTAMP_API size_t nodestamp_match_line(const nodestamp_match* match, size_t index);
/* The comparison of the best entry (as old) with the query (as new), under the policy; with no
 * match, that of the entry that came closest, or NULL when no entry shares a digest with the
 * query. Valid until the match is freed. */
NODESTAMP_API const nodestamp_comparison* nodestamp_match_comparison(const nodestamp_match* match);
/* With no match: the name and line of the entry that came closest; NULL and 0 otherwise. */
NODESTAMP_API const char* nodestamp_match_closest_name(const nodestamp_match* match);
NODESTAMP_API size_t nodestamp_match_closest_line(const nodestamp_match* match);
NODESTAMP_API void nodestamp_match_free(nodestamp_match* match);

/* Finds the clone groups of the inventory under policy (NULL: the default policy), as
 * nodestamp-inspect clones does: names linked by a digest they share of a signal type that
 * identifies one machine (any but the network addresses), in the order of their first lines.
 * Free the result with nodestamp_clones_free. */
NODESTAMP_API int nodestamp_inventory_clones(const nodestamp_inventory* inventory,
                                             const nodestamp_policy* policy,
                                             nodestamp_clones** clones, nodestamp_error** error);
NODESTAMP_API size_t nodestamp_clones_group_count(const nodestamp_clones* clones);
/* 1 when the policy calls every member the same machine as the first (one machine enrolled under
 * several names), 0 when the group is a cloned identity; -1 for a group out of range. */
NODESTAMP_API int nodestamp_clones_same_machine(const nodestamp_clones* clones, size_t group);
/* The signal types with a digest held by two or more members, in type order. */
NODESTAMP_API size_t nodestamp_clones_shared_count(const nodestamp_clones* clones, size_t group);
NODESTAMP_API unsigned nodestamp_clones_shared_type(const nodestamp_clones* clones, size_t group,
                                                    size_t index);
/* The members by first line: name, first line, and for every member but the first whether the
 * policy calls it the same machine as the first member (1, 0; -1 for the first member or out of
 * range) and why (NULL for the first member). */
NODESTAMP_API size_t nodestamp_clones_member_count(const nodestamp_clones* clones, size_t group);
NODESTAMP_API const char* nodestamp_clones_member_name(const nodestamp_clones* clones, size_t group,
                                                       size_t member);
NODESTAMP_API size_t nodestamp_clones_member_line(const nodestamp_clones* clones, size_t group,
                                                  size_t member);
NODESTAMP_API int nodestamp_clones_member_same_machine(const nodestamp_clones* clones, size_t group,
                                                       size_t member);
NODESTAMP_API const char* nodestamp_clones_member_reason(const nodestamp_clones* clones,
                                                         size_t group, size_t member);
/* 1 when the group has more names than the shared limit (50) and is summarized: only its first
 * members are listed (nodestamp_clones_member_count), none is judged (their answer is -1 and their
 * reason NULL), and nodestamp_clones_same_machine answers 0; 0 when it is listed whole; -1 for a
 * group out of range. nodestamp_clones_member_total counts every member, listed or not. */
NODESTAMP_API int nodestamp_clones_summarized(const nodestamp_clones* clones, size_t group);
NODESTAMP_API size_t nodestamp_clones_member_total(const nodestamp_clones* clones, size_t group);
/* The shared identifiers: digests of an identifying signal held by more names than the shared
 * limit (50), which link no names, since a value on that many machines says nothing about any one
 * of them (a firmware UUID of a whole board family, the machine identifier of a cloned image). In
 * type order, then by the first line of their first holder. For each: its signal type (0 out of
 * range), how many names hold it, and the first of them (at most five) by first line: their count,
 * name (NULL out of range) and first line. */
NODESTAMP_API size_t nodestamp_clones_shared_identifier_count(const nodestamp_clones* clones);
NODESTAMP_API unsigned nodestamp_clones_shared_identifier_type(const nodestamp_clones* clones,
                                                               size_t identifier);
NODESTAMP_API size_t nodestamp_clones_shared_identifier_names(const nodestamp_clones* clones,
                                                              size_t identifier);
NODESTAMP_API size_t nodestamp_clones_shared_identifier_listed(const nodestamp_clones* clones,
                                                               size_t identifier);
NODESTAMP_API const char* nodestamp_clones_shared_identifier_name(const nodestamp_clones* clones,
                                                                  size_t identifier, size_t index);
NODESTAMP_API size_t nodestamp_clones_shared_identifier_line(const nodestamp_clones* clones,
                                                             size_t identifier, size_t index);
/* The reused names: names on several lines that share no identifying digest with each other (a
 * default host name on unrelated machines), whose lines link nothing; by first line. For each: the
 * name (NULL out of range), its first line and its number of lines. */
NODESTAMP_API size_t nodestamp_clones_reused_name_count(const nodestamp_clones* clones);
NODESTAMP_API const char* nodestamp_clones_reused_name(const nodestamp_clones* clones,
                                                       size_t index);
NODESTAMP_API size_t nodestamp_clones_reused_name_line(const nodestamp_clones* clones,
                                                       size_t index);
NODESTAMP_API size_t nodestamp_clones_reused_name_lines(const nodestamp_clones* clones,
                                                        size_t index);
NODESTAMP_API void nodestamp_clones_free(nodestamp_clones* clones);

#ifdef __cplusplus
}
#endif

#endif /* NODESTAMP_NODESTAMP_H */
