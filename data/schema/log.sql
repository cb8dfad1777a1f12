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
