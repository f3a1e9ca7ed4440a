#pragma once

#include "framework/OrvikGlobal.h"
#include "framework/RBPath.h"

#include <QString>

// Plain text to HTML and back for the simple style tags.
namespace HTML {

using Range = RBPath::Range;

// Line feeds become "<br/>"; '"', '&', '<' and '>' become entities. Apostrophes are kept, so
// the result is safe in element content and in double-quoted attributes only.
ORVIK_EXPORT QString htmlString(const QString &s);

// Without the pairs <b></b>, <i></i>, <u></u> and <mark></mark>, in any case; a tag without a
// later closing tag, or with attributes, stays. A null string gives a null string.
ORVIK_EXPORT QString stripHTMLTags(const QString &s);

// The first opening tag (ignoring case) and the first closing tag after it. The ranges are
// written only when both are found. An empty tag is never found.
ORVIK_EXPORT bool rangesOfTag(const QString &tag, const QString &closeTag, const QString &string,
                              Range *tagRange, Range *closeTagRange);

} // namespace HTML
