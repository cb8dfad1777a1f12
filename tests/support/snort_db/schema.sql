-- The tables of Snort's MySQL output schema that the SQL imports read, plus
-- the UDP and ICMP header tables, with Snort's column names and types. This
-- is the layout without the payload and option tables (data, opt), as some
-- sites keep it; snort_full (sensors.sql) adds them.
-- signature.sig_name is nullable here (Snort declares it NOT NULL) so that the
-- tests can hold a signature without a name.

CREATE TABLE signature (
  sig_id       INT UNSIGNED NOT NULL AUTO_INCREMENT,
  sig_name     VARCHAR(255),
  sig_class_id INT UNSIGNED NOT NULL,
  sig_priority INT UNSIGNED,
  sig_rev      INT UNSIGNED,
  sig_sid      INT UNSIGNED,
  sig_gid      INT UNSIGNED,
  PRIMARY KEY (sig_id),
  INDEX sign_idx (sig_name(20)),
  INDEX sig_class_id_idx (sig_class_id)
);

CREATE TABLE sensor (
  sid       INT UNSIGNED NOT NULL AUTO_INCREMENT,
  hostname  TEXT,
  interface TEXT,
  filter    TEXT,
  detail    TINYINT,
  encoding  TINYINT,
  last_cid  INT UNSIGNED NOT NULL,
  PRIMARY KEY (sid)
);

CREATE TABLE sig_class (
  sig_class_id   INT UNSIGNED NOT NULL AUTO_INCREMENT,
  sig_class_name VARCHAR(60) NOT NULL,
  PRIMARY KEY (sig_class_id),
  INDEX (sig_class_id),
  INDEX (sig_class_name)
);

CREATE TABLE event (
  sid       INT UNSIGNED NOT NULL,
  cid       INT UNSIGNED NOT NULL,
  signature INT UNSIGNED NOT NULL,
  timestamp DATETIME NOT NULL,
  PRIMARY KEY (sid, cid),
  INDEX sig (signature),
  INDEX time (timestamp)
);

CREATE TABLE iphdr (
  sid      INT UNSIGNED NOT NULL,
  cid      INT UNSIGNED NOT NULL,
  ip_src   INT UNSIGNED NOT NULL,
  ip_dst   INT UNSIGNED NOT NULL,
  ip_ver   TINYINT UNSIGNED,
  ip_hlen  TINYINT UNSIGNED,
  ip_tos   TINYINT UNSIGNED,
  ip_len   SMALLINT UNSIGNED,
  ip_id    SMALLINT UNSIGNED,
  ip_flags TINYINT UNSIGNED,
  ip_off   SMALLINT UNSIGNED,
  ip_ttl   TINYINT UNSIGNED,
  ip_proto TINYINT UNSIGNED NOT NULL,
  ip_csum  SMALLINT UNSIGNED,
  PRIMARY KEY (sid, cid),
  INDEX ip_src (ip_src),
  INDEX ip_dst (ip_dst)
);

CREATE TABLE tcphdr (
  sid       INT UNSIGNED NOT NULL,
  cid       INT UNSIGNED NOT NULL,
  tcp_sport SMALLINT UNSIGNED NOT NULL,
  tcp_dport SMALLINT UNSIGNED NOT NULL,
  tcp_seq   INT UNSIGNED,
  tcp_ack   INT UNSIGNED,
  tcp_off   TINYINT UNSIGNED,
  tcp_res   TINYINT UNSIGNED,
  tcp_flags TINYINT UNSIGNED NOT NULL,
  tcp_win   SMALLINT UNSIGNED,
  tcp_csum  SMALLINT UNSIGNED,
  tcp_urp   SMALLINT UNSIGNED,
  PRIMARY KEY (sid, cid),
  INDEX tcp_sport (tcp_sport),
  INDEX tcp_dport (tcp_dport),
  INDEX tcp_flags (tcp_flags)
);

CREATE TABLE udphdr (
  sid       INT UNSIGNED NOT NULL,
  cid       INT UNSIGNED NOT NULL,
  udp_sport SMALLINT UNSIGNED NOT NULL,
  udp_dport SMALLINT UNSIGNED NOT NULL,
  udp_len   SMALLINT UNSIGNED,
  udp_csum  SMALLINT UNSIGNED,
  PRIMARY KEY (sid, cid),
  INDEX udp_sport (udp_sport),
  INDEX udp_dport (udp_dport)
);

CREATE TABLE icmphdr (
  sid       INT UNSIGNED NOT NULL,
  cid       INT UNSIGNED NOT NULL,
  icmp_type TINYINT UNSIGNED NOT NULL,
  icmp_code TINYINT UNSIGNED NOT NULL,
  icmp_csum SMALLINT UNSIGNED,
  icmp_id   SMALLINT UNSIGNED,
  icmp_seq  SMALLINT UNSIGNED,
  PRIMARY KEY (sid, cid),
  INDEX icmp_type (icmp_type)
);

-- Not Snort's: signature names as an old server kept them, in a latin1 table
-- whose bytes are really CP932 (or UTF-8) text.
CREATE TABLE legacy_signature (
  sig_id   INT UNSIGNED NOT NULL,
  sig_name VARCHAR(255),
  PRIMARY KEY (sig_id)
) CHARACTER SET latin1;
