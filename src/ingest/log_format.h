#pragma once

// LogFormat: which of the alert log formats a log is written in, from the
// settings or recognised from its first lines, and the reader for it.
//   std::optional<LogFormat> fixed;                       // nothing: recognise
//   if (!logFormatFromSetting(options.logFormat, &fixed)) ... // unknown setting
//   std::optional<LogFormat> f = fixed ? fixed : recogniseLogFormat(firstBlock);
//   if (!f) error = unknownLogFormatMessage(path);
//   auto reader = makeAlertReader(*f, histogram, &clock);
// Pure functions; no state.

#include "ingest/alert_reader.h"

#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

enum class LogFormat { Full, Fast, Eve, Snort3Json };

// The setting's name of a format: "full", "fast", "eve", "snort3json".
QString logFormatName(LogFormat format);

// "auto" (or empty) sets *fixed to nothing; a format's name sets it to that
// format. false for any other text (*fixed unchanged).
bool logFormatFromSetting(const QString& setting, std::optional<LogFormat>* fixed);

// The format of a log from its first bytes (up to the first megabyte, byte
// order mark already removed): the first line that tells decides. A JSON
// object with "event_type" is EVE, one with Snort 3's fields alert_json; an
// alert_fast line is fast; a full-format header or address line is full. A
// log of blank lines only is full (it reads as no alerts). Nothing when no
// line tells.
std::optional<LogFormat> recogniseLogFormat(QByteArrayView head);

// The refusal of a log in no format read (Japanese, names the formats read).
QString unknownLogFormatMessage(const QString& path);

std::unique_ptr<AlertReader> makeAlertReader(LogFormat format, MinuteHistogram& histogram, StampClock* clock);
