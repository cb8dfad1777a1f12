#!/usr/bin/env python3
"""Writes the program folder's text files in the Japanese ANSI code page.

    python3 tools/make_text_files.py cp932   SOURCE OUT   # UTF-8 text -> CP932, CR LF
    python3 tools/make_text_files.py country SOURCE OUT   # country_names.tsv -> country.txt
    python3 tools/make_text_files.py ini     LOG OUT      # default orvanta.ini

The console reads these files as Shift-JIS (CP932) with CR LF line ends; our
sources stay UTF-8 in the tree. Every command fails with a message naming
the file when its input does not fit (a character without a CP932 code, a
country table out of order), and writes nothing then.
"""

import os
import sys

# The reader's country code table, index 1 upwards, two letters per country.
COUNTRY_CODES = (
    "APEUADAEAFAGAIALAMANAOAQARASATAUAWAZBABBBDBEBFBGBHBIBJBMBNBOBRBSBTBVBWBYBZCACCCDCFCGCHCICK"
    "CLCMCNCOCRCUCVCXCYCZDEDJDKDMDODZECEEEGEHERESETFIFJFKFMFOFRFXGAGBGDGEGFGHGIGLGMGNGPGQGRGSGT"
    "GUGWGYHKHMHNHRHTHUIDIEILINIOIQIRISITJMJOJPKEKGKHKIKMKNKPKRKWKYKZLALBLCLILKLRLSLTLULVLYMAMC"
    "MDMGMHMKMLMMMNMOMPMQMRMSMTMUMVMWMXMYMZNANCNENFNGNINLNONPNRNUNZOMPAPEPFPGPHPKPLPMPNPRPSPTPW"
    "PYQARERORURWSASBSCSDSESGSHSISJSKSLSMSNSOSRSTSVSYSZTCTDTFTGTHTJTKTMTNTOTPTRTTTVTWTZUAUGUMUS"
    "UYUZVAVCVEVGVIVNVUWFWSYEYTYUZAZMZRZWA1A2O1")


class InputError(Exception):
    pass


def write_cp932(lines, out):
    """Writes lines with CR LF in CP932, replacing out only when all of it encodes."""
    try:
        data = "".join(line + "\r\n" for line in lines).encode("cp932")
    except UnicodeEncodeError as e:
        raise InputError(f"{out}: '{e.object[e.start:e.end]}' has no Shift-JIS (CP932) code")
    tmp = out + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, out)


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return f.read().splitlines()


def country_lines(source):
    """Names in the order of the code table; a name with a comma is quoted."""
    codes = [COUNTRY_CODES[i:i + 2] for i in range(0, len(COUNTRY_CODES), 2)]
    rows = [line.split("\t", 1) for line in read_lines(source) if line.strip()]
    got = [row[0] for row in rows]
    if got != codes:
        for n, (want, have) in enumerate(zip(codes, got + [None] * len(codes)), start=1):
            if want != have:
                raise InputError(f"{source}: line {n} should be {want}, is {have}")
        raise InputError(f"{source}: {len(got)} rows, the table has {len(codes)}")
    names = []
    for code, name in ((r[0], r[1] if len(r) > 1 else "") for r in rows):
        if '"' in name or not name:
            raise InputError(f"{source}: {code} needs a name without double quotes")
        names.append(f'"{name}"' if "," in name else name)
    return names


def ini_lines(log_location):
    """The 19 lines of a fresh orvanta.ini: the settings dialog's design values,
    reading the given log, auto read off and no version check, with an own
    host address that geolocates so the first read of the sample shows a full map."""
    sql_fields = ["snort", "snort ログ", "127.0.0.1", "snort", "snort", "mirex", "3306"]
    return ([
        "133.11.0.1",    # own host address: a Tokyo address, so the sample map
                         # draws its lines from a real site until the operator sets theirs
        log_location,    # log location
        "0",             # read interval, minutes (0 = off)
        "",              # sensor address
        " 1 ",           # skip version check
    ] + ['"","",""'] * 5 + ["True", "False"] + [f'"{v}"' for v in sql_fields])


def main(argv):
    if len(argv) != 4 or argv[1] not in ("cp932", "country", "ini"):
        print(__doc__, file=sys.stderr)
        return 2
    command, source, out = argv[1:]
    try:
        if command == "cp932":
            lines = read_lines(source)
        elif command == "country":
            lines = country_lines(source)
        else:
            lines = ini_lines(source)
        write_cp932(lines, out)
    except (InputError, OSError) as e:
        print(f"make_text_files: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
