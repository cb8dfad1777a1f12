#pragma once

// LineSplitter: cuts a byte stream, fed in blocks of any size, into lines.
//   LineSplitter s; s.feed(block, onLine); ... s.finish(onLine);
// LF, CR LF and a lone CR each end a line (a CR LF split across two blocks is
// still one line end). Line ends are not part of the line; empty lines are
// passed on too. A line longer than maxLine bytes is cut at maxLine: its first
// maxLine bytes are passed on once and the rest up to the line end is dropped
// and counted in linesCut(). Memory stays bounded by maxLine whatever the input.
// A view passed to onLine is valid only during that call.

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

class LineSplitter {
public:
    static constexpr qsizetype kDefaultMaxLine = 64 * 1024;
    using LineFn = std::function<void(QByteArrayView line)>;

    explicit LineSplitter(qsizetype maxLine = kDefaultMaxLine);

    void feed(QByteArrayView block, const LineFn& onLine);
    // Passes on a last line that had no line end. Call once at the end.
    void finish(const LineFn& onLine);

    qint64 linesCut() const { return m_linesCut; }
    // Whether everything fed so far ended with a complete line end (an LF, or
    // a CR LF: after a lone CR, a following LF would still belong to it).
    bool atLineStart() const { return m_pending.isEmpty() && !m_skipping && !m_afterCr; }
    qint64 lines() const { return m_lines; }

private:
    void emitLine(QByteArrayView line, const LineFn& onLine);
    void append(QByteArrayView part);

    qsizetype m_maxLine;
    QByteArray m_pending; // start of a line that continues in the next block
    bool m_skipping = false; // dropping the rest of a line cut at maxLine
    bool m_afterCr = false; // last byte fed was a CR: a leading LF is its partner
    qint64 m_linesCut = 0;
    qint64 m_lines = 0;
};
