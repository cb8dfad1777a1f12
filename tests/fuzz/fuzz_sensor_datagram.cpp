// A datagram of arbitrary bytes through the realtime link's decoder and
// parser; then the same input cut into the five fields a sender formats
// (orvanta-send's datagram), which must parse back to exactly those fields.

#include "base/log_text_decoder.h"
#include "ingest/sensor_datagram.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool holds)
{
    if (!holds)
        std::abort();
}

void checkAlert(const SensorAlert& a)
{
    check(a.fields >= 1);
    check(a.minuteOfDay >= -1 && a.minuteOfDay < 24 * 60);
    check(a.hasTimeStamp || (a.minuteOfDay == -1 && a.wtime.isEmpty() && a.alertDate.isEmpty()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LogTextDecoder decoder;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = decoder.decode(bytes);
    checkAlert(sensor_datagram::parse(text));

    // Up to five fields, one per line of the input, without commas (a comma
    // in a field shifts the later ones: a sender replaces them).
    QString fields[5];
    int n = 0;
    for (QStringView line : QStringView(text).tokenize(u'\n', Qt::KeepEmptyParts)) {
        if (n == 5)
            break;
        fields[n++] = line.toString().remove(u',');
    }
    const QByteArray datagram
        = sensor_datagram::format(fields[0], fields[1], fields[2], fields[3], fields[4]);
    const SensorAlert back = sensor_datagram::parse(decoder.decode(datagram));
    checkAlert(back);
    check(back.fields == 5);
    check(back.message == fields[1]);
    QString address, port;
    sensor_datagram::splitEndpoint(fields[3], address, port);
    check(back.sip == address && back.sport == port);
    sensor_datagram::splitEndpoint(fields[4], address, port);
    check(back.dip == address && back.dport == port);
    const SensorAlert stampOnly = sensor_datagram::parse(fields[0]);
    check(back.wtime == stampOnly.wtime && back.alertDate == stampOnly.alertDate
        && back.minuteOfDay == stampOnly.minuteOfDay);
    return 0;
}
