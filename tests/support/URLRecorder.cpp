/*
 * Routes the opening of each listed scheme to the open slot, found by its name, until the
 * destructor unsets the handlers.
 */
#include "URLRecorder.h"

#include <QDesktopServices>

URLRecorder::URLRecorder(const QStringList& schemes) : m_schemes(schemes)
{
    for (const QString& scheme : m_schemes)
        QDesktopServices::setUrlHandler(scheme, this, "open");
}

URLRecorder::~URLRecorder()
{
    for (const QString& scheme : m_schemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

void URLRecorder::open(const QUrl& url)
{
    opened.append(url);
}
