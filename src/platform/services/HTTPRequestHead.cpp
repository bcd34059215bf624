#include "HTTPRequestHead.h"

HTTPRequestHead HTTPRequestHead::parse(const QByteArray& head)
{
    HTTPRequestHead parsed;
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    parsed.method = requestLine.value(0);
    parsed.target = requestLine.value(1);
    parsed.version = requestLine.value(2);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray key = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        parsed.headers.append({key, value});
        if (key.compare("Content-Length", Qt::CaseInsensitive) == 0)
            parsed.contentLength = value.toLongLong();
    }
    return parsed;
}

QByteArray HTTPRequestHead::value(const QList<Header>& headers, const QByteArray& name)
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}
