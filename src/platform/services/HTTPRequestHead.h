#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// The head of an HTTP/1.1 request as a server reads it: the request line and
// the header lines before the blank line that ends them. Lenient the way the
// servers that use it are: lines may end in "\n" alone, white space around
// names and values is dropped, and a line without a name is passed over. How
// the body is delimited is read strictly: a server must never take a body for
// the next request.
class HTTPRequestHead {
public:
    using Header = QPair<QByteArray, QByteArray>;

    // What ends a head when its lines end in "\r\n"; the body, if any, follows it.
    static constexpr char kEnd[] = "\r\n\r\n";

    // The size of the head at the start of the bytes, the blank line that ends
    // it included ("\r\n\r\n", "\n\n" or a mix), or -1 when it has not ended
    // yet. The search starts at from (bytes before it were searched already).
    static qsizetype size(const QByteArray& bytes, qsizetype from = 0);

    // Reads the bytes of a head, with or without the blank line.
    static HTTPRequestHead parse(const QByteArray& head);

    // The value of the first header with this name (case-insensitive); empty
    // when there is none.
    static QByteArray value(const QList<Header>& headers, const QByteArray& name);

    // How the body after the head is delimited.
    enum class Framing {
        NoBody,         // neither "Content-Length" nor "Transfer-Encoding"
        Length,         // "Content-Length"
        BadLength,      // a "Content-Length" that is not a decimal number, or two that differ
        TransferCoding, // a "Transfer-Encoding": a length the head does not give
    };

    QByteArray method;
    QByteArray target;  // as sent: the path, percent-encoded, and any query
    QByteArray version; // "HTTP/1.1"
    QList<Header> headers; // in arrival order
    Framing framing = Framing::NoBody;
    // With Framing::Length the declared length (the largest qint64 when it is
    // larger); otherwise 0.
    qint64 contentLength = 0;
};
