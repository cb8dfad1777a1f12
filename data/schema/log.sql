-- The event table: one row per alert, columns in the order the writer names them.
CREATE TABLE log (
  sip          TEXT,
  dip          TEXT,
  sport        INTEGER,
  dport        INTEGER,
  event        TEXT,
  wtime        TEXT,
  service_name TEXT,
  protocol     TEXT,
  city         TEXT,
  country      TEXT,
  latitude     TEXT,
  longitude    TEXT
);

-- The reports group and filter by these columns: with an index a report
-- reads its groups in order instead of sorting the whole table, and an
-- event detail list finds its newest alerts without a scan. (The same list
-- as src/store/report_indexes.cpp, which a bulk import rebuilds them with.)
CREATE INDEX IF NOT EXISTS log_event ON log (event, wtime);
CREATE INDEX IF NOT EXISTS log_host ON log (sip, city, country);
CREATE INDEX IF NOT EXISTS log_dport ON log (dport, wtime);
CREATE INDEX IF NOT EXISTS log_country ON log (country, wtime);
