#pragma once

// Utf8Arena: UTF-8 copies of many short texts, in chunks that never move, so
// a view of one stays valid as long as the arena.
//   Utf8Arena texts;
//   QByteArrayView stamp = texts.add(alert.stamp);
// ASCII texts are copied without a conversion. One thread.

#include <QByteArrayView>
#include <QStringView>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

class Utf8Arena {
public:
    QByteArrayView add(QStringView text)
    {
        char* out = room(text.size());
        qsizetype i = 0;
        for (; i < text.size() && text[i].unicode() < 0x80; ++i)
            out[i] = char(text[i].unicode());
        if (i == text.size()) {
            m_used += i;
            return QByteArrayView(out, i);
        }
        const QByteArray utf8 = text.toUtf8();
        out = room(utf8.size());
        std::memcpy(out, utf8.constData(), size_t(utf8.size()));
        m_used += utf8.size();
        return QByteArrayView(out, utf8.size());
    }

private:
    char* room(qsizetype size)
    {
        if (m_chunks.empty() || m_used + size > m_size) {
            // Chunks grow with use: a few texts cost a small chunk.
            m_size = std::max<qsizetype>(std::min<qsizetype>(kChunk, 2 * std::max<qsizetype>(m_size, 256)), size);
            m_chunks.push_back(std::make_unique<char[]>(size_t(m_size)));
            m_used = 0;
        }
        return m_chunks.back().get() + m_used;
    }
    static constexpr qsizetype kChunk = 256 * 1024;
    std::vector<std::unique_ptr<char[]>> m_chunks;
    qsizetype m_used = 0;
    qsizetype m_size = 0;
};

