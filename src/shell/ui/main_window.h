#pragma once

#include <QMainWindow>
#include <QString>

// The console's main window. Its creation runs the start-up sequence; closing
// it ends the program.
class Form1 : public QMainWindow {
    Q_OBJECT
public:
    // programDir: the folder of the executable, holding the settings, the event
    // store, the images and the other files that ship beside it.
    explicit Form1(const QString& programDir, QWidget* parent = nullptr);

    QString programDir() const { return m_programDir; }

private:
    QString m_programDir;
};
