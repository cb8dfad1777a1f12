#pragma once

// HistoryBlock: up to kMostAlerts alerts (and about kMostBytes) of one source and one sensor, packed
// into one blob in time order (instant, then the order they were added).
//   PackedBlock packed = history_block::pack(rows);      // rows in time order
//   std::vector<HistoryBlockRow> back;
//   if (!history_block::unpack(packed.instants, packed.rows, &back)) ...; // damaged
//   std::vector<qint64> when;
//   history_block::unpackInstants(packed.instants, &when); // the instants alone
//
// A row holds dictionary ids (event, rule details, place) and its texts as
// views: into the blob it was unpacked from, or into whatever the caller
// packs it from. A row lives no longer than those bytes.
//
// Layout: two blobs. The instants: a format byte, the row count, then each
// instant as a variable-length difference from the one before; they are
// read alone to count alerts or to find those of one instant. The rows: a
// format byte, then each row as variable-length integers (its order as a
// difference from the row before), an IPv4 address as its four bytes, other
// texts as UTF-8 with their length, and the time text as a length when it is
// the stamp's beginning. Unpacking checks every length against the blob, so
// a damaged blob is refused, never read past its end.

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <span>
#include <vector>

// An address as a block keeps it: a canonical dotted IPv4 text as its four
// bytes, any other text (IPv6, text written otherwise) as its UTF-8.
struct HistoryAddress {
    bool ipv4 = false;
    quint32 v4 = 0;
    QByteArrayView text; // when not ipv4

    bool operator==(const HistoryAddress& other) const
    {
        return ipv4 == other.ipv4 && (ipv4 ? v4 == other.v4 : text == other.text);
    }
};

struct HistoryBlockRow {
    qint64 instantUs = 0;
    qint64 seq = 0; // the order rows were added to the history
    qint64 ordinal = 0;
    qint64 event = 0; // dictionary ids
    qint64 detail = 0;
    qint64 place = 0;
    HistoryAddress sip;
    int sport = 0;
    HistoryAddress dip;
    int dport = 0;
    QByteArrayView stamp; // UTF-8
    // The event table's time text: the stamp's first wtimeInStamp bytes, or
    // (when wtimeInStamp < 0) wtime.
    qsizetype wtimeInStamp = -1;
    QByteArrayView wtime;

    QByteArrayView wtimeBytes() const { return wtimeInStamp >= 0 ? stamp.first(wtimeInStamp) : wtime; }
    // The same alert of the same source: instant, event, addresses and ports.
    bool sameAlert(const HistoryBlockRow& other) const
    {
        return instantUs == other.instantUs && event == other.event && sport == other.sport
            && dport == other.dport && sip == other.sip && dip == other.dip;
    }
    // The identity within a source: the same alert and the same ordinal.
    bool sameIdentity(const HistoryBlockRow& other) const
    {
        return ordinal == other.ordinal && sameAlert(other);
    }
    quint64 identityHash() const;
    // About what the row takes packed (a bound for a block's size).
    qsizetype packedBytes() const
    {
        return 48 + stamp.size() + wtime.size() + (sip.ipv4 ? 0 : sip.text.size()) + (dip.ipv4 ? 0 : dip.text.size());
    }
    bool before(const HistoryBlockRow& other) const
    {
        return instantUs != other.instantUs ? instantUs < other.instantUs : seq < other.seq;
    }
};

// The rows of an unpacked block, with the bytes they point into.
struct UnpackedBlock {
    QByteArray data;
    std::vector<HistoryBlockRow> rows;
};

struct PackedBlock {
    QByteArray instants;
    QByteArray rows;
};

namespace history_block {

// A block holds at most so many alerts, and past so many bytes no more are
// added (alerts with long texts make smaller blocks).
inline constexpr size_t kMostAlerts = 4096;
inline constexpr qsizetype kMostBytes = 1024 * 1024;

// rows must be in time order (HistoryBlockRow::before).
PackedBlock pack(std::span<const HistoryBlockRow* const> rows);
// False when the blobs are not a block this program wrote (damaged, or cut).
bool unpackInstants(QByteArrayView instants, std::vector<qint64>* out);
bool unpack(QByteArrayView instants, QByteArrayView rows, std::vector<HistoryBlockRow>* out);

// A canonical dotted IPv4 text (no blanks, no leading zeros) as its four
// bytes, the first octet on top; false for any other text.
bool packedIpv4(QStringView text, quint32* v4);

} // namespace history_block
