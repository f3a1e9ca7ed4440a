/*
 * Checks Base64 encoding against known vectors, the wrapping into lines of 64 characters, and a
 * decoder that skips whatever is not in the alphabet. The wrapped and damaged texts are made from
 * generated bytes and must decode to exactly those bytes again.
 */
#include "platform/foundation/Base64.h"

#include <gtest/gtest.h>

#include <QByteArrayList>
#include <QList>

using namespace platform;

namespace {

// A fixed pattern: 3, 10, 17 and so on, wrapping from 255 (i = 36) to 6. As 7 is odd, 256 bytes
// contain each byte value once.
QByteArray allBytes(int n)
{
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(char(i * 7 + 3));
    return b;
}

} // namespace

TEST(Base64, KnownVectors)
{
    // The row of two NUL bytes gives its length explicitly, since a plain literal would end at the
    // first NUL.
    struct Row {
        QByteArray plain, encoded;
    } rows[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
                {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"},
                {QByteArray("\0\0", 2), "AAA="}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.encoded.toStdString());
        EXPECT_EQ(Base64::encode(row.plain), row.encoded);
        // The longest result here has 8 characters, so asking for line breaks adds none, not even
        // at the end.
        EXPECT_EQ(Base64::encode(row.plain, Base64::LineBreaks::Every64WithCRLF), row.encoded);
        EXPECT_EQ(Base64::decode(row.encoded), row.plain);
    }
}

TEST(Base64, LinesOf64WithCrLfBetween)
{
    // 48 bytes fill one line of 64 characters; one byte more starts a line of 4. 96 bytes give two
    // full lines without a trailing break.
    struct Row {
        int bytes;
        QList<int> lineLengths;
    } rows[] = {
        {0, {}}, {47, {64}}, {48, {64}}, {49, {64, 4}}, {96, {64, 64}}, {100, {64, 64, 8}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.bytes);
        const QByteArray data = allBytes(row.bytes);
        const QByteArray wrapped = Base64::encode(data, Base64::LineBreaks::Every64WithCRLF);
        // Splitting an empty array yields one empty element, which would count as a line of length
        // 0.
        const QList<QByteArray> lines = wrapped.isEmpty() ? QList<QByteArray>{} : wrapped.split('\n');
        QList<int> lengths;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const bool last = i + 1 == lines.size();
            // Splitting at LF leaves the CR on each line but the last, so it is taken off the
            // length there.
            EXPECT_EQ(lines[i].endsWith('\r'), !last) << "line " << i;
            lengths << int(lines[i].size() - (last ? 0 : 1));
        }
        EXPECT_EQ(lengths, row.lineLengths);
        EXPECT_EQ(wrapped.count('\r'), wrapped.count('\n'));
        EXPECT_EQ(QByteArray(wrapped).replace("\r\n", ""), Base64::encode(data));
        EXPECT_EQ(Base64::decode(wrapped), data);
    }
    const QByteArray hundred = Base64::encode(allBytes(100), Base64::LineBreaks::Every64WithCRLF);
    // 100 bytes make 34 groups of 4 characters, plus two CR LF pairs.
    EXPECT_EQ(hundred.size(), 136 + 4);
    EXPECT_TRUE(hundred.endsWith("=="));
    EXPECT_EQ(Base64::encode(allBytes(100)).size(), 136);
}

TEST(Base64, DecodeSkipsEverythingOutsideTheAlphabet)
{
    const QByteArray data = allBytes(256);
    const QByteArray plain = Base64::encode(data);
    // Without a slash in the text, the row with escaped slashes would test nothing.
    ASSERT_TRUE(plain.contains('/'));
    struct Row {
        const char *name;
        QByteArray text;
    } rows[] = {
        {"CR LF every 64", Base64::encode(data, Base64::LineBreaks::Every64WithCRLF)},
        {"JSON-escaped slashes", QByteArray(plain).replace("/", "\\/")},
        {"blanks and tabs", QByteArray(plain).replace("A", " A\t")},
        {"LF only every 76", [&] {
             QByteArray b;
             for (qsizetype i = 0; i < plain.size(); i += 76)
                 b += plain.mid(i, 76) + '\n';
             return b;
         }()},
        {"other junk", "*" + QByteArray(plain).replace("B", "B#\x01\xff") + "!"},
        {"padding dropped", QByteArray(plain).replace("=", "")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Base64::decode(row.text), data);
    }
    // A lone trailing character carries no whole byte.
    EXPECT_EQ(Base64::decode("Zm9vY"), QByteArray("foo"));
    // Blanks and punctuation drop out, while the letters and digits around them still count as
    // data.
    EXPECT_EQ(Base64::decode("not base64 at all?!"), Base64::decode("notbase64atall"));
    EXPECT_EQ(Base64::decode("\r\n \t"), QByteArray());
}
