#pragma once

// Text with attribute runs: a QString (UTF-16) and runs of TextAttributes that cover it exactly,
// without empty runs and with no two neighbours equal. A value type; copies share their data.

#include "platform/text/TextAttributes.h"

#include <QList>
#include <QString>

namespace platform {

struct TextRange {
    qsizetype location = 0;
    qsizetype length = 0;
    qsizetype end() const { return location + length; }
    bool operator==(const TextRange &) const = default;
};

class AttributedString {
public:
    struct Run {
        TextRange range;
        TextAttributes attributes;
    };

    AttributedString() = default;
    explicit AttributedString(const QString &text, const TextAttributes &attributes = {});
    // One attachment character: attachment added to attributes.
    static AttributedString withAttachment(const TextAttachment &attachment, TextAttributes attributes = {});

    const QString &string() const { return m_text; }
    qsizetype length() const { return m_text.size(); }
    bool isEmpty() const { return m_text.isEmpty(); }

    // The attributes of the character at index (0 <= index < length); effectiveRange receives the
    // whole run holding it.
    TextAttributes attributesAt(qsizetype index, TextRange *effectiveRange = nullptr) const;
    const QList<Run> &runs() const { return m_runs; }
    AttributedString substring(TextRange range) const;
    bool containsAttachments() const;

    // New characters take the attributes of the first replaced character, or of the character
    // before an insertion point (the one after it at the start).
    void replaceCharacters(TextRange range, const QString &text);
    void replaceCharacters(TextRange range, const AttributedString &text);
    void append(const AttributedString &text);
    void append(const QString &text, const TextAttributes &attributes);
    void deleteCharacters(TextRange range) { replaceCharacters(range, QString()); }

    void setAttributes(const TextAttributes &attributes, TextRange range);
    void addAttributes(const TextAttributes &attributes, TextRange range);
    void removeAttribute(TextAttribute key, TextRange range);

    bool operator==(const AttributedString &other) const;
    bool operator!=(const AttributedString &other) const { return !(*this == other); }

    // For builders that produce runs in order (the RTF reader): appends without the insertion
    // rules, merging with the last run when the attributes are equal.
    void appendRun(const QString &text, const TextAttributes &attributes);
    void reserve(qsizetype characters) { m_text.reserve(characters); }
    // For builders that already hold normalised runs covering the whole text.
    static AttributedString fromRuns(QString text, QList<Run> runs);

private:
    qsizetype runIndexAt(qsizetype index) const;
    qsizetype splitAt(qsizetype index);   // index of the run that starts at index
    void mergeNeighbours(qsizetype first, qsizetype last);
    template <typename F> void modifyRange(TextRange range, F &&modify);
    TextRange clamped(TextRange range) const;

    QString m_text;
    QList<Run> m_runs;
};

} // namespace platform
