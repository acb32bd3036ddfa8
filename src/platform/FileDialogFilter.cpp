#include "platform/FileDialogFilter.h"

namespace mendrel {

QStringList nameFiltersFromDialogFilter(const QString& filter) {
    const QStringList fields = filter.split(u'|');
    QStringList nameFilters;
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        QStringList patterns = fields[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
            if (pattern == u"*.*")
                pattern = QStringLiteral("*");
        }
        nameFilters << QStringLiteral("%1 (%2)").arg(fields[i], patterns.join(u' '));
    }
    return nameFilters;
}

} // namespace mendrel
