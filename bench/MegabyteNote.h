#pragma once

// The long notes of the text benchmarks. megabyteNote: 1 MB of text in paragraphs of about
// paragraphLength characters, a few hundred runs of other attributes (bold, red, and links when
// asked), and 20 attachments spread through it, each made by attachmentAt(i, plain attributes).
// longNote: the same of any size, with as many runs as asked.

#include "platform/text/AttributedString.h"

#include <functional>

inline platform::AttributedString longNote(qsizetype size, int paragraphLength, int runs, bool links,
                                           const std::function<platform::TextAttachment(int)> &attachmentAt)
{
    using namespace platform;
    constexpr int pictures = 20;
    const QString words = QStringLiteral("The quick brown fox jumps over the lazy dog, again and again. ");
    QString text;
    text.reserve(size);
    while (text.size() < size) {
        const int length = paragraphLength / 2 + int(text.size() * 7919 % paragraphLength);
        for (int i = 0; i < length; ++i)
            text.append(words.at(i % words.size()));
        text.append(QLatin1Char('\n'));
    }
    text.truncate(size);

    TextFont font;
    font.postScriptName = QStringLiteral("Helvetica");
    font.pointSize = 12;
    TextAttributes plain;
    plain.setFont(font);
    TextAttributes bold = plain;
    font.postScriptName = QStringLiteral("Helvetica-Bold");
    font.bold = true;
    bold.setFont(font);
    TextAttributes red = plain;
    red.setForegroundColor(TextColor::fromRgb8(200, 0, 0));
    TextAttributes link = plain;
    link.setLink(QStringLiteral("https://example.org"));
    const TextAttributes kinds[] = {bold, red, link};
    const int kindCount = links ? 3 : 2;

    AttributedString note(text, plain);
    const qsizetype step = size / runs;
    for (int i = 0; i < runs; ++i)
        note.setAttributes(kinds[i % kindCount], TextRange{i * step + step / 3, 12});
    for (int i = 0; i < pictures; ++i) {
        note.replaceCharacters(TextRange{(i + 1) * (size / (pictures + 1)), 1},
                               AttributedString::withAttachment(attachmentAt(i), plain));
    }
    return note;
}

inline platform::AttributedString megabyteNote(int paragraphLength, bool links,
                                               const std::function<platform::TextAttachment(int)> &attachmentAt)
{
    return longNote(1024 * 1024, paragraphLength, 300, links, attachmentAt);
}
