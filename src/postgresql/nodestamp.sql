-- The nodestamp extension's objects, made by CREATE EXTENSION nodestamp.
\echo Use "CREATE EXTENSION nodestamp" to load this file. \quit

CREATE TYPE nodestamp;

CREATE FUNCTION nodestamp_in(cstring) RETURNS nodestamp
  AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION nodestamp_out(nodestamp) RETURNS cstring
  AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION nodestamp_recv(internal) RETURNS nodestamp
  AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION nodestamp_send(nodestamp) RETURNS bytea
  AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

-- A format byte, eight bytes of the record's SHA-256 and the compact text's Zstandard frame.
CREATE TYPE nodestamp (
  INPUT = nodestamp_in,
  OUTPUT = nodestamp_out,
  RECEIVE = nodestamp_recv,
  SEND = nodestamp_send,
  INTERNALLENGTH = VARIABLE,
  STORAGE = external
);
COMMENT ON TYPE nodestamp IS 'a machine fingerprint, written as its compact text';

-- Equality is that of the canonical record; the order, that of the record's SHA-256.
CREATE FUNCTION nodestamp_cmp(nodestamp, nodestamp) RETURNS integer
  AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION nodestamp_eq(nodestamp, nodestamp) RETURNS boolean
  AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION nodestamp_ne(nodestamp, nodestamp) RETURNS boolean
  AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION nodestamp_lt(nodestamp, nodestamp) RETURNS boolean
  AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION nodestamp_le(nodestamp, nodestamp) RETURNS boolean
  AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION nodestamp_gt(nodestamp, nodestamp) RETURNS boolean
  AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION nodestamp_ge(nodestamp, nodestamp) RETURNS boolean
  AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION nodestamp_hash_value(nodestamp) RETURNS integer
  AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION nodestamp_hash_value_extended(nodestamp, bigint) RETURNS bigint
  AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

CREATE OPERATOR = (
  LEFTARG = nodestamp, RIGHTARG = nodestamp, PROCEDURE = nodestamp_eq,
  COMMUTATOR = =, NEGATOR = <>, RESTRICT = eqsel, JOIN = eqjoinsel, HASHES, MERGES
);
CREATE OPERATOR <> (
  LEFTARG = nodestamp, RIGHTARG = nodestamp, PROCEDURE = nodestamp_ne,
  COMMUTATOR = <>, NEGATOR = =, RESTRICT = neqsel, JOIN = neqjoinsel
);
CREATE OPERATOR < (
  LEFTARG = nodestamp, RIGHTARG = nodestamp, PROCEDURE = nodestamp_lt,
  COMMUTATOR = >, NEGATOR = >=, RESTRICT = scalarltsel, JOIN = scalarltjoinsel
);
CREATE OPERATOR <= (
  LEFTARG = nodestamp, RIGHTARG = nodestamp, PROCEDURE = nodestamp_le,
  COMMUTATOR = >=, NEGATOR = >, RESTRICT = scalarlesel, JOIN = scalarlejoinsel
);
CREATE OPERATOR > (
  LEFTARG = nodestamp, RIGHTARG = nodestamp, PROCEDURE = nodestamp_gt,
  COMMUTATOR = <, NEGATOR = <=, RESTRICT = scalargtsel, JOIN = scalargtjoinsel
);
CREATE OPERATOR >= (
  LEFTARG = nodestamp, RIGHTARG = nodestamp, PROCEDURE = nodestamp_ge,
  COMMUTATOR = <=, NEGATOR = <, RESTRICT = scalargesel, JOIN = scalargejoinsel
);

CREATE OPERATOR CLASS nodestamp_ops DEFAULT FOR TYPE nodestamp USING btree AS
  OPERATOR 1 <, OPERATOR 2 <=, OPERATOR 3 =, OPERATOR 4 >=, OPERATOR 5 >,
  FUNCTION 1 nodestamp_cmp(nodestamp, nodestamp);
