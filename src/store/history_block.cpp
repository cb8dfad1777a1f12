/*
 * Encodes rows of alerts into two byte blobs and decodes them back. Instants go as zigzag
 * variable-length differences into a small blob that can be decoded alone. Every other field goes
 * into a second blob. BlockWriter builds bytes in a std::string, and BlockReader reads them back,
 * checking each length against what remains. On any shortfall the reader jumps to the end, so
 * every later read fails too and a single ok() check after a row catches it.
 */
#include "store/history_block.h"

#include <QHashFunctions>

#include <string>


namespace {

constexpr char kFormat = 1;
// Every row takes at least a byte for each of its eleven fields in the rows
// blob: a count beyond that is damage, refused before any room is made.
constexpr qsizetype kLeastRowBytes = 11;

// Folds the sign into the lowest bit so small magnitudes stay small: 0→0, -1→1, 1→2, -2→3.
quint64 zigzag(qint64 value) { return (quint64(value) << 1) ^ quint64(value >> 63); }
qint64 unzigzag(quint64 value) { return qint64(value >> 1) ^ -qint64(value & 1); }
// Differences wrap around instead of overflowing: any two values have one,
// whatever a damaged blob holds.
qint64 minus(qint64 a, qint64 b) { return qint64(quint64(a) - quint64(b)); }
qint64 plus(qint64 a, qint64 b) { return qint64(quint64(a) + quint64(b)); }

// Written into a std::string, whose appends are inline: a block takes some
// twenty small appends per row.
class BlockWriter {
public:
    explicit BlockWriter(size_t rows) { m_bytes.reserve(rows * 48 + 16); }

    void byte(char value) { m_bytes.push_back(value); }
    void number(quint64 value)
    {
        char buffer[10];
        int size = 0;
        // Seven bits per byte, lowest first, with the high bit set on every byte but the last: 300
        // becomes 0xAC 0x02. A 64-bit value takes at most ten bytes.
        while (value >= 0x80) {
            buffer[size++] = char(value | 0x80);
            value >>= 7;
        }
        buffer[size++] = char(value);
        m_bytes.append(buffer, size);
    }
    void signedNumber(qint64 value) { number(zigzag(value)); }
    void raw(QByteArrayView bytes) { m_bytes.append(bytes.data(), bytes.size()); }
    void text(QByteArrayView bytes)
    {
        number(quint64(bytes.size()));
        raw(bytes);
    }
    // 0 then four bytes for IPv4, else the text's length plus one, then the text.
    void address(const HistoryAddress& a)
    {
        if (a.ipv4) {
            number(0);
            const char bytes[4] = { char(a.v4 >> 24), char(a.v4 >> 16), char(a.v4 >> 8), char(a.v4) };
            m_bytes.append(bytes, 4);
            return;
        }
        // Tag 0 is reserved for IPv4, so a text of n bytes is tagged n + 1: "::1" gets 4, and an
        // empty text gets 1.
        number(quint64(a.text.size()) + 1);
        raw(a.text);
    }
    QByteArray take() const { return QByteArray(m_bytes.data(), qsizetype(m_bytes.size())); }

private:
    std::string m_bytes;
};

class BlockReader {
public:
    explicit BlockReader(QByteArrayView bytes)
        : m_at(bytes.data())
        , m_end(bytes.data() + bytes.size())
    {
    }
    bool ok() const { return m_ok; }
    char byte()
    {
        // The comma expression marks the failure, then yields 0 as the read value.
        if (m_at == m_end)
            return fail(), 0;
        return *m_at++;
    }
    quint64 number()
    {
        quint64 value = 0;
        // The tenth byte is read at shift 63; a continuation bit past it is damage, refused below.
        for (int shift = 0; shift < 64; shift += 7) {
            if (m_at == m_end)
                return fail(), 0;
            const auto b = static_cast<unsigned char>(*m_at++);
            value |= quint64(b & 0x7f) << shift;
            if (b < 0x80)
                return value;
        }
        return fail(), 0;
    }
    qint64 signedNumber() { return unzigzag(number()); }
    QByteArrayView bytes(quint64 size)
    {
        // The size is compared as unsigned before any pointer arithmetic, so a huge length from a
        // damaged blob fails instead of overflowing.
        if (size > quint64(m_end - m_at))
            return fail(), QByteArrayView();
        const QByteArrayView view(m_at, qsizetype(size));
        m_at += size;
        return view;
    }
    QByteArrayView text() { return bytes(number()); }
    HistoryAddress address()
    {
        HistoryAddress a;
        const quint64 tag = number();
        if (tag == 0) {
            const QByteArrayView b = bytes(4);
            // If the four bytes were missing, the address stays a non-IPv4 empty text and ok()
            // reports the failure.
            if (b.size() == 4) {
                a.ipv4 = true;
                a.v4 = quint32(quint8(b[0])) << 24 | quint32(quint8(b[1])) << 16 | quint32(quint8(b[2])) << 8
                    | quint8(b[3]);
            }
        } else {
            a.text = bytes(tag - 1);
        }
        return a;
    }
    bool atEnd() const { return m_at == m_end; }

private:
    void fail()
    {
        m_ok = false;
        m_at = m_end;
    }
    const char* m_at;
    const char* m_end;
    bool m_ok = true;
};

} // namespace

