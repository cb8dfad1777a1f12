"""Checks of tools/gen_alert_log.py: the log it writes has the shape of a real
Snort full alert log, is the same for the same seed, and every attacking
address geolocates in the GeoLite2 City data the console ships with.

Run by ctest; ORVANTA_MMDB names the GeoLite2 City IPv4 file.
"""

import collections
import os
import re
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
sys.path.insert(0, TOOLS)

from mmdb_reader import MmdbReader  # noqa: E402

HEADER = re.compile(rb"^\[\*\*\] \[\d+:\d+:\d+\] (.+) \[\*\*\]$")
ADDRESS = re.compile(rb"^(\d\d/\d\d-\d\d:\d\d:\d\d\.\d{6}) (\d+\.\d+\.\d+\.\d+)(:\d+)? -> "
                     rb"(\d+\.\d+\.\d+\.\d+)(:\d+)?$")


def generate(folder, alerts, seed, *extra):
    out = os.path.join(folder, f"{alerts}-{seed}-{'-'.join(extra)}.ids")
    subprocess.run([sys.executable, os.path.join(TOOLS, "gen_alert_log.py"), "--alerts",
                    str(alerts), "--seed", str(seed), "--out", out, *extra], check=True)
    with open(out, "rb") as f:
        return f.read()


def alerts_of(data):
    """(message, [address lines with a time stamp]) per alert, in file order."""
    result = []
    for line in data.replace(b"\r\n", b"\n").split(b"\n"):
        header = HEADER.match(line)
        if header:
            result.append((header.group(1), []))
        elif ADDRESS.match(line):
            result[-1][1].append(ADDRESS.match(line))
    return result


class GeneratedLog(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.lf = generate(cls.tmp.name, 3000, 5)
        cls.alerts = alerts_of(cls.lf)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_same_seed_same_bytes_other_seed_other_log(self):
        self.assertEqual(generate(self.tmp.name, 3000, 5), self.lf)
        self.assertNotEqual(generate(self.tmp.name, 3000, 6), self.lf)

    def test_every_alert_has_one_stamped_address_line_in_time_order(self):
        self.assertEqual(len(self.alerts), 3000)
        self.assertTrue(all(len(lines) == 1 for _, lines in self.alerts))
        stamps = [lines[0].group(1) for _, lines in self.alerts]
        self.assertEqual(stamps, sorted(stamps))
        self.assertTrue(stamps[0].startswith(b"06/15-"))

    def test_mix_of_protocols_portscans_and_quotes(self):
        portless = sum(1 for _, (m,) in self.alerts if m.group(3) is None)
        scans = [msg for msg, _ in self.alerts if b"(spp_portscan2)" in msg]
        self.assertGreater(portless, 0)  # ICMP
        self.assertGreater(len(scans), 0)
        self.assertTrue(any(b"'" in msg for msg, _ in self.alerts))
        # The nested datagram dump of an ICMP unreachable has an address line
        # without a time stamp, as real logs do.
        self.assertIn(b"** ORIGINAL DATAGRAM DUMP:\n", self.lf)

    def test_sources_repeat_and_all_geolocate_around_the_world(self):
        sources = collections.Counter(m.group(2).decode() for _, (m,) in self.alerts)
        self.assertGreater(sources.most_common(1)[0][1], 30)
        reader = MmdbReader(os.environ["ORVANTA_MMDB"])
        countries = set()
        for address in sources:
            record, _ = reader.lookup(address)
            self.assertTrue(record and record.get("country_code"), address)
            countries.add(record["country_code"])
        self.assertGreater(len(countries), 100)

    def test_crlf_option_ends_every_line_with_cr_lf(self):
        crlf = generate(self.tmp.name, 50, 5, "--line-end", "crlf")
        self.assertEqual(crlf.count(b"\n"), crlf.count(b"\r\n"))
        self.assertEqual(len(alerts_of(crlf)), 50)


if __name__ == "__main__":
    unittest.main()
