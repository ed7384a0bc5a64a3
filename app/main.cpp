#include "mainwindow.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <cstdlib>

namespace {

// --help, --help-all and --version are answered before the window's application exists: they need no display, and
// without one QApplication would abort. Anything else on the command line is left to QApplication (-platform,
// -style, ...) as before. Returns the exit status when the program ends here.
int answerInformationOptions(int argc, char *argv[])
{
    QCoreApplication probe(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kestrel-configure"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTREL_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Opens the window that finds serial-to-Ethernet converter modules on UDP port 1500 and sets "
                       "their parameters.\nThe window reads no options; the frame key comes from KESTREL_FRAME_KEY, "
                       "the settings file or the program."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    // Qt's own options (-platform offscreen, ...) are unknown here: they are the window's business.
    parser.parse(QCoreApplication::arguments());
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        if (parser.isSet(QStringLiteral("help-all")))
            std::fputs("\nQt's own options, such as -platform offscreen or -style Fusion, are taken as well: see the "
                       "QApplication and QGuiApplication documentation.\n",
                       stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("kestrel-configure %s\n", KESTREL_VERSION);
        return 0;
    }
    return -1;
}

// On a desktop of X11 or Wayland, a start without either (an ssh session, a service) would end in Qt's abort with a
// hint to reinstall; the user is told what is missing instead. -platform or QT_QPA_PLATFORM choose another way.
bool displayMissing(int argc, char *argv[])
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY")
        || qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        return false;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "-platform") == 0 || qstrcmp(argv[i], "--platform") == 0)
            return false;
    }
    std::fputs("kestrel-configure: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
               "Start it in a desktop session, or on a virtual display: xvfb-run kestrel-configure.\n"
               "kestrelctl does the same from the command line.\n",
               stderr);
    return true;
#else
    Q_UNUSED(argc)
    Q_UNUSED(argv)
    return false;
#endif
}

} // namespace

int main(int argc, char *argv[])
{
    if (const int status = answerInformationOptions(argc, argv); status >= 0)
        return status;
    if (displayMissing(argc, argv))
        return EXIT_FAILURE;
    // The window draws no OpenGL: without this, Qt loads the system's OpenGL stack (with a software renderer,
    // a compiler among it) before the window is first shown, half of the time to a visible window.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication application(argc, argv);
    MainWindow window;
    window.show();
    return application.exec();
}
