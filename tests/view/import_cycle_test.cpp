#include "ingest/import_cycle.h"
#include "shell/ui/main_window.h"
#include "shell/ui/status_window.h"
#include "view/map_plot.h"
#include "view/ui/grid_surface.h"
#include "view/ui/picture_surface.h"
#include "test_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

// Own site 133.242.0.1 (JP, 35.69 / 139.69 in the bundled geo data);
// attackers 200.160.2.3 (Sao Paulo, -23.63 / -46.64, twice, at 10:15) and
// 81.2.69.160 (Bracknell, 51.40 / -0.76, once, at 23:59). LF line ends.
const QByteArray kLog = testsupport::threeAlertLog();

const QString kOwnHost = QStringLiteral("133.242.0.1");

qlonglong rowCount(EventStore& store)
{
    qlonglong n = -1;
    store.query(QStringLiteral("select count(*) from log"), {}, [&](const QVariantList& row) { n = row.value(0).toLongLong(); });
    return n;
}

// A started console in a private program folder, with messages collected
// instead of shown in boxes.
struct Console {
    testsupport::ProgramFolderCopy folder;
    std::unique_ptr<Form1> window;
    QStringList messages;
    int reads = 0;
    bool lastOk = false;

    Console()
    {
        EXPECT_TRUE(folder.ok());
        window = std::make_unique<Form1>(folder.path());
        EXPECT_TRUE(window->startupOk()) << window->startupError().toStdString();
        window->setMessageSink([this](const QString&, const QString& text) { messages << text; });
        QObject::connect(window.get(), &Form1::readFinished, [this](bool ok) {
            ++reads;
            lastOk = ok;
        });
        window->console().settings().logSource = LogSource::Text;
        if (window->console().ownSite().isEmpty()) {
            window->Label3()->setText(kOwnHost);
            window->myip_local();
        }
        window->show();
    }

    // Runs one read of location to its end; returns whether it succeeded.
    bool read(const QString& location)
    {
        window->console().settings().logLocation = location;
        const int before = reads;
        EXPECT_TRUE(window->read_and_plot());
        EXPECT_TRUE(testsupport::spinUntil([&] { return reads > before; }));
        return lastOk;
    }

    QString logFile() const { return testsupport::writeFile(folder.filePath(QStringLiteral("logs/alert.ids")), kLog); }
};

// Some pixel within one pixel of p differs between the two images.
bool changedNear(const QImage& before, const QImage& after, QPointF p)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int x = int(p.x()) + dx, y = int(p.y()) + dy;
            if (after.valid(x, y) && after.pixel(x, y) != before.pixel(x, y))
                return true;
        }
    return false;
}

// A real HTTP server on loopback whose answers a test writes: answer runs for
// every request once its header has arrived (several may share a connection).
class ScriptedHttpServer {
public:
    explicit ScriptedHttpServer(std::function<void(QTcpSocket*)> answer)
        : m_answer(std::move(answer))
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = m_server.nextPendingConnection();
            auto pending = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, pending] {
                pending->append(socket->readAll());
                for (qsizetype end; (end = pending->indexOf("\r\n\r\n")) >= 0;) {
                    pending->remove(0, end + 4);
                    m_answer(socket);
                }
            });
        });
    }
    QString url(const char* path) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_server.serverPort()).arg(QLatin1String(path));
    }

private:
    QTcpServer m_server;
    std::function<void(QTcpSocket*)> m_answer;
};

// Answers with a header promising `length` bytes, then sends `chunk` every
// `everyMs` until they are all sent.
std::function<void(QTcpSocket*)> dripFeed(QByteArray body, qsizetype chunk, int everyMs)
{
    return [=](QTcpSocket* socket) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n");
        auto timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        QObject::connect(timer, &QTimer::timeout, socket, [=] {
            socket->write(body.mid(*sent, chunk));
            *sent += chunk;
            if (*sent >= body.size())
                timer->stop();
        });
        timer->start(everyMs);
    };
}

// An ImportCycle over a private program folder whose store holds the three
// alerts of kLog.
struct CycleBench {
    testsupport::ProgramFolderCopy folder;
    ImportCycle cycle;
    std::optional<ImportCycleOutcome> outcome;
    ImportCycleRequest request;

