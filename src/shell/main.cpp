#include "shell/qt_japanese_texts.h"
#include "shell/ui/main_window.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    installQtJapaneseTexts(&app);
    Form1 window(QCoreApplication::applicationDirPath());
    if (!window.startupOk()) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Orvanta"), window.startupError(), QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return 1;
    }
    window.show();
    for (const QString& notice : window.startupNotices()) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Orvanta"), notice, QMessageBox::Ok, &window);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
    // Closing the window ends the program at once, even while a read waits
    // for a database server that does not answer.
    return finishProgram(window.console(), app.exec());
}
