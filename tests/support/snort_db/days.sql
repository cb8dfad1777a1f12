-- Test days in the Snort output tables (sensor sid 1, "snort-ids" on eth0).
--
-- 2004-05-12, the small day, cid 1-9:
--   cid 1  TCP  192.168.1.1:3345 -> 10.0.0.5:80      00:05:00  "WEB-IIS cmd.exe access"
--   cid 2  TCP  1.0.0 (65536):1025 -> 10.0.0.5:22    12:34:56  signature without a name
--   cid 3  TCP  61.0.0.1:4000 -> 255 (255):443       23:59:59  "it's a quote"
--   cid 4  UDP  10.1.1.1:53 -> 10.0.0.5:53           10:00:00  (no TCP header: not imported)
--   cid 5  ICMP 10.2.2.2 -> 10.0.0.5                 11:00:00  (no TCP header: not imported)
--   cid 6  TCP  0 (0):0 -> 4294967295 (255.255.255.255):65535  00:00:00
-- Neighbouring days, never part of 2004-05-12:
--   cid 7  TCP  2004-05-11 23:59:59
--   cid 8  TCP  2004-05-13 00:00:00
-- legacy_signature (latin1): 1 "ポートスキャン検知" as CP932 bytes, 2 ASCII,
-- 3 "ポート" as UTF-8 bytes.
-- 2004-06-01, the big day: cid 1001-11050, 10,050 TCP events, one a second
-- from 00:00:00, sources 10.x.y.z, destination 192.0.2.1:80, ports from 1024.

INSERT INTO sensor (sid, hostname, interface, filter, detail, encoding, last_cid) VALUES
  (1, 'snort-ids', 'eth0', NULL, 1, 0, 11050);
INSERT INTO sig_class (sig_class_id, sig_class_name) VALUES (1, 'web-application-attack');

INSERT INTO signature (sig_id, sig_name, sig_class_id, sig_priority, sig_rev, sig_sid, sig_gid) VALUES
  (1, 'WEB-IIS cmd.exe access', 1, 2, 5, 1002, 1),
  (2, NULL, 1, 2, 1, 1003, 1),
  (3, 'it''s a quote', 1, 2, 1, 1004, 1),
  (4, 'DNS named version attempt', 1, 2, 1, 1616, 1),
  (5, 'ICMP PING', 1, 3, 1, 384, 1),
  (6, 'SCAN big day', 1, 3, 1, 469, 1),
  (7, 'ポートスキャン検知', 1, 3, 1, 470, 1);

INSERT INTO event (sid, cid, signature, timestamp) VALUES
  (1, 1, 1, '2004-05-12 00:05:00'),
  (1, 2, 2, '2004-05-12 12:34:56'),
  (1, 3, 3, '2004-05-12 23:59:59'),
  (1, 4, 4, '2004-05-12 10:00:00'),
  (1, 5, 5, '2004-05-12 11:00:00'),
  (1, 6, 1, '2004-05-12 00:00:00'),
  (1, 7, 1, '2004-05-11 23:59:59'),
  (1, 8, 1, '2004-05-13 00:00:00');

INSERT INTO iphdr (sid, cid, ip_src, ip_dst, ip_ver, ip_hlen, ip_proto) VALUES
  (1, 1, 3232235777, 167772165, 4, 5, 6),
  (1, 2, 65536, 167772165, 4, 5, 6),
  (1, 3, 1023410177, 255, 4, 5, 6),
  (1, 4, 167837953, 167772165, 4, 5, 17),
  (1, 5, 167903746, 167772165, 4, 5, 1),
  (1, 6, 0, 4294967295, 4, 5, 6),
  (1, 7, 3232235777, 167772165, 4, 5, 6),
  (1, 8, 3232235777, 167772165, 4, 5, 6);

INSERT INTO tcphdr (sid, cid, tcp_sport, tcp_dport, tcp_flags) VALUES
  (1, 1, 3345, 80, 2),
  (1, 2, 1025, 22, 2),
  (1, 3, 4000, 443, 2),
  (1, 6, 0, 65535, 2),
  (1, 7, 3345, 80, 2),
  (1, 8, 3345, 80, 2);

INSERT INTO udphdr (sid, cid, udp_sport, udp_dport) VALUES (1, 4, 53, 53);
INSERT INTO icmphdr (sid, cid, icmp_type, icmp_code) VALUES (1, 5, 8, 0);

-- The big day, from MariaDB's sequence engine.
INSERT INTO event (sid, cid, signature, timestamp)
  SELECT 1, 1000 + seq, 6, TIMESTAMP '2004-06-01 00:00:00' + INTERVAL (seq - 1) SECOND FROM seq_1_to_10050;
INSERT INTO iphdr (sid, cid, ip_src, ip_dst, ip_ver, ip_hlen, ip_proto)
  SELECT 1, 1000 + seq, 167772160 + seq * 7919 % 16777216, 3221225985, 4, 5, 6 FROM seq_1_to_10050;
INSERT INTO tcphdr (sid, cid, tcp_sport, tcp_dport, tcp_flags)
  SELECT 1, 1000 + seq, 1024 + seq, 80, 2 FROM seq_1_to_10050;

INSERT INTO legacy_signature (sig_id, sig_name) VALUES
  (1, 0x837C815B83678358834C838383938C9F926D), (2, 'WEB-IIS cmd.exe access'), (3, 0xE3839DE383BCE38388);
