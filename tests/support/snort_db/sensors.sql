-- snort_full: Snort's full output layout (with the payload and option tables
-- data and opt), two sensors, one day of every
-- protocol. Its tables are made like those of the database snort where both
-- layouts share them.
--
-- 2011-11-11 (the day), per sensor:
--   ids1:eth0  cid 1 TCP  61.0.0.1:4000 -> 10.0.0.5:80    00:00:01 sig 1 (attempted-recon, prio 2)
--              cid 2 UDP  61.0.0.2:5353 -> 10.0.0.5:53    09:30:00 sig 2 (misc-attack, prio 3)
--              cid 3 ICMP 61.0.0.3 -> 10.0.0.5            23:59:59 sig 3 (sig_class_id 0, no priority)
--              cid 4 TCP  2011-11-12 00:00:00 (not the day)
--   ids2:eth1  cid 1 TCP  200.160.2.3:1025 -> 10.0.0.9:22 12:00:00 sig 1
--              cid 2 ICMP 200.160.2.4 -> 10.0.0.9         12:00:01 sig 3
--              cid 3 GRE (47), no port header             12:00:02 sig 4 (no name)
--              cid 4 TCP  2011-11-10 23:59:59 (not the day)
--              cid 5 UDP  61.0.0.2:5353 -> 10.0.0.5:53    13:00:00 sig 2
--   sensor 3 (no hostname, no interface): no events.

CREATE DATABASE snort_full CHARACTER SET utf8mb4;
GRANT ALL ON snort_full.* TO 'snort'@'127.0.0.1';
GRANT ALL ON snort_full.* TO 'snort'@'localhost';
USE snort_full;

CREATE TABLE schema_info (vseq INT UNSIGNED NOT NULL, ctime DATETIME NOT NULL, PRIMARY KEY (vseq));
CREATE TABLE sensor LIKE snort.sensor;
CREATE TABLE sig_class LIKE snort.sig_class;
CREATE TABLE signature LIKE snort.signature;
CREATE TABLE event LIKE snort.event;
CREATE TABLE iphdr LIKE snort.iphdr;
CREATE TABLE tcphdr LIKE snort.tcphdr;
CREATE TABLE udphdr LIKE snort.udphdr;
CREATE TABLE icmphdr LIKE snort.icmphdr;
CREATE TABLE opt (
  sid       INT UNSIGNED NOT NULL,
  cid       INT UNSIGNED NOT NULL,
  optid     INT UNSIGNED NOT NULL,
  opt_proto TINYINT UNSIGNED NOT NULL,
  opt_code  TINYINT UNSIGNED NOT NULL,
  opt_len   SMALLINT,
  opt_data  TEXT,
  PRIMARY KEY (sid, cid, optid)
);
CREATE TABLE data (
  sid          INT UNSIGNED NOT NULL,
  cid          INT UNSIGNED NOT NULL,
  data_payload TEXT,
  PRIMARY KEY (sid, cid)
);
INSERT INTO schema_info VALUES (107, '2011-01-01 00:00:00');
INSERT INTO sensor (sid, hostname, interface, filter, detail, encoding, last_cid) VALUES
  (1, 'ids1', 'eth0', NULL, 1, 0, 4), (2, 'ids2', 'eth1', NULL, 1, 0, 5), (3, NULL, NULL, NULL, 1, 0, 0);
INSERT INTO sig_class (sig_class_id, sig_class_name) VALUES (1, 'attempted-recon'), (2, 'misc-attack');
INSERT INTO signature (sig_id, sig_name, sig_class_id, sig_priority, sig_rev, sig_sid, sig_gid) VALUES
  (1, 'SCAN nmap XMAS', 1, 2, 7, 1228, 1),
  (2, 'DNS zone transfer UDP', 2, 3, 3, 1948, 1),
  (3, 'ICMP PING NMAP', 0, NULL, 1, 469, 1),
  (4, NULL, 0, 3, 1, 9000, 3);

INSERT INTO event (sid, cid, signature, timestamp) VALUES
  (1, 1, 1, '2011-11-11 00:00:01'), (1, 2, 2, '2011-11-11 09:30:00'), (1, 3, 3, '2011-11-11 23:59:59'),
  (1, 4, 1, '2011-11-12 00:00:00'),
  (2, 1, 1, '2011-11-11 12:00:00'), (2, 2, 3, '2011-11-11 12:00:01'), (2, 3, 4, '2011-11-11 12:00:02'),
  (2, 4, 1, '2011-11-10 23:59:59'), (2, 5, 2, '2011-11-11 13:00:00');
INSERT INTO iphdr (sid, cid, ip_src, ip_dst, ip_ver, ip_hlen, ip_proto) VALUES
  (1, 1, 1023410177, 167772165, 4, 5, 6), (1, 2, 1023410178, 167772165, 4, 5, 17),
  (1, 3, 1023410179, 167772165, 4, 5, 1), (1, 4, 1023410177, 167772165, 4, 5, 6),
  (2, 1, 3365929475, 167772169, 4, 5, 6), (2, 2, 3365929476, 167772169, 4, 5, 1),
  (2, 3, 3365929476, 167772169, 4, 5, 47), (2, 4, 3365929475, 167772169, 4, 5, 6),
  (2, 5, 1023410178, 167772165, 4, 5, 17);
INSERT INTO tcphdr (sid, cid, tcp_sport, tcp_dport, tcp_flags) VALUES
  (1, 1, 4000, 80, 41), (1, 4, 4000, 80, 41), (2, 1, 1025, 22, 2), (2, 4, 1025, 22, 2);
INSERT INTO udphdr (sid, cid, udp_sport, udp_dport) VALUES (1, 2, 5353, 53), (2, 5, 5353, 53);
INSERT INTO icmphdr (sid, cid, icmp_type, icmp_code) VALUES (1, 3, 8, 0), (2, 2, 8, 0);
INSERT INTO data (sid, cid, data_payload) VALUES (1, 1, '474554202F20485454502F312E300D0A'), (2, 1, '5353482D322E30');
INSERT INTO opt (sid, cid, optid, opt_proto, opt_code, opt_len, opt_data) VALUES (1, 1, 0, 6, 2, 4, '05B4');
