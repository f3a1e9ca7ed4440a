#pragma once

// Decoding of the byte text of RTF files: \'hh escapes and raw 8-bit bytes, in the code page of
// the current font or of the document.

#include <QByteArray>
#include <QString>

namespace platform::textcodec {

// Code page of a font table \fcharset value; 0 when the charset means "the document's".
int codePageForCharset(int charset);

// Bytes 0x80-0xFF of a single-byte code page, or nullptr when the code page is not single-byte
// or unknown.
const char16_t *singleByteHighHalf(int codePage);

// Whether bytes of this code page go through the multi-byte decoder (CJK code pages, UTF-8).
bool isMultiByte(int codePage);

// Whether the code page can be decoded at all (a single-byte table or a multi-byte decoder).
bool isKnown(int codePage);

// Appends the decoded bytes to out. Unknown code pages decode as Windows-1252; bytes that do not
// form a character become U+FFFD.
void decode(int codePage, const char *bytes, qsizetype size, QString &out);

// Byte of Windows-1252 for a character, or -1 when it has none (used when writing).
int windows1252Byte(char16_t c);

} // namespace platform::textcodec
