// orvanta-history [--db FILE] VERB
//   add SOURCE [--zone ZONE] [--year YYYY] [--sensor NAME]
//   count [--from T] [--to T] [--sensor NAME]
//   export [--from T] [--to T] [--sensor NAME] --csv FILE
//   prune --keep-days N
// The console's history from the command line. FILE defaults to
// orvanta-history.db in the program folder. add reads a log file or URL as
// the console's read does (into a scratch event table, which is thrown away)
// and keeps its alerts in the history; the year of year-less stamps comes
// from the file's modification time or the URL's Last-Modified unless --year
// gives it, the zone is this computer's unless --zone names one ("UTC" or an
// IANA name). Locations come from the geo data in the current directory, else
// in the program folder. T is ISO 8601 with a zone ("2026-12-05T14:00:00+09:00",
// "...Z"); a period is [from, to). export writes UTF-8 CSV with a header line,
// instants in ISO 8601 UTC. Exit status 0 on success, 1 on failure (a
// Japanese message naming the file), 2 on misuse.

#include "base/stamp_clock.h"
#include "geo/geoipcity.h"
#include "ingest/import_cycle.h"
#include "ingest/import_cycle_summary.h"
#include "store/event_store.h"
#include "store/history_location.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <optional>

namespace {

constexpr int kFailed = 1;
constexpr int kMisuse = 2;

const char* const kUsage
    = "使い方: orvanta-history [--db ファイル] 動作\n"
      "  add ログのファイルまたはURL [--zone 時間帯] [--year 年] [--sensor センサー名]\n"
      "  count [--from 日時] [--to 日時] [--sensor センサー名]\n"
      "  export [--from 日時] [--to 日時] [--sensor センサー名] --csv ファイル\n"
      "  prune --keep-days 日数\n"
      "日時は ISO 8601 で時間帯付き（例 2026-12-05T14:00:00+09:00、2026-12-05T05:00:00Z）\n";

int misuse(const QString& why = QString())
{
    if (!why.isEmpty())
        std::fprintf(stderr, "orvanta-history: %s\n", qPrintable(why));
    std::fputs(kUsage, stderr);
    return kMisuse;
}

int fail(const QString& message)
{
    std::fprintf(stderr, "orvanta-history: %s\n", qPrintable(message));
    return kFailed;
}

// The verb's words: one positional argument at most, and options each with a value.
struct Command {
    QString verb;
    QString positional;
    std::map<QString, QString> options;

    QString option(const char* name) const
    {
        const auto it = options.find(QLatin1String(name));
        return it == options.end() ? QString() : it->second;
    }
    bool has(const char* name) const { return options.count(QLatin1String(name)) > 0; }
};

std::optional<Command> parseCommand(const QStringList& args, QString* why)
{
    Command c;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& word = args[i];
        if (word.startsWith(QLatin1String("--"))) {
            if (i + 1 >= args.size() || c.options.count(word)) {
                *why = QStringLiteral("%1 の値がないか、二度指定されています。").arg(word);
                return std::nullopt;
            }
            c.options[word] = args[++i];
        } else if (c.verb.isEmpty()) {
            c.verb = word;
        } else if (c.positional.isEmpty()) {
            c.positional = word;
        } else {
            *why = QStringLiteral("余分な引数 %1 があります。").arg(word);
            return std::nullopt;
        }
    }
    return c;
}

// Only the options named are allowed (besides --db).
bool onlyOptions(const Command& c, std::initializer_list<const char*> allowed, QString* why)
{
    for (const auto& [name, value] : c.options) {
        if (name == QLatin1String("--db"))
            continue;
        if (std::none_of(
                allowed.begin(), allowed.end(), [&](const char* a) { return name == QLatin1String(a); })) {
            *why = QStringLiteral("%1 は %2 では使えません。").arg(name, c.verb);
            return false;
        }
    }
    return true;
}

