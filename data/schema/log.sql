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
-- event detail list finds its newest alerts without a scan.
CREATE INDEX log_event ON log (event, wtime);
CREATE INDEX log_host ON log (sip, city, country);
CREATE INDEX log_dport ON log (dport, wtime);
CREATE INDEX log_country ON log (country, wtime);
