#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

namespace testsupport {

QString programDir() { return qEnvironmentVariable("ORVANTA_PROGRAM_DIR"); }
QString sourceDir() { return qEnvironmentVariable("ORVANTA_SOURCE_DIR"); }
QString testdataDir() { return qEnvironmentVariable("ORVANTA_TESTDATA"); }

QString writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
    return path;
}

LoopbackHttpServer::LoopbackHttpServer(const QString& root)
{
    // Pick a free port first; http.server prints nothing we can rely on
    // before it serves, so we then wait until it accepts connections.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return;
    const quint16 port = probe.serverPort();
    probe.close();

    m_process.setWorkingDirectory(root);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start("python3", {"-m", "http.server", "--bind", "127.0.0.1", QString::number(port)});
    if (!m_process.waitForStarted(5000))
        return;
    for (int i = 0; i < 100; ++i) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        if (s.waitForConnected(100)) {
            m_port = port;
            return;
        }
        m_process.waitForFinished(50);
        if (m_process.state() == QProcess::NotRunning)
            return;
    }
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

} // namespace testsupport
