-- The inventory functions read as their caller: privileges and row-level security apply, and
-- the names they are given are quoted, never spliced into the statement.
CREATE FUNCTION pg_temp.outcome(statement text) RETURNS text LANGUAGE plpgsql AS $$
BEGIN
  EXECUTE statement;
  RETURN 'ok';
EXCEPTION WHEN OTHERS THEN
  RETURN SQLSTATE || ': ' || SQLERRM;
END $$;
CREATE ROLE regress_nodestamp_reader;
SELECT compact AS query FROM samples WHERE id = 5 \gset

-- Without SELECT on the table, every inventory function is refused.
SET ROLE regress_nodestamp_reader;
SELECT pg_temp.outcome(statement) AS outcome FROM (VALUES
  (format('SELECT nodestamp_match(''fleet'', %L)', :'query')),
  ('SELECT nodestamp_clones(''fleet'')'),
  ('SELECT nodestamp_summary(''fleet'')')
) AS t(statement);
RESET ROLE;

-- With SELECT, and a policy that shows only the first two lines, the reader sees two lines.
GRANT SELECT ON fleet TO regress_nodestamp_reader;
ALTER TABLE fleet ENABLE ROW LEVEL SECURITY;
CREATE POLICY first_two ON fleet FOR SELECT USING (line <= 2);
SET ROLE regress_nodestamp_reader;
SELECT nodestamp_summary('fleet') -> 'lines' AS reader_lines;
SELECT nodestamp_match('fleet', :'query') -> 'matches' -> 0 ->> 'line' AS reader_match;
RESET ROLE;
SELECT nodestamp_summary('fleet') -> 'lines' AS owner_lines;
ALTER TABLE fleet DISABLE ROW LEVEL SECURITY;
DROP POLICY first_two ON fleet;
REVOKE SELECT ON fleet FROM regress_nodestamp_reader;
DROP ROLE regress_nodestamp_reader;

-- Odd names of schema, table and columns are quoted; a name that is SQL stays a name.
CREATE SCHEMA "odd schema";
CREATE TABLE "odd schema"."fleet; DROP TABLE samples; --" (
  "Line" bigint, "na""me" text, "finger print" nodestamp);
INSERT INTO "odd schema"."fleet; DROP TABLE samples; --"
  SELECT line, name, fingerprint FROM fleet;
SELECT nodestamp_summary('"odd schema"."fleet; DROP TABLE samples; --"', line_column => 'Line',
                         name_column => 'na"me', fingerprint_column => 'finger print') -> 'lines'
  AS odd_lines;
SELECT pg_temp.outcome(format('SELECT nodestamp_summary(%L, line_column => %L)',
                              '"odd schema"."fleet; DROP TABLE samples; --"',
                              'line) FROM fleet; --')) AS outcome;
SELECT count(*) AS samples_kept FROM samples;

-- A view is an inventory too.
CREATE VIEW fleet_view AS SELECT line * 10 AS line, upper(name) AS name, fingerprint FROM fleet;
SELECT nodestamp_match('fleet_view', (SELECT compact FROM samples WHERE id = 5)::nodestamp)
  -> 'matches' -> 0 ->> 'name' AS view_match;
DROP VIEW fleet_view;
DROP SCHEMA "odd schema" CASCADE;
