#pragma once

#include <QString>

// Every attribute key of the rich-text toolkit, the desktop and the Core Text vocabularies in
// one table. Where both vocabularies use one key string (the font, the paragraph style, ...)
// there is one constant of each name holding the same string, so converters replace values
// under that key rather than add entries beside them.
namespace orvik::AttributeKey {

// Shared by both vocabularies.
inline const QString Font = QStringLiteral("NSFont");
inline const QString Kern = QStringLiteral("NSKern");
inline const QString Ligature = QStringLiteral("NSLigature");
inline const QString CharacterShape = QStringLiteral("NSCharacterShape");
inline const QString StrokeWidth = QStringLiteral("NSStrokeWidth");
inline const QString StrokeColor = QStringLiteral("NSStrokeColor");
inline const QString Superscript = QStringLiteral("NSSuperScript");
inline const QString UnderlineStyle = QStringLiteral("NSUnderline");
inline const QString UnderlineColor = QStringLiteral("NSUnderlineColor");
inline const QString VerticalForms = QStringLiteral("NSVerticalGlyphForm");
inline const QString GlyphInfo = QStringLiteral("NSGlyphInfo");
inline const QString ParagraphStyle = QStringLiteral("NSParagraphStyle");
inline const QString Attachment = QStringLiteral("NSAttachment");

// Desktop names of the shared keys.
inline const QString NSFont = Font;
inline const QString NSKern = Kern;
inline const QString NSLigature = Ligature;
inline const QString NSCharacterShape = CharacterShape;
inline const QString NSStrokeWidth = StrokeWidth;
inline const QString NSStrokeColor = StrokeColor;
inline const QString NSSuperscript = Superscript;
inline const QString NSUnderlineStyle = UnderlineStyle;
inline const QString NSUnderlineColor = UnderlineColor;
inline const QString NSGlyphInfo = GlyphInfo;
inline const QString NSParagraphStyle = ParagraphStyle;
inline const QString NSAttachment = Attachment;

// Core Text names of the shared keys.
inline const QString CTFont = Font;
inline const QString CTKern = Kern;
inline const QString CTLigature = Ligature;
inline const QString CTCharacterShape = CharacterShape;
inline const QString CTStrokeWidth = StrokeWidth;
inline const QString CTStrokeColor = StrokeColor;
inline const QString CTSuperscript = Superscript;
inline const QString CTUnderlineStyle = UnderlineStyle;
inline const QString CTUnderlineColor = UnderlineColor;
inline const QString CTVerticalForms = VerticalForms;
inline const QString CTGlyphInfo = GlyphInfo;
inline const QString CTParagraphStyle = ParagraphStyle;

// Keys of one vocabulary only.
inline const QString NSForegroundColor = QStringLiteral("NSColor");
inline const QString NSBackgroundColor = QStringLiteral("NSBackgroundColor");
inline const QString NSLink = QStringLiteral("NSLink");
inline const QString NSShadow = QStringLiteral("NSShadow");
inline const QString NSStrikethroughStyle = QStringLiteral("NSStrikethrough");
inline const QString NSObliqueness = QStringLiteral("NSObliqueness");
inline const QString NSExpansion = QStringLiteral("NSExpansion");
inline const QString CTForegroundColor = QStringLiteral("CTForegroundColor");
inline const QString CTForegroundColorFromContext = QStringLiteral("CTForegroundColorFromContext");

// This library's key for an attachment cell in the serialised form.
inline const QString RBAttachmentCell = QStringLiteral("RBAttachmentCellAttributeName");

// Font property lists and descriptors.
inline const QString RBFontBundlePath = QStringLiteral("RBFontBundlePath");
inline const QString RBFontSize = QStringLiteral("RBFontSize");
inline const QString CTFontPostScriptName = QStringLiteral("postscriptName");
inline const QString CTFontName = QStringLiteral("NSFontNameAttribute");

} // namespace orvik::AttributeKey
