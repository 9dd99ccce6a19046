-- The type: strict input, output byte for byte, binary send and receive, equality, order,
-- hashing and the indexes that rest on them.
CREATE EXTENSION nodestamp;

-- Five fingerprints: 1 and 2 and 5 are one machine seen three times, 3 and 4 are others.
CREATE TABLE samples (id integer PRIMARY KEY, compact text NOT NULL);
INSERT INTO samples VALUES
  (1, 'QX1-0167-52QI-VV90-QECG-C054-000G-2082-041O-H0O1-060L-1GGR-B5NO-2GJ9-NBV2-9TMH-UD6F-2RS3-080O-2K6C-2BU9-B4TL-QIR8-NMN1-9IDV-1G4U-GC1G-30IG-N107-JNJT-2CKR-C7E5-2UUC-1MO9-QH8D-3ENA-3FFC-O4D7-PNE3-MJP9-SJ7M-L0O4-061L-0RP5-1S53-2V5U-2UKK-N3TI-RRFH-4MQG-HS1L-VJI5-F6OD-79IO-4I2H-R4DR-BH8F-66EM-83PN-4JA4-KN1B-0FJ1-7VUM-10O5-060L-0M54-L8AI-K7AP-GHHQ-NBAE-MOIO-9QK3-0O0O-2K03-9VN4-U8EI-B852-7EEC-N82U-OGRE-GC3G-30AG-51OM-ODG5-79MR-53J1-5IAD-7TBA-OI1G-G0K0-DOTB-HNG'),
  (2, 'QX1-0167-52QI-VV90-QECG-C054-000G-2082-041O-H0O1-060L-1GGR-B5NO-2GJ9-NBV2-9TMH-UD6F-2RS3-080O-2K6C-2BU9-B4TL-QIR8-NMN1-9IDV-1G4U-GC1G-30IG-N107-JNJT-2CKR-C7E5-2UUC-1MO9-QH8D-3ENA-3FFC-O4D7-PNE3-MJP9-SJ7M-L0O4-061L-022T-V6T1-NC11-9VJE-DRF6-KF5N-RLQG-HS1L-VJI5-F6OD-79IO-4I2H-R4DR-BH8F-66EM-83PN-4JA4-KN1B-0FJ1-7VUM-10O5-060L-0M54-L8AI-K7AP-GHHQ-NBAE-MOIO-9QK3-0O0O-2K03-9VN4-U8EI-B852-7EEC-N82U-OGRE-GC3G-30AG-51OM-ODG5-79MR-53J1-5IAD-7TBA-OI1G-G0K0-DBJB-QEO'),
  (3, 'QX1-00C4-52QI-VV90-DLKG-6054-000G-2082-041O-H0O1-060L-1T4Q-S90D-A5P8-HR6T-RUVI-23G5-SAK3-080O-2K6C-2BU9-B4TL-QIR8-NMN1-9IDV-1G4U-GC1G-30AG-39IU-06O5-2JE4-O9VS-R2QK-3J5D-OQ1G-80C1-A0AO-6314-3SGN-NC2S-TOG6-FCL4-4K78-6182-G21G-C0K0-GC3G-5043-1008-1Q0K-HK00'),
  (4, 'QX1-014C-52QI-VV90-O88G-C054-000G-2082-041O-H0O1-060L-05L6-L7P6-DNP3-9HC3-JIQ8-URB9-QGC3-080O-2K79-A61Q-27E9-UKUR-GP2Q-PU8U-RCM6-GC1G-30AG-Q1S9-24A8-4IQP-4K2G-SS6U-9KEJ-DU1G-80C3-A13F-R291-L2NS-4NVK-2774-LJUJ-KG7L-143L-HO3S-JUO0-NECI-QP3V-1OGL-H7QG-U3GF-E8TV-M0OV-A39J-1MDF-PEC2-461G-A0C1-A2HN-II66-LDN6-DDVA-C330-Q2A9-I0EO-61G1-G589-KMC3-ELOR-VKH7-P2N8-N6HI-DLNP-90O7-060L-1TQG-F1EQ-VVE6-M1RP-T0G6-3M8Q-TSS3-1018-1KNS-DR60'),
  (5, 'QX1-0167-52QI-VV90-QECG-C054-000G-2082-041O-H0O1-060L-1GGR-B5NO-2GJ9-NBV2-9TMH-UD6F-2RS3-080O-2K6C-2BU9-B4TL-QIR8-NMN1-9IDV-1G4U-GC1G-30IG-2883-MJOH-RHUM-TC57-PDMV-9POJ-ND88-E1D0-GANR-5IFI-9VGH-LRN1-NA8D-R0O4-061L-0RP5-1S53-2V5U-2UKK-N3TI-RRFH-4MQG-HS1L-VJI5-F6OD-79IO-4I2H-R4DR-BH8F-66EM-83PN-4JA4-KN1B-0FJ1-7VUM-10O5-060L-0M54-L8AI-K7AP-GHHQ-NBAE-MOIO-9QK3-0O0O-2K03-9VN4-U8EI-B852-7EEC-N82U-OGRE-GC3G-30AG-51OM-ODG5-79MR-53J1-5IAD-7TBA-OI1G-G0K0-HG70-7B0');

