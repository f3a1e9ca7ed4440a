// skerrit-pack-theme <folder>: packs a folder of theme artwork into a character-theme collection
// in <folder>/<name>_deflated.bundle.

#include "app/themes/ThemePacking.h"

#include <QGuiApplication>

#include <cstdio>

namespace {

// These values are the process exit status and are spelled out again in the usage text in main, so
// change both together.
enum ExitCode { Packed = 0, Unreadable = 1, Usage = 2, Incomplete = 3 };

// Messages go to stderr, leaving stdout to the output folder path alone.
void printLine(const QString &line)
{
    std::fprintf(stderr, "skerrit-pack-theme: %s\n", line.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char **argv)
{
    // Drawing the samples needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt picks its platform plugin during this construction, so the variable must be set before
    // it.
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // A leading dash counts as an option, so "--help" ends here with status 2; a folder named "-x"
    // has to be given as "./-x".
    if (args.size() != 1 || args.first().isEmpty() || args.first().startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr,
                     "usage: skerrit-pack-theme <folder>\n"
                     "Packs a folder of theme artwork (SVG and PNG files and the collection's property list)\n"
                     "into <folder>/<name>_deflated.bundle: SVG and PNG files compressed, samples made for\n"
                     "the characters without \"imageSample\", other files copied.\n"
                     "Exit status: 0 packed, 1 the folder cannot be read, 2 wrong arguments,\n"
                     "3 some files could not be handled (each is named).\n");
        return Usage;
    }
    const ThemePacking::PackResult result = ThemePacking::packThemeFolder(args.first());
    if (!result.ok()) {
        printLine(result.error);
        return Unreadable;
    }
    for (const QString &problem : result.problems)
        printLine(problem);
    // The path is printed even when problems were listed, so a calling script must check for
    // status 3 as well.
    std::printf("%s\n", result.outputFolder.toLocal8Bit().constData());
    return result.problems.isEmpty() ? Packed : Incomplete;
}
