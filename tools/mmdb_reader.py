"""A small MaxMind DB (.mmdb) reader in plain Python, enough for data tools.

Reads the whole file into memory, walks the binary search tree for IPv4
addresses and decodes the data section (maps, strings, numbers, pointers).
Used by pick_source_ranges.py; the console itself reads the database through
libmaxminddb.
"""

import ipaddress
import struct

_METADATA_MARKER = b"\xab\xcd\xefMaxMind.com"


class MmdbError(Exception):
    pass


class MmdbReader:
    def __init__(self, path):
        with open(path, "rb") as f:
            self._buf = f.read()
        at = self._buf.rfind(_METADATA_MARKER)
        if at < 0:
            raise MmdbError(f"{path}: no MaxMind DB metadata")
        self.metadata, _ = self._decode(at + len(_METADATA_MARKER), 0)
        self._nodes = self.metadata["node_count"]
        self._record_bits = self.metadata["record_size"]
        if self._record_bits not in (24, 28, 32):
            raise MmdbError(f"{path}: unsupported record size {self._record_bits}")
        self._node_bytes = self._record_bits * 2 // 8
        self._tree_size = self._nodes * self._node_bytes
        self._data_start = self._tree_size + 16
        self._ipv4_root = 0
        if self.metadata["ip_version"] == 6:
            # IPv4 addresses live under 96 zero bits in an IPv6 tree.
            node = 0
            for _ in range(96):
                if node >= self._nodes:
                    break
                node = self._record(node, 0)
            self._ipv4_root = node

    def lookup(self, address):
        """Returns (record dict, prefix length) for an IPv4 text address, or (None, length)."""
        value = int(ipaddress.IPv4Address(address))
        node = self._ipv4_root
        depth = 0
        while depth < 32 and node < self._nodes:
            bit = (value >> (31 - depth)) & 1
            node = self._record(node, bit)
            depth += 1
        if node <= self._nodes:
            return None, depth
        offset = node - self._nodes - 16
        record, _ = self._decode(self._data_start + offset, self._data_start)
        return record, depth

    def _record(self, node, side):
        base = node * self._node_bytes
        b = self._buf
        if self._record_bits == 24:
            at = base + side * 3
            return (b[at] << 16) | (b[at + 1] << 8) | b[at + 2]
        if self._record_bits == 32:
            return struct.unpack_from(">I", b, base + side * 4)[0]
        # 28 bits: the middle byte's nibbles extend the left and right records.
        middle = b[base + 3]
        if side == 0:
            return ((middle & 0xF0) << 20) | (b[base] << 16) | (b[base + 1] << 8) | b[base + 2]
        return ((middle & 0x0F) << 24) | (b[base + 4] << 16) | (b[base + 5] << 8) | b[base + 6]

    def _decode(self, at, section):
        b = self._buf
        ctrl = b[at]
        at += 1
        kind = ctrl >> 5
        if kind == 1:  # pointer
            ss = (ctrl >> 3) & 3
            vvv = ctrl & 7
            if ss == 0:
                target = (vvv << 8) | b[at]
                at += 1
            elif ss == 1:
                target = ((vvv << 16) | (b[at] << 8) | b[at + 1]) + 2048
                at += 2
            elif ss == 2:
                target = ((vvv << 24) | (b[at] << 16) | (b[at + 1] << 8) | b[at + 2]) + 526336
                at += 3
            else:
                target = struct.unpack_from(">I", b, at)[0]
                at += 4
            value, _ = self._decode(section + target, section)
            return value, at
        if kind == 0:
            kind = 7 + b[at]
            at += 1
        size = ctrl & 0x1F
        if size == 29:
            size = 29 + b[at]
            at += 1
        elif size == 30:
            size = 285 + ((b[at] << 8) | b[at + 1])
            at += 2
        elif size == 31:
            size = 65821 + ((b[at] << 16) | (b[at + 1] << 8) | b[at + 2])
            at += 3
        if kind == 2:
            return b[at:at + size].decode("utf-8"), at + size
        if kind == 3:
            return struct.unpack_from(">d", b, at)[0], at + 8
        if kind == 4:
            return b[at:at + size], at + size
        if kind in (5, 6, 9, 10):
            return int.from_bytes(b[at:at + size], "big"), at + size
        if kind == 8:
            return int.from_bytes(b[at:at + size].rjust(4, b"\0"), "big", signed=True), at + size
        if kind == 7:
            result = {}
            for _ in range(size):
                key, at = self._decode(at, section)
                result[key], at = self._decode(at, section)
            return result, at
        if kind == 11:
            items = []
            for _ in range(size):
                item, at = self._decode(at, section)
                items.append(item)
            return items, at
        if kind == 14:
            return bool(size), at
        if kind == 15:
            return struct.unpack_from(">f", b, at)[0], at + 4
        raise MmdbError(f"unsupported data type {kind} at offset {at - 1}")
