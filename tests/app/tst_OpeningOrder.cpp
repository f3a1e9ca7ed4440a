// The notes at start-up: opened in the order of their places on the screens, the ones without a
// place last, with the event loop answering while they open.
#include <gtest/gtest.h>

#include "app/storage/DataModel.h"
#include "platform/text/RtfWriter.h"
#include "tests/app/NotesFolderTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

namespace {

using notestest::TestController;
using testsupport::writeFile;

// Builds a note whose settings travel as JSON in the RTF comment. Anchors 0 and 1 pin y to 0 or 1
// and use along as x; 2 and 3 pin x and use along as y, so noteAt(2, 0.25) sits at (0, 0.25).
QByteArray noteAt(int anchor, double along)
{
    platform::DocumentAttributes a;
    const double x = anchor == 2 ? 0 : anchor == 3 ? 1 : along;
    const double y = anchor == 0 ? 0 : anchor == 1 ? 1 : along;
    a.comment = QStringLiteral(R"({"anchor":%1,"locationX":"%2","locationY":"%3","screenIndex":0})").arg(anchor).arg(x).arg(y);
    return platform::RtfWriter::write(platform::AttributedString(QStringLiteral("note")), a);
}

TEST(OpeningOrder, NotesOpenInTheOrderOfTheScreenWhileTheEventLoopAnswers)
{
    const QString notes = RBDocumentController::applicationSupportFolderPath();
    ASSERT_TRUE(QDir().mkpath(notes));
    // Names that sort against their places: the last name sits first along the first edge.
    constexpr int count = 1200;
    for (int i = 0; i < count; ++i) {
        const int anchor = i % 3 == 2 ? 2 : 0;
        // Falls as i grows, from 1200/1201 for N0000 to 1/1201 for N1199, so opening by name would
        // reverse the expected order along both edges.
        const double along = 1.0 - double(i + 1) / (count + 1);
        ASSERT_TRUE(writeFile(notes + QStringLiteral("/N%1.rtf").arg(i, 4, 10, QLatin1Char('0')), noteAt(anchor, along)));
    }
    ASSERT_TRUE(writeFile(notes + QStringLiteral("/A without a place.rtf"),
                          platform::RtfWriter::write(platform::AttributedString(QStringLiteral("plain")))));

    TestController c;
    qsizetype openWhenAnswered = -1;
    // Runs only once events are processed, so the value stays -1 if start() opens the notes
    // without returning to the event loop.
    QTimer::singleShot(0, &c, [&] { openWhenAnswered = c.noteDocuments().size(); });
    c.start();
    ASSERT_EQ(c.noteDocuments().size(), count + 1);
    EXPECT_GE(openWhenAnswered, 0) << "the event loop did not answer while the notes opened";
    // The timer must fire partway through, not after the last note.
    EXPECT_LT(openWhenAnswered, count);

    QList<std::pair<long, double>> places;
    for (RBDocument *doc : c.noteDocuments()) {
        if (!doc->hasStoredSettings()) {
            EXPECT_EQ(doc, c.noteDocuments().last()) << "a note without a place opened before one with a place";
            continue;
        }
        const DataModel *m = doc->model();
        places.append({m->anchor(), m->anchor() < 2 ? m->location().x() : m->location().y()});
    }
    // Pairs compare by anchor first and by position along the edge second.
    EXPECT_TRUE(std::is_sorted(places.cbegin(), places.cend()));
}

} // namespace
