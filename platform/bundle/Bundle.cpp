/*
 * Serves resource paths, the information dictionary and string tables from one resource folder. A
 * string lookup goes from localizedString through loadTable and parseStrings to StringsParser, and
 * the finished table is cached by name. The dictionary and the tables are read on first use and
 * kept as long as the bundle lives, so later changes to the files are not seen. One mutex guards
 * both caches and stays locked while a file is read.
 */
#include "platform/bundle/Bundle.h"
#include "platform/foundation/HexDigit.h"

#include "platform/foundation/PlistValue.h"
#include "platform/foundation/ReadFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QStringDecoder>

#include <optional>

namespace platform {

namespace {

Q_LOGGING_CATEGORY(lcBundle, "skerrit.bundle")

const QString DefaultTable = QStringLiteral("Localizable");
const QString LocalizedFolder = QStringLiteral("en.lproj");
// A string table is a few hundred lines; anything far larger is not one.
constexpr qint64 MaxTableBytes = 16 * 1024 * 1024;

QString mainResourcePath()
{
    const QString fromEnvironment = qEnvironmentVariable("SKERRIT_RESOURCES");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    // applicationDirPath needs an application object; before one exists, the program's folder is
    // found through /proc instead.
    const QString programFolder = QCoreApplication::instance()
        ? QCoreApplication::applicationDirPath()
        : QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
    const QString beside = programFolder + QStringLiteral("/../resources");
    if (QFileInfo(beside).isDir())
        return beside;
    return QStringLiteral(SKERRIT_RESOURCE_DIR);
}

// A relative path that stays inside the folder it is appended to.
bool staysInside(const QString &relative)
{
    if (relative.startsWith(QLatin1Char('/')))
        return false;
    // Compares whole components, so "a/../b" is refused while "a..b" is allowed.
    const QStringList parts = relative.split(QLatin1Char('/'));
    return !parts.contains(QStringLiteral(".."));
}

// The slash is allowed here, so token has to check for comment openings itself.
bool isUnquotedChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
        || u == '.' || u == '/' || u == '-' || u == ':';
}


// Escapes can name single surrogates; one without its partner becomes U+FFFD.
void replaceLoneSurrogates(QString &s)
{
    // A high surrogate followed by a low one is stepped over as a pair: D83D DE00 stays, while
    // D83D before an ordinary letter is replaced.
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            s[i] = QChar::ReplacementCharacter;
    }
}

// UTF-16 is recognised only by its byte order mark; text without a mark is read as UTF-8.
QString decodeStrings(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringConverter::Utf16LE).decode(bytes.mid(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringConverter::Utf16BE).decode(bytes.mid(2));
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    return QString::fromUtf8(bytes);
}

// The old text form of string tables: "key" = "value"; entries, comments anywhere.
class StringsParser {
public:
    // The position and the fault are not reset, so one parser object serves for one call of parse.
    explicit StringsParser(QString text) : s_(std::move(text)) {}

    QHash<QString, QString> parse()
    {
        QHash<QString, QString> out;
        while (skipSpace() && i_ < s_.size()) {
            const std::optional<QString> key = token();
            if (!key || !skipSpace())
                break;
            // A key without a value stands for itself: "OK"; yields OK for the key OK. If a key
            // occurs twice in a table, the later entry replaces the earlier one.
            if (peek(';')) {
                ++i_;
                out.insert(*key, *key);
                continue;
            }
            if (!peek('=')) {
                fail("expected '=' or ';'");
                break;
            }
            ++i_;
            if (!skipSpace())
                break;
            const std::optional<QString> value = token();
            if (!value)
                break;
            // Key and value are complete: keep the pair even when its ';' is missing.
            out.insert(*key, *value);
            if (!skipSpace())
                break;
            if (!peek(';')) {
                fail("expected ';'");
                break;
            }
            ++i_;
        }
        // Each early exit from the loop has recorded a fault, so an empty fault_ means the whole
        // text was parsed.
        if (!fault_.isEmpty())
            qCWarning(lcBundle).noquote() << "strings table malformed at line" << line() << ":" << fault_
                                          << "- kept the" << out.size() << "entries before it";
        return out;
    }

private:
    bool peek(char c) const { return i_ < s_.size() && s_.at(i_) == QLatin1Char(c); }
    bool peekPair(char a, char b) const
    {
        return i_ + 1 < s_.size() && s_.at(i_) == QLatin1Char(a) && s_.at(i_ + 1) == QLatin1Char(b);
    }

