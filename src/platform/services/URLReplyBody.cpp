#include "URLReplyBody.h"

#include <QNetworkReply>

namespace {

const char* const kObjectName = "gm_replyBody";

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

URLReplyBody* URLReplyBody::attach(QNetworkReply* reply, qint64 maxBytes)
{
    return new URLReplyBody(reply, maxBytes);
}

URLReplyBody* URLReplyBody::of(const QNetworkReply* reply)
{
    return reply ? reply->findChild<URLReplyBody*>(QLatin1String(kObjectName), Qt::FindDirectChildrenOnly) : nullptr;
}

URLReplyBody::URLReplyBody(QNetworkReply* reply, qint64 maxBytes)
    : QObject(reply), m_reply(reply), m_maxBytes(maxBytes)
{
    setObjectName(QLatin1String(kObjectName));
    // Without a read buffer limit the reply takes in whatever the server
    // sends, as fast as it comes, whether or not anyone reads it.
    reply->setReadBufferSize(kReadBufferBytes);
    connect(reply, &QNetworkReply::metaDataChanged, this, &URLReplyBody::checkAnnouncedLength);
    connect(reply, &QNetworkReply::readyRead, this, &URLReplyBody::drain);
    // Connected before the owner's own handler, so the body is whole when it runs.
    connect(reply, &QNetworkReply::finished, this, &URLReplyBody::drain);
}

void URLReplyBody::drain()
{
    if (m_overLimit || !m_reply->isReadable())
        return;
    const qint64 available = m_reply->bytesAvailable();
    if (available <= 0)
        return;
    if (m_maxBytes > 0 && m_data.size() + available > m_maxBytes) {
        reachLimit();
        return;
    }
    m_data += m_reply->read(available);
}

void URLReplyBody::checkAnnouncedLength()
{
    if (m_overLimit || m_maxBytes <= 0)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (isRedirectStatus(status))
        return; // the body that counts comes from where it leads
    bool ok = false;
    const qint64 length = m_reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
    if (ok && length > m_maxBytes)
        reachLimit();
}

void URLReplyBody::reachLimit()
{
    m_overLimit = true;
    m_data = QByteArray();
    emit limitReached();
}
