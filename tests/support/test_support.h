#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace testsupport {

// The staged program folder of the build (executable, data, images).
QString programDir();
// The source tree.
QString sourceDir();
// The folder of real third-party alert logs (ORVANTA_TESTDATA_DIR at configure
// time, by default a folder shared/testdata beside the project). They cannot
// ship with the project, so a clone may not have them: tests that read them
// skip then (ORVANTA_SKIP_WITHOUT_TESTDATA), and small fixtures of our own
// cover the same behaviour.
QString testdataDir();
bool hasTestdata();
// A file of our own fixtures under tests/, by its path from there.
QString fixture(const QString& pathUnderTests);

// A small alert log of three alerts: 200.160.2.3 twice at 06/15 10:15
// (WEB-IIS cmd.exe access), 81.2.69.160 once at 06/16 23:59 (SCAN nmap XMAS),
// both against 203.0.113.30. LF line ends.
QByteArray threeAlertLog();

// Writes bytes to a file, creating folders on the way; returns the path.
QString writeFile(const QString& path, const QByteArray& bytes);

// A private program folder for one test: a temporary folder holding links to
// everything in the staged program folder except the files a run writes
// (orvanta.db and its side files, orvanta.ini, url/). While it lives, it is
// the current directory (where the console looks for its geo data); the
// previous current directory comes back when it goes.
class ProgramFolderCopy {
public:
    ProgramFolderCopy();
    ~ProgramFolderCopy();
    bool ok() const { return m_ok; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }
    // Replaces the link to name by nothing (to test a missing file).
    bool remove(const QString& name);

private:
    QTemporaryDir m_dir;
    QString m_previousCurrent;
    bool m_ok = false;
};

// A tool of the program folder run to its end there (where the geo data
// lies): its exit code (-1 when it crashed) and what it wrote.
struct ToolRun {
    int exitCode;
    QString out, err;
};
ToolRun runProgramTool(const QString& name, const QStringList& args);

// Runs the event loop until done() is true or timeoutMs pass; returns done().
bool spinUntil(const std::function<bool()>& done, int timeoutMs = 20000);

// A real HTTP server on loopback (Python's http.server) serving one folder.
// Missing files answer 404. Stopped when the object goes.
class LoopbackHttpServer {
public:
    explicit LoopbackHttpServer(const QString& root);
    ~LoopbackHttpServer();
    bool started() const { return m_port > 0; }
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:PORT/" followed by path.
    QString url(const QString& path) const;

private:
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace testsupport

// In a test body: skip the test, saying why, when the real logs are absent.
#define ORVANTA_SKIP_WITHOUT_TESTDATA()                                                                  \
    if (!testsupport::hasTestdata())                                                                     \
    GTEST_SKIP() << "the real third-party alert logs are not there ("                                    \
                 << testsupport::testdataDir().toStdString()                                             \
                 << "); configure with -DORVANTA_TESTDATA_DIR=<folder with alert-logs/> to run this test"
