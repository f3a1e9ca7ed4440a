/*
 * Manages one autostart file per identifier, with the file itself as the only state. setEnabled()
 * writes or deletes it, while isEnabled() and program() parse it afresh at each call. The program
 * path passes through execValue() on the way in and programOfExecValue() on the way out, so the
 * two must stay exact inverses.
 */
#include "platform/loginitems/LoginItems.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStandardPaths>

namespace platform {

namespace {

// The keys of the [Desktop Entry] group, with their raw (still escaped) values.
QHash<QString, QString> desktopEntry(const QString &path)
{
    QHash<QString, QString> entry;
    QFile file(path);
    // A missing, unreadable or non-regular file gives an empty map, which callers see as an entry
    // without a program.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return entry;
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // The first occurrence of a key wins, and a line with nothing before the "=" is ignored.
        if (inGroup && equals > 0 && !entry.contains(line.left(equals).trimmed()))
            entry.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return entry;
}

bool isTrue(const QString &value)
{
    // An absent key arrives as an empty string and so counts as false.
    return value == QLatin1String("true");
}

} // namespace

// Works in two layers, quoting first and string escapes second. For /opt/a$b the first gives
// "/opt/a\$b" and the second "/opt/a\\$b"; a single backslash in the path ends up as four.
QString LoginItems::execValue(const QString &program)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    // The escapes of a string value come on top: every backslash is doubled.
    QString value;
    for (const QChar c : quoted) {
        if (c == QLatin1Char('\\'))
            value += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            value += QLatin1String("\\n");
        else if (c == QLatin1Char('\t'))
            value += QLatin1String("\\t");
        else if (c == QLatin1Char('\r'))
            value += QLatin1String("\\r");
        else
            value += c;
    }
    return value;
}

// Undoes the layers in reverse: string escapes, then quoting, then "%%". From "/opt/a\\$b" it gets
// "/opt/a\$b" and then /opt/a$b.
QString LoginItems::programOfExecValue(const QString &exec)
{
    QString unescaped;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (exec[i] != QLatin1Char('\\') || i + 1 == exec.size()) {
            unescaped += exec[i];
            continue;
        }
        const QChar next = exec[++i];
        if (next == QLatin1Char('s'))
            unescaped += QLatin1Char(' ');
        else if (next == QLatin1Char('n'))
            unescaped += QLatin1Char('\n');
        else if (next == QLatin1Char('t'))
            unescaped += QLatin1Char('\t');
        else if (next == QLatin1Char('r'))
            unescaped += QLatin1Char('\r');
        else if (next == QLatin1Char('\\'))
            unescaped += QLatin1Char('\\');
        else
            unescaped += QLatin1Char('\\') + QString(next);
    }
    QString argument;
    bool quoted = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (quoted) {
            // The closing quote ends the argument, whatever follows it.
            if (c == QLatin1Char('"'))
                break;
            if (c == QLatin1Char('\\') && i + 1 < unescaped.size())
                argument += unescaped[++i];
            else
                argument += c;
            continue;
        }
        // Leading spaces are skipped; the first space after some text ends the argument, so foot
        // --server gives foot.
        if (c == QLatin1Char(' ')) {
            if (!argument.isEmpty())
                break;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else {
            argument += c;
        }
    }
    argument.replace(QLatin1String("%%"), QLatin1String("%"));
    return argument;
}

QString LoginItems::entryPath(const QString &identifier)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/")
           + identifier + QStringLiteral(".desktop");
}

QString LoginItems::program(const QString &identifier)
{
    return programOfExecValue(desktopEntry(entryPath(identifier)).value(QStringLiteral("Exec")));
}

bool LoginItems::isEnabled(const QString &identifier)
{
    const QHash<QString, QString> entry = desktopEntry(entryPath(identifier));
    // Only an explicit "false" switches the entry off; without the key it counts as enabled.
    if (isTrue(entry.value(QStringLiteral("Hidden")))
        || entry.value(QStringLiteral("X-GNOME-Autostart-enabled")) == QLatin1String("false"))
        return false;
    return !programOfExecValue(entry.value(QStringLiteral("Exec"))).isEmpty();
}

bool LoginItems::setEnabled(const QString &identifier, const QString &program, bool enabled)
{
    const QString path = entryPath(identifier);
    // Disabling an entry that does not exist is a success.
    if (!enabled)
        return !QFileInfo::exists(path) || QFile::remove(path);
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    // Writes to a temporary file that replaces the entry only on commit(), so a failure leaves the
    // old entry whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Both values go into one arg() call: with chained calls, a "%2" inside the identifier would
    // be taken for a placeholder.
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nX-GNOME-Autostart-enabled=true\nNoDisplay=true\n")
                              .arg(identifier, execValue(program));
    file.write(entry.toUtf8());
    // Also returns false if the write above failed, which is why its result is not checked there.
    return file.commit();
}

} // namespace platform
