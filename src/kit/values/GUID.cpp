/*
 * Creates a UUID and upper-cases Qt's lower-case hexadecimal digits.
 */
#include "GUID.h"

#include <QUuid>

QString getGUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}