    CycleBench()
    {
        QString error;
        EXPECT_TRUE(EventStore::replaceWithTemplate(folder.filePath(QStringLiteral("orvanta_org.db")),
            folder.filePath(QStringLiteral("orvanta.db")), &error))
            << error.toStdString();
        request.programDir = request.geoFolder = folder.path();
        request.storePath = folder.filePath(QStringLiteral("orvanta.db"));
        QObject::connect(
            &cycle, &ImportCycle::finished, [this](const ImportCycleOutcome& o) { outcome = o; });
        EXPECT_TRUE(run(testsupport::writeFile(folder.filePath(QStringLiteral("three.ids")), kLog)).ok);
    }

    // Starts a cycle of location; with a wait, runs it to its end.
    ImportCycleOutcome run(const QString& location, int waitMs = 20000)
    {
        outcome.reset();
        request.logLocation = location;
        EXPECT_TRUE(cycle.start(request));
        EXPECT_TRUE(testsupport::spinUntil([&] { return outcome.has_value(); }, waitMs));
        return outcome.value_or(ImportCycleOutcome {});
    }

    qlonglong rows()
    {
        EventStore store;
        return store.open(request.storePath) ? rowCount(store) : -1;
    }
};

} // namespace

TEST(ImportCycle, UrlLocationsAreTheTwoSpellingsAnywhereInTheText)
{
    const struct {
        const char* location;
        bool url;
    } cases[] = {
        {"http://sensor/alert.ids", true},
        {"HTTP://SENSOR/ALERT.IDS", true},
        {"https://sensor/alert.ids", true},
        {"HTTPS://sensor/alert.ids", true},
        {"Http://sensor/alert.ids", false},
        {"hTTP://sensor/alert.ids", false},
        {"logs/http://x", true},
        {"/var/log/snort/alert.ids", false},
        {"\\\\host\\share\\alert.ids", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isUrlLocation(QString::fromLatin1(c.location)), c.url) << c.location;
}

TEST(ImportCycle, MessagesLeaveOutThePasswordOfALogLocation)
{
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"URL: http://op:s3cret@sensor/alert.ids", "URL: http://op@sensor/alert.ids"},
        {"https://:pw@sensor:8443/a\nhttp://u:p@h/b", "https://@sensor:8443/a\nhttp://u@h/b"},
        // Passwords a strict URL parser rejects, and whatever follows on the
        // line up to its last "@" (over-cutting beats showing a password).
        {"URL: http://op:pa ss@host/x", "URL: http://op@host/x"},
        {"URL: http://op:pa/ss@host/x", "URL: http://op@host/x"},
        {"URL: http://op:p@ss@host/x (HTTP 404)", "URL: http://op@host/x (HTTP 404)"},
        {"https://:pw@sensor:8443/a - http://u:p@h/b", "https://@h/b"},
        {"http://op:pw", "http://op:pw"},
        {"http://op@sensor/alert.ids", "http://op@sensor/alert.ids"},
        {"http://sensor:8080/alert.ids", "http://sensor:8080/alert.ids"},
        {"C:\\logs\\alert.ids", "C:\\logs\\alert.ids"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withoutUrlPasswords(QString::fromLatin1(c.text)), QString::fromLatin1(c.shown)) << c.text;
}

TEST(ImportCycle, AFetchThatHearsNothingTimesOutAndLeavesNoFile)
{
    QTcpServer silent; // accepts and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    std::vector<QTcpSocket*> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] { held.push_back(silent.nextPendingConnection()); });
    QTemporaryDir program;

    ImportCycle cycle;
    std::optional<ImportCycleOutcome> outcome;
    QObject::connect(&cycle, &ImportCycle::finished, [&](const ImportCycleOutcome& o) { outcome = o; });
    ImportCycleRequest request;
    request.logLocation = QStringLiteral("http://127.0.0.1:%1/alert.ids").arg(silent.serverPort());
    request.programDir = program.path();
    request.fetchTimeoutMs = 1000;
    ASSERT_TRUE(cycle.start(request));
    EXPECT_FALSE(cycle.start(request)); // one cycle at a time
    ASSERT_TRUE(testsupport::spinUntil([&] { return outcome.has_value(); }, 10000));

    EXPECT_FALSE(outcome->ok);
    EXPECT_TRUE(outcome->error.contains(QStringLiteral("時間切れ"))) << outcome->error.toStdString();
    EXPECT_TRUE(outcome->error.contains(request.logLocation)) << outcome->error.toStdString();
    EXPECT_FALSE(QFile::exists(program.filePath(QStringLiteral("url/alert.ids"))));
    EXPECT_FALSE(cycle.isRunning());
}

