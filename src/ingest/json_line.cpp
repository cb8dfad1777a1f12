/*
 * Parses one JSON-lines record with simdjson into an object and counts skipped lines in LineSkips.
 * It also turns element values into text or whole numbers. open copies the line into a padded
 * buffer it owns and parses it. A line failing as UTF-8 is re-encoded and parsed once more.
 */
#include "ingest/json_line.h"

#include "ingest/line_splitter.h"

using namespace simdjson;

// Passing false tells simdjson to use the buffer as it is, without copying it. The caller must
// therefore have reserved SIMDJSON_PADDING bytes of capacity past the text.
error_code JsonLine::parse(const std::string& text, dom::object& object)
{
    dom::element document;
    error_code error = m_parser.parse(text.data(), text.size(), false).get(document);
    return error ? error : document.get_object().get(object);
}

bool JsonLine::open(QByteArrayView line, dom::object& object, LineSkips& skips)
{
    if (line.trimmed().isEmpty())
        return false; // a blank line is nothing to count
    // A line this long was cut by the splitter, so its JSON cannot be whole.
    if (line.size() >= LineSplitter::kDefaultMaxLine) {
        ++skips.overlong;
        return false;
    }
    // Reserve before assign, so the padding is capacity that parse may read.
    m_buffer.reserve(size_t(line.size()) + SIMDJSON_PADDING);
    m_buffer.assign(line.data(), size_t(line.size()));
    error_code error = parse(m_buffer, object);
    if (error == UTF8_ERROR) {
        ++skips.notUtf8;
        // QString::fromUtf8 replaces bad sequences with U+FFFD. The line is counted as notUtf8 yet
        // still read.
        m_buffer = QString::fromUtf8(line).toUtf8().toStdString();
        m_buffer.reserve(m_buffer.size() + SIMDJSON_PADDING);
        error = parse(m_buffer, object);
    }
    // A line still broken after the retry is counted in both notUtf8 and brokenJson.
    if (error) {
        ++skips.brokenJson;
        return false;
    }
    return true;
}

namespace json_value {

void text(dom::element value, QString& out)
{
    switch (value.type()) {
    case dom::element_type::STRING: {
        const std::string_view s = value.get_string().value_unsafe();
        out = QString::fromUtf8(s.data(), qsizetype(s.size()));
        return;
    }
    case dom::element_type::INT64:
        out = QString::number(value.get_int64().value_unsafe());
        return;
    case dom::element_type::UINT64:
        out = QString::number(value.get_uint64().value_unsafe());
        return;
    case dom::element_type::DOUBLE:
        out = QString::number(value.get_double().value_unsafe());
        return;
    case dom::element_type::BOOL:
        out = value.get_bool().value_unsafe() ? QStringLiteral("true") : QStringLiteral("false");
        return;
    default:
        out.clear();
    }
}

// INT64 is read directly; anything else goes through its text. So "42" gives 42, while 3.5, true
// or a UINT64 beyond qint64 gives 0.
qint64 number(dom::element value)
{
    if (value.type() == dom::element_type::INT64)
        return value.get_int64().value_unsafe();
    QString written;
    text(value, written);
    bool ok = false;
    const qint64 n = written.toLongLong(&ok);
    return ok ? n : 0;
}

} // namespace json_value
