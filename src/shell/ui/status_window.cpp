#include "shell/ui/status_window.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Lives until the process ends, like the other globals of the console; a
// QPointer so that nobody touches it should Qt delete it first.
QPointer<formstatus> g_statusWindow;

QFont gothicFont(int points)
{
    QFont font;
    font.setFamilies({QStringLiteral("IPAGothic"), QStringLiteral("IPAPGothic"),
                      QStringLiteral("Noto Sans CJK JP"), QStringLiteral("VL Gothic"),
                      QStringLiteral("sans-serif")});
    font.setPointSize(points);
    return font;
}

QLabel* centredLabel(QWidget* parent, int points)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(gothicFont(points));
    return label;
}

} // namespace

formstatus::formstatus(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint)
    , m_message(centredLabel(this, 24))
    , m_progress(centredLabel(this, 11))
    , m_cancel(new QPushButton(QStringLiteral("中止"), this))
{
    // Only the main window's closing ends the program; this one never holds it open.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(QStringLiteral("お待ちください"));
    setObjectName(QStringLiteral("formstatus"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 255));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 16);
    layout->addStretch(1);
    layout->addWidget(m_message);
    layout->addWidget(m_progress);
    layout->addStretch(1);
    layout->addWidget(m_cancel, 0, Qt::AlignHCenter);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setFont(gothicFont(11));
    m_cancel->setMinimumWidth(120);
    m_cancel->setAutoFillBackground(true);
    m_cancel->setPalette(QApplication::palette(m_cancel));
    connect(m_cancel, &QPushButton::clicked, this, &formstatus::onCancelPressed);
    m_progress->hide();
    m_cancel->hide();
    setFixedSize(560, 190);
}

void formstatus::setCancel(std::function<void()> onCancel)
{
    m_onCancel = std::move(onCancel);
    m_cancel->setEnabled(true);
    m_cancel->setVisible(bool(m_onCancel));
}

void formstatus::onCancelPressed()
{
    std::function<void()> onCancel = std::move(m_onCancel);
    m_onCancel = nullptr;
    if (!onCancel)
        return;
    m_cancel->setEnabled(false);
    setProgress(QStringLiteral("中止しています…"));
    onCancel();
}

void formstatus::setMessage(const QString& text) { m_message->setText(text); }

QString formstatus::message() const { return m_message->text(); }

void formstatus::setProgress(const QString& text)
{
    m_progress->setText(text);
    m_progress->setVisible(!text.isEmpty());
}

QString formstatus::progress() const { return m_progress->text(); }

formstatus* statusWindow() { return g_statusWindow.data(); }

void show_status(int flag, const QString& text)
{
    if (flag != 1) {
        if (g_statusWindow)
            g_statusWindow->hide();
        return;
    }
    if (!g_statusWindow)
        g_statusWindow = new formstatus;
    formstatus* w = g_statusWindow.data();
    w->setMessage(text);
    w->setProgress(QString());
    w->setCancel({});
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        w->move(s.left() + s.width() / 2 - w->width() / 2, s.top() + s.height() / 2 - w->height() / 2);
    }
    w->show();
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        w->raise(); // on top of the main window; the test platform cannot

}

void show_status_progress(const QString& text)
{
    if (g_statusWindow && g_statusWindow->isVisible())
        g_statusWindow->setProgress(text);
}

void show_status_cancel(std::function<void()> onCancel)
{
    if (g_statusWindow && g_statusWindow->isVisible())
        g_statusWindow->setCancel(std::move(onCancel));
}