TEST(ImportCycle, AFetchEndsAtItsDeadlineUnlessTheLogKeepsComing)
{
    CycleBench bench;
    bench.request.fetchDeadlineMs = 600;
    bench.request.fetchDeadlineBytesPerSecond = 1000;
    const QByteArray body = kLog.repeated(20); // about 12 KB
    const struct {
        const char* name;
        qsizetype chunk;
        bool ok;
    } cases[] = {
        { "steady: 1,200 bytes every 100 ms, a second more every 100 ms", 1200, true },
        { "trickle: one byte every 100 ms", 1, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHttpServer server(dripFeed(body, c.chunk, 100));
        const ImportCycleOutcome outcome = bench.run(server.url("alert.ids"));
        EXPECT_EQ(outcome.ok, c.ok) << outcome.error.toStdString();
        if (c.ok) {
            EXPECT_EQ(outcome.import.alertsStored, 60);
        } else {
            EXPECT_TRUE(outcome.error.contains(QStringLiteral("時間切れ"))) << outcome.error.toStdString();
            EXPECT_TRUE(outcome.error.contains(server.url("alert.ids"))) << outcome.error.toStdString();
            EXPECT_EQ(bench.rows(), 60); // the table of the last good read
        }
    }
}

TEST(ImportCycle, ARedirectLoopIsToldAsTooManyRedirects)
{
    CycleBench bench;
    ScriptedHttpServer server([](QTcpSocket* socket) {
        socket->write("HTTP/1.1 302 Found\r\nLocation: /again\r\nContent-Length: 0\r\n\r\n");
    });
    const ImportCycleOutcome outcome = bench.run(server.url("alert.ids"));
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.error.contains(QStringLiteral("リダイレクト"))) << outcome.error.toStdString();
    EXPECT_TRUE(outcome.error.contains(server.url("alert.ids"))) << outcome.error.toStdString();
    // Not told as the server's answer 302 (the URL's port may hold those digits).
    EXPECT_FALSE(QString(outcome.error).remove(server.url("alert.ids")).contains(QStringLiteral("302")))
        << outcome.error.toStdString();
    EXPECT_EQ(bench.rows(), 3);
}

// Cancel ends the read at once wherever it is, and the table stays.
TEST(ImportCycle, CancelEndsAFetchOrAnImportPromptly)
{
    CycleBench bench;
    const QString big
        = testsupport::writeFile(bench.folder.filePath(QStringLiteral("big.ids")), kLog.repeated(50000));
    ScriptedHttpServer trickle(dripFeed(kLog, 1, 200));

    const struct {
        QString location;
        const char* told;
    } cases[] = {
        { trickle.url("alert.ids"), "ログの取得を中止しました" },
        { big, "ログの読み取りを中止しました" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location.toStdString());
        bool cancelled = false;
        const auto cancelOnFirstNews = [&] {
            if (!cancelled)
                bench.cycle.cancel();
            cancelled = true;
        };
        const auto fetching = QObject::connect(&bench.cycle, &ImportCycle::fetchProgress, cancelOnFirstNews);
        const auto importing
            = QObject::connect(&bench.cycle, &ImportCycle::importProgress, cancelOnFirstNews);
        const ImportCycleOutcome outcome = bench.run(c.location, 5000);
        QObject::disconnect(fetching);
        QObject::disconnect(importing);
        EXPECT_TRUE(cancelled);
        EXPECT_FALSE(outcome.ok);
        EXPECT_TRUE(outcome.error.contains(QString::fromUtf8(c.told))) << outcome.error.toStdString();
        EXPECT_FALSE(bench.cycle.isRunning());
        EXPECT_EQ(bench.rows(), 3);
    }
}

