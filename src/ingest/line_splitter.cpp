#include "ingest/line_splitter.h"

#include <cstring>

LineSplitter::LineSplitter(qsizetype maxLine)
    : m_maxLine(maxLine > 0 ? maxLine : kDefaultMaxLine)
{
}

void LineSplitter::emitLine(QByteArrayView line, const LineFn& onLine)
{
    ++m_lines;
    onLine(line);
}

// Adds part of a line to the pending bytes, cutting the line at maxLine: the
// cut line goes out at once and the rest of it is skipped up to its end.
void LineSplitter::append(QByteArrayView part)
{
    const qsizetype room = m_maxLine - m_pending.size();
    if (part.size() <= room) {
        m_pending.append(part.data(), part.size());
        return;
    }
    m_pending.append(part.data(), room);
    m_skipping = true;
}

void LineSplitter::feed(QByteArrayView block, const LineFn& onLine)
{
    const char* data = block.data();
    const qsizetype size = block.size();
    if (size == 0)
        return;
    qsizetype pos = 0;
    if (m_afterCr && data[0] == '\n')
        pos = 1;
    m_afterCr = false;

    // The next LF is remembered across lines: in a file of lone CRs a fresh
    // search per line would rescan the rest of the block every time.
    const char* end = data + size;
    const char* nextLf = nullptr;
    while (pos < size) {
        const char* start = data + pos;
        if (!nextLf || (nextLf < start && nextLf != end)) {
            nextLf = static_cast<const char*>(std::memchr(start, '\n', size_t(size - pos)));
            if (!nextLf)
                nextLf = end;
        }
        const char* lf = nextLf == end ? nullptr : nextLf;
        const qsizetype lfLen = lf ? lf - start : size - pos;
        const auto* cr = static_cast<const char*>(std::memchr(start, '\r', size_t(lfLen)));
        const qsizetype len = cr ? cr - start : lfLen;
        const bool ended = cr || lf;

        if (!m_skipping) {
            if (m_pending.isEmpty() && ended && len <= m_maxLine) {
                emitLine(QByteArrayView(start, len), onLine); // the common case: no copy
            } else {
                append(QByteArrayView(start, len));
                if (m_skipping || ended) {
                    emitLine(m_pending, onLine);
                    m_pending.clear();
                }
            }
        }
        if (ended && m_skipping) {
            ++m_linesCut;
            m_skipping = false;
        }
        if (!ended)
            return;
        pos += len + 1;
        if (cr) {
            if (pos == size)
                m_afterCr = true;
            else if (data[pos] == '\n')
                ++pos;
        }
    }
}

void LineSplitter::finish(const LineFn& onLine)
{
    if (m_skipping) {
        ++m_linesCut;
        m_skipping = false;
    } else if (!m_pending.isEmpty()) {
        emitLine(m_pending, onLine);
    }
    m_pending.clear();
    m_afterCr = false;
}
