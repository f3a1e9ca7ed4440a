// skerrit-launcher: the program the autostart entry starts at login. It starts the notes
// program of its edition, found by its absolute path beside the launcher (never whatever
// program claims a URL scheme), and quits at once. It shares no code with the application.

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QXmlStreamReader>

#include <syslog.h>

namespace {

struct Edition {
    const char *launcherIdentifier;
    const char *program;   // file name beside the launcher
};

// Compared in this order. An identifier of no row, or none, is this application's launcher.
constexpr Edition Editions[] = {
    {"com.pellmoor.veltrin.launcher", "Veltrin"},
    {"com.pellmoor.veltrin.free.launcher", "Veltrin Free"},
    {"com.pellmoor.skerrit.launcher", "Skerrit"},
    {"com.pellmoor.skerrit.free.launcher", "Skerrit Free"},
};
constexpr int OwnEdition = 2;

const Edition &editionFor(const QString &identifier)
{
    for (const Edition &edition : Editions) {
        if (identifier == QLatin1String(edition.launcherIdentifier))
            return edition;
    }
    return Editions[OwnEdition];
}

// "CFBundleIdentifier" of the launcher's information file (a property list named after the
// program, beside it); empty when there is none.
QString bundleID(const QString &infoPath)
{
    QFile file(infoPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&file);
    // Keys of the top dictionary only (depth 2: plist, dict).
    int depth = 0;
    QString key;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            --depth;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (depth == 2 && xml.name() == QLatin1String("key")) {
            key = xml.readElementText();
            continue;
        }
        if (depth == 2 && xml.name() == QLatin1String("string") && key == QLatin1String("CFBundleIdentifier"))
            return xml.readElementText().trimmed();
        if (depth == 2)
            key.clear();
        ++depth;
    }
    return {};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Also on stderr, which the session keeps when no system log runs.
    openlog("skerrit-launcher", LOG_PID | LOG_PERROR, LOG_USER);
    syslog(LOG_NOTICE, "%s", "*** Veltrin Launcher ***");

    const QString self = QCoreApplication::applicationFilePath();
    const Edition &edition = editionFor(bundleID(self + QStringLiteral(".plist")));
    const QString program = QFileInfo(self).absolutePath() + QLatin1Char('/') + QLatin1String(edition.program);

    QProcess process;
    process.setProgram(program);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!process.startDetached())
        syslog(LOG_NOTICE, "** error %s: %s", qUtf8Printable(program), qUtf8Printable(process.errorString()));
    closelog();
    return 0;
}
