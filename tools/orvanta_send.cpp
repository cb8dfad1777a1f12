// orvanta-send [--host HOST] [--port PORT] [--rate N] [--count N] [--format F] [LOG|-]
// Replays an alert log ("-" or nothing: standard input) to a console's
// realtime link: one UDP datagram per alert,
//   time stamp,message,protocol,source[:port],destination[:port]
// with IPv6 endpoints as [address]:port. HOST defaults to 127.0.0.1 (a name
// or an IPv4/IPv6 address), PORT to 9000. The log's format (full alert text,
// alert_fast, Suricata EVE JSON, Snort 3 alert_json) is recognised from its
// first lines; --format auto|full|fast|eve|snort3json fixes it. --rate sends N datagrams a second,
// evenly paced (default: as fast as possible); --count sends N datagrams,
// going through the log again as often as needed (default: each alert once).
// Prints "sent=N alerts=M" at the end. Exit status 0 on success, 1 on
// failure, 2 on misuse.

#include "base/log_text_decoder.h"
#include "ingest/line_splitter.h"
#include "ingest/log_format.h"
#include "ingest/sensor_datagram.h"

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include <netdb.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: orvanta-send [--host HOST] [--port PORT] [--rate N] [--count N] [--format F] [LOG|-]\n");
    return 2;
}

int fail(const QString& message)
{
    std::fprintf(stderr, "orvanta-send: %s\n", qPrintable(message));
    return 1;
}

// An endpoint of an address line as the datagram carries it. IPv4 and
// compressed IPv6 pass as they are (IPv6 bare); the fully written IPv6 form
// with the port as a ninth group becomes [address]:port.
QString endpointField(const QString& token)
{
    if (token.count(u':') < 2 || !QHostAddress(token).isNull())
        return token;
    const QStringList groups = token.split(u':');
    if (groups.size() == 9) {
        const QString address = groups.mid(0, 8).join(u':');
        if (!QHostAddress(address).isNull())
            return QStringLiteral("[%1]:%2").arg(address, groups.last());
    }
    return token;
}

// Cuts the alerts out of the log's lines: the message of the header, the time
// stamp and endpoints of the address line, and the protocol, the first word
// of the line after it. An ICMP error quotes the datagram it answers after
// "** ORIGINAL DATAGRAM DUMP:", with an address line of its own but no time
// stamp: that line belongs to the alert before it and is no alert itself.
// The datagram's fields are split at every comma, so a comma in a message
// (rule messages have them) is sent as a full-width one, which keeps the
// source and destination where the console reads them.
class AlertCutter {
public:
    void line(const QString& text)
    {
        static const QRegularExpression header(QStringLiteral("\\[\\*\\*\\]\\s*\\[[^\\]]*\\]\\s*(.*?)\\s*\\[\\*\\*\\]"));
        if (m_pending) {
            const QString word = text.section(u' ', 0, 0);
            emitPending(word.contains(u':') ? QString() : word);
        }
        if (const auto match = header.match(text); match.hasMatch()) {
            m_message = match.captured(1);
            m_haveAddress = false;
            return;
        }
        const qsizetype arrow = text.indexOf(QLatin1String(" -> "));
        if (arrow < 0)
            return;
        const QStringList before = text.left(arrow).split(u' ', Qt::SkipEmptyParts);
        const QString after = text.mid(arrow + 4).section(u' ', 0, 0);
        if (before.isEmpty() || (m_haveAddress && before.size() == 1))
            return;
        m_haveAddress = true;
        m_time = before.size() > 1 ? before.first() : QString();
        m_source = endpointField(before.last());
        m_destination = endpointField(after);
        m_pending = true;
    }
    void finish()
    {
        if (m_pending)
            emitPending(QString());
    }
    std::vector<QByteArray> datagrams;

private:
    void emitPending(const QString& protocol)
    {
        QString message = m_message;
        message.replace(u',', QChar(0xFF0C));
        datagrams.push_back(sensor_datagram::format(m_time, message, protocol, m_source, m_destination));
        m_pending = false;
    }
    QString m_message, m_time, m_source, m_destination;
    bool m_pending = false;
    bool m_haveAddress = false; // the current alert's address line was read
};

// An endpoint of a reader's record as the datagram carries it: the bare
// address where the protocol has no ports, else address:port ([IPv6]:port).
QString datagramEndpoint(const QString& address, const QString& port, const QString& protocol)
{
    const QString bare = address.trimmed();
    if (!alert_fields::hasPorts(protocol))
        return bare;
    return bare.contains(u':') ? QStringLiteral("[%1]:%2").arg(bare, port) : QStringLiteral("%1:%2").arg(bare, port);
}

