/*
 * Test helpers read the program, source and test-data folders from environment variables, write
 * fixture files and build scratch environments. ProgramFolderCopy mirrors the staged program
 * folder as links in a temporary folder and makes that folder current until it is destroyed. Its
 * remove turns a linked folder into a real one so that a single link can go. spinUntil pumps the
 * Qt event loop while waiting for asynchronous results. LoopbackHttpServer runs Python's
 * http.server on a port the system chooses and reads that port from the server's first line.
 * runProgramTool runs a staged executable in the program folder and collects its exit code and
 * output.
 */
#include "test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

namespace testsupport {

QString programDir() { return qEnvironmentVariable("ORVANTA_PROGRAM_DIR"); }
QString sourceDir() { return qEnvironmentVariable("ORVANTA_SOURCE_DIR"); }
QString testdataDir() { return qEnvironmentVariable("ORVANTA_TESTDATA"); }
bool hasTestdata() { return !testdataDir().isEmpty() && QDir(testdataDir() + QStringLiteral("/alert-logs")).exists(); }
QString fixture(const QString& pathUnderTests) { return sourceDir() + QStringLiteral("/tests/") + pathUnderTests; }

QString writeFile(const QString& path, const QByteArray& bytes)
{
    // The parent folder is made first, so fixtures can go into folders that do not exist yet; a
    // failed open writes nothing, but the path is still returned.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
    return path;
}

ProgramFolderCopy::ProgramFolderCopy()
    : m_previousCurrent(QDir::currentPath())
{
    // Without a temporary folder, m_ok stays false and the current directory is not changed.
    if (!m_dir.isValid())
        return;
    const QDir source(programDir());
    const QStringList written {QStringLiteral("orvanta.db"), QStringLiteral("orvanta.db-wal"),
                               QStringLiteral("orvanta.db-shm"), QStringLiteral("orvanta.ini"), QStringLiteral("url"),
                               QStringLiteral("orvanta.db.lock")};
    m_ok = source.exists();
    for (const QFileInfo& entry : source.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        // Files a run writes are not linked, so a run creates its own copies in the temporary
        // folder instead of writing through a link into the staged one.
        if (written.contains(entry.fileName()))
            continue;
        // The && chain stops making links after the first failure, and the directory changes only
        // when every link was made.
        m_ok = m_ok && QFile::link(entry.absoluteFilePath(), m_dir.filePath(entry.fileName()));
    }
    m_ok = m_ok && QDir::setCurrent(m_dir.path());
}

ProgramFolderCopy::~ProgramFolderCopy() { QDir::setCurrent(m_previousCurrent); }

bool ProgramFolderCopy::remove(const QString& name)
{
    // A name inside a linked folder: turn that folder into a real one holding
    // links, so that only the link goes, never the staged file.
    const QString folder = QFileInfo(name).path();
    if (folder != QLatin1String(".")) {
        // Example: the name "data/a.csv" gives the folder "data", so top is the temporary folder's
        // data entry; if that is a link, it becomes a real folder of links, one per entry of the
        // target.
        const QString top = m_dir.filePath(folder.section(QLatin1Char('/'), 0, 0));
        const QFileInfo info(top);
        if (info.isSymLink()) {
            const QString target = info.symLinkTarget();
            if (!QFile::remove(top) || !QDir().mkpath(top))
                return false;
            for (const QFileInfo& entry : QDir(target).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
                if (!QFile::link(entry.absoluteFilePath(), top + QLatin1Char('/') + entry.fileName()))
                    return false;
            }
        }
        // For a name such as "a/b/c", the top folder "a" has already been converted before false
        // is returned.
        if (folder.contains(QLatin1Char('/')))
            return false; // deeper folders are not needed by any test yet
    }
    const QString path = m_dir.filePath(name);
    // Only a link is removed; a real file or a missing name gives false.
    return QFileInfo(path).isSymLink() && QFile::remove(path);
}

bool spinUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // Each turn handles events for up to 20 ms and then sleeps 2 ms.
    while (!done() && clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    // done() is checked once more, so a condition met right at the deadline still counts.
    return done();
}

LoopbackHttpServer::LoopbackHttpServer(const QString& root)
{
    // The server binds a port of the system's choosing and names it on its
    // first line once it listens, so no other program can take the port
    // between a probe and the bind, and no time limit on its start-up is
    // guessed short for a loaded machine. The request log goes to stderr.
    m_process.setWorkingDirectory(root);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // -u keeps Python's output unbuffered, so the listening line is not held back; port 0 lets the
    // system choose the port.
    m_process.start("python3", {"-u", "-m", "http.server", "--bind", "127.0.0.1", "0"});
    if (!m_process.waitForStarted(20000))
        return;
    QByteArray first;
    QElapsedTimer clock;
    clock.start();
    while (!first.contains('\n') && clock.elapsed() < 60000) {
        // Gives up early only when the process has ended; a running but silent server is waited on
        // until the minute is over.
        if (!m_process.waitForReadyRead(1000) && m_process.state() == QProcess::NotRunning)
            return;
        first += m_process.readAllStandardOutput();
    }
    static const QRegularExpression serving(QStringLiteral("^Serving HTTP on \\S+ port (\\d+)"));
    const QRegularExpressionMatch m = serving.match(QString::fromLatin1(first));
    // Without a match, m_port stays 0 and started() is false.
    if (m.hasMatch())
        m_port = quint16(m.captured(1).toUInt());
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

QString LoopbackHttpServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(path);
}

QByteArray threeAlertLog()
{
    return QByteArrayLiteral(
        "[**] [1:1000001:1] WEB-IIS cmd.exe access [**]\n"
        "[Classification: Attempted Information Leak] [Priority: 2] \n"
        "06/15-10:15:01.000000 200.160.2.3:4000 -> 203.0.113.30:80\n"
        "TCP TTL:118 TOS:0x0 ID:1 IpLen:20 DgmLen:60 DF\n"
        "\n"
        "[**] [1:1000001:1] WEB-IIS cmd.exe access [**]\n"
        "[Classification: Attempted Information Leak] [Priority: 2] \n"
        "06/15-10:15:30.000000 200.160.2.3:4001 -> 203.0.113.30:80\n"
        "TCP TTL:118 TOS:0x0 ID:2 IpLen:20 DgmLen:60 DF\n"
        "\n"
        "[**] [1:1000002:1] SCAN nmap XMAS [**]\n"
        "[Classification: Attempted Information Leak] [Priority: 2] \n"
        "06/16-23:59:59.000000 81.2.69.160:5000 -> 203.0.113.30:22\n"
        "TCP TTL:118 TOS:0x0 ID:3 IpLen:20 DgmLen:60 DF\n"
        "\n");
}

ToolRun runProgramTool(const QString& name, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(programDir());
    p.start(programDir() + QLatin1Char('/') + name, args);
    p.waitForFinished(60000);
    // A crash or other abnormal end gives -1; the output is read after the wait.
    return { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
             QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError()) };
}

} // namespace testsupport
