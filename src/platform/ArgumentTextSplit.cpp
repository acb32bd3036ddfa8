#include "platform/HostEnvironment.h"

#include <QCoreApplication>

namespace mendrel {

// This host hands the arguments over already split and without the shell's quotes.
QString hostArgumentText() {
    return argumentTextFromArguments(QCoreApplication::arguments().mid(1));
}

} // namespace mendrel
