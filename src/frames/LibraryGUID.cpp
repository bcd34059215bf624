/*
 * Produces random UUID text in upper case without braces, 36 characters long.
 */
#include "LibraryGUID.h"

#include <QUuid>

QString NewLibraryGUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}
