#!/usr/bin/env python3
"""Writes a seeded Snort alert log in the full alert text form (alert.ids).

    python3 tools/gen_alert_log.py --alerts N --seed S --out FILE \
        [--line-end lf|crlf] [--date MM/DD] [--ipv6-share F] [--format full|fast|eve]

One day of alerts in increasing time order against a few hosts of the
sensor's own network. Sources come from public IPv4 networks spread over the
world (alert_source_ranges.txt beside this script, picked from GeoLite2 City),
drawn from a pool of a few thousand attackers with a skewed distribution, so
some addresses repeat a lot. Besides ordinary rule alerts (TCP, UDP, ICMP,
some messages with an apostrophe or a comma) the log holds a few blocks of
"(spp_portscan2)" alerts, one scanner walking many ports in a few seconds,
and ICMP unreachable alerts that carry a nested datagram dump whose address
line has no time stamp.

With --ipv6-share F about that share of the rule alerts are between IPv6
addresses instead (sources from a pool in networks of large IPv6 operators,
a few link-local ones), written half fully expanded with the port as a ninth
group and half compressed with the port as the last group, as Snort writes
them. The IPv6 choices draw from a random stream of their own, so the IPv4
alerts are the same as without the option, and a share of 0 writes the same
bytes.

With --format the same alerts are written in another sensor format: "fast"
one alert_fast line each (an ICMP error's quoted datagram is no alert of its
own there), "eve" one Suricata EVE JSON alert each (the stamp in 2026, at
+09:00), every alert followed by one record of another event type (flow,
dns, http, stats in turn).

The same arguments always give the same bytes. Standard library only.
"""

import argparse
import json
import bisect
import ipaddress
import itertools
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
RANGES_FILE = os.path.join(HERE, "alert_source_ranges.txt")

# Hosts of the sensor's own network (documentation range, no geolocation).
OWN_HOSTS = [f"203.0.113.{n}" for n in (10, 11, 12, 20, 21, 25, 30, 53, 80, 110)]

CVE = "[Xref => http://cve.mitre.org/cgi-bin/cvename.cgi?name={}]"
BID = "[Xref => http://www.securityfocus.com/bid/{}]"
NESSUS = "[Xref => http://cgi.nessus.org/plugins/dump.php3?id={}]"
URL = "[Xref => {}]"
ARACHNIDS = "[Xref => http://www.whitehats.com/info/IDS{}]"


def xrefs(*items):
    return "".join(items)


