/*
 * Finds the resource folder, reads string tables from the bundle inside it and answers look-ups by
 * key. A look-up resolves the bundle path afresh, then takes the table from a cache shared by all
 * threads, parsing the file when the cache lacks it. StringsParser turns the file's text into a
 * hash in one forward pass.
 */
#include "framework/OrvikResources_p.h"
#include "framework/HexDigit_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

namespace OrvikResources {

namespace {

const QString BundleName = QStringLiteral("OrvikResources.bundle");
const QString LocalizedFolder = QStringLiteral("en.lproj");

using orvik::hexDigit;

// One cursor, i_, moves forward through the text, so an instance is good for one parse.
class StringsParser {
public:
    explicit StringsParser(QString text) : s_(std::move(text)) {}

    // Stops at the first malformed entry and keeps the pairs read before it. A repeated key takes
    // its last value.
    QHash<QString, QString> parse()
    {
        QHash<QString, QString> out;
        for (;;) {
            skipSpace();
            if (i_ >= s_.size())
                break;
            std::optional<QString> key = quoted();
            if (!key || !expect(u'='))
                break;
            std::optional<QString> value = quoted();
            if (!value)
                break;
            // Stored before the semicolon is checked, so a final pair without one still counts.
            out.insert(*key, *value);
            if (!expect(u';'))
                break;
        }
        return out;
    }

private:
    void skipSpace()
    {
        while (i_ < s_.size()) {
            if (s_.at(i_).isSpace()) {
                ++i_;
            } else if (QStringView(s_).mid(i_).startsWith(u"//")) {
                const qsizetype end = s_.indexOf(u'\n', i_);
                i_ = end < 0 ? s_.size() : end + 1;
            } else if (QStringView(s_).mid(i_).startsWith(u"/*")) {
                const qsizetype end = s_.indexOf(QStringLiteral("*/"), i_ + 2);
                i_ = end < 0 ? s_.size() : end + 2;
            } else {
                break;
            }
        }
    }

    // Moves past the character on a match; otherwise just the white space and comments before it
    // are consumed.
    bool expect(char16_t c)
    {
        skipSpace();
        if (i_ >= s_.size() || s_.at(i_) != c)
            return false;
        ++i_;
        return true;
    }

    // Gives nothing when no quote opens here, the closing quote is missing or a \U escape is
    // broken; parse then stops.
    std::optional<QString> quoted()
    {
        skipSpace();
        if (i_ >= s_.size() || s_.at(i_) != u'"')
            return std::nullopt;
        ++i_;
        QString out;
        while (i_ < s_.size()) {
            const QChar c = s_.at(i_++);
            if (c == u'"')
                return out;
            if (c != u'\\') {
                out.append(c);
                continue;
            }
            if (i_ >= s_.size())
                break;
            const QChar e = s_.at(i_++);
            switch (e.unicode()) {
            case u'n': out.append(u'\n'); break;
            case u't': out.append(u'\t'); break;
            case u'r': out.append(u'\r'); break;
            case u'U': {
                // Exactly four hexadecimal digits: one UTF-16 unit.
                char16_t unit = 0;
                // "\U0041" builds 0, 0, 4, then 4 * 16 + 1 = 65, the letter A. A character beyond
                // U+FFFF needs two such escapes, one per surrogate.
                for (int n = 0; n < 4; ++n, ++i_) {
                    const int digit = i_ < s_.size() ? hexDigit(s_.at(i_)) : -1;
                    if (digit < 0)
                        return std::nullopt;
                    unit = char16_t(unit * 16 + digit);
                }
                out.append(QChar(unit));
                break;
            }
            default: out.append(e); break; // \" and \\ stand for themselves
            }
        }
        return std::nullopt;
    }

    QString s_;
    qsizetype i_ = 0;
};

// Guards tableCache; hold it for any access, including while an iterator into the cache is in use.
QMutex cacheMutex;
QHash<QString, QHash<QString, QString>> tableCache; // by table file path

} // namespace

// The environment variable wins and is not checked for existence; next comes a "resources" folder
// beside the program's own, then the path set at build time.
QString applicationResourceFolder()
{
    const QString fromEnvironment = qEnvironmentVariable("SKERRIT_RESOURCES");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    // applicationDirPath needs an application object, so without one this step is skipped.
    if (QCoreApplication::instance()) {
        const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/../resources");
        if (QFileInfo(beside).isDir())
            return QDir::cleanPath(beside);
    }
    return QStringLiteral(SKERRIT_RESOURCE_DIR);
}

QString bundlePath()
{
    const QString path = applicationResourceFolder() + QLatin1Char('/') + BundleName;
    return QFileInfo(path).isDir() ? path : QString();
}

std::optional<QString> lookUp(const QString &table, const QString &key)
{
    const QString bundle = bundlePath();
    if (bundle.isEmpty())
        return std::nullopt;
    // The full path is the cache key, so a change of resource folder does not serve tables from
    // the old one.
    const QString path = bundle + QLatin1Char('/') + LocalizedFolder + QLatin1Char('/') + table
        + QStringLiteral(".strings");

    QMutexLocker lock(&cacheMutex);
    auto it = tableCache.constFind(path);
    if (it == tableCache.cend()) {
        QFile file(path);
        // A failed open is not cached, so the next look-up tries again. A parsed table stays for
        // the life of the process, and later edits to its file go unseen.
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        it = tableCache.insert(path, parseStrings(file.readAll()));
    }
    const auto found = it->constFind(key);
    if (found == it->cend())
        return std::nullopt;
    return *found;
}

QHash<QString, QString> parseStrings(const QByteArray &bytes)
{
    QString text = QString::fromUtf8(bytes);
    // A byte order mark left in front is not white space to the parser, which would stop there
    // with an empty table.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return StringsParser(std::move(text)).parse();
}

} // namespace OrvikResources
