#pragma once

#include "framework/OrvikGlobal.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

namespace orvik {

struct Range {
    qsizetype location = 0;
    qsizetype length = 0;
    constexpr qsizetype end() const { return location + length; }
    bool operator==(const Range &) const = default;
};

// Attribute values are QVariants keyed by the strings of framework/AttributeKeys.h.
using AttributeDictionary = QVariantMap;

struct AttributeRun {
    Range range;
    AttributeDictionary attributes;
    bool operator==(const AttributeRun &) const = default;
};

// Text with attributes: a string and runs that cover it exactly, with no empty run and no two
// neighbours of equal attributes. Ranges given to any member are clipped to the text (a
// negative length counts as 0). Implicitly shared.
class ORVIK_EXPORT RichString {
public:
    RichString() = default;
    explicit RichString(const QString &text, const AttributeDictionary &attributes = {});

    const QString &string() const { return m_text; }
    qsizetype length() const { return m_text.size(); }
    bool isEmpty() const { return m_text.isEmpty(); }

    // The attributes of the character at `index` and, in *effective, the run holding it. Past
    // the text: no attributes and an empty range at the end.
    AttributeDictionary attributesAt(qsizetype index, Range *effective = nullptr) const;
    // One attribute; *effective is the longest range around `index` over which it is the same
    // (or equally absent).
    QVariant attributeAt(const QString &key, qsizetype index, Range *effective = nullptr) const;
    const QList<AttributeRun> &runs() const { return m_runs; }

    RichString substring(Range range) const;

    // New characters take the attributes of the first replaced character; when nothing is
    // replaced, those of the character before the range, else of the one after it.
    void replaceCharacters(Range range, const QString &text);
    void replaceCharacters(Range range, const RichString &text);
    void insert(const RichString &text, qsizetype index);
    void append(const RichString &text);
    void deleteCharacters(Range range);

    // Replaces every attribute of the range.
    void setAttributes(const AttributeDictionary &attributes, Range range);
    void addAttribute(const QString &key, const QVariant &value, Range range);
    void addAttributes(const AttributeDictionary &attributes, Range range);
    void removeAttribute(const QString &key, Range range);

    // In text order; neighbouring runs with the same value (or none) are given as one range.
    void enumerateAttribute(const QString &key, Range range,
                            const std::function<void(const QVariant &value, Range range)> &callback) const;
    // The runs meeting the range, each clipped to it.
    void enumerateAttributes(Range range,
                             const std::function<void(const AttributeDictionary &attributes, Range range)> &callback) const;

    bool operator==(const RichString &) const = default;

private:
    Range clipped(Range range) const;
    // Index of the run holding `index` (0 <= index < length()).
    qsizetype runIndexAt(qsizetype index) const;
    // Makes `index` a run boundary and returns the index of the run starting there (or the
    // number of runs at the end of the text).
    qsizetype splitAt(qsizetype index);
    // Merges equal neighbours and drops empty runs between run indexes first and last.
    void normalize(qsizetype first, qsizetype last);
    template<typename Change>
    void changeAttributes(Range range, Change change);

    QString m_text;
    QList<AttributeRun> m_runs;
};

} // namespace orvik