# (gid:sid:rev, message, classification, priority, protocol, destination
#  ports, TCP flags, cross-references, weight). A weight says how common the
# rule is; scans and worms are everyday noise, exploits are rarer.
RULES = [
    ("1:469:3", "ICMP PING NMAP", "Attempted Information Leak", 2, "ICMP", (8,), None,
     xrefs(ARACHNIDS.format(162)), 60),
    ("1:384:5", "ICMP PING", "Misc activity", 3, "ICMP", (8,), None, "", 40),
    ("1:408:5", "ICMP Echo Reply", "Misc activity", 3, "ICMP", (0,), None, "", 10),
    ("1:399:6", "ICMP Destination Unreachable Host Unreachable", "Misc activity", 3, "ICMP",
     (3,), None, "", 6),
    ("1:2003:8", "MS-SQL Worm propagation attempt", "Misc Attack", 2, "UDP", (1434,), None,
     xrefs(BID.format(5310), BID.format(5311), CVE.format("2002-0649"), NESSUS.format(11214)), 45),
    ("1:2050:8", "MS-SQL version overflow attempt", "Misc activity", 2, "UDP", (1434,), None,
     xrefs(BID.format(5310), CVE.format("2002-0649"), NESSUS.format(10674)), 12),
    ("1:1411:10", "SNMP public access udp", "Attempted Information Leak", 2, "UDP", (161,), None,
     xrefs(BID.format(4088), CVE.format("2002-0012"), CVE.format("2002-0013")), 14),
    ("1:1917:6", "SCAN UPnP service discover attempt", "Detection of a Network Scan", 3, "UDP",
     (1900,), None, "", 8),
    ("1:2008578:6", "ET SCAN Sipvicious Scan", "Attempted Information Leak", 2, "UDP", (5060,),
     None, xrefs(URL.format("http://blog.sipvicious.org")), 16),
    ("1:2011716:4", "ET SCAN Sipvicious User-Agent Detected (friendly-scanner)",
     "Attempted Information Leak", 2, "UDP", (5060,), None, "", 9),
    ("1:2466:7", "NETBIOS SMB-DS IPC$ unicode share access", "Generic Protocol Command Decode",
     3, "TCP", (445,), "***AP***", "", 30),
    ("1:538:15", "NETBIOS SMB IPC$ unicode share access", "Generic Protocol Command Decode", 3,
     "TCP", (139,), "***AP***", "", 14),
    ("1:2514:7", "NETBIOS SMB-DS DCERPC LSASS DsRolerUpgradeDownlevelServer exploit attempt",
     "Attempted Administrator Privilege Gain", 1, "TCP", (445,), "***AP***",
     xrefs(BID.format(10108), CVE.format("2003-0533"), NESSUS.format(12209)), 10),
    ("1:2192:8", "NETBIOS DCERPC ISystemActivator bind attempt",
     "Attempted Administrator Privilege Gain", 1, "TCP", (135,), "***AP***",
     xrefs(BID.format(8205), CVE.format("2003-0352"), NESSUS.format(11808)), 12),
    ("1:2001569:14", "ET SCAN Behavioral Unusual Port 445 traffic, Potential Scan or Infection",
     "Misc activity", 3, "TCP", (445,), "******S*", "", 25),
    ("1:2001219:18", "ET SCAN Potential SSH Scan", "Attempted Information Leak", 2, "TCP", (22,),
     "******S*", xrefs(URL.format("http://en.wikipedia.org/wiki/Brute_force_attack")), 40),
    ("1:2010935:2", "ET POLICY Suspicious inbound to MSSQL port 1433", "Potentially Bad Traffic",
     2, "TCP", (1433,), "******S*", "", 20),
    ("1:2010937:2", "ET POLICY Suspicious inbound to mySQL port 3306", "Potentially Bad Traffic",
     2, "TCP", (3306,), "******S*", "", 12),
    ("1:2010939:2", "ET POLICY Suspicious inbound to PostgreSQL port 5432",
     "Potentially Bad Traffic", 2, "TCP", (5432,), "******S*", "", 5),
    ("1:1228:7", "SCAN nmap XMAS", "Attempted Information Leak", 2, "TCP",
     (21, 22, 23, 25, 80, 443), "**U*P**F", xrefs(ARACHNIDS.format(30)), 5),
    ("1:628:3", "SCAN nmap TCP", "Attempted Information Leak", 2, "TCP", (80, 443, 8080),
     "***A****", xrefs(ARACHNIDS.format(28)), 6),
    ("1:624:7", "SCAN SYN FIN", "Attempted Information Leak", 2, "TCP", (21, 22, 80, 111),
     "******SF", xrefs(ARACHNIDS.format(198)), 3),
    ("1:524:8", "BAD-TRAFFIC tcp port 0 traffic", "Misc activity", 3, "TCP", (0,), "******S*",
     "", 3),
    ("1:1390:5", "SHELLCODE x86 inc ebx NOOP", "Executable code was detected", 1, "TCP",
     (80, 135, 139, 445), "***AP***", "", 6),
    ("1:648:7", "SHELLCODE x86 NOOP", "Executable code was detected", 1, "TCP", (80, 445),
     "***AP***", xrefs(ARACHNIDS.format(181)), 5),
    ("1:1002:5", "WEB-IIS cmd.exe access", "Web Application Attack", 1, "TCP", (80,), "***AP***",
     "", 14),
    ("1:1256:7", "WEB-IIS CodeRed v2 root.exe access", "Web Application Attack", 1, "TCP", (80,),
     "***AP***", xrefs(URL.format("http://www.cert.org/advisories/CA-2001-19.html")), 8),
    ("1:1243:11", "WEB-IIS ISAPI .ida attempt", "Web Application Attack", 1, "TCP", (80,),
     "***AP***", xrefs(BID.format(1816), CVE.format("2000-0071"), NESSUS.format(10695)), 6),
    ("1:1042:11", "WEB-IIS view source via translate header", "access to a potentially "
     "vulnerable web application", 2, "TCP", (80,), "***AP***",
     xrefs(BID.format(1578), CVE.format("2000-0778")), 4),
    ("1:1852:3", "WEB-MISC robots.txt access", "access to a potentially vulnerable web "
     "application", 2, "TCP", (80, 443), "***AP***", "", 18),
    ("1:1113:5", "WEB-MISC http directory traversal", "Attempted Information Leak", 2, "TCP",
     (80, 8080), "***AP***", xrefs(ARACHNIDS.format(297)), 10),
    ("1:1122:5", "WEB-MISC /etc/passwd", "Attempted Information Leak", 2, "TCP", (80, 8080),
     "***AP***", "", 9),
    ("1:1497:6", "WEB-MISC cross site scripting attempt", "Web Application Attack", 1, "TCP",
     (80, 443), "***AP***", "", 8),
    ("1:1070:8", "WEB-MISC WebDAV search access", "access to a potentially vulnerable web "
     "application", 2, "TCP", (80,), "***AP***", xrefs(ARACHNIDS.format(474)), 5),
    ("1:2002:8", "WEB-PHP remote include path", "Web Application Attack", 1, "TCP", (80,),
     "***AP***", "", 7),
    ("1:2019232:3", "ET WEB_SERVER Possible CVE-2014-6271 Attempt in Headers",
     "Attempted Administrator Privilege Gain", 1, "TCP", (80, 8080), "***AP***",
     xrefs(CVE.format("2014-6271")), 6),
    ("1:553:7", "POLICY FTP anonymous login attempt", "Misc activity", 3, "TCP", (21,),
     "***AP***", "", 8),
    ("1:716:12", "INFO TELNET access", "Not Suspicious Traffic", 3, "TCP", (23,), "***AP***",
     xrefs(ARACHNIDS.format(8), CVE.format("1999-0619")), 22),
    ("1:1421:11", "SNMP AgentX/tcp request", "Attempted Information Leak", 2, "TCP", (705,),
     "******S*", xrefs(CVE.format("2002-0012")), 3),
    ("1:1000010:2", "LOCAL WEB SQL injection ' or 1=1 attempt", "Web Application Attack", 1,
     "TCP", (80, 443), "***AP***", "", 7),
    ("1:1000011:1", "LOCAL POLICY user-agent 'sqlmap' detected", "Web Application Attack", 1,
     "TCP", (80, 443), "***AP***", "", 4),
    ("1:1000012:3", "LOCAL SSH too many failed logins for 'root'",
     "Attempted User Privilege Gain", 1, "TCP", (22,), "***AP***", "", 9),
]