TEST(ReadAndPlot, ImportsALogAndPlotsLinesFromTheOwnSite)
{
    Console console;
    Form1& w = *console.window;
    EXPECT_TRUE(w.windowTitle().endsWith(QStringLiteral("  | You are on JP 35 /139"))) << w.windowTitle().toStdString();
    const QImage bareMap = w.Picture1()->image();

    ASSERT_TRUE(console.read(console.logFile())) << console.messages.join('\n').toStdString();
    EXPECT_TRUE(console.messages.isEmpty());

    // The table, the point list (two distinct locations) and the histogram.
    EXPECT_EQ(rowCount(w.console().eventStore()), 3);
    EXPECT_EQ(w.console().pointList().count(), 2);
    EXPECT_EQ(w.console().histogram().at(10 * 60 + 15), 2);
    EXPECT_EQ(w.console().histogram().at(23 * 60 + 59), 1);
    EXPECT_EQ(w.console().histogram().total(), 3);
    EXPECT_EQ(w.console().histogram().lastAlertDate(), QStringLiteral("06/16"));

    // The event list, most frequent first; the window is back to normal.
    EXPECT_EQ(w.MSFlexGrid1()->textAt(1, 0), QStringLiteral("2"));
    EXPECT_EQ(w.MSFlexGrid1()->textAt(1, 1).trimmed(), QStringLiteral("WEB-IIS cmd.exe access"));
    EXPECT_EQ(w.MSFlexGrid1()->textAt(2, 1).trimmed(), QStringLiteral("SCAN nmap XMAS"));
    EXPECT_FALSE(w.Label4()->text().isEmpty());
    EXPECT_TRUE(w.Timer1()->isActive());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(statusWindow()->isVisible());
    // The please-wait window followed the import to its end.
    EXPECT_EQ(statusWindow()->progress(), QStringLiteral("3 件の警告を読み取り済み（100%）"));

    // After the first tick the map shows the line from Tokyo to Sao Paulo.
    ASSERT_TRUE(testsupport::spinUntil([&] { return w.mapPlotter().flashToggle() == -1; }));
    const QImage map = w.Picture1()->image();
    ASSERT_EQ(map.size(), bareMap.size());
    const QSizeF area = w.Picture1()->canvas().size();
    const QPointF own = map_plot::pixelOf(139.69, 35.69, area);
    const QPointF saoPaulo = map_plot::pixelOf(-46.6351, -23.6293, area);
    for (double t : {0.1, 0.3, 0.5, 0.7, 0.9}) {
        const QPointF p = own + t * (saoPaulo - own);
        EXPECT_TRUE(changedNear(bareMap, map, p)) << "t=" << t;
    }
    // Far from every line the map is untouched.
    EXPECT_FALSE(changedNear(bareMap, map, map_plot::pixelOf(-150, -40, area)));
}

