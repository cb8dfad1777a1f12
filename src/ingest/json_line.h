#pragma once

// JsonLine: one line of a JSON-lines log as a simdjson document, for the
// JSON readers only (the one place that includes simdjson).
//   JsonLine json; simdjson::dom::object object;
//   if (json.open(bytes, object, skips)) for (auto [key, value] : object) ...
// The DOM parser picks the fastest kernel this processor runs at run time.
// A line is copied into a padded buffer of its own (the parser reads past its
// end). A line with bytes that are not UTF-8 is read with each such byte
// replaced by U+FFFD and counted; a line that is no JSON object (broken, cut
// off), or one as long as the longest line read (so cut at that length), is
// counted and not read. The object and every text it gives stay valid until
// the next open(). A blank line is not read and not counted. Not thread-safe: one per reader.

#include "ingest/line_skips.h"

#include <QByteArrayView>
#include <QString>

#include <simdjson.h>

#include <string>

class JsonLine {
public:
    bool open(QByteArrayView line, simdjson::dom::object& object, LineSkips& skips);

private:
    simdjson::error_code parse(const std::string& text, simdjson::dom::object& object);

    simdjson::dom::parser m_parser;
    std::string m_buffer;
};

namespace json_value {

// A string as its text, a number or true/false as written; empty for null,
// an object or an array.
void text(simdjson::dom::element value, QString& out);
// A whole number (also one written as a string); 0 for anything else.
qint64 number(simdjson::dom::element value);

} // namespace json_value
