#include "HTTPRequestHead.h"

#include <algorithm>
#include <limits>

namespace {

// A "Content-Length" value: one or more decimal digits and nothing else; a
// number too large for qint64 is the largest. -1 when it is no such number.
qint64 declaredLength(const QByteArray& value)
{
    if (value.isEmpty())
        return -1;
    constexpr qint64 kMost = std::numeric_limits<qint64>::max();
    qint64 length = 0;
    for (const char c : value) {
        if (c < '0' || c > '9')
            return -1;
        const int digit = c - '0';
        length = length > (kMost - digit) / 10 ? kMost : length * 10 + digit;
    }
    return length;
}

} // namespace

qsizetype HTTPRequestHead::size(const QByteArray& bytes, qsizetype from)
{
    // The head ends at the first line end followed by an empty line, each
    // line end "\r\n" or "\n". A search resumed at from looks back far enough
    // to find an end that began before it.
    for (qsizetype at = bytes.indexOf('\n', std::max<qsizetype>(0, from - 2)); at >= 0;
         at = bytes.indexOf('\n', at + 1)) {
        if (at + 1 < bytes.size() && bytes[at + 1] == '\n')
            return at + 2;
        if (at + 2 < bytes.size() && bytes[at + 1] == '\r' && bytes[at + 2] == '\n')
            return at + 3;
    }
    return -1;
}

HTTPRequestHead HTTPRequestHead::parse(const QByteArray& head)
{
    HTTPRequestHead parsed;
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    parsed.method = requestLine.value(0);
    parsed.target = requestLine.value(1);
    parsed.version = requestLine.value(2);
    bool transferCoded = false;
    bool badLength = false;
    qint64 length = -1;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray key = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        parsed.headers.append({key, value});
        if (key.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            transferCoded = true;
        } else if (key.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            // The same length twice is one length; two different ones say
            // nothing a server can trust.
            const qint64 declared = declaredLength(value);
            if (declared < 0 || (length >= 0 && declared != length))
                badLength = true;
            length = declared;
        }
    }
    if (transferCoded)
        parsed.framing = Framing::TransferCoding;
    else if (badLength)
        parsed.framing = Framing::BadLength;
    else if (length >= 0)
        parsed.framing = Framing::Length;
    if (parsed.framing == Framing::Length)
        parsed.contentLength = length;
    return parsed;
}

QByteArray HTTPRequestHead::value(const QList<Header>& headers, const QByteArray& name)
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}
