#pragma once

// ElidedLabel: a plain-text label of a fixed number of lines that never asks
// its window for more room. The text wraps at the label's width; what does
// not fit in the lines ends in "…", and the whole text is then the tooltip.
//
//   auto* summary = new ElidedLabel(2, parent);
//   statusBar()->addPermanentWidget(summary, 1);
//   summary->setText(longText);       // text() stays the whole text
//   summary->isElided();              // true when "…" stands for the rest
//
// Size: its height is fixed at the lines (it follows a font change); its
// width is whatever the layout gives it (its width policy is Ignored), so a
// long text neither widens nor heightens the window it sits in.
// Thread: the user-interface thread. Failure: none.

#include <QLabel>
#include <QStringList>

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(int lines, QWidget* parent = nullptr);

    // The lines as they are drawn at the label's width (at most its lines).
    QStringList shownLines() const;
    // True when the text needs more than its lines at the label's width.
    bool isElided() const;

    // The fixed height, and a width of a few characters (the layout decides).
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The text wrapped at the label's width, at most most lines of it.
    QStringList wrappedLines(int most) const;
    void fixHeight();

    int m_lines;
};