CREATE OPERATOR CLASS nodestamp_ops DEFAULT FOR TYPE nodestamp USING hash AS
  OPERATOR 1 =,
  FUNCTION 1 nodestamp_hash_value(nodestamp),
  FUNCTION 2 nodestamp_hash_value_extended(nodestamp, bigint);

-- ---- Functions of one fingerprint ----

CREATE FUNCTION nodestamp_report(nodestamp) RETURNS jsonb
  AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION nodestamp_report(nodestamp) IS
  'the full JSON report of the fingerprint, as nodestamp-inspect decode prints it';
CREATE FUNCTION nodestamp_hash(nodestamp) RETURNS bytea
  AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION nodestamp_hash(nodestamp) IS
  'the SHA-256 of the fingerprint''s canonical record';
CREATE FUNCTION nodestamp_platform(nodestamp) RETURNS integer
  AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION nodestamp_architecture(nodestamp) RETURNS integer
  AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION nodestamp_signals(nodestamp)
  RETURNS TABLE(type integer, signal text, state text, digests bytea[])
  AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE ROWS 8;
COMMENT ON FUNCTION nodestamp_signals(nodestamp) IS
  'the signals of the fingerprint, in type order, with their digests';

CREATE FUNCTION nodestamp_compare(old nodestamp, new nodestamp, min_same integer DEFAULT 2,
                                  never_change text[] DEFAULT
                                    ARRAY['product-uuid', 'tpm-endorsement-key'])
  RETURNS jsonb AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION nodestamp_compare(nodestamp, nodestamp, integer, text[]) IS
  'the comparison nodestamp-inspect compare --json prints';
CREATE FUNCTION nodestamp_same_machine(old nodestamp, new nodestamp, min_same integer DEFAULT 2,
                                       never_change text[] DEFAULT
                                         ARRAY['product-uuid', 'tpm-endorsement-key'])
  RETURNS boolean AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
COMMENT ON FUNCTION nodestamp_same_machine(nodestamp, nodestamp, integer, text[]) IS
  'whether the policy calls the two fingerprints the same machine';

-- ---- Sharing a digest ----

CREATE FUNCTION nodestamp_overlaps(nodestamp, nodestamp) RETURNS boolean
  AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE OPERATOR && (
  LEFTARG = nodestamp, RIGHTARG = nodestamp, PROCEDURE = nodestamp_overlaps,
  COMMUTATOR = &&, RESTRICT = arraycontsel, JOIN = arraycontjoinsel
);
COMMENT ON OPERATOR && (nodestamp, nodestamp) IS
  'the two fingerprints share a digest of the same signal type';

CREATE FUNCTION nodestamp_holds_any(nodestamp, bytea[]) RETURNS boolean
  AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE OPERATOR && (
  LEFTARG = nodestamp, RIGHTARG = bytea[], PROCEDURE = nodestamp_holds_any,
  RESTRICT = arraycontsel, JOIN = arraycontjoinsel
);
COMMENT ON OPERATOR && (nodestamp, bytea[]) IS
  'the fingerprint holds one of the keys (a signal type''s byte, then a 16-byte digest)';

CREATE FUNCTION nodestamp_gin_extract_value(nodestamp, internal, internal) RETURNS internal
  AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION nodestamp_gin_extract_query(nodestamp, internal, smallint, internal, internal,
                                            internal, internal) RETURNS internal
  AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION nodestamp_gin_consistent(internal, smallint, nodestamp, integer, internal,
                                         internal, internal, internal) RETURNS boolean
  AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

-- Keys are the signal type's byte followed by the 16 bytes of a digest.
CREATE OPERATOR CLASS nodestamp_ops DEFAULT FOR TYPE nodestamp USING gin AS
  OPERATOR 3 && (nodestamp, nodestamp),
  OPERATOR 4 && (nodestamp, bytea[]),
  FUNCTION 1 byteacmp(bytea, bytea),
  FUNCTION 2 nodestamp_gin_extract_value(nodestamp, internal, internal),
  FUNCTION 3 nodestamp_gin_extract_query(nodestamp, internal, smallint, internal, internal,
                                         internal, internal),
  FUNCTION 4 nodestamp_gin_consistent(internal, smallint, nodestamp, integer, internal, internal,
                                      internal, internal),
  STORAGE bytea;