PORTSCAN = "117:1:1"
PORTSCAN_PORTS = (21, 22, 23, 25, 53, 80, 110, 111, 135, 139, 143, 443, 445, 993, 995, 1433,
                  1723, 3306, 3389, 5432, 5900, 8080, 8443)

# Relative alert rate per hour of the sensor's day (UTC): busier at night.
HOUR_WEIGHTS = [9, 10, 11, 12, 11, 10, 8, 7, 6, 6, 7, 7, 8, 8, 7, 7, 8, 9, 10, 11, 12, 12, 11, 10]

POOL_SIZE = 3000

# Countries seen more often as attack sources get a larger share of the pool.
COUNTRY_WEIGHTS = {"CN": 14, "US": 12, "RU": 8, "BR": 6, "IN": 6, "KR": 5, "VN": 4, "DE": 4,
                   "NL": 4, "FR": 3, "GB": 3, "TW": 3, "ID": 3, "UA": 3, "JP": 3, "TR": 2,
                   "IR": 2, "SG": 2, "HK": 2, "TH": 2, "AR": 2, "MX": 2, "PL": 2, "RO": 2}


def load_ranges(path):
    by_country = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            net, cc = line.split()[:2]
            by_country.setdefault(cc, []).append(ipaddress.IPv4Network(net))
    if not by_country:
        raise SystemExit(f"gen_alert_log: no source networks in {path}")
    return by_country


def host_in(net, rng):
    if net.num_addresses <= 2:
        return str(net.network_address)
    return str(net.network_address + rng.randrange(1, net.num_addresses - 1))


def attacker_pool(by_country, rng):
    """POOL_SIZE distinct addresses and cumulative skewed weights (Zipf, s = 0.9)."""
    countries = sorted(by_country)
    weights = [COUNTRY_WEIGHTS.get(cc, 1) for cc in countries]
    # Every country appears at least once so the map shows the whole spread.
    pool, seen = [], set()
    for cc in countries:
        addr = host_in(rng.choice(by_country[cc]), rng)
        seen.add(addr)
        pool.append((addr, cc))
    while len(pool) < POOL_SIZE:
        cc = rng.choices(countries, weights)[0]
        addr = host_in(rng.choice(by_country[cc]), rng)
        if addr not in seen:
            seen.add(addr)
            pool.append((addr, cc))
    # A weighted random order: busy countries tend to hold the busiest ranks.
    keys = {addr: rng.random() ** (1.0 / COUNTRY_WEIGHTS.get(cc, 1)) for addr, cc in pool}
    pool = sorted((addr for addr, _ in pool), key=lambda a: keys[a], reverse=True)
    cum = list(itertools.accumulate(1.0 / (rank + 1) ** 0.9 for rank in range(len(pool))))
    return pool, cum


