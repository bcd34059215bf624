#pragma once

#include <QByteArray>
#include <QObject>

#include <utility>

class QNetworkReply;

// The body of one reply, collected as the bytes arrive and held within a size
// limit. The reply reads at most kReadBufferBytes ahead of the collector, which
// drains every arrival at once; the moment the body would pass the limit, or
// the response announces a longer body, the collected bytes are dropped and
// limitReached() is emitted (once), so the owner can stop the transfer there.
// An endless or oversized answer then costs a few read buffers, not its size.
// A child of its reply; attached right after the reply is created, before
// anything else reads it.
class URLReplyBody : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kReadBufferBytes = 64 * 1024;

    static URLReplyBody* attach(QNetworkReply* reply, qint64 maxBytes);
    // The reply's collector; nullptr for a reply without one.
    static URLReplyBody* of(const QNetworkReply* reply);

    qint64 maxBytes() const { return m_maxBytes; }
    bool isOverLimit() const { return m_overLimit; }
    // The bytes collected so far (none once over the limit).
    const QByteArray& data() const { return m_data; }
    QByteArray takeData() { return std::exchange(m_data, {}); }

signals:
    void limitReached();

private:
    URLReplyBody(QNetworkReply* reply, qint64 maxBytes);
    void drain();
    void checkAnnouncedLength();
    void reachLimit();

    QNetworkReply* m_reply;
    qint64 m_maxBytes;
    QByteArray m_data;
    bool m_overLimit = false;
};