TEST(ReadAndPlot, ALogOfPrivateAddressesDrawsNoLineAndSaysHowManyHadNoPlace)
{
    Console console;
    Form1& w = *console.window;
    const QImage bareMap = w.Picture1()->image();
    const QByteArray log = QByteArrayLiteral(
        "[**] [1:1:1] private [**]\n"
        "06/15-10:15:01.000000 192.168.1.5:4000 -> 203.0.113.30:80\n"
        "TCP TTL:118 TOS:0x0 ID:1 IpLen:20 DgmLen:60 DF\n"
        "06/15-10:15:02.000000 192.168.1.5:4001 -> 203.0.113.30:80\n"
        "TCP TTL:118 TOS:0x0 ID:2 IpLen:20 DgmLen:60 DF\n"
        "[**] [1:2:1] link-local [**]\n"
        "06/15-10:16:01.000000 fe80::4180:9133:cb27:eb47 -> ff02::2\n"
        "IPV6-ICMP TTL:255 TOS:0x0 ID:0 IpLen:40 DgmLen:56\n");
    const QString file = testsupport::writeFile(console.folder.filePath(QStringLiteral("logs/private.ids")), log);
    ASSERT_TRUE(console.read(file)) << console.messages.join('\n').toStdString();

    EXPECT_EQ(rowCount(w.console().eventStore()), 3);
    EXPECT_EQ(w.console().pointList().count(), 0);
    EXPECT_EQ(w.mapPlotter().caption(), QStringLiteral("位置不明 3 件（2 アドレス）は地図に線を引いていません"));
    EXPECT_TRUE(w.readSummary()->text().startsWith(
        QStringLiteral("アドレス行 3 件を検出、3 件を保存（うち IPv6 1 件）／位置不明 3 件（2 アドレス")))
        << w.readSummary()->text().toStdString();
    // The whole summary can be read in the status bar at the window's size.
    QLabel* summary = w.readSummary();
    const auto wholeTextShown = [summary] {
        return summary->fontMetrics().horizontalAdvance(summary->text()) <= summary->contentsRect().width()
            || (summary->wordWrap() && summary->height() >= summary->heightForWidth(summary->width()));
    };
    EXPECT_TRUE(testsupport::spinUntil(wholeTextShown, 1000)) << summary->width() << "x" << summary->height();

    // No line to 0°N 0°E (or anywhere); the caption stands in the bottom-left corner.
    ASSERT_TRUE(testsupport::spinUntil([&] { return w.mapPlotter().flashToggle() == -1; }, 3000));
    const QImage map = w.Picture1()->image();
    const QSizeF area = w.Picture1()->canvas().size();
    const QPointF own = map_plot::pixelOf(139.69, 35.69, area);
    const QPointF zero = map_plot::pixelOf(0, 0, area);
    for (double t : {0.2, 0.5, 0.8, 1.0})
        EXPECT_FALSE(changedNear(bareMap, map, own + t * (zero - own))) << "t=" << t;
    bool captionDrawn = false;
    for (int y = map.height() - 20; y < map.height() && !captionDrawn; ++y)
        for (int x = 0; x < 120 && !captionDrawn; ++x)
            captionDrawn = map.pixel(x, y) != bareMap.pixel(x, y);
    EXPECT_TRUE(captionDrawn);
}

TEST(ReadAndPlot, FetchesALogWithLfLineEndsOverHttp)
{
    Console console;
    QTemporaryDir served;
    testsupport::writeFile(served.filePath(QStringLiteral("alert.ids")), kLog);
    // The bundled sample, some megabytes: arrives in many pieces.
    QFile sample(testsupport::programDir() + QStringLiteral("/alert.ids"));
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    const QByteArray big = sample.readAll();
    testsupport::writeFile(served.filePath(QStringLiteral("big.ids")), big);
    testsupport::LoopbackHttpServer server(served.path());
    ASSERT_TRUE(server.started());

    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {{"alert.ids", kLog}, {"big.ids", big}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(console.read(server.url(QLatin1String(c.name)))) << console.messages.join('\n').toStdString();
        QFile fetched(console.folder.filePath(QStringLiteral("url/alert.ids")));
        ASSERT_TRUE(fetched.open(QIODevice::ReadOnly));
        EXPECT_EQ(fetched.readAll(), c.bytes);
        EXPECT_EQ(rowCount(console.window->console().eventStore()), console.window->console().lastImport().alertsStored);
    }
    // Fetched or read from disk, the sample gives the same table.
    const qlonglong fetchedRows = rowCount(console.window->console().eventStore());
    ASSERT_TRUE(console.read(sample.fileName()));
    EXPECT_EQ(rowCount(console.window->console().eventStore()), fetchedRows);
    EXPECT_GT(fetchedRows, 1000);

    // The small log: three alerts at two places, fetched under either
    // spelling of the scheme.
    const QString url = server.url(QStringLiteral("alert.ids"));
    for (const QString& location : {url, QString(url).replace(QLatin1String("http://"), QLatin1String("HTTP://"))}) {
        SCOPED_TRACE(location.toStdString());
        ASSERT_TRUE(console.read(location)) << console.messages.join('\n').toStdString();
        EXPECT_EQ(rowCount(console.window->console().eventStore()), 3);
        EXPECT_EQ(console.window->console().pointList().count(), 2);
    }
}

