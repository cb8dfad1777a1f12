#include "base/ui/elided_label.h"

#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>

#include <gtest/gtest.h>

TEST(ElidedLabel, KeepsItsLinesAndElidesWhatDoesNotFit)
{
    ElidedLabel label(2);
    const int height = label.height();
    const QString longText = QStringLiteral("アドレス行 1,200 件を検出、1,200 件を保存／").repeated(8);
    label.setText(longText);
    label.resize(300, height);
    label.show();

    // Its height is the two lines whatever the text; text() stays whole.
    EXPECT_EQ(label.height(), height);
    EXPECT_EQ(label.sizeHint().height(), height);
    EXPECT_EQ(label.text(), longText);
    ASSERT_TRUE(label.isElided());
    const QStringList shown = label.shownLines();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown.last().endsWith(QChar(0x2026))) << shown.last().toStdString();
    for (const QString& line : shown)
        EXPECT_LE(label.fontMetrics().horizontalAdvance(line), label.contentsRect().width());

    // The whole text is the tooltip while some of it is cut.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), label.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&label, &help);
    EXPECT_EQ(QToolTip::text(), longText);
    QToolTip::hideText();

    // Wide enough: every line whole, nothing elided; a short text is one line.
    label.resize(label.fontMetrics().horizontalAdvance(longText) / 2 + 100, height);
    EXPECT_FALSE(label.isElided());
    EXPECT_EQ(label.shownLines().join(QString()), longText);
    label.setText(QStringLiteral("短い"));
    EXPECT_EQ(label.shownLines(), QStringList { QStringLiteral("短い") });

    // A bigger font: still two lines high, of the new font.
    QFont big = label.font();
    big.setPointSize(big.pointSize() * 2);
    label.setFont(big);
    EXPECT_GT(label.height(), height);
    EXPECT_GE(label.height(), 2 * QFontMetrics(big).lineSpacing());
}
