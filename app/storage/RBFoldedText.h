#pragma once

// A note's text folded for searching (case, diacritics and character width ignored), with the
// place in the text of every folded character. Folding is the costly part of a search, so a
// note keeps its folded text and folds again only when its text has changed.

#include "platform/text/AttributedString.h"

#include <QList>
#include <QString>

#include <optional>

class RBFoldedText {
public:
    RBFoldedText() = default;
    explicit RBFoldedText(const QString &source) { setSource(source); }

    // Folds source, unless it is the text already folded.
    void setSource(const QString &source);
    const QString &source() const { return source_; }

    // The first match of needle in the source, as a range of the source; none for an empty
    // needle or no match.
    std::optional<platform::TextRange> find(const QString &needle) const;

    // How often this has folded a text; a search over an unchanged text does not fold.
    int foldCount() const { return foldCount_; }

    static QString fold(const QString &s, QList<qsizetype> *origin);

private:
    QString source_;
    QString folded_;
    QList<qsizetype> origin_;
    bool valid_ = false;
    int foldCount_ = 0;
};