bool readFilter(const Command& c, HistoryFilter* filter, QString* why)
{
    for (const auto& [name, target] :
        { std::pair { "--from", &filter->fromUs }, std::pair { "--to", &filter->toUs } }) {
        if (!c.has(name))
            continue;
        const std::optional<qint64> instant = parseIsoInstant(c.option(name));
        if (!instant) {
            *why = QStringLiteral("%1 の「%2」は時間帯付きの ISO 8601 の日時ではありません。")
                       .arg(QLatin1String(name), c.option(name));
            return false;
        }
        *target = *instant;
    }
    filter->sensor = c.option("--sensor");
    return true;
}

std::unique_ptr<HistoryBackend> openExisting(const QString& db, QString* error)
{
    if (!QFileInfo::exists(db)) {
        *error = QStringLiteral("履歴のファイル %1 がありません。").arg(QDir::toNativeSeparators(db));
        return nullptr;
    }
    return openHistoryBackend(db, error);
}

QString csvField(const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"'))
        && !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QByteArray csvLine(const HistoryAlert& a)
{
    const QStringList fields { isoUtcMicros(a.instantUs), a.stamp, AlertOrigin::kindText(a.sourceKind),
        a.sourceName, a.sensor, a.sip, QString::number(a.sport), a.dip, QString::number(a.dport), a.protocol,
        a.event, a.rule, a.priority > 0 ? QString::number(a.priority) : QString(), a.classification, a.city,
        a.country, a.latitude, a.longitude };
    QStringList quoted;
    for (const QString& f : fields)
        quoted << csvField(f);
    return quoted.join(QLatin1Char(',')).toUtf8() + '\n';
}

int countAlerts(const QString& db, const HistoryFilter& filter)
{
    QString error;
    const auto history = openExisting(db, &error);
    qint64 n = 0;
    if (!history || !history->count(filter, &n, &error))
        return fail(error);
    std::printf("%lld\n", static_cast<long long>(n));
    return 0;
}

int exportAlerts(const QString& db, const HistoryFilter& filter, const QString& csv)
{
    QString error;
    const auto history = openExisting(db, &error);
    if (!history)
        return fail(error);
    QSaveFile out(csv);
    const auto cannotWrite = [&] {
        return fail(QStringLiteral("CSV のファイル %1 に書き込めません（%2）。")
                        .arg(QDir::toNativeSeparators(csv), out.errorString()));
    };
    if (!out.open(QIODevice::WriteOnly))
        return cannotWrite();
    out.write("instant_utc,stamp,source_kind,source,sensor,sip,sport,dip,dport,protocol,event,rule,priority,"
              "classification,city,country,latitude,longitude\n");
    qint64 n = 0;
    const bool read = history->alerts(
        filter,
        [&](const HistoryAlert& a) {
            ++n;
            return out.write(csvLine(a)) >= 0;
        },
        &error);
    if (!read) {
        out.cancelWriting();
        return fail(error);
    }
    if (!out.commit())
        return cannotWrite();
    std::printf("%lld\n", static_cast<long long>(n));
    return 0;
}

int pruneHistory(const QString& db, const QString& days)
{
    bool ok = false;
    const int keep = days.toInt(&ok);
    if (!ok || keep < 0)
        return misuse(QStringLiteral("--keep-days の「%1」は 0 以上の日数ではありません。").arg(days));
    QString error;
    const auto history = openExisting(db, &error);
    const qint64 beforeUs = (QDateTime::currentMSecsSinceEpoch() - qint64(keep) * 86400 * 1000) * 1000;
    qint64 removed = 0;
    if (!history || !history->prune(beforeUs, 0, &removed, &error))
        return fail(error);
    std::printf("removed: %lld\n", static_cast<long long>(removed));
    return 0;
}

// The geo data in the current directory, else in the program folder.
QString geoFolder(const QString& programDir)
{
    return QFileInfo::exists(geoDataFile(QDir::currentPath())) ? QDir::currentPath() : programDir;
}

int addSource(const QString& db, const Command& c)
{
    const QString source = c.positional;
    if (!c.option("--zone").isEmpty() && !StampClock::zoneFromSetting(c.option("--zone")))
        return misuse(
            QStringLiteral("時間帯「%1」はこのコンピューターにありません。").arg(c.option("--zone")));
    int year = 0;
    if (c.has("--year")) {
        bool ok = false;
        year = c.option("--year").toInt(&ok);
        if (!ok || year < 1970 || year > 9999)
            return misuse(QStringLiteral("--year の「%1」は年ではありません。").arg(c.option("--year")));
    }
    // The history is opened (and made) here first, so a history that cannot
    // be is named before anything is fetched.
    QString error;
    if (!openHistoryBackend(db, &error))
        return fail(error);

    // A scratch folder plays the program folder: the event table, the
    // fetched copy of a URL log and the country list live there for the run.
    const QString programDir = QCoreApplication::applicationDirPath();
    QTemporaryDir scratch;
    QFile schema(QStringLiteral(":/schema/log.sql"));
    const QString store = scratch.filePath(QStringLiteral("orvanta.db"));
    if (!scratch.isValid() || !schema.open(QIODevice::ReadOnly)
        || !EventStore::createFromSchema(store, QString::fromUtf8(schema.readAll()), &error)
        || !QFile::copy(QDir(programDir).filePath(QStringLiteral("country.txt")),
            scratch.filePath(QStringLiteral("country.txt"))))
        return fail(QStringLiteral("作業用のイベント表を %1 に作れません。%2")
                        .arg(QDir::toNativeSeparators(scratch.path()), error));

    ImportCycleRequest request;
    request.source = CycleSource::AlertLog;
    request.logLocation = isUrlLocation(source) ? source : QFileInfo(source).absoluteFilePath();
    request.programDir = scratch.path();
    request.storePath = store;
    request.geoFolder = geoFolder(programDir);
    request.history.location = db;
    request.history.zone = c.option("--zone");
    request.history.sensor = c.option("--sensor");
    request.history.year = year;
    ImportCycle cycle;
    QEventLoop loop;
    ImportCycleOutcome outcome;
    QObject::connect(&cycle, &ImportCycle::finished, &loop, [&](const ImportCycleOutcome& o) {
        outcome = o;
        loop.quit();
    });
    cycle.start(request);
    loop.exec();
    if (!outcome.ok)
        return fail(outcome.error);
    if (!outcome.notice.isEmpty())
        std::fprintf(stderr, "orvanta-history: %s\n", qPrintable(outcome.notice));
    if (!outcome.import.historyError.isEmpty())
        return 1;
    std::printf("%s\n", readSummaryText(outcome.import.counts).toUtf8().constData());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString why;
    const std::optional<Command> parsed = parseCommand(app.arguments(), &why);
    if (!parsed)
        return misuse(why);
    const Command& c = *parsed;
    const QString db = c.has("--db") ? QFileInfo(c.option("--db")).absoluteFilePath()
                                     : defaultHistoryLocation(QCoreApplication::applicationDirPath());
    HistoryFilter filter;
    if (c.verb == QLatin1String("add")) {
        if (c.positional.isEmpty() || !onlyOptions(c, { "--zone", "--year", "--sensor" }, &why))
            return misuse(why);
        return addSource(db, c);
    }
    if (!c.positional.isEmpty())
        return misuse(QStringLiteral("余分な引数 %1 があります。").arg(c.positional));
    if (c.verb == QLatin1String("count")) {
        if (!onlyOptions(c, { "--from", "--to", "--sensor" }, &why) || !readFilter(c, &filter, &why))
            return misuse(why);
        return countAlerts(db, filter);
    }
    if (c.verb == QLatin1String("export")) {
        if (!onlyOptions(c, { "--from", "--to", "--sensor", "--csv" }, &why) || !readFilter(c, &filter, &why))
            return misuse(why);
        if (c.option("--csv").isEmpty())
            return misuse(QStringLiteral("export には --csv ファイル が要ります。"));
        return exportAlerts(db, filter, c.option("--csv"));
    }
    if (c.verb == QLatin1String("prune")) {
        if (!onlyOptions(c, { "--keep-days" }, &why) || !c.has("--keep-days"))
            return misuse(why.isEmpty() ? QStringLiteral("prune には --keep-days 日数 が要ります。") : why);
        return pruneHistory(db, c.option("--keep-days"));
    }
    return misuse(c.verb.isEmpty() ? QString() : QStringLiteral("動作「%1」はありません。").arg(c.verb));
}