-- ---- Inventories in tables ----
-- They read the table as the caller (never SECURITY DEFINER): its privileges and row-level
-- security apply. The table is any relation with a line, a name and a fingerprint column.

CREATE FUNCTION nodestamp_match(inventory regclass, query nodestamp, min_same integer DEFAULT 2,
                                never_change text[] DEFAULT
                                  ARRAY['product-uuid', 'tpm-endorsement-key'],
                                line_column text DEFAULT 'line',
                                name_column text DEFAULT 'name',
                                fingerprint_column text DEFAULT 'fingerprint')
  RETURNS jsonb AS 'MODULE_PATHNAME' LANGUAGE C STABLE STRICT PARALLEL RESTRICTED;
COMMENT ON FUNCTION nodestamp_match(regclass, nodestamp, integer, text[], text, text, text) IS
  'the answer of nodestamp-inspect match --json for the query, without its query and name';

CREATE FUNCTION nodestamp_clones(inventory regclass, min_same integer DEFAULT 2,
                                 never_change text[] DEFAULT
                                   ARRAY['product-uuid', 'tpm-endorsement-key'],
                                 shared_limit integer DEFAULT 50,
                                 all_members boolean DEFAULT false,
                                 line_column text DEFAULT 'line',
                                 name_column text DEFAULT 'name',
                                 fingerprint_column text DEFAULT 'fingerprint')
  RETURNS SETOF jsonb AS 'MODULE_PATHNAME' LANGUAGE C STABLE STRICT PARALLEL RESTRICTED;
COMMENT ON FUNCTION nodestamp_clones(regclass, integer, text[], integer, boolean, text, text, text)
  IS 'the objects nodestamp-inspect clones --json prints';

CREATE FUNCTION nodestamp_summary(inventory regclass, min_same integer DEFAULT 2,
                                  never_change text[] DEFAULT
                                    ARRAY['product-uuid', 'tpm-endorsement-key'],
                                  shared_limit integer DEFAULT 50,
                                  line_column text DEFAULT 'line',
                                  name_column text DEFAULT 'name',
                                  fingerprint_column text DEFAULT 'fingerprint')
  RETURNS jsonb AS 'MODULE_PATHNAME' LANGUAGE C STABLE STRICT PARALLEL RESTRICTED;
COMMENT ON FUNCTION nodestamp_summary(regclass, integer, text[], integer, text, text, text) IS
  'the object nodestamp-inspect summary --json prints';

-- ---- Inventories partitioned across servers ----
-- One partition's share of a match, run where its rows are: postgres_fdw ships the aggregate to a
-- foreign server whose "extensions" option lists nodestamp. nodestamp_match calls it on the
-- partitions of a table partitioned by name; it is not meant to be called directly. never_change
-- holds signal types.

CREATE FUNCTION nodestamp_match_part_add(internal, bigint, text, nodestamp, nodestamp, integer,
                                         integer[])
  RETURNS internal AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE FUNCTION nodestamp_match_part_final(internal)
  RETURNS bytea AS 'MODULE_PATHNAME' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE AGGREGATE nodestamp_match_part(line bigint, name text, fingerprint nodestamp,
                                      query nodestamp, min_same integer, never_change integer[]) (
  SFUNC = nodestamp_match_part_add,
  STYPE = internal,
  FINALFUNC = nodestamp_match_part_final,
  FINALFUNC_MODIFY = READ_WRITE,
  PARALLEL = SAFE
);
COMMENT ON AGGREGATE nodestamp_match_part(bigint, text, nodestamp, nodestamp, integer, integer[])
  IS 'one partition''s partial answer to nodestamp_match (internal)';
