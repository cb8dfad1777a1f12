// Snort 3's alert_json: one object per alert with the fields the sensor was
// configured to write, e.g. the default set
//   { "timestamp" : "12/05-14:23:45.123456", "pkt_num" : 17, "proto" : "TCP", "pkt_gen" : "raw",
//     "pkt_len" : 60, "dir" : "C2S", "src_ap" : "192.0.2.10:3345", "dst_ap" : "198.51.100.20:80",
//     "rule" : "1:2000111:1", "action" : "allow" }
// or any of msg, src_addr/src_port, dst_addr/dst_port, gid, sid, rev,
// priority, class. An IPv6 "address:port" has its port after the last colon.

#include "ingest/alert_readers.h"
#include "ingest/json_line.h"

using namespace simdjson;

namespace {

// "address:port" split at the last colon; no colon (or an IPv6 address
// without port, which cannot be told apart) reads as no port.
void splitAddressPort(const QString& text, QString& address, QString& port)
{
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon < 0) {
        address = text;
        port.clear();
        return;
    }
    address = text.first(colon);
    port = text.sliced(colon + 1);
}

class Snort3JsonReader : public AlertReader {
public:
    Snort3JsonReader(MinuteHistogram& histogram, StampClock* clock)
        : m_histogram(histogram)
        , m_clock(clock)
    {
    }

    bool readLine(QByteArrayView line, AlertRecord& out) override
    {
        dom::object object;
        if (!m_json.open(line, object, m_skips))
            return false;
        clearFields();
        for (const dom::key_value_pair field : object)
            readField(field.key, field.value);
        fill(out);
        return true;
    }

private:
    void clearFields()
    {
        for (QString* text :
            { &m_stamp, &m_message, &m_protocol, &m_source, &m_sourcePort, &m_destination, &m_destinationPort,
                &m_sourceAp, &m_destinationAp, &m_rule, &m_class, &m_gid, &m_sid, &m_rev })
            text->clear();
        m_priority = 0;
    }

    void readField(std::string_view key, dom::element value)
    {
        struct Text {
            std::string_view key;
            QString Snort3JsonReader::*target;
        };
        static constexpr Text texts[] = {
            { "timestamp", &Snort3JsonReader::m_stamp },
            { "msg", &Snort3JsonReader::m_message },
            { "proto", &Snort3JsonReader::m_protocol },
            { "src_addr", &Snort3JsonReader::m_source },
            { "src_port", &Snort3JsonReader::m_sourcePort },
            { "dst_addr", &Snort3JsonReader::m_destination },
            { "dst_port", &Snort3JsonReader::m_destinationPort },
            { "src_ap", &Snort3JsonReader::m_sourceAp },
            { "dst_ap", &Snort3JsonReader::m_destinationAp },
            { "rule", &Snort3JsonReader::m_rule },
            { "class", &Snort3JsonReader::m_class },
            { "gid", &Snort3JsonReader::m_gid },
            { "sid", &Snort3JsonReader::m_sid },
            { "rev", &Snort3JsonReader::m_rev },
        };
        for (const Text& t : texts) {
            if (key == t.key) {
                json_value::text(value, this->*t.target);
                return;
            }
        }
        if (key == "priority")
            m_priority = json_value::number(value);
    }

    void fill(AlertRecord& out)
    {
        if (m_source.isEmpty() && m_sourcePort.isEmpty())
            splitAddressPort(m_sourceAp, m_source, m_sourcePort);
        if (m_destination.isEmpty() && m_destinationPort.isEmpty())
            splitAddressPort(m_destinationAp, m_destination, m_destinationPort);
        AlertFacts& facts = out.facts;
        facts = AlertFacts();
        facts.stamp = m_stamp;
        facts.instantUs = alert_fields::instant(m_clock, m_stamp);
        facts.protocol = m_protocol.toUpper();
        facts.rule = !m_rule.isEmpty() || m_sid.isEmpty()
            ? m_rule
            : QStringLiteral("%1:%2:%3")
                  .arg(m_gid.isEmpty() ? QStringLiteral("1") : m_gid, m_sid,
                      m_rev.isEmpty() ? QStringLiteral("0") : m_rev);
        facts.priority = int(m_priority);
        facts.classification = m_class;
        alert_fields::setEndpoints(out, m_protocol, m_source, m_sourcePort, m_destination, m_destinationPort);
        alert_fields::setEventText(out, m_message, facts.rule);
        alert_fields::chart(m_histogram, alert_fields::wallTime(m_stamp), out);
    }

    MinuteHistogram& m_histogram;
    StampClock* m_clock;
    JsonLine m_json;
    QString m_stamp, m_message, m_protocol, m_source, m_sourcePort, m_destination, m_destinationPort,
        m_sourceAp, m_destinationAp, m_rule, m_class, m_gid, m_sid, m_rev;
    qint64 m_priority = 0;
};

} // namespace

std::unique_ptr<AlertReader> makeSnort3JsonReader(MinuteHistogram& histogram, StampClock* clock)
{
    return std::make_unique<Snort3JsonReader>(histogram, clock);
}
