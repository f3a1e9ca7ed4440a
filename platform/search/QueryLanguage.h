#pragma once

// The saved-search query language: comparisons of item attributes (==, !=, <, >, <=, >=,
// InRange), combined with &&, || and !, over quoted or bare values with the c (case), d
// (diacritics) and w (word) modifiers, `*` wildcards and $time expressions. Parsed in-process
// into a tree; nothing of the text ever reaches a shell or another program.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace platform {

// What the evaluator knows of one file. Dates are seconds since 2001-01-01 UTC.
struct FileAttributes {
    QString path;
    QString name;           // kMDItemFSName
    QString displayName;    // kMDItemDisplayName
    QString contentType;    // kMDItemContentType
    QStringList contentTypeTree;
    QString kind;           // kMDItemKind
    std::optional<qint64> size;
    std::optional<double> contentChangeDate;
    std::optional<double> creationDate;
    std::optional<double> lastUsedDate;
    std::optional<int> label;   // kMDItemFSLabel
    bool isFolder = false;
};

// The attributes a query can ask about. Unknown names parse, and never match.
enum class QueryAttribute {
    Unknown, AnyAttribute, FSName, DisplayName, Path, FSSize, ContentChangeDate, CreationDate,
    LastUsedDate, ContentType, ContentTypeTree, Kind, UserTags, FSLabel, TextContent, GroupId,
};

QueryAttribute queryAttributeNamed(const QString &name);
double secondsSinceReferenceDate(const QDateTime &date);

// Matches text against a pattern whose `*` stands for any run of characters. Each piece
// between stars is found once, leftmost, so the cost stays proportional to the text.
bool wildcardMatch(QStringView pattern, QStringView text);

class QueryNode;

class QueryExpression {
public:
    using Clock = std::function<QDateTime()>;

    // Null with the reason in error when the text is no valid query. The clock answers
    // $time expressions as the query is parsed (the system clock when empty).
    static std::shared_ptr<const QueryExpression> parse(const QString &text, QString *error = nullptr,
                                                        const Clock &clock = {});
    ~QueryExpression();

    bool matches(const FileAttributes &file) const;
    // Whether any comparison asks for the attribute, so the crawler can skip costly ones.
    bool uses(QueryAttribute attribute) const;

    explicit QueryExpression(std::unique_ptr<QueryNode> root, quint32 used);

private:
    std::unique_ptr<QueryNode> root_;
    quint32 used_ = 0;
};

} // namespace platform