# Networks of large IPv6 operators around the world (sources), and the
# sensor's own IPv6 hosts (documentation range).
IPV6_NETWORKS = ["2001:4860::/32", "2a00:1450::/32", "2400:cb00::/32", "2a01:4f8::/32",
                 "2001:41d0::/32", "2600:1f18::/32", "2406:da00::/32", "2804:14c::/32",
                 "2405:200::/32", "2001:da8::/32", "240e::/24", "2409:8a00::/24",
                 "2a03:2880::/32", "2a02:6b8::/32", "2001:250::/32", "2a0b:4340::/32"]
OWN_HOSTS_V6 = [f"2001:db8:113::{n:x}" for n in (10, 11, 12, 20, 21, 25, 30, 53, 80, 110)]
IPV6_POOL_SIZE = 2000


def ipv6_pool(rng):
    pool = []
    for i in range(IPV6_POOL_SIZE):
        if i % 50 == 49:
            pool.append(ipaddress.IPv6Address(0xFE80 << 112 | rng.getrandbits(64)))
            continue
        net = ipaddress.IPv6Network(rng.choice(IPV6_NETWORKS))
        pool.append(net.network_address + rng.getrandbits(128 - net.prefixlen))
    return pool


def ipv6_text(address, expanded):
    return address.exploded if expanded else address.compressed


def day_times(count, rng):
    """count sorted microsecond offsets within one day, following HOUR_WEIGHTS."""
    hours = rng.choices(range(24), HOUR_WEIGHTS, k=count)
    return sorted(h * 3_600_000_000 + rng.randrange(3_600_000_000) for h in hours)


def stamp(date, micros):
    sec, us = divmod(micros, 1_000_000)
    h, rest = divmod(sec, 3600)
    m, s = divmod(rest, 60)
    return f"{date}-{h:02d}:{m:02d}:{s:02d}.{us:06d}"


class Writer:
    """Formats the packet part of an alert; keeps its own random stream."""

    def __init__(self, rng):
        self.rng = rng

    def ip_line(self, proto, length, ttl=None):
        r = self.rng
        ttl = ttl or r.choice((47, 49, 50, 52, 53, 110, 113, 115, 116, 118, 240, 241))
        df = " DF" if r.random() < 0.6 else ""
        return f"{proto} TTL:{ttl} TOS:0x0 ID:{r.randrange(65536)} IpLen:20 DgmLen:{length}{df}"

    def tcp(self, flags):
        r = self.rng
        if "S" in flags and "A" not in flags:
            body = (f"{flags} Seq: 0x{r.getrandbits(32):X}  Ack: 0x0  Win: 0x{r.choice((0x16D0, 0x4000, 0xFAF0, 0x400)):X}"
                    f"  TcpLen: 40\nTCP Options (5) => MSS: 1460 SackOK TS: {r.getrandbits(31)} 0 NOP WS: 7 ")
            return self.ip_line("TCP", 60) + "\n" + body
        length = r.randrange(60, 1400)
        return (self.ip_line("TCP", length) + "\n"
                f"{flags} Seq: 0x{r.getrandbits(32):X}  Ack: 0x{r.getrandbits(32):X}  "
                f"Win: 0x{r.randrange(0x100, 0xFFFF):X}  TcpLen: 20")

    def udp(self):
        length = self.rng.randrange(40, 420)
        return self.ip_line("UDP", length) + f"\nLen: {length - 28}"

    def icmp(self, icmp_type, src, dst):
        r = self.rng
        if icmp_type == 3:
            # A router near the attacker answers one of our packets: the
            # dump repeats our datagram with an address line of its own.
            inner = f"{dst}:{r.randrange(1024, 65536)} -> {src}:{r.choice((53, 123, 33434))}"
            return (self.ip_line("ICMP", 56) + "\nType:3  Code:1  DESTINATION UNREACHABLE: HOST UNREACHABLE\n"
                    "** ORIGINAL DATAGRAM DUMP:\n" + inner + "\n"
                    + self.ip_line("UDP", 40, ttl=1) + "\nLen: 12\n** END OF DUMP")
        ident, seq = r.randrange(65536), r.randrange(1, 2000)
        name = "ECHO" if icmp_type == 8 else "ECHO REPLY"
        return self.ip_line("ICMP", 28 if icmp_type == 8 else 84) + (
            f"\nType:{icmp_type}  Code:0  ID:{ident}   Seq:{seq}  {name}")


