#pragma once

// LogTextDecoder: turns the bytes of one log line into text. A line that is
// valid UTF-8 is read as UTF-8; any other line is read as CP932 (the Japanese
// Windows code page Snort logs from such sensors are written in). Bytes that
// are not CP932 either become U+FFFD. ASCII lines take a fast path.
// Not thread-safe: one decoder per thread.

#include <QByteArrayView>
#include <QString>

#include <memory>

class LogTextDecoder {
public:
    LogTextDecoder();
    ~LogTextDecoder();
    LogTextDecoder(const LogTextDecoder&) = delete;
    LogTextDecoder& operator=(const LogTextDecoder&) = delete;

    // Decodes bytes into out, reusing out's buffer where it can.
    void decode(QByteArrayView bytes, QString& out);
    QString decode(QByteArrayView bytes);

    static bool isValidUtf8(QByteArrayView bytes);
    // Lines that were read as CP932.
    qint64 cp932Lines() const { return m_cp932Lines; }

private:
    void decodeCp932(QByteArrayView bytes, QString& out);

    struct Iconv;
    std::unique_ptr<Iconv> m_iconv;
    qint64 m_cp932Lines = 0;
};