TEST(ReadAndPlot, ALogWithoutTimeStampsKeepsTheLastAlertDate)
{
    Console console;
    ASSERT_TRUE(console.read(console.logFile()));
    const QString date = console.window->console().histogram().lastAlertDate();
    ASSERT_FALSE(date.isEmpty());

    const QString undated = testsupport::writeFile(console.folder.filePath(QStringLiteral("logs/undated.ids")),
        "[**] [1:1000001:1] WEB-IIS cmd.exe access [**]\n200.160.2.3:4000 -> 203.0.113.30:80\n");
    ASSERT_TRUE(console.read(undated)) << console.messages.join('\n').toStdString();
    EXPECT_EQ(console.window->console().histogram().total(), 0);
    EXPECT_EQ(console.window->console().histogram().lastAlertDate(), date);
}

TEST(ReadAndPlot, AFailedReadKeepsTheTableMapChartAndList)
{
    Console console;
    Form1& w = *console.window;
    ASSERT_TRUE(console.read(console.logFile()));
    const QString label4 = w.Label4()->text();
    const QImage chart = w.Picture2()->image();
    const QString firstEvent = w.MSFlexGrid1()->textAt(1, 1);

    QTemporaryDir served; // nothing in it: every fetch answers 404
    testsupport::LoopbackHttpServer server(served.path());
    ASSERT_TRUE(server.started());
    const QString missingUrl = server.url(QStringLiteral("alert.ids"));
    const QString missingFile = console.folder.filePath(QStringLiteral("logs/none.ids"));
    QString withLogin = missingUrl;
    withLogin.replace(QStringLiteral("://"), QStringLiteral("://op:s3cret@"));
    QString loginShown = missingUrl;
    loginShown.replace(QStringLiteral("://"), QStringLiteral("://op@"));

    const struct {
        QString location;
        QStringList told; // what the message must name
        QString secret = {}; // what it must never show
    } cases[] = {
        {missingFile, {QDir::toNativeSeparators(missingFile)}},
        {missingUrl, {missingUrl, QStringLiteral("HTTP 404")}},
        {withLogin, {loginShown, QStringLiteral("HTTP 404")}, QStringLiteral("s3cret")},
        {QStringLiteral("logs/http://nowhere"), {QStringLiteral("logs/http://nowhere")}},
        {QString(), {QStringLiteral("ログの場所が設定されていません")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location.toStdString());
        console.messages.clear();
        EXPECT_FALSE(console.read(c.location));
        ASSERT_EQ(console.messages.size(), 1);
        for (const QString& part : c.told)
            EXPECT_TRUE(console.messages[0].contains(part)) << console.messages[0].toStdString();
        if (!c.secret.isEmpty()) {
            EXPECT_FALSE(console.messages[0].contains(c.secret)) << console.messages[0].toStdString();
        }

        EXPECT_EQ(rowCount(w.console().eventStore()), 3);
        EXPECT_EQ(w.console().pointList().count(), 2);
        EXPECT_EQ(w.console().histogram().total(), 3);
        EXPECT_EQ(w.Label4()->text(), label4);
        EXPECT_EQ(w.Picture2()->image(), chart);
        EXPECT_EQ(w.MSFlexGrid1()->textAt(1, 1), firstEvent);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_FALSE(statusWindow()->isVisible());
    }
    // A 404 leaves no fetched file behind.
    EXPECT_FALSE(QFile::exists(console.folder.filePath(QStringLiteral("url/alert.ids"))));
}

TEST(ReadAndPlot, ASecondRequestDuringARunIsDropped)
{
    Console console;
    Form1& w = *console.window;
    w.console().settings().logLocation = console.logFile();
    ASSERT_TRUE(w.read_and_plot());
    EXPECT_TRUE(w.console().isReading());
    EXPECT_FALSE(w.read_and_plot());
    ASSERT_TRUE(testsupport::spinUntil([&] { return console.reads == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(console.reads, 1);
    EXPECT_EQ(rowCount(w.console().eventStore()), 3);
    EXPECT_FALSE(w.console().isReading());
}

TEST(ReadAndPlot, ClosingTheWindowDuringAReadPutsThePointerBack)
{
    Console console;
    console.window->console().settings().logLocation = console.logFile();
    ASSERT_TRUE(console.window->read_and_plot());
    console.window.reset();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(statusWindow()->isVisible());
}
