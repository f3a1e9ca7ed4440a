// Inputs the fuzzers once crashed on (scripts/fuzz keeps them in tests/fixtures/fuzz/NAME/).
// Each must now be handled cleanly; an empty or missing folder passes.
#include "platform/foundation/PlistValue.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace platform;

TEST(FuzzRegressions, PlistInputs)
{
    const QDir dir(testsupport::fixturePath(QStringLiteral("fuzz/plist")));
    for (const QString &name : dir.entryList(QDir::Files)) {
        SCOPED_TRACE(name.toStdString());
        const std::optional<QVariant> value = readPlist(testsupport::readFile(dir.filePath(name)));
        if (!value)
            continue;
        // What reads must also write, and read back, in both formats.
        for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
            Error error;
            const std::optional<QByteArray> bytes = writePlist(*value, format, &error);
            ASSERT_TRUE(bytes.has_value()) << error.description.toStdString();
            EXPECT_TRUE(readPlist(*bytes, &error).has_value()) << error.description.toStdString();
        }
    }
}