quint64 HistoryBlockRow::identityHash() const
{
    const auto addressHash = [](const HistoryAddress& a) {
        // IPv4 addresses hash as their integer and others by their text, matching how
        // HistoryAddress compares them.
        return a.ipv4 ? quint64(a.v4) : quint64(qHash(a.text));
    };
    return qHashMulti(0, instantUs, event, ordinal, sport, dport, addressHash(sip), addressHash(dip));
}

namespace history_block {

PackedBlock pack(std::span<const HistoryBlockRow* const> rows)
{
    // Sized rows/8 so the writer reserves about six bytes per row, since instant differences are
    // short.
    BlockWriter instants(rows.size() / 8);
    instants.byte(kFormat);
    instants.number(rows.size());
    BlockWriter out(rows.size());
    out.byte(kFormat);
    // Differences start from zero, so the first instant is written whole: instants 1000, 1000,
    // 1005 become 1000, 0, 5.
    qint64 instant = 0;
    qint64 seq = 0;
    for (const HistoryBlockRow* row : rows) {
        instants.signedNumber(minus(row->instantUs, instant));
        instant = row->instantUs;
        out.signedNumber(minus(row->seq, seq));
        seq = row->seq;
        out.number(quint64(row->ordinal));
        out.number(quint64(row->event));
        out.number(quint64(row->detail));
        out.number(quint64(row->place));
        out.address(row->sip);
        out.signedNumber(row->sport);
        out.address(row->dip);
        out.signedNumber(row->dport);
        out.text(row->stamp);
        // Even: the stamp's first n bytes (2n); odd: a text of n bytes follows (2n + 1).
        if (row->wtimeInStamp >= 0) {
            // For example, a time text that is the stamp's first 19 bytes is written as 38; a
            // separate 5-byte text is written as 11 and then its bytes.
            out.number(quint64(row->wtimeInStamp) * 2);
        } else {
            out.number(quint64(row->wtime.size()) * 2 + 1);
            out.raw(row->wtime);
        }
    }
    return { instants.take(), out.take() };
}

bool unpackInstants(QByteArrayView instants, std::vector<qint64>* out)
{
    out->clear();
    BlockReader in(instants);
    if (in.byte() != kFormat)
        return false;
    const quint64 count = in.number();
    // Each instant takes at least one byte, so a count beyond the blob's size is refused before
    // resize() makes room.
    if (!in.ok() || count > quint64(instants.size()))
        return false;
    out->resize(size_t(count));
    qint64 instant = 0;
    for (qint64& at : *out) {
        instant = plus(instant, in.signedNumber());
        at = instant;
    }
    return in.ok() && in.atEnd();
}

bool unpack(QByteArrayView instants, QByteArrayView rows, std::vector<HistoryBlockRow>* out)
{
    std::vector<qint64> when;
    // The bound is checked before resize(): a claimed 1000 rows needs a rows blob of at least
    // 11000 bytes.
    if (!unpackInstants(instants, &when) || when.size() > size_t(rows.size() / kLeastRowBytes))
        return false;
    out->resize(when.size());
    BlockReader in(rows);
    if (in.byte() != kFormat)
        return false;
    qint64 seq = 0;
    for (size_t i = 0; i < when.size(); ++i) {
        HistoryBlockRow& row = (*out)[i];
        row.instantUs = when[i];
        seq = plus(seq, in.signedNumber());
        row.seq = seq;
        row.ordinal = qint64(in.number());
        row.event = qint64(in.number());
        row.detail = qint64(in.number());
        row.place = qint64(in.number());
        row.sip = in.address();
        row.sport = int(in.signedNumber());
        row.dip = in.address();
        row.dport = int(in.signedNumber());
        row.stamp = in.text();
        const quint64 wtime = in.number();
        if (wtime % 2 == 0) {
            row.wtimeInStamp = qsizetype(wtime / 2);
            row.wtime = QByteArrayView();
            // Keeps wtimeBytes()'s first() within the stamp.
            if (quint64(row.stamp.size()) < wtime / 2)
                return false;
        } else {
            row.wtimeInStamp = -1;
            row.wtime = in.bytes(wtime / 2);
        }
        if (!in.ok())
            return false;
    }
    // Trailing bytes after the last row also mark the blob as damaged.
    return in.atEnd();
}

bool packedIpv4(QStringView text, quint32* v4)
{
    if (text.size() < 7 || text.size() > 15)
        return false;
    int part = 0;
    int value = -1;
    int digits = 0;
    quint32 packed = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const QChar c = i < text.size() ? text.at(i) : QChar(u'.');
        if (c == u'.') {
            if (value < 0 || part > 3)
                return false;
            packed = packed << 8 | quint32(value);
            ++part;
            value = -1;
            digits = 0;
        } else if (c >= u'0' && c <= u'9') {
            // A digit after a lone 0 is refused, so "01" and "00" fail while "0" itself passes.
            if (value == 0 || ++digits > 3) // no leading zero
                return false;
            value = (value < 0 ? 0 : value * 10) + (c.unicode() - u'0');
            if (value > 255)
                return false;
        } else {
            return false;
        }
    }
    *v4 = packed;
    return part == 4;
}

} // namespace history_block
