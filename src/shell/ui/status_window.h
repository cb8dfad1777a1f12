#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// The please-wait window: a small modeless window with the caption
// "お待ちください", a blue background and one centred message in a large
// Gothic font, with an optional smaller progress line below the message and,
// while something can be stopped, the button "中止" below it.
// There is one instance for the whole run (statusWindow()); it is created the
// first time it is shown and is then shown and hidden again, never closed.
// It never keeps the program running: closing the main window ends the
// program even while it shows.
class formstatus : public QWidget {
    Q_OBJECT
public:
    explicit formstatus(QWidget* parent = nullptr);

    // The message in the middle of the window.
    void setMessage(const QString& text);
    QString message() const;

    // A second, smaller line under the message (e.g. "12,000 件 (35%)");
    // an empty text hides the line.
    void setProgress(const QString& text);
    QString progress() const;

    // Shows "中止" when onCancel is set, hides it for an empty one. A press
    // disables the button, says "中止しています…" in the progress line and
    // calls onCancel once; whoever set it hides the window when the work
    // has stopped.
    void setCancel(std::function<void()> onCancel);
    QPushButton* cancelButton() const { return m_cancel; }

private:
    void onCancelPressed();

    QLabel* m_message;
    QLabel* m_progress;
    QPushButton* m_cancel;
    std::function<void()> m_onCancel;
};

// The one please-wait window, created on first use; nullptr until then.
formstatus* statusWindow();

// flag 1: put the window in the middle of the screen (top = screen height / 2
// - window height / 2, left likewise), set its message to text, clear the
// progress line, hide the cancel button and show it. Any other flag hides the
// window and ignores text; before the window was ever shown that does nothing
// at all.
// GUI thread only.
void show_status(int flag, const QString& text);

// Sets the progress line of a shown please-wait window; ignored while the
// window is hidden or was never shown.
void show_status_progress(const QString& text);

// Gives a shown please-wait window its cancel button (see formstatus::setCancel);
// ignored while the window is hidden or was never shown.
void show_status_cancel(std::function<void()> onCancel);
