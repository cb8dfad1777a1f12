// Suricata's EVE JSON: one record per line, alerts among flows, DNS, HTTP,
// stats and more.
//   {"timestamp":"2026-12-05T14:23:45.123456+0900","event_type":"alert",
//    "src_ip":"192.0.2.10","src_port":3345,"dest_ip":"198.51.100.20","dest_port":80,"proto":"TCP",
//    "alert":{"action":"allowed","gid":1,"signature_id":2000111,"rev":3,
//             "signature":"ET SCAN ...","category":"Attempted Information Leak","severity":2}}

#include "ingest/alert_readers.h"
#include "ingest/json_line.h"

#include <QDate>

using namespace simdjson;

namespace {

// Parses count decimal digits starting at at. A position past the end or a non-digit clears *ok
// and gives 0. *ok is never set to true, so callers start it true and chain calls, and one failure
// sticks. Example: number(u"2026-12", 5, 2, &ok) reads "12" as 12.
int number(QStringView text, qsizetype at, qsizetype count, bool* ok)
{
    int n = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        if (i >= text.size() || text[i] < u'0' || text[i] > u'9') {
            *ok = false;
            return 0;
        }
        n = n * 10 + (text[i].unicode() - u'0');
    }
    return n;
}

// "YYYY-MM-DDThh:mm:ss[.ffffff](Z|+hh:mm|+hhmm)" -> UTC microseconds.
std::optional<qint64> isoInstant(QStringView stamp)
{
    // Stamps shorter than 20 characters, or with a separator out of place, fail. Either T or a
    // space is accepted between the date and the time.
    bool ok = stamp.size() >= 20 && stamp[4] == u'-' && stamp[7] == u'-'
        && (stamp[10] == u'T' || stamp[10] == u' ') && stamp[13] == u':' && stamp[16] == u':';
    // QDate is invalid for a day such as February 30, and the check below rejects that. Seconds up
    // to 60 let a leap second through.
    const QDate date(number(stamp, 0, 4, &ok), number(stamp, 5, 2, &ok), number(stamp, 8, 2, &ok));
    const int h = number(stamp, 11, 2, &ok), m = number(stamp, 14, 2, &ok), s = number(stamp, 17, 2, &ok);
    if (!ok || !date.isValid() || h > 23 || m > 59 || s > 60)
        return std::nullopt;
    qsizetype at = 19;
    qint64 micros = 0;
    // Each fraction digit is weighted from 100000 down, so ".123456" gives 123456 µs and ".5"
    // gives 500000. A seventh digit and later ones have weight 0 and add nothing.
    if (at < stamp.size() && stamp[at] == u'.') {
        qint64 scale = 100000;
        for (++at; at < stamp.size() && stamp[at] >= u'0' && stamp[at] <= u'9'; ++at, scale /= 10)
            micros += scale * (stamp[at].unicode() - u'0');
    }
    int offsetMinutes = 0;
    const QStringView zone = stamp.sliced(at);
    // Only "Z" or a numeric offset may follow the time; a stamp with neither yields no instant
    // rather than being read in some assumed zone.
    if (zone == u"Z") {
        offsetMinutes = 0;
    } else if (zone.size() >= 5 && (zone[0] == u'+' || zone[0] == u'-')) {
        // "+0900" has 5 characters, and "+09:00" has 6 with the colon at index 3. Any other length
        // is rejected.
        const bool colon = zone.size() == 6 && zone[3] == u':';
        if (zone.size() != (colon ? 6 : 5))
            return std::nullopt;
        offsetMinutes = number(zone, 1, 2, &ok) * 60 + number(zone, colon ? 4 : 3, 2, &ok);
        if (zone[0] == u'-')
            offsetMinutes = -offsetMinutes;
    } else {
        return std::nullopt;
    }
    if (!ok)
        return std::nullopt;
    // The Julian-day difference from 1970-01-01 gives whole days since the epoch, and subtracting
    // the offset turns wall time into UTC. Example: 2026-12-05T14:23:45+0900 has offsetMinutes
    // 540, so 32400 seconds are taken off, giving 05:23:45 UTC.
    const qint64 seconds = date.toJulianDay() * 86400 - QDate(1970, 1, 1).toJulianDay() * 86400 + h * 3600
        + m * 60 + s - qint64(offsetMinutes) * 60;
    return seconds * 1000000 + micros;
}

// "MM/DD-hh:mm:ss" of the wall-clock time as written.
QString wallTime(QStringView stamp)
{
    // Rewrites the ISO date into the month/day form and copies everything from the hour onward
    // unchanged, so the hours stay the stamp's own and are not converted to UTC. Example:
    // "2026-12-05T14:23:45.123456+0900" becomes "12/05-14:23:45.123456+0900" before
    // alert_fields::wallTime.
    if (stamp.size() < 19 || stamp[4] != u'-' || stamp[7] != u'-')
        return QString();
    QString mmdd;
    mmdd.append(stamp.sliced(5, 2))
        .append(u'/')
        .append(stamp.sliced(8, 2))
        .append(u'-')
        .append(stamp.sliced(11));
    return alert_fields::wallTime(mmdd);
}