EVE_OTHERS = ("flow", "dns", "http", "stats")


def eve_stamp(time):
    """06/15-hh:mm:ss.uuuuuu -> 2026-06-15Thh:mm:ss.uuuuuu+0900"""
    return f"2026-{time[0:2]}-{time[3:5]}T{time[6:]}+0900"


def other_format(fmt, time, rule_id, msg, cls, prio, proto, src, sport, dst, dport, serial):
    """One alert as an alert_fast line or as an EVE alert and one other record."""
    ports = proto in ("TCP", "UDP")
    if fmt == "fast":
        side = (lambda a, p: f"{a}:{p}") if ports else (lambda a, p: a)
        return (f"{time}  [**] [{rule_id}] {msg} [**] [Classification: {cls}] [Priority: {prio}] "
                f"{{{proto}}} {side(src, sport)} -> {side(dst, dport)}\n")
    gid, sid, rev = (int(x) for x in rule_id.split(":"))
    stamp_text = eve_stamp(time)
    alert = {"timestamp": stamp_text, "flow_id": serial, "in_iface": "eth0", "event_type": "alert",
             "src_ip": src}
    if ports:
        alert["src_port"] = sport
    alert["dest_ip"] = dst
    if ports:
        alert["dest_port"] = dport
    alert["proto"] = proto if ":" not in src or proto != "ICMP" else "IPv6-ICMP"
    alert["alert"] = {"action": "allowed", "gid": gid, "signature_id": sid, "rev": rev, "signature": msg,
                      "category": cls, "severity": prio}
    kind = EVE_OTHERS[serial % len(EVE_OTHERS)]
    other = {"timestamp": stamp_text, "flow_id": serial, "in_iface": "eth0", "event_type": kind,
             "src_ip": src, "dest_ip": dst, "proto": proto}
    other[kind] = {"pkts_toserver": serial % 7 + 1, "bytes_toserver": serial % 1500 + 60}
    return json.dumps(alert, separators=(",", ":")) + "\n" + json.dumps(other, separators=(",", ":")) + "\n"


def rule_alert(rule, time, src, dst, w, rng, fmt="full", serial=0):
    sid, msg, cls, prio, proto, ports, flags, refs, _ = rule
    head = f"[**] [{sid}] {msg} [**]\n[Classification: {cls}] [Priority: {prio}] \n"
    dport = rng.choice(ports)
    sport = 0
    if proto == "ICMP":
        body = f"{time} {src} -> {dst}\n" + w.icmp(dport, src, dst)
    else:
        sport = dport if (proto == "UDP" and rng.random() < 0.3) else rng.randrange(1024, 65536)
        packet = w.tcp(flags) if proto == "TCP" else w.udp()
        body = f"{time} {src}:{sport} -> {dst}:{dport}\n" + packet
    if fmt != "full":
        return other_format(fmt, time, sid, msg, cls, prio, proto, src, sport, dst, dport, serial)
    return head + body + ("\n" + refs if refs else "") + "\n\n"


def portscan_alert(time, src, dst, dport, targets, ports, seconds, w, rng, fmt="full", serial=0):
    msg = f"(spp_portscan2) Portscan detected from {src}: {targets} targets {ports} ports in {seconds} seconds"
    if fmt != "full":
        sport = rng.randrange(1024, 65536)
        w.tcp("******S*")
        return other_format(fmt, time, PORTSCAN, msg, "Detection of a Network Scan", 3, "TCP", src, sport, dst,
                            dport, serial)
    return (f"[**] [{PORTSCAN}] {msg} [**]\n[Priority: 3] \n"
            f"{time} {src}:{rng.randrange(1024, 65536)} -> {dst}:{dport}\n" + w.tcp("******S*") + "\n\n")


