#include "NativeFileNames.h"

#include <QFile>

namespace {

constexpr char16_t kFirstEscape = 0xDC80; // stands for the byte 0x80; 0xDCFF for 0xFF

// The length of the UTF-8 character that starts at `at`, or 0 when the bytes
// there are not one (a stray continuation byte, a cut sequence, an overlong
// form, a surrogate, a code point past U+10FFFF).
qsizetype characterLength(const QByteArray& bytes, qsizetype at)
{
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    char32_t point = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (at + length > bytes.size())
        return 0;
    for (qsizetype i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        point = (point << 6) | (byte(at + i) & 0x3F);
    }
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return 0;
    return length;
}

bool isEscape(QChar c)
{
    return c.unicode() >= kFirstEscape && c.unicode() <= 0xDCFF;
}

} // namespace

QString NativeFileNames::decode(const QByteArray& name)
{
    QString decoded;
    qsizetype runStart = 0; // the UTF-8 text since the last escaped byte
    qsizetype at = 0;
    bool escaped = false;
    while (at < name.size()) {
        const qsizetype length = characterLength(name, at);
        if (length > 0) {
            at += length;
            continue;
        }
        escaped = true;
        decoded += QFile::decodeName(name.mid(runStart, at - runStart));
        decoded += QChar(char16_t(kFirstEscape + (static_cast<unsigned char>(name[at]) - 0x80)));
        runStart = ++at;
    }
    if (!escaped)
        return QFile::decodeName(name);
    decoded += QFile::decodeName(name.mid(runStart));
    return decoded;
}

QByteArray NativeFileNames::encode(const QString& name)
{
    // An escape is a lone low surrogate: one after a high surrogate is the
    // second half of a character.
    auto escapeAt = [&name](qsizetype i) { return isEscape(name[i]) && (i == 0 || !name[i - 1].isHighSurrogate()); };
    qsizetype first = 0;
    while (first < name.size() && !escapeAt(first))
        ++first;
    if (first == name.size())
        return QFile::encodeName(name);
    QByteArray encoded;
    qsizetype runStart = 0;
    for (qsizetype i = first; i < name.size(); ++i) {
        if (!escapeAt(i))
            continue;
        encoded += QFile::encodeName(name.mid(runStart, i - runStart));
        encoded += char(0x80 + (name[i].unicode() - kFirstEscape));
        runStart = i + 1;
    }
    encoded += QFile::encodeName(name.mid(runStart));
    return encoded;
}