    // Keeps the first fault.
    void fail(const char *what)
    {
        if (fault_.isEmpty())
            fault_ = QString::fromLatin1(what);
    }

    int line() const
    {
        // Counts the line breaks before the current position. An unterminated comment leaves i_ at
        // its opening, so the line reported is where it starts; an unterminated string has moved
        // i_ to the end of the text.
        return int(QStringView(s_).left(std::min(i_, s_.size())).count(QLatin1Char('\n'))) + 1;
    }

    // Skips white space and comments; false on an unterminated block comment.
    bool skipSpace()
    {
        while (i_ < s_.size()) {
            if (s_.at(i_).isSpace()) {
                ++i_;
            } else if (peekPair('/', '/')) {
                while (i_ < s_.size() && s_.at(i_) != QLatin1Char('\n'))
                    ++i_;
            } else if (peekPair('/', '*')) {
                const qsizetype end = s_.indexOf(QStringLiteral("*/"), i_ + 2);
                if (end < 0) {
                    fail("unterminated comment");
                    return false;
                }
                i_ = end + 2;
            } else {
                break;
            }
        }
        return true;
    }

    // Gives none only after fail has been called. An empty quoted string is a valid token, which
    // is why the result is optional rather than tested for emptiness.
    std::optional<QString> token()
    {
        if (peek('"'))
            return quoted();
        QString out;
        // Stops at a comment opening although the slash is a permitted character: "a/b" is one
        // token, but "a//b" gives "a" and leaves the rest to skipSpace.
        while (i_ < s_.size() && isUnquotedChar(s_.at(i_)) && !peekPair('/', '/') && !peekPair('/', '*'))
            out.append(s_.at(i_++));
        if (out.isEmpty()) {
            fail(i_ < s_.size() ? "unexpected character" : "unexpected end of text");
            return std::nullopt;
        }
        return out;
    }

    std::optional<QString> quoted()
    {
        ++i_; // opening quote
        QString out;
        while (i_ < s_.size()) {
            const QChar c = s_.at(i_++);
            if (c == QLatin1Char('"')) {
                // Done on the finished string, because a character beyond U+FFFF is written as two
                // \U escapes that become a valid pair only once both are appended.
                replaceLoneSurrogates(out);
                return out;
            }
            if (c != QLatin1Char('\\')) {
                out.append(c);
                continue;
            }
            if (i_ >= s_.size())
                break;
            const QChar e = s_.at(i_++);
            switch (e.unicode()) {
            case 'n': out.append(QLatin1Char('\n')); break;
            case 't': out.append(QLatin1Char('\t')); break;
            case 'r': out.append(QLatin1Char('\r')); break;
            case '0': out.append(QChar(0)); break;
            case 'U': {
                int value = 0;
                int digits = 0;
                // Takes at most four digits, so the value fits one UTF-16 unit. Fewer are
                // accepted: "\U41" followed by "g" gives 0x41, the letter A, and then g.
                for (; digits < 4 && i_ < s_.size() && hexDigit(s_.at(i_)) >= 0; ++digits)
                    value = value * 16 + hexDigit(s_.at(i_++));
                if (digits == 0) {
                    fail("\\U without hexadecimal digits");
                    return std::nullopt;
                }
                out.append(QChar(char16_t(value)));
                break;
            }
            default: out.append(e); break; // \" \\ and any other character stand for themselves
            }
        }
        fail("unterminated string");
        return std::nullopt;
    }

    QString s_;
    qsizetype i_ = 0;
    QString fault_;
};

} // namespace

// The members are mutable because const lookups fill the caches.
struct Bundle::Private {
    QString resourcePath;
    mutable QMutex mutex; // guards the caches; the main bundle is read from worker threads too
    mutable std::optional<QVariantMap> info;
    mutable QHash<QString, QHash<QString, QString>> tables;

    QHash<QString, QString> loadTable(const QString &table) const;
};

