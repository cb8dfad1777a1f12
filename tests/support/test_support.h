#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace testsupport {

// The staged program folder of the build (executable, data, images).
QString programDir();
// The source tree, and the shared folder of real alert logs beside the project.
QString sourceDir();
QString testdataDir();

// Writes bytes to a file, creating folders on the way; returns the path.
QString writeFile(const QString& path, const QByteArray& bytes);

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
