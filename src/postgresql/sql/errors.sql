-- Refused input stores nothing and says why, with the decoder's message and SQLSTATE.
CREATE FUNCTION pg_temp.outcome(statement text) RETURNS text LANGUAGE plpgsql AS $$
BEGIN
  EXECUTE statement;
  RETURN 'ok';
EXCEPTION WHEN OTHERS THEN
  RETURN SQLSTATE || ': ' || SQLERRM;
END $$;

-- Texts nodestamp-inspect decode refuses, refused the same way.
CREATE TABLE bad_texts (id integer, compact text);
INSERT INTO bad_texts VALUES
  (1, ''),
  (2, 'hello'),
  (3, lower((SELECT compact FROM samples WHERE id = 3))),
  (4, (SELECT compact FROM samples WHERE id = 3) || E'\n'),
  (5, (SELECT compact FROM samples WHERE id = 3) || ' '),
  (6, 'QX1-00C4-52QI-VV90-DLKG-6054-000G-2082-0A1O-H0O1-060L-1T4Q-S90D-A5P8-HR6T-RUVI-23G5-SAK3-080O-2K6C-2BU9-B4TL-QIR8-NMN1-9IDV-1G4U-GC1G-30AG-39IU-06O5-2JE4-O9VS-R2QK-3J5D-OQ1G-80C1-A0AO-6314-3SGN-NC2S-TOG6-FCL4-4K78-6182-G21G-C0K0-GC3G-5043-1008-1Q0K-HK00'),
  (7, left((SELECT compact FROM samples WHERE id = 3), -5)),
  (8, replace((SELECT compact FROM samples WHERE id = 3), 'QX1-00', 'QX1-10')),
  (9, 'QX1-0004-0000'),
  (10, 'QX1-' || repeat('A', 6000));
SELECT id, pg_temp.outcome(format('SELECT %L::nodestamp', compact)) AS outcome
FROM bad_texts ORDER BY id;

-- COPY with one refused fingerprint fails whole, naming the row, and stores nothing.
SELECT count(*) AS rows_before FROM fleet;
COPY fleet FROM stdin;
11	good-one	QX1-00C4-52QI-VV90-DLKG-6054-000G-2082-041O-H0O1-060L-1T4Q-S90D-A5P8-HR6T-RUVI-23G5-SAK3-080O-2K6C-2BU9-B4TL-QIR8-NMN1-9IDV-1G4U-GC1G-30AG-39IU-06O5-2JE4-O9VS-R2QK-3J5D-OQ1G-80C1-A0AO-6314-3SGN-NC2S-TOG6-FCL4-4K78-6182-G21G-C0K0-GC3G-5043-1008-1Q0K-HK00
12	bad-one	QX1-0004-0000
13	good-two	QX1-014C-52QI-VV90-O88G-C054-000G-2082-041O-H0O1-060L-05L6-L7P6-DNP3-9HC3-JIQ8-URB9-QGC3-080O-2K79-A61Q-27E9-UKUR-GP2Q-PU8U-RCM6-GC1G-30AG-Q1S9-24A8-4IQP-4K2G-SS6U-9KEJ-DU1G-80C3-A13F-R291-L2NS-4NVK-2774-LJUJ-KG7L-143L-HO3S-JUO0-NECI-QP3V-1OGL-H7QG-U3GF-E8TV-M0OV-A39J-1MDF-PEC2-461G-A0C1-A2HN-II66-LDN6-DDVA-C330-Q2A9-I0EO-61G1-G589-KMC3-ELOR-VKH7-P2N8-N6HI-DLNP-90O7-060L-1TQG-F1EQ-VVE6-M1RP-T0G6-3M8Q-TSS3-1018-1KNS-DR60
\.
SELECT count(*) AS rows_after FROM fleet;

-- The binary form is checked as strictly as the text: its format byte and the whole frame.
\getenv abs_builddir PG_ABS_BUILDDIR
\set binary_file :abs_builddir '/bad.bin'
CREATE TABLE received (fingerprint nodestamp);
CREATE TABLE bad_binaries (id integer, bytes bytea);
INSERT INTO bad_binaries VALUES
  (1, ''::bytea),
  (2, '\x02'::bytea || substr(nodestamp_send((SELECT compact FROM samples WHERE id = 3)::nodestamp), 2)),
  (3, '\x01'::bytea),
  (4, '\x01deadbeef'::bytea),
  (5, nodestamp_send((SELECT compact FROM samples WHERE id = 3)::nodestamp) || '\x00'::bytea),
  (6, set_byte(nodestamp_send((SELECT compact FROM samples WHERE id = 3)::nodestamp), 30, 0)),
  (7, substr(nodestamp_send((SELECT compact FROM samples WHERE id = 3)::nodestamp), 1, 20)),
  (8, nodestamp_send((SELECT compact FROM samples WHERE id = 3)::nodestamp));
CREATE FUNCTION pg_temp.receive(id integer, file text) RETURNS text LANGUAGE plpgsql AS $$
BEGIN
  EXECUTE format('COPY (SELECT bytes FROM bad_binaries WHERE id = %s) TO %L (FORMAT binary)', id, file);
  RETURN pg_temp.outcome(format('COPY received FROM %L (FORMAT binary)', file));
END $$;
SELECT id, pg_temp.receive(id, :'binary_file') AS outcome FROM bad_binaries ORDER BY id;
SELECT count(*) AS received FROM received;

-- Policies and inventories refuse bad arguments.
SELECT pg_temp.outcome(statement) AS outcome FROM (VALUES
  ('SELECT nodestamp_compare(fingerprint, fingerprint, 9) FROM fleet'),
  ('SELECT nodestamp_compare(fingerprint, fingerprint, -1) FROM fleet'),
  ('SELECT nodestamp_same_machine(fingerprint, fingerprint, 2, ARRAY[''serial'']) FROM fleet'),
  ('SELECT nodestamp_same_machine(fingerprint, fingerprint, 2, ARRAY[NULL]::text[]) FROM fleet'),
  ('SELECT nodestamp_same_machine(fingerprint, fingerprint, 2, ARRAY[''0'']) FROM fleet'),
  ('SELECT nodestamp_clones(''fleet'', shared_limit => 0)'),
  ('SELECT nodestamp_summary(''fleet'', name_column => ''host'')'),
  ('SELECT nodestamp_summary(''no_such_table'')'),
  ('SELECT nodestamp_summary(0::oid::regclass)'),
  ('SELECT fingerprint && ARRAY[''\x01''::bytea] FROM fleet')
) AS t(statement);

-- An inventory's lines go up: a repeated or null line, or a null fingerprint, is refused.
CREATE TABLE twice (line bigint, name text, fingerprint nodestamp);
INSERT INTO twice SELECT 1, 'a', compact::nodestamp FROM samples WHERE id IN (1, 3);
SELECT pg_temp.outcome('SELECT nodestamp_summary(''twice'')') AS outcome;
SELECT pg_temp.outcome('SELECT nodestamp_match(''twice'', fingerprint) FROM twice') AS outcome;
UPDATE twice SET line = NULL WHERE name = 'a' AND fingerprint = (SELECT compact FROM samples WHERE id = 3)::nodestamp;
SELECT pg_temp.outcome('SELECT nodestamp_summary(''twice'')') AS outcome;
UPDATE twice SET line = 0 WHERE line IS NULL;
SELECT pg_temp.outcome('SELECT nodestamp_summary(''twice'')') AS outcome;
UPDATE twice SET line = 2, fingerprint = NULL WHERE line = 0;
SELECT pg_temp.outcome('SELECT nodestamp_summary(''twice'')') AS outcome;