// Does not lock: localizedString calls it with the mutex held, and QMutex is not recursive by
// default, so nothing called from here may lock it again.
QHash<QString, QString> Bundle::Private::loadTable(const QString &table) const
{
    if (!staysInside(table)) {
        qCWarning(lcBundle) << "refused string table name" << table;
        return {};
    }
    const QString path = resourcePath + QLatin1Char('/') + LocalizedFolder + QLatin1Char('/') + table
        + QStringLiteral(".strings");
    Error error;
    const std::optional<QByteArray> bytes = readRegularFile(path, MaxTableBytes, &error);
    if (!bytes) {
        // A table that does not exist is passed over silently; other read failures are logged.
        // Both give an empty table.
        if (error.code != FileNoSuchFileError)
            qCWarning(lcBundle) << "string table not read:" << error.description;
        return {};
    }
    return Bundle::parseStrings(*bytes);
}

Bundle &Bundle::main()
{
    // The folder is chosen at the first call and kept until the program ends; changing the
    // environment variable afterwards has no effect.
    static Bundle bundle(mainResourcePath());
    return bundle;
}

Bundle::Bundle(const QString &resourcePath)
    : d(std::make_unique<Private>())
{
    // Made absolute at once, so a later change of the working directory does not move the bundle.
    d->resourcePath = QDir::cleanPath(QDir(resourcePath).absolutePath());
}

// Defined here, where Private is complete, because unique_ptr needs the full type to delete it.
Bundle::~Bundle() = default;

QString Bundle::resourcePath() const
{
    return d->resourcePath;
}

QVariantMap Bundle::infoDictionary() const
{
    QMutexLocker lock(&d->mutex);
    if (!d->info) {
        const QString path = d->resourcePath + QStringLiteral("/Info.plist");
        Error error;
        const std::optional<QVariant> root = readPlistFile(path, &error);
        if (root && root->typeId() == QMetaType::QVariantMap) {
            d->info = root->toMap();
        } else {
            if (root)
                qCWarning(lcBundle) << path << "does not hold a dictionary";
            else
                qCWarning(lcBundle) << "no information dictionary:" << error.description;
            // Stores an empty dictionary after a failure, so the file is not read again and the
            // warning is not repeated at each lookup.
            d->info = QVariantMap();
        }
    }
    return *d->info;
}

QVariant Bundle::objectForInfoDictionaryKey(const QString &key) const
{
    // Takes no lock of its own, since infoDictionary does and returns a copy.
    return infoDictionary().value(key);
}

QString Bundle::bundleIdentifier() const
{
    const QVariant id = objectForInfoDictionaryKey(QStringLiteral("CFBundleIdentifier"));
    return id.typeId() == QMetaType::QString ? id.toString() : QString();
}

QString Bundle::pathForResource(const QString &name, const QString &type, const QString &subdirectory) const
{
    if (name.isEmpty())
        return {};
    QString relative = type.isEmpty() ? name : name + QLatin1Char('.') + type;
    if (!subdirectory.isEmpty())
        relative = subdirectory + QLatin1Char('/') + relative;
    // The joined path is checked as well because it includes type, which could bring in ".." by
    // itself.
    if (!staysInside(name) || !staysInside(subdirectory) || !staysInside(relative))
        return {};
    // The resource folder wins over en.lproj. For "a", "png" and "icons" it tries icons/a.png in
    // the first and then in the second.
    for (const QString &folder : {d->resourcePath, d->resourcePath + QLatin1Char('/') + LocalizedFolder}) {
        const QString candidate = QDir::cleanPath(folder + QLatin1Char('/') + relative);
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return {};
}

QString Bundle::localizedString(const QString &key, const QString &value, const QString &table) const
{
    const QString tableName = table.isEmpty() ? DefaultTable : table;
    QMutexLocker lock(&d->mutex);
    auto it = d->tables.find(tableName);
    // Failed tables are cached too, as empty ones, so a missing file costs one read and its
    // lookups go on to the fallback below.
    if (it == d->tables.end())
        it = d->tables.insert(tableName, d->loadTable(tableName));
    const auto found = it->constFind(key);
    if (found != it->cend())
        return *found;
    // With no entry for "Open", a value of "Open file" is returned; with an empty value the result
    // is "Open".
    return value.isEmpty() ? key : value;
}

QHash<QString, QString> Bundle::parseStrings(const QByteArray &bytes)
{
    return StringsParser(decodeStrings(bytes)).parse();
}

QString localized(const QString &key)
{
    return Bundle::main().localizedString(key);
}

} // namespace platform