class EveAlertReader : public AlertReader {
public:
    explicit EveAlertReader(MinuteHistogram& histogram)
        : m_histogram(histogram)
    {
    }

    bool readLine(QByteArrayView line, AlertRecord& out) override
    {
        dom::object object;
        // A line that does not open as a JSON object gives no record.
        if (!m_json.open(line, object, m_skips))
            return false;
        // Every field is cleared per line because an alert may omit any of them, and a value from
        // the previous line must not carry over.
        clearFields();
        bool isAlert = false;
        for (const dom::key_value_pair field : object) {
            if (field.key == "event_type") {
                std::string_view type;
                if (field.value.get_string().get(type))
                    type = {};
                // A missing or non-string event_type becomes empty and is counted as another event
                // type. The return here means fields after event_type in a non-alert record are
                // never read.
                if (type != "alert") {
                    m_skips.countOtherEvent(type);
                    return false;
                }
                isAlert = true;
            } else {
                readField(field.key, field.value);
            }
        }
        // An object without any event_type key counts as notAnAlert, not as another event.
        if (!isAlert) {
            ++m_skips.notAnAlert;
            return false;
        }
        fill(out);
        return true;
    }

private:
    void clearFields()
    {
        for (QString* text : { &m_stamp, &m_source, &m_sourcePort, &m_destination, &m_destinationPort,
                 &m_protocol, &m_signature, &m_category })
            text->clear();
        m_gid = m_sid = m_rev = m_severity = 0;
    }

    void readField(std::string_view key, dom::element value)
    {
        using json_value::text;
        if (key == "timestamp")
            text(value, m_stamp);
        else if (key == "src_ip")
            text(value, m_source);
        else if (key == "src_port")
            text(value, m_sourcePort);
        else if (key == "dest_ip")
            text(value, m_destination);
        else if (key == "dest_port")
            text(value, m_destinationPort);
        else if (key == "proto")
            text(value, m_protocol);
        else if (key == "alert")
            readAlert(value);
    }

    void readAlert(dom::element value)
    {
        dom::object alert;
        // get_object returns an error when "alert" is not an object. The signature, gid and the
        // other details then keep their cleared values.
        if (value.get_object().get(alert))
            return; // no object: an alert without its details
        for (const dom::key_value_pair field : alert) {
            if (field.key == "signature")
                json_value::text(field.value, m_signature);
            else if (field.key == "category")
                json_value::text(field.value, m_category);
            else if (field.key == "gid")
                m_gid = json_value::number(field.value);
            else if (field.key == "signature_id")
                m_sid = json_value::number(field.value);
            else if (field.key == "rev")
                m_rev = json_value::number(field.value);
            else if (field.key == "severity")
                m_severity = json_value::number(field.value);
        }
    }

    void fill(AlertRecord& out)
    {
        AlertFacts& facts = out.facts;
        facts = AlertFacts();
        facts.stamp = m_stamp;
        // When the stamp does not parse, instantUs keeps the value of a fresh AlertFacts.
        if (const auto instant = isoInstant(m_stamp))
            facts.instantUs = *instant;
        // The protocol is upper-cased, so "tcp" and "TCP" give the same text.
        facts.protocol = m_protocol.toUpper();
        // A rule is built only when signature_id is positive, and a missing or zero gid becomes 1.
        // Example: gid 1, signature_id 2000111, rev 3 gives "1:2000111:3".
        if (m_sid > 0)
            facts.rule = QStringLiteral("%1:%2:%3").arg(m_gid > 0 ? m_gid : 1).arg(m_sid).arg(m_rev);
        facts.priority = int(m_severity);
        facts.classification = m_category;
        alert_fields::setEndpoints(out, m_protocol, m_source, m_sourcePort, m_destination, m_destinationPort);
        alert_fields::setEventText(out, m_signature, facts.rule);
        alert_fields::chart(m_histogram, wallTime(m_stamp), out);
    }

    MinuteHistogram& m_histogram;
    JsonLine m_json;
    QString m_stamp, m_source, m_sourcePort, m_destination, m_destinationPort, m_protocol, m_signature,
        m_category;
    qint64 m_gid = 0, m_sid = 0, m_rev = 0, m_severity = 0;
};

} // namespace

std::unique_ptr<AlertReader> makeEveAlertReader(MinuteHistogram& histogram)
{
    return std::make_unique<EveAlertReader>(histogram);
}
