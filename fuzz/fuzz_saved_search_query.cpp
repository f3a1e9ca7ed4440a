// The saved-search query language: any text parses or is refused without crashing, hanging or
// running away with memory, and a parsed query answers a match over a file of every attribute.
//
// fuzz-max-len: 4096
// fuzz-seeds: fuzz/seeds/saved_search_query

#include "platform/search/QueryLanguage.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QDateTime fixed = QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc());
    QString error;
    const std::shared_ptr<const platform::QueryExpression> query =
        platform::QueryExpression::parse(text, &error, [fixed] { return fixed; });
    if (!query)
        return 0;
    platform::FileAttributes file;
    file.path = QStringLiteral("/home/user/Notes/a report.txt");
    file.name = QStringLiteral("a report.txt");
    file.displayName = file.name;
    file.contentType = QStringLiteral("public.plain-text");
    file.contentTypeTree = {file.contentType, QStringLiteral("public.text"), QStringLiteral("public.data")};
    file.kind = QStringLiteral("Plain Text");
    file.size = 1234;
    file.contentChangeDate = 7.0e8;
    file.creationDate = 6.0e8;
    file.lastUsedDate = 7.1e8;
    file.label = 2;
    (void)query->matches(file);
    file.isFolder = true;
    file.size.reset();
    (void)query->matches(file);
    return 0;
}
