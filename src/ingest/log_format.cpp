/*
 * Maps format names to LogFormat, recognises a log's format from its first lines, and builds the
 * matching reader. recogniseLogFormat splits the head into lines and passes each to lineFormat
 * until one line tells. logFormatFromSetting and logFormatName share the same name table.
 */
#include "ingest/log_format.h"

#include "base/log_text_decoder.h"
#include "ingest/alert_readers.h"
#include "ingest/full_alert_reader.h"
#include "ingest/line_splitter.h"

#include <QDir>

#include <array>
#include <string_view>

namespace {

// The one table used both ways, name to format and format to name.
constexpr std::array<std::pair<LogFormat, const char*>, 4> kNames { {
    { LogFormat::Full, "full" },
    { LogFormat::Fast, "fast" },
    { LogFormat::Eve, "eve" },
    { LogFormat::Snort3Json, "snort3json" },
} };

bool has(QByteArrayView line, std::string_view text)
{
    return line.indexOf(QByteArrayView(text.data(), qsizetype(text.size()))) >= 0;
}

// A plain byte search for the quoted key anywhere in the line; the JSON is not parsed.
bool hasKey(QByteArrayView line, std::string_view key)
{
    std::string quoted;
    quoted.reserve(key.size() + 2);
    quoted.append(1, '"').append(key).append(1, '"');
    return has(line, quoted);
}

// What one line says of its format, if anything.
std::optional<LogFormat> lineFormat(QByteArrayView line, LogTextDecoder& decoder)
{
    // event_type is checked first, so a line that also has a Snort 3 key still reads as EVE; a
    // brace line with neither key tells nothing.
    line = line.trimmed();
    if (line.startsWith('{')) {
        if (hasKey(line, "event_type"))
            return LogFormat::Eve;
        for (std::string_view key :
            { "src_ap", "dst_ap", "src_addr", "dst_addr", "rule", "sid", "msg", "pkt_num" })
            if (hasKey(line, key))
                return LogFormat::Snort3Json;
        return std::nullopt;
    }
    // Cheap byte tests come first; only lines with a marker are decoded.
    if (!has(line, "[**]") && !has(line, " -> "))
        return std::nullopt;
    const QString text = decoder.decode(line);
    if (isFastAlertLine(text))
        return LogFormat::Fast;
    // A full-format header, or an address line opened by a time stamp.
    if (has(line, "[**] [")
        || (has(line, " -> ") && !alert_fields::wallTime(text.section(u' ', 0, 0)).isEmpty()))
        return LogFormat::Full;
    return std::nullopt;
}

} // namespace

QString logFormatName(LogFormat format)
{
    for (const auto& [f, name] : kNames)
        if (f == format)
            return QLatin1String(name);
    return QString();
}

bool logFormatFromSetting(const QString& setting, std::optional<LogFormat>* fixed)
{
    // Trimmed and case-insensitive, so " FAST " selects Fast.
    const QString name = setting.trimmed().toLower();
    if (name.isEmpty() || name == QLatin1String("auto")) {
        *fixed = std::nullopt;
        return true;
    }
    for (const auto& [f, text] : kNames) {
        if (name == QLatin1String(text)) {
            *fixed = f;
            return true;
        }
    }
    return false;
}

std::optional<LogFormat> recogniseLogFormat(QByteArrayView head)
{
    LineSplitter splitter;
    LogTextDecoder decoder;
    std::optional<LogFormat> found;
    bool sawText = false;
    // Once a format is found, later lines are ignored; any non-blank line sets sawText.
    const auto onLine = [&](QByteArrayView line) {
        if (found)
            return;
        sawText = sawText || !line.trimmed().isEmpty();
        found = lineFormat(line, decoder);
    };
    splitter.feed(head, onLine);
    splitter.finish(onLine);
    // Empty input or only blank lines gives Full; text in which no line tells gives nothing.
    if (!found && !sawText)
        return LogFormat::Full;
    return found;
}

QString unknownLogFormatMessage(const QString& path)
{
    return QStringLiteral(
        "アラートログ %1 の形式がわかりません。最初の行から、読める形式"
        "（Snort の full 形式のアラートログ、alert_fast、Snort 3 の alert_json、Suricata の EVE JSON）"
        "のどれとも判別できませんでした。設定でログの形式を指定するか、これらの形式のログを指定してください"
        "。")
        .arg(QDir::toNativeSeparators(path));
}

// Full and any value outside the switch fall through to the full-format reader.
std::unique_ptr<AlertReader> makeAlertReader(LogFormat format, MinuteHistogram& histogram, StampClock* clock)
{
    switch (format) {
    case LogFormat::Fast:
        return makeFastAlertReader(histogram, clock);
    case LogFormat::Eve:
        return makeEveAlertReader(histogram);
    case LogFormat::Snort3Json:
        return makeSnort3JsonReader(histogram, clock);
    case LogFormat::Full:
        break;
    }
    return std::make_unique<FullAlertReader>(histogram);
}
