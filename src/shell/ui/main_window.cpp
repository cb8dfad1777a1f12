#include "shell/ui/main_window.h"

#include <QLabel>
#include <QPixmap>

Form1::Form1(const QString& programDir, QWidget* parent)
    : QMainWindow(parent)
    , m_programDir(programDir)
{
    setWindowTitle(QStringLiteral("Orvanta V1.40 report+"));
    auto* map = new QLabel(this);
    map->setPixmap(QPixmap(m_programDir + QStringLiteral("/images/world2.gif")));
    setCentralWidget(map);
}
