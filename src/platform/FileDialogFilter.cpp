#include "platform/FileDialogFilter.h"

namespace mendrel {

namespace {

// "*.smc" as "*.[sS][mM][cC]": file dialogs that match patterns by letter case (the GTK
// one does) then list GAME.SMC and Game.Smc too, as Windows does.
QString anyLetterCase(const QString& pattern) {
    QString result;
    for (const QChar c : pattern) {
        const QChar lower = c.toLower();
        const QChar upper = c.toUpper();
        if (lower == upper)
            result += c;
        else
            result += u'[' + lower + upper + u']';
    }
    return result;
}

} // namespace

QStringList nameFiltersFromDialogFilter(const QString& filter) {
    const QStringList fields = filter.split(u'|');
    QStringList nameFilters;
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        QStringList patterns = fields[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
            pattern = pattern == u"*.*" ? QStringLiteral("*") : anyLetterCase(pattern);
        }
        // No blank before the patterns: the GTK dialog shows all that comes before "(" as the
        // filter's name, blank included.
        nameFilters << QStringLiteral("%1(%2)").arg(fields[i], patterns.join(u' '));
    }
    return nameFilters;
}

} // namespace mendrel