def plan_portscans(total, rng):
    """Block sizes of the portscan alerts: a few per day, about 2 % of the log."""
    if total < 20:
        return []
    sizes, budget = [], max(6, total // 50)
    while budget >= 6:
        size = min(budget, rng.randrange(6, 40))
        sizes.append(size)
        budget -= size
    return sizes


def generate(alerts, seed, date, out, ipv6_share=0.0, fmt="full"):
    rng = random.Random(seed)
    v6rng = random.Random(seed * 7919 + 6)
    v6pool = ipv6_pool(v6rng) if ipv6_share > 0 else []
    v6cum = list(itertools.accumulate(1.0 / (rank + 1) ** 0.9 for rank in range(len(v6pool))))
    pool, cum = attacker_pool(load_ranges(RANGES_FILE), rng)
    last = cum[-1]
    rule_cum = list(itertools.accumulate(r[-1] for r in RULES))
    rule_last = rule_cum[-1]
    w = Writer(rng)

    # Portscan blocks: (start time, alert index in block, ...) merged into the day.
    scans = []
    for size in plan_portscans(alerts, rng):
        start = rng.randrange(86_400_000_000 - 60_000_000)
        src = pool[bisect.bisect(cum, rng.random() * last)]
        dst = rng.choice(OWN_HOSTS)
        ports = rng.sample(PORTSCAN_PORTS, min(size, len(PORTSCAN_PORTS)))
        t = start
        for i in range(size):
            t += rng.randrange(10_000, 900_000)
            scans.append((t, src, dst, ports[i % len(ports)], size, (t - start) // 1_000_000))
    scans.sort()
    times = day_times(alerts - len(scans), rng)

    chunk, si = [], 0
    for micros in times:
        while si < len(scans) and scans[si][0] <= micros:
            t, src, dst, dport, size, secs = scans[si]
            chunk.append(portscan_alert(stamp(date, t), src, dst, dport, 1, size, secs, w, rng, fmt, len(chunk)))
            si += 1
        rule = RULES[bisect.bisect(rule_cum, rng.random() * rule_last)]
        src = pool[bisect.bisect(cum, rng.random() * last)]
        dst = rng.choice(OWN_HOSTS)
        if ipv6_share > 0 and v6rng.random() < ipv6_share:
            expanded = v6rng.random() < 0.5
            src = ipv6_text(v6pool[bisect.bisect(v6cum, v6rng.random() * v6cum[-1])], expanded)
            dst = ipv6_text(ipaddress.IPv6Address(v6rng.choice(OWN_HOSTS_V6)), expanded)
            text = rule_alert(rule, stamp(date, micros), src, dst, w, rng, fmt, len(chunk))
            chunk.append(text.replace("\nICMP TTL", "\nIPV6-ICMP TTL", 1).replace("{ICMP}", "{IPV6-ICMP}", 1))
        else:
            chunk.append(rule_alert(rule, stamp(date, micros), src, dst, w, rng, fmt, len(chunk)))
        if len(chunk) >= 20000:
            out.write("".join(chunk))
            chunk.clear()
    for t, src, dst, dport, size, secs in scans[si:]:
        chunk.append(portscan_alert(stamp(date, t), src, dst, dport, 1, size, secs, w, rng, fmt, len(chunk)))
    out.write("".join(chunk))


def main(argv=None):
    ap = argparse.ArgumentParser(description="Write a seeded Snort full-format alert log.")
    ap.add_argument("--alerts", type=int, required=True, help="number of alerts")
    ap.add_argument("--seed", type=int, required=True, help="random seed")
    ap.add_argument("--out", required=True, help="output file")
    ap.add_argument("--line-end", choices=("lf", "crlf"), default="lf")
    ap.add_argument("--date", default="06/15", help="month/day of the alerts, MM/DD")
    ap.add_argument("--ipv6-share", type=float, default=0.0,
                    help="share of the rule alerts between IPv6 addresses, 0 to 1")
    ap.add_argument("--format", choices=("full", "fast", "eve"), default="full",
                    help="the sensor format to write the alerts in")
    args = ap.parse_args(argv)
    if args.alerts < 0:
        ap.error("--alerts must not be negative")
    if not 0.0 <= args.ipv6_share <= 1.0:
        ap.error("--ipv6-share must lie between 0 and 1")
    month, _, day = args.date.partition("/")
    if not (month.isdigit() and day.isdigit() and len(month) == 2 and len(day) == 2
            and 1 <= int(month) <= 12 and 1 <= int(day) <= 31):
        ap.error("--date must look like MM/DD")

    newline = "\r\n" if args.line_end == "crlf" else "\n"
    tmp = args.out + ".tmp"
    with open(tmp, "w", encoding="ascii", newline=newline) as out:
        generate(args.alerts, args.seed, args.date, out, args.ipv6_share, args.format)
    os.replace(tmp, args.out)


if __name__ == "__main__":
    sys.exit(main())
