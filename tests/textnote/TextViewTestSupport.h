#pragma once

// A note's text view as a page shows it, and a long text of paragraphs for it.

#include "app/textnote/RBNoteTextView.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/text/AttributedString.h"

#include <QCoreApplication>

#include <functional>
#include <memory>

namespace textviewtest {

// A shown 400x600 view at the default zoom.
inline std::unique_ptr<RBNoteTextView> shownView()
{
    platform::UserDefaults::standard().removeObject(ZoomTextView::DefaultZoomFactorKey);
    auto view = std::make_unique<RBNoteTextView>();
    view->resize(400, 600);
    view->show();
    QCoreApplication::processEvents();
    return view;
}

// Paragraphs of words in DejaVu Sans 12, paragraph p of lengthOf(p) characters, until the text
// is at least length long (or `paragraphs` of them), then "The end.".
inline platform::AttributedString paragraphsText(qsizetype length, qsizetype paragraphs,
                                                 const std::function<int(int)> &lengthOf)
{
    const QString words = QStringLiteral("The quick brown fox jumps over the lazy dog. ");
    QString text;
    text.reserve(length);
    for (int p = 0; text.size() < length || p < paragraphs; ++p) {
        for (int i = 0, n = lengthOf(p); i < n; ++i)
            text.append(words.at((i + p) % words.size()));
        text.append(QLatin1Char('\n'));
    }
    text.append(QStringLiteral("The end."));
    platform::TextAttributes attributes;
    platform::TextFont font;
    font.postScriptName = QStringLiteral("DejaVuSans");
    font.pointSize = 12;
    attributes.setFont(font);
    return platform::AttributedString(text, attributes);
}

} // namespace textviewtest
