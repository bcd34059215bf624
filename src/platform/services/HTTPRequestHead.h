#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// The head of an HTTP/1.1 request as a server reads it: the request line and
// the header lines before the blank line that ends them. Lenient the way the
// servers that use it are: lines may end in "\n" alone, white space around
// names and values is dropped, and a line without a name is passed over.
class HTTPRequestHead {
public:
    using Header = QPair<QByteArray, QByteArray>;

    // What ends a head; the body, if any, follows it.
    static constexpr char kEnd[] = "\r\n\r\n";

    // Reads the bytes of a head, the blank line left out.
    static HTTPRequestHead parse(const QByteArray& head);

    // The value of the first header with this name (case-insensitive); empty
    // when there is none.
    static QByteArray value(const QList<Header>& headers, const QByteArray& name);

    QByteArray method;
    QByteArray target;  // as sent: the path, percent-encoded, and any query
    QByteArray version; // "HTTP/1.1"
    QList<Header> headers; // in arrival order
    qint64 contentLength = 0; // the "Content-Length" given (the last one), 0 when none or unreadable
};
