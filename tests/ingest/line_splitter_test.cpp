#include "ingest/line_splitter.h"
#include "base/log_text_decoder.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// Lines of input, fed in blocks of blockSize bytes; each line as text.
QList<QByteArray> split(const QByteArray& input, qsizetype blockSize, LineSplitter& splitter)
{
    QList<QByteArray> lines;
    const auto onLine = [&](QByteArrayView line) { lines.append(line.toByteArray()); };
    for (qsizetype at = 0; at < input.size(); at += blockSize) {
        splitter.feed(QByteArrayView(input).sliced(at, std::min(blockSize, input.size() - at)), onLine);
        splitter.feed(QByteArrayView(), onLine); // an empty read changes nothing
    }
    splitter.finish(onLine);
    return lines;
}

QList<QByteArray> split(const QByteArray& input, qsizetype blockSize)
{
    LineSplitter splitter;
    return split(input, blockSize, splitter);
}

} // namespace

TEST(LineSplitter, EveryLineEndKindInEveryBlockSize)
{
    struct Case {
        QByteArray input;
        QList<QByteArray> lines;
    };
    const Case cases[] = {
        { "a\nb\n", { "a", "b" } },
        { "a\r\nb\r\n", { "a", "b" } },
        { "a\rb\r", { "a", "b" } },
        { "a\r\r\nb", { "a", "", "b" } }, // CR CR LF: a line, then an empty one
        { "a\n\nb", { "a", "", "b" } },
        { "a\n\rb\r\n\n", { "a", "", "b", "" } },
        { "no end", { "no end" } },
        { QByteArray("x\0y\nz", 5), { QByteArray("x\0y", 3), "z" } },
        { "", {} },
    };
    // Block size 1 puts every CR LF across a block boundary.
    for (const Case& c : cases)
        for (qsizetype block : { 1, 2, 3, 1 << 20 })
            EXPECT_EQ(split(c.input, block), c.lines) << c.input.toStdString() << " block " << block;
}

TEST(LineSplitter, OverlongLineIsCutAndTheRestSkipped)
{
    const QByteArray longLine(100, 'x');
    for (qsizetype block : { 1, 7, 1 << 20 }) {
        LineSplitter splitter(10);
        const auto lines = split("a\n" + longLine + "\r\nb\n" + longLine, block, splitter);
        EXPECT_EQ(lines, (QList<QByteArray> { "a", QByteArray(10, 'x'), "b", QByteArray(10, 'x') })) << block;
        EXPECT_EQ(splitter.linesCut(), 2) << block;
    }
    LineSplitter exact(10);
    EXPECT_EQ(split(QByteArray(10, 'y') + "\n", 3, exact), QList<QByteArray> { QByteArray(10, 'y') });
    EXPECT_EQ(exact.linesCut(), 0);
}

TEST(LogTextDecoder, Utf8WhereValidElseCp932)
{
    LogTextDecoder decoder;
    struct Case {
        QByteArray bytes;
        QString text;
    };
    const Case cases[] = {
        { "plain ascii", u"plain ascii"_qs },
        { "\xe2\x80\x9cquoted\xe2\x80\x9d", u"\u201cquoted\u201d"_qs },
        { "\x82\xa0\x83\x41 cp932", u"\u3042\u30a2 cp932"_qs }, // hiragana a, katakana a
        { "\xb1 half", u"\uff71 half"_qs }, // half-width katakana a
        { "bad \x82", u"bad \ufffd"_qs }, // a lead byte cut off
        { "\xc0\xaf overlong", u"\uff80\uff6f overlong"_qs }, // not UTF-8: read as CP932
        { QByteArray("nul\0here", 8), QString::fromUtf16(u"nul\0here", 8) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(decoder.decode(c.bytes), c.text) << c.bytes.toHex().toStdString();
}

TEST(LogTextDecoder, Utf8Validation)
{
    const QByteArray valid[] = { "", "abc", "\xc3\xa9", "\xe3\x81\x82", "\xf0\x9f\x98\x80" };
    const QByteArray invalid[]
        = { "\x80", "\xc3", "\xc0\x80", "\xe0\x80\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xff" };
    for (const QByteArray& b : valid)
        EXPECT_TRUE(LogTextDecoder::isValidUtf8(b)) << b.toHex().toStdString();
    for (const QByteArray& b : invalid)
        EXPECT_FALSE(LogTextDecoder::isValidUtf8(b)) << b.toHex().toStdString();
}
