#pragma once

// frmAbout: the small fixed window naming the program and its version. Shown
// modeless from the Help menu; its OK button (Enter and Esc press it too)
// closes the window and deletes it, so the next use creates it afresh.

#include <QDialog>

class QLabel;
class QPushButton;

class frmAbout : public QDialog {
    Q_OBJECT
public:
    // iconPath: the program's 32 x 32 icon; the box shows none when it is
    // missing.
    explicit frmAbout(const QString& iconPath = {}, QWidget* parent = nullptr);

    QLabel* lblVersion() const { return m_version; }
    QPushButton* cmdOK() const { return m_ok; }

    void done(int result) override;

private:
    QLabel* m_version = nullptr;
    QPushButton* m_ok = nullptr;
};
