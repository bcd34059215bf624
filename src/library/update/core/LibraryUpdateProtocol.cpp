/*
 * Builds the file names and request paths of the library update from dates, kinds and GUIDs, and
 * reads names and server answers back. The functions keep no state. Record names are cut by
 * position, which works because a stamp always has the same width. The readers of stamps, counts
 * and base addresses give nullopt for input they refuse, while parseList() passes names on
 * unchecked and the path builders insert GUIDs and stamps as they are.
 */
#include "LibraryUpdateProtocol.h"

#include "DateExtras.h"
#include "GuidCheck.h"
#include "URLLoading.h"

#include <QTimeZone>

namespace LibraryUpdateProtocol {
namespace {

// Eight date digits, a separator and six time digits, as in "20240131-235959".
constexpr qsizetype kStampLength = 15;

// Reads text[from] up to text[from + count - 1] without a bounds check, so the caller checks the
// length first. Comparing characters directly refuses signs, spaces and digits of other scripts;
// at most four digits are asked for, so value cannot overflow.
std::optional<int> digits(const QString& text, qsizetype from, qsizetype count)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const QChar c = text[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

QString catalogueSegment(Catalogue catalogue, const QString& name)
{
    return catalogue == Catalogue::Vantor ? QStringLiteral("vantor_") + name : name;
}

QString kindName(RecordKind kind)
{
    // Singular names, because callers append "s_since" or "_with_id". The return after the switch
    // serves only a value outside the enumeration.
    switch (kind) {
    case RecordKind::Collection: return QStringLiteral("collection");
    case RecordKind::Set: return QStringLiteral("set");
    case RecordKind::Frame: return QStringLiteral("frame");
    }
    return {};
}

} // namespace

QString stampForDate(const QDateTime& date)
{
    return stringInUTCWithTime(date);
}

std::optional<QDateTime> dateFromStamp(const QString& stamp)
{
    if (stamp.size() != kStampLength)
        return std::nullopt;
    // Index 8 is skipped, so "20240131x235959" reads too; isValidRecordFileName() checks that
    // hyphen itself.
    const auto year = digits(stamp, 0, 4);
    const auto month = digits(stamp, 4, 2);
    const auto day = digits(stamp, 6, 2);
    const auto hour = digits(stamp, 9, 2);
    const auto minute = digits(stamp, 11, 2);
    const auto second = digits(stamp, 13, 2);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    const QDate d(*year, *month, *day);
    const QTime t(*hour, *minute, *second);
    // Digits alone are not enough: 20230229 fails as a date and 240000 as a time.
    if (*year < 1 || !d.isValid() || !t.isValid())
        return std::nullopt;
    return QDateTime(d, t, QTimeZone::utc());
}

std::optional<QDateTime> dateFromFilename(const QString& name)
{
    if (name.size() < kStampLength)
        return std::nullopt;
    return dateFromStamp(name.left(kStampLength));
}

QString filenameWithDate(const QDateTime& date, const QString& guid)
{
    // Both values go in with one arg() call, so a "%1" inside the GUID would not be replaced in
    // turn.
    return QStringLiteral("%1-%2").arg(stampForDate(date), guid);
}

bool isValidRecordFileName(const QString& name)
{
    // The size test comes first and keeps both index reads in range. A valid name has at least 17
    // characters: the stamp, a hyphen and one or more for the GUID.
    return name.size() > kStampLength + 1 && name[kStampLength] == QLatin1Char('-')
        && name[8] == QLatin1Char('-') && dateFromFilename(name).has_value()
        && IsSafeGUID(name.mid(kStampLength + 1));
}

QString guidOfRecordFileName(const QString& name)
{
    // Expects a name that passed isValidRecordFileName(); one of 16 characters or fewer gives an
    // empty string.
    return name.mid(kStampLength + 1);
}

QString folderForKind(RecordKind kind)
{
    switch (kind) {
    case RecordKind::Collection: return kCollectionsFolder;
    case RecordKind::Set: return kSetsFolder;
    case RecordKind::Frame: return kFramesFolder;
    }
    return {};
}

QString checkVersionPath(const QString& shortVersion)
{
    // Escaping keeps the version in one path segment: "1.0/2" becomes "1.0%2F2".
    return QStringLiteral("/check_version/") + QString::fromLatin1(QUrl::toPercentEncoding(shortVersion));
}

QString listName(Catalogue catalogue, RecordKind kind)
{
    return catalogueSegment(catalogue, kindName(kind) + QStringLiteral("s_since"));
}

QString listPath(Catalogue catalogue, RecordKind kind, const QString& stamp)
{
    // For the Vantor sets this gives, for example, "/vantor_sets_since/20240131-235959".
    return QStringLiteral("/%1/%2").arg(listName(catalogue, kind), stamp);
}

QString recordWithIdPath(Catalogue catalogue, RecordKind kind, const QString& guid)
{
    return QStringLiteral("/%1/%2").arg(catalogueSegment(catalogue, kindName(kind) + QStringLiteral("_with_id")),
                                        guid);
}

QString countUpdatesPath(const QString& stamp)
{
    // No catalogue in the path: one answer carries both counts, read by parseCounts().
    return QStringLiteral("/count_updates/") + stamp;
}

QString recordPath(RecordKind kind, const QString& recordFileName)
{
    return folderForKind(kind) + QLatin1Char('/') + recordFileName;
}

QString frameImageRecordPath(const QString& imageGuid)
{
    return QStringLiteral("FrameImages/%1").arg(imageGuid);
}

QString imagePath(const QString& imageGuid)
{
    return imageGuid;
}

QStringList parseList(const QString& body)
{
    // Only "\n" separates, so a "\r" would stay in the name. An empty body gives an empty list.
    return body.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QByteArray formatList(const QStringList& names)
{
    return names.join(QLatin1Char('\n')).toUtf8();
}

std::optional<QStringList> parseCounts(const QString& body)
{
    // Empty fields are kept, so two spaces between the numbers make the second field empty and the
    // answer is refused. Fields after the second are ignored.
    const QStringList fields = body.split(QLatin1Char(' '));
    if (fields.size() < 2)
        return std::nullopt;
    // Counts are shown to the user: only plain decimal numbers are taken.
    for (qsizetype i = 0; i < 2; ++i) {
        const QString& field = fields[i];
        // The counts stay text, so nothing can overflow; the limit of 12 digits bounds what is
        // shown.
        if (field.isEmpty() || field.size() > 12)
            return std::nullopt;
        for (const QChar c : field)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
    }
    return QStringList{fields[0], fields[1]};
}

std::optional<QUrl> parseBaseURL(const QString& body, const QUrl& serviceURL)
{
    const QUrl url(body, QUrl::StrictMode);
    if (!URLLoading::isHTTPURL(url) || !url.isValid() || url.isRelative())
        return std::nullopt;
    // A secure service never hands the client over to plain HTTP.
    if (serviceURL.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return url;
}

QUrl resolve(const QUrl& base, const QString& path)
{
    // Against a base path "/lib/standard/", "Sets/x" gives "/lib/standard/Sets/x"; without the
    // final slash, "standard" would be replaced and the result would be "/lib/Sets/x".
    return base.resolved(QUrl(path, QUrl::StrictMode));
}

} // namespace LibraryUpdateProtocol
