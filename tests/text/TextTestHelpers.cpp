/*
 * Puts attributes and attributed strings into words for failure messages. The PrintTo functions
 * give gtest either the full description of a set of attributes or a short summary of a string.
 * firstDifference compares the texts first and the runs second, and describes only the first pair
 * of runs that differ, using the same description as PrintTo.
 */
#include "TextTestHelpers.h"

#include <ostream>
#include <sstream>

using namespace platform;

namespace {

// A missing colour gets its own word, so it cannot be taken for black. The colour space is printed
// as its enum number, since equal components in two spaces are not the same colour.
std::string colorText(const std::optional<TextColor> &c)
{
    if (!c)
        return "none";
    std::ostringstream s;
    s << "(" << c->red << "," << c->green << "," << c->blue << "," << c->alpha << " space "
      << int(c->space) << (c->catalogName.isEmpty() ? "" : " " + c->catalogName.toStdString()) << ")";
    return s.str();
}

} // namespace

// Both main colours are always written, the other attributes only when set, which keeps the line
// short. Underline and strikethrough colours therefore show only together with their style.
std::string describe(const TextAttributes &a)
{
    std::ostringstream s;
    if (a.font())
        s << "font " << a.font()->postScriptName.toStdString() << " " << a.font()->pointSize
          << (a.font()->bold ? " bold" : "") << (a.font()->italic ? " italic" : "") << " class "
          << int(a.font()->familyClass) << " charset " << a.font()->charset << "; ";
    s << "fg " << colorText(a.foregroundColor()) << "; bg " << colorText(a.backgroundColor()) << "; ";
    if (a.underlineStyle())
        s << "underline " << a.underlineStyle() << " " << colorText(a.underlineColor()) << "; ";
    if (a.strikethroughStyle())
        s << "strike " << a.strikethroughStyle() << " " << colorText(a.strikethroughColor()) << "; ";
    if (a.superscript())
        s << "super " << a.superscript() << "; ";
    if (a.baselineOffset() != 0)
        s << "baseline " << a.baselineOffset() << "; ";
    if (a.kern() != 0)
        s << "kern " << a.kern() << "; ";
    if (!a.link().isEmpty())
        s << "link " << a.link().toStdString() << "; ";
    if (a.paragraphStyle()) {
        const ParagraphStyle &p = *a.paragraphStyle();
        s << "para align " << int(p.alignment) << " dir " << int(p.baseWritingDirection) << " first "
          << p.firstLineHeadIndent << " head " << p.headIndent << " tail " << p.tailIndent << " tabs "
          << p.tabStops.size() << " deftab " << p.defaultTabInterval << " ls " << p.lineSpacing << " min "
          << p.minimumLineHeight << " max " << p.maximumLineHeight << " mult " << p.lineHeightMultiple
          << " sa " << p.paragraphSpacing << " sb " << p.paragraphSpacingBefore << "; ";
        for (const TextList &list : p.textLists)
            s << "list " << list.identity << " " << list.markerFormat.toStdString() << " from "
              << list.startingItemNumber << (list.prependEnclosingMarker ? " prepend" : "") << "; ";
    }
    // Shows the name, byte count and bounds, not the bytes: attachments holding "png" and "gif"
    // under one name both print as 3 bytes, though they compare as different.
    if (a.attachment())
        s << "attachment " << a.attachment()->fileWrapper().preferredFilename().toStdString() << " "
          << a.attachment()->fileWrapper().regularFileContents().size() << " bytes "
          << a.attachment()->bounds().width() << "x" << a.attachment()->bounds().height() << "; ";
    return s.str();
}

// The qualified name is needed: with the using directive alone this would define a new global
// function and leave the one declared in platform undefined. gtest finds it there through the
// argument's namespace.
void platform::PrintTo(const TextAttributes &attributes, std::ostream *os)
{
    *os << describe(attributes);
}

void platform::PrintTo(const AttributedString &text, std::ostream *os)
{
    *os << "\"" << text.string().left(200).toStdString() << "\" in " << text.runs().size() << " runs";
}

std::string firstTextDifference(const QString &a, const QString &b)
{
    // Ends at the first mismatch or at the end of the shorter text, so "abc" against "abcd" gives
    // 3. Equal texts give their length, so call this only for texts that differ.
    qsizetype i = 0;
    while (i < a.size() && i < b.size() && a.at(i) == b.at(i))
        ++i;
    // The excerpt starts 40 characters before the difference and is at most 100 long. At 50 it
    // starts at 10; at 10 the lower bound keeps the start at 0 instead of -30.
    return "first difference at " + std::to_string(i) + ":\n  got  [" + a.mid(std::max<qsizetype>(0, i - 40), 100).toStdString()
           + "]\n  want [" + b.mid(std::max<qsizetype>(0, i - 40), 100).toStdString() + "]";
}

std::string firstDifference(const AttributedString &a, const AttributedString &b)
{
    // Run ranges are only worth comparing once the texts are the same.
    if (a.string() != b.string())
        return firstTextDifference(a.string(), b.string());
    for (qsizetype i = 0; i < a.runs().size() && i < b.runs().size(); ++i) {
        const AttributedString::Run &ra = a.runs().at(i);
        const AttributedString::Run &rb = b.runs().at(i);
        if (ra.range != rb.range || ra.attributes != rb.attributes) {
            std::ostringstream s;
            s << "run " << i << ": [" << ra.range.location << "+" << ra.range.length << "] "
              << describe(ra.attributes) << "\n   vs [" << rb.range.location << "+" << rb.range.length << "] "
              << describe(rb.attributes) << "\n text [" << a.string().mid(ra.range.location, 60).toStdString() << "]";
            return s.str();
        }
    }
    // Reached when the runs both strings have are all equal, so what can still differ is their
    // number.
    return "run counts " + std::to_string(a.runs().size()) + " vs " + std::to_string(b.runs().size());
}
