#pragma once

// Helpers shared by the shell's widget tests.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace shelltest {

// Where the tests leave screenshots for a person to look at.
inline QString screenshotDir()
{
    QString dir = qEnvironmentVariable("ORVANTA_SCREENSHOTS");
    if (dir.isEmpty())
        dir = QDir(qEnvironmentVariable("ORVANTA_PROGRAM_DIR")).filePath(QStringLiteral("../screenshots"));
    QDir().mkpath(dir);
    return QDir::cleanPath(dir);
}

// Saves widget's picture as name.png in the screenshot folder.
inline bool saveScreenshot(QWidget* widget, const QString& name)
{
    return widget->grab().save(QDir(screenshotDir()).filePath(name + QStringLiteral(".png")));
}

// Runs act on the first visible top-level widget of type T as soon as the
// modal dialog opened by what the caller does next is up; acts again every
// 20 ms while it stays open (a file dialog may still be loading its folder),
// and gives up after 5 s by rejecting it so that no test hangs. When no such
// dialog shows up within 5 s it stops looking. The timer belongs to the
// application, so none outlives it.
template <typename T> void whenShown(std::function<void(T*)> act)
{
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(20);
    auto target = std::make_shared<QPointer<T>>();
    auto tries = std::make_shared<int>(0);
    auto looks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act, target, tries, looks] {
        if (*tries == 0) {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* t = qobject_cast<T*>(w); t && t->isVisible())
                    *target = t;
            }
            if (!*target) {
                if (++*looks > 250) {
                    timer->stop();
                    timer->deleteLater();
                }
                return;
            }
        }
        T* t = *target;
        if (!t || !t->isVisible()) {
            timer->stop();
            timer->deleteLater();
        } else if (++*tries > 250) {
            QMetaObject::invokeMethod(t, "reject");
        } else {
            act(t);
        }
    });
    timer->start();
}

} // namespace shelltest