// The datagrams of a log in one of the other formats, through its reader:
// the stamp as "MM/DD-hh:mm:ss" with the stamp's fraction, the event text.
std::vector<QByteArray> readerDatagrams(LogFormat format, const QByteArray& bytes)
{
    MinuteHistogram histogram;
    const std::unique_ptr<AlertReader> reader = makeAlertReader(format, histogram, nullptr);
    std::vector<QByteArray> out;
    AlertRecord r;
    const auto send = [&] {
        if (r.sip.isEmpty())
            return;
        const QString stamp = r.facts.stamp;
        const qsizetype dot = stamp.indexOf(u'.');
        qsizetype end = dot + 1;
        while (dot >= 0 && end < stamp.size() && stamp[end].isDigit())
            ++end;
        QString message = r.wmsg.trimmed();
        message.replace(u',', QChar(0xFF0C));
        out.push_back(sensor_datagram::format(dot < 0 ? r.wtime : r.wtime + stamp.mid(dot, end - dot), message,
            r.facts.protocol, datagramEndpoint(r.sip, r.sport, r.facts.protocol),
            datagramEndpoint(r.dip, r.dport, r.facts.protocol)));
    };
    LineSplitter splitter;
    const auto onLine = [&](QByteArrayView line) {
        if (reader->readLine(line, r))
            send();
    };
    splitter.feed(bytes, onLine);
    splitter.finish(onLine);
    while (reader->finish(r))
        send();
    return out;
}

std::vector<QByteArray> fullFormatDatagrams(const QByteArray& bytes)
{
    LogTextDecoder decoder;
    AlertCutter cutter;
    LineSplitter splitter;
    splitter.feed(bytes, [&](QByteArrayView line) { cutter.line(decoder.decode(line)); });
    splitter.finish([&](QByteArrayView line) { cutter.line(decoder.decode(line)); });
    cutter.finish();
    return std::move(cutter.datagrams);
}

// formatSetting: "auto" (recognised from the first lines) or a format's name.
bool readAlerts(const QString& path, const QString& formatSetting, std::vector<QByteArray>* out, QString* error)
{
    QFile file;
    const bool opened = path == QLatin1String("-") ? file.open(stdin, QIODevice::ReadOnly)
                                                    : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (!opened) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    std::optional<LogFormat> format;
    if (!logFormatFromSetting(formatSetting, &format)) {
        *error = QStringLiteral("unknown format %1 (auto, full, fast, eve, snort3json)").arg(formatSetting);
        return false;
    }
    if (!format)
        format = recogniseLogFormat(QByteArrayView(bytes).first(std::min<qsizetype>(bytes.size(), 1 << 20)));
    if (!format) {
        *error = QStringLiteral("%1 is in no format read (full, fast, eve, snort3json)").arg(path);
        return false;
    }
    *out = *format == LogFormat::Full ? fullFormatDatagrams(bytes) : readerDatagrams(*format, bytes);
    return true;
}

int connectedSocket(const QString& host, quint16 port, QString* error)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found);
    if (rc != 0) {
        *error = QStringLiteral("cannot resolve %1: %2").arg(host, QString::fromLocal8Bit(gai_strerror(rc)));
        return -1;
    }
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0)
        *error = QStringLiteral("cannot reach %1 port %2: %3").arg(host).arg(port).arg(QString::fromLocal8Bit(std::strerror(errno)));
    return fd;
}

qint64 nowNs()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void sleepUntil(qint64 ns)
{
    const timespec due {time_t(ns / 1000000000), long(ns % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
    }
}

} // namespace

int main(int argc, char** argv)
{
    QString host = QStringLiteral("127.0.0.1"), log = QStringLiteral("-"), format = QStringLiteral("auto");
    quint16 port = 9000;
    double rate = 0;
    qint64 count = 0;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        const bool hasValue = i + 1 < argc;
        bool ok = true;
        if (arg == QLatin1String("--host") && hasValue)
            host = QString::fromLocal8Bit(argv[++i]);
        else if (arg == QLatin1String("--port") && hasValue)
            port = QString::fromLocal8Bit(argv[++i]).toUShort(&ok);
        else if (arg == QLatin1String("--rate") && hasValue)
            rate = QString::fromLocal8Bit(argv[++i]).toDouble(&ok);
        else if (arg == QLatin1String("--format") && hasValue)
            format = QString::fromLocal8Bit(argv[++i]);
        else if (arg == QLatin1String("--count") && hasValue)
            count = QString::fromLocal8Bit(argv[++i]).toLongLong(&ok);
        else if (arg.startsWith(QLatin1String("--")))
            return usage();
        else
            log = arg;
        if (!ok || rate < 0 || count < 0)
            return usage();
    }

    std::vector<QByteArray> datagrams;
    QString error;
    if (!readAlerts(log, format, &datagrams, &error))
        return fail(error);
    if (datagrams.empty())
        return fail(QStringLiteral("no alerts in %1").arg(log));
    const int fd = connectedSocket(host, port, &error);
    if (fd < 0)
        return fail(error);

    prctl(PR_SET_TIMERSLACK, 1UL); // wake on time, for an even pace
    const qint64 total = count > 0 ? count : qint64(datagrams.size());
    const qint64 start = nowNs();
    qint64 sent = 0;
    for (qint64 i = 0; i < total; ++i) {
        if (rate > 0) {
            const qint64 due = start + qint64(double(i) * 1e9 / rate);
            if (due > nowNs())
                sleepUntil(due);
        }
        const QByteArray& d = datagrams[size_t(i % qint64(datagrams.size()))];
        // A refusal reported for an earlier datagram (nobody listening yet) is
        // not this one's failure: send it again once.
        if (send(fd, d.constData(), size_t(d.size()), 0) >= 0
            || (errno == ECONNREFUSED && send(fd, d.constData(), size_t(d.size()), 0) >= 0))
            ++sent;
    }
    close(fd);
    std::printf("sent=%lld alerts=%zu\n", static_cast<long long>(sent), datagrams.size());
    return sent == total ? 0 : 1;
}
