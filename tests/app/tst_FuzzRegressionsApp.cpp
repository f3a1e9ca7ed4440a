// Inputs the settings JSON fuzzer kept (tests/fixtures/fuzz/settings_json/): each loads, and the
// record writes finite JSON that loads back to the same text.
#include <gtest/gtest.h>

#include "app/storage/DataModel.h"
#include "tests/support/TestSupport.h"

#include <QDir>

TEST(FuzzRegressions, SettingsJsonInputs)
{
    const QDir dir(testsupport::fixturePath(QStringLiteral("fuzz/settings_json")));
    for (const QString &name : dir.entryList(QDir::Files)) {
        SCOPED_TRACE(name.toStdString());
        auto model = DataModel::defaultModelForType(RTFDocumentType);
        model->loadFromJsonString(QString::fromUtf8(testsupport::readFile(dir.filePath(name))));
        const QByteArray json = model->jsonData();
        ASSERT_FALSE(json.isEmpty());
        auto again = DataModel::defaultModelForType(RTFDocumentType);
        again->loadFromJsonData(json);
        EXPECT_EQ(again->jsonData(), json);
    }
}