-- Every value prints back as the text it was read from, and is stored in about half its bytes.
SELECT id, compact::nodestamp::text = compact AS round_trip, length(compact) AS text_bytes,
       pg_column_size(compact::nodestamp) AS stored_bytes
FROM samples ORDER BY id;

-- Equality is that of the record; && holds when a digest of one signal type is shared.
SELECT a.id AS a, b.id AS b, x = y AS eq, x <> y AS ne, x && y AS shares
FROM (SELECT id, compact::nodestamp AS x FROM samples) a,
     (SELECT id, compact::nodestamp AS y FROM samples) b
ORDER BY a.id, b.id;

-- The order is total and consistent with equality.
SELECT count(*) AS pairs,
       count(*) FILTER (WHERE (x < y)::int + (x = y)::int + (x > y)::int <> 1) AS inconsistent,
       count(*) FILTER (WHERE nodestamp_cmp(x, y) <> -nodestamp_cmp(y, x)) AS asymmetric,
       count(*) FILTER (WHERE (x <= y) <> (x < y OR x = y) OR (x >= y) <> (x > y OR x = y))
         AS mixed
FROM (SELECT compact::nodestamp AS x FROM samples) a,
     (SELECT compact::nodestamp AS y FROM samples) b;

-- A column can be unique, grouped, distinct and joined, by B-tree or by hash.
CREATE TABLE seen (fingerprint nodestamp UNIQUE);
INSERT INTO seen SELECT compact::nodestamp FROM samples;
INSERT INTO seen SELECT compact::nodestamp FROM samples WHERE id = 3;
SELECT count(DISTINCT f) AS distinct_values, count(*) AS values
FROM (SELECT compact::nodestamp AS f FROM samples, generate_series(1, 3)) t;
SELECT count(*) AS groups FROM (SELECT f FROM (SELECT compact::nodestamp AS f FROM samples,
  generate_series(1, 3)) t GROUP BY f) g;
SET enable_mergejoin = off;
SET enable_nestloop = off;
EXPLAIN (COSTS OFF) SELECT s.id FROM samples s JOIN seen ON seen.fingerprint = s.compact::nodestamp;
SELECT s.id FROM samples s JOIN seen ON seen.fingerprint = s.compact::nodestamp ORDER BY s.id;
RESET enable_mergejoin;
RESET enable_nestloop;
CREATE TABLE hashed (fingerprint nodestamp);
INSERT INTO hashed SELECT compact::nodestamp FROM samples WHERE id <> 4;
CREATE INDEX hashed_hash ON hashed USING hash (fingerprint);
SET enable_seqscan = off;
SET enable_bitmapscan = off;
EXPLAIN (COSTS OFF) SELECT 1 FROM hashed WHERE fingerprint = (SELECT compact FROM samples WHERE id = 4)::nodestamp;
SELECT s.id FROM samples s WHERE EXISTS (SELECT 1 FROM hashed WHERE fingerprint = s.compact::nodestamp)
ORDER BY s.id;
RESET enable_seqscan;
RESET enable_bitmapscan;

-- The binary form is a format byte and the compact text's payload (its frame and CRC-32C);
-- COPY's binary format carries it and reads back every value.
SELECT id, get_byte(nodestamp_send(compact::nodestamp), 0) AS format,
       length(nodestamp_send(compact::nodestamp)) AS binary_bytes
FROM samples ORDER BY id;
\getenv abs_builddir PG_ABS_BUILDDIR
\set binary_file :abs_builddir '/seen.bin'
COPY seen TO :'binary_file' (FORMAT binary);
CREATE TABLE seen_again (fingerprint nodestamp);
COPY seen_again FROM :'binary_file' (FORMAT binary);
SELECT (SELECT array_agg(fingerprint::text ORDER BY fingerprint::text) FROM seen) =
       (SELECT array_agg(fingerprint::text ORDER BY fingerprint::text) FROM seen_again)
       AS binary_round_trip;

-- The default GIN operator class finds by && exactly the rows a scan finds.
CREATE TABLE fleet (line bigint, name text, fingerprint nodestamp);
INSERT INTO fleet SELECT id, 'host-' || id, compact::nodestamp FROM samples;
CREATE INDEX fleet_gin ON fleet USING gin (fingerprint);
SET enable_seqscan = off;
EXPLAIN (COSTS OFF) SELECT line FROM fleet WHERE fingerprint && (SELECT compact FROM samples WHERE id = 1)::nodestamp;
SELECT s.id AS query, array_agg(f.line ORDER BY f.line) AS lines
FROM samples s JOIN fleet f ON f.fingerprint && s.compact::nodestamp
GROUP BY s.id ORDER BY s.id;
RESET enable_seqscan;
SELECT s.id AS query, array_agg(f.line ORDER BY f.line) AS lines
FROM samples s JOIN fleet f ON f.fingerprint && s.compact::nodestamp
GROUP BY s.id ORDER BY s.id;
