#include "app/CommandLine.h"

#include "Version.h"

#include <QCommandLineParser>
#include <QCoreApplication>

namespace mendrel {

std::optional<QString> commandLineAnswer(const QStringList& arguments) {
    QCommandLineParser parser;
    // -reverse is Qt's option, not -r -e -v...: single-dash words are whole names.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Applies IPS patches to files and creates IPS patches, in one window."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("patch"),
        QStringLiteral("An IPS patch to apply: Mendrel starts with it chosen and asks for the "
                       "file to patch."),
        QStringLiteral("[patch.ips]"));
    // Options of Qt's own (-platform, -style) and other words are not errors here: they are
    // left to the window, which ignores what it does not use.
    parser.parse(arguments);
    if (parser.isSet(help))
        return parser.helpText();
    if (parser.isSet(version))
        return QStringLiteral("Mendrel %1\n").arg(QLatin1String(kVersion));
    return std::nullopt;
}

} // namespace mendrel
