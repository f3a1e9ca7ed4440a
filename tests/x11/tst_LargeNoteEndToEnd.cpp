// The real program with a 200 MB note: its event loop keeps answering while the note is read,
// opened by a click and laid out, and SIGTERM quits within two seconds, every file whole.
#include <gtest/gtest.h>

#include "platform/text/RtfSplice.h"
#include "platform/text/RtfWriter.h"
#include "tests/support/TestSupport.h"
#include "tests/x11/ScreenTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLocalSocket>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <cstdlib>

namespace {

// Asks the running program a question only its event loop can answer: a message it refuses on
// its single-instance channel, which it does by closing the connection. Milliseconds until the
// answer, or -1 when none came within limitMs.
qint64 askTheEventLoop(int limitMs)
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QLocalSocket socket;
    QElapsedTimer t;
    t.start();
    socket.connectToServer(folder + QStringLiteral("/com.pellmoor.skerrit.socket"));
    if (!socket.waitForConnected(limitMs))
        return -2;
    socket.write("?", 1);
    socket.flush();
    if (socket.state() != QLocalSocket::UnconnectedState && !socket.waitForDisconnected(limitMs))
        return -1;
    return t.elapsed();
}

// A note of about megabytes of 400-character paragraphs, with its settings.
QByteArray largeNote(int megabytes, const QString &comment)
{
    platform::DocumentAttributes a;
    a.comment = comment;
    QByteArray rtf = platform::RtfWriter::write(platform::AttributedString(QStringLiteral("BODY")), a);
    const QByteArray words = "The quick brown fox jumps over the lazy dog, again and again. ";
    QByteArray paragraph;
    while (paragraph.size() < 400)
        paragraph += words;
    paragraph += "\\par\n";
    QByteArray body;
    body.reserve(qsizetype(megabytes) * 1024 * 1024 + paragraph.size());
    while (body.size() < qsizetype(megabytes) * 1024 * 1024)
        body += paragraph;
    const qsizetype at = rtf.lastIndexOf("BODY");
    rtf.replace(at, 4, body);
    return rtf;
}

// The bytes with the settings comment left out.
QByteArray outsideComment(const QByteArray &rtf)
{
    platform::RtfSpliceChange change;
    change.comment = QString();
    return platform::spliceRtfDocumentGroups(rtf, change).value_or(QByteArray("unsplittable"));
}

#if defined(__SANITIZE_ADDRESS__)
constexpr int Slack = 4;   // sanitised builds run several times slower
#else
constexpr int Slack = 1;
#endif

TEST(LargeNoteEndToEnd, TheProgramAnswersWhileA200MBNoteOpensAndQuitsOnSigterm)
{
    if (const QString why = screentest::missingForEndToEnd(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString notes = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Skerrit");
    ASSERT_TRUE(QDir().mkpath(notes));
    const QByteArray small = platform::RtfWriter::write(platform::AttributedString(QStringLiteral("small")), [] {
        platform::DocumentAttributes a;
        a.comment = screentest::placement(0, 0.6, 0, QStringLiteral("critter.cat"));
        return a;
    }());
    const QByteArray large = largeNote(200, screentest::placement(0, 0.3, 0, QStringLiteral("critter.cat")));
    ASSERT_TRUE(testsupport::writeFile(notes + QStringLiteral("/Small.rtf"), small));
    ASSERT_TRUE(testsupport::writeFile(notes + QStringLiteral("/Large.rtf"), large));

    QProcess app;
    QByteArray out = screentest::startProgram(app, "opening 2 notes");
    ASSERT_TRUE(out.contains("opening 2 notes")) << out.constData();
    const pid_t pid = pid_t(app.processId());

    // Asks every 20 ms for the given time, remembering the slowest answer.
    qint64 slowest = 0;
    auto askFor = [&](int ms, const char *phase) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            const qint64 answer = askTheEventLoop(5000);
            EXPECT_GE(answer, 0) << phase << ": no answer within 5 s";
            EXPECT_LT(answer, 100 * Slack + 100) << phase;
            slowest = std::max(slowest, answer);
            app.waitForReadyRead(1);
            out += app.readAll();
            QThread::msleep(20);
        }
    };

    // The large note is read while the program already answers.
    askFor(6000 * Slack, "start-up");
    app.waitForReadyRead(100);
    out += app.readAll();
    EXPECT_TRUE(out.contains("reading the large note")) << out.constData();

    const QRect screen = QGuiApplication::screens().at(0)->geometry();
    const int tabX = screen.left() + int(0.3 * screen.width());
    const int screenBottom = screen.top() + screen.height();
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(tabX),
                                                  QString::number(screenBottom - 12), QStringLiteral("click"),
                                                  QStringLiteral("1")});
    // Opening it: the animation, filling the page and laying it out.
    askFor(8000 * Slack, "opening");
    screentest::keep(screentest::grabDesktop(), QStringLiteral("large-note-open.png"));
    std::printf("slowest answer: %lld ms\n", static_cast<long long>(slowest));

    QElapsedTimer quit;
    quit.start();
    ::kill(pid, SIGTERM);
    const bool finished = app.waitForFinished(20000 * Slack);
    std::printf("quit after SIGTERM: %lld ms\n", static_cast<long long>(quit.elapsed()));
    ASSERT_TRUE(finished) << "still running after SIGTERM";
    out += app.readAll();
    EXPECT_LT(quit.elapsed(), 2000 * Slack);
    EXPECT_EQ(app.exitCode(), 0) << out.right(4000).constData();

    // Only the settings comment may have changed (the note was opened).
    EXPECT_EQ(outsideComment(testsupport::readFile(notes + QStringLiteral("/Large.rtf"))), outsideComment(large));
    EXPECT_EQ(outsideComment(testsupport::readFile(notes + QStringLiteral("/Small.rtf"))), outsideComment(small));
}

} // namespace
