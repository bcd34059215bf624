/*
 * Swaps placeholders such as {{File name}} in a text for values taken from one photo's metadata
 * tree. The numeric tag ties things together: kPlaceholders pairs it with a name, and the switch
 * in metadataValueForTag pairs it with a metadata entry. The constructor builds the names,
 * setMetadata works out the values ahead of time, and processTemplateString then reads just that
 * finished table. Until setMetadata has run the table is empty, so a text comes back with its
 * placeholders still in it.
 */
#include "QMImageMetadataManager.h"

#include "ImageProperties.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

namespace {

// A new entry also needs a case in metadataValueForTag, or its placeholder is replaced by nothing.
struct Placeholder {
    long tag;
    // Serves both as menu title and as the words between the braces, so after a rename a text
    // written with the old name no longer matches.
    const char* displayName;
};

// Menu order is the order of the key texts.
constexpr Placeholder kPlaceholders[] = {
    {0, "File name"},       {1, "File short date"},  {2, "File long date"},
    {3, "File size"},       {100, "EXIF short date"}, {101, "EXIF long date"},
    {200, "IPTC headline"}, {201, "IPTC caption"},    {202, "IPTC location"},
};

// Entries of the photo's metadata tree.
const QString& kFileNameKey = ImageProperties::kFileName;
const QString& kFileDateKey = ImageProperties::kFileDate;
const QString& kFileSizeKey = ImageProperties::kFileSize;
const QString& kExifDictionary = ImageProperties::kExifDictionary;
const QString& kExifDateTimeOriginal = ImageProperties::kExifDateTimeOriginal;
const QString& kIptcDictionary = ImageProperties::kIPTCDictionary;
const QString& kIptcHeadline = ImageProperties::kIPTCHeadline;
const QString& kIptcCaption = ImageProperties::kIPTCCaptionAbstract;
const QString& kIptcSubLocation = ImageProperties::kIPTCSubLocation;

// The locale's long date without the weekday ("July 4, 2013" in en_US): the
// date style the placeholders promise names no day of the week.
QString longDateFormat(const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekdayFirst(QStringLiteral("d{4}[,\\s]*"));
    static const QRegularExpression weekdayLater(QStringLiteral("[,\\s]*d{4}"));
    // A leading weekday takes the separator after it along, any other the separator before it:
    // "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy", and "yyyy MMMM d, dddd" becomes "yyyy MMMM d".
    // Without a weekday neither pattern matches and the format stays as it is.
    format.remove(weekdayFirst.match(format).capturedStart() == 0 ? weekdayFirst : weekdayLater);
    return format.trimmed();
}

// An invalid date gives a null string, which is how a missing or unreadable date travels on to
// setMetadata.
QString formatDate(const QDate& date, bool longStyle)
{
    if (!date.isValid())
        return {};
    const QLocale locale;
    return longStyle ? locale.toString(date, longDateFormat(locale)) : locale.toString(date, QLocale::ShortFormat);
}

QDate dateOf(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        // The day is the one on the user's clock: 23:30 UTC on July 4 counts as July 5 two hours
        // east of UTC.
        return value.toDateTime().toLocalTime().date();
    case QMetaType::QDate:
        return value.toDate();
    case QMetaType::QString:
        return QDateTime::fromString(value.toString(), Qt::ISODate).toLocalTime().date();
    default:
        return {};
    }
}

// The day of an EXIF time ("yyyy:MM:dd HH:mm:ss"). The time is the camera's
// wall-clock time in no particular zone: it is read as date and time of day,
// never placed in the local zone, where a time in a daylight-saving gap
// (02:30 on a spring-forward night) does not exist.
QDate exifDate(const QString& text)
{
    // Ten characters of date, a blank at index 10 and eight of time make 19. Testing the size
    // first also keeps text[10] within the string.
    if (text.size() != 19 || text[10] != QLatin1Char(' '))
        return {};
    const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy:MM:dd"));
    const QTime time = QTime::fromString(text.mid(11), QStringLiteral("HH:mm:ss"));
    // The time is parsed just to validate the whole stamp: "2013:07:04 25:00:00" yields no date,
    // although its date part is fine.
    return time.isValid() ? date : QDate();
}

QString textOf(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QStringList: // IPTC fields may repeat; the first is the value
        return value.toStringList().value(0);
    case QMetaType::QVariantList:
        // The first element goes through textOf again, so a number or a nested list inside the
        // list is resolved by the same rules.
        return value.toList().isEmpty() ? QString() : textOf(value.toList().first());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toString();
    // Types not listed, doubles and maps among them, count as having no text and are not
    // converted.
    default:
        return {};
    }
}

} // namespace

QMImageMetadataManager::QMImageMetadataManager()
{
    for (const Placeholder& p : kPlaceholders)
        m_templateTextForTags.insert(keyForTag(p.tag), QString::fromLatin1(p.displayName));
}

QList<long> QMImageMetadataManager::tags()
{
    // Follows the array, while the menu follows the sorted map; the two orders agree because the
    // array is kept in ascending tag order.
    QList<long> result;
    for (const Placeholder& p : kPlaceholders)
        result.append(p.tag);
    return result;
}

// The padding makes the map's text order equal the numeric order for tags 0 to 9999: "0003" sorts
// before "0100", whereas a bare "3" would sort after "100".
QString QMImageMetadataManager::keyForTag(long tag) { return QString::asprintf("%04ld", tag); }

QString QMImageMetadataManager::templateStringForTag(long tag) const
{
    const QString name = m_templateTextForTags.value(keyForTag(tag));
    return name.isEmpty() ? QString() : QStringLiteral("{{%1}}").arg(name);
}

QString QMImageMetadataManager::metadataValueForTag(long tag) const
{
    switch (tag) {
    case 0: {
        // The entry may hold a full path, of which the last component is kept: "/photos/a.jpg"
        // gives "a.jpg".
        const QString path = textOf(m_metadata.value(kFileNameKey));
        return path.isEmpty() ? QString() : QFileInfo(path).fileName();
    }
    case 1:
    case 2:
        return formatDate(dateOf(m_metadata.value(kFileDateKey)), tag == 2);
    case 3:
        return textOf(m_metadata.value(kFileSizeKey));
    case 100:
    case 101: {
        // A missing dictionary turns into an empty map and then an empty text, which exifDate
        // rejects, so no separate checks are needed along the chain.
        const QString text = textOf(m_metadata.value(kExifDictionary).toMap().value(kExifDateTimeOriginal));
        return formatDate(exifDate(text), tag == 101);
    }
    case 200:
        return textOf(m_metadata.value(kIptcDictionary).toMap().value(kIptcHeadline));
    case 201:
        return textOf(m_metadata.value(kIptcDictionary).toMap().value(kIptcCaption));
    case 202:
        return textOf(m_metadata.value(kIptcDictionary).toMap().value(kIptcSubLocation));
    default:
        return {};
    }
}

void QMImageMetadataManager::setMetadata(const QVariantMap& metadata)
{
    // Must be stored before the loop, because metadataValueForTag reads m_metadata.
    m_metadata = metadata;
    m_valueForTemplate.clear();
    for (const Placeholder& p : kPlaceholders) {
        const QString value = metadataValueForTag(p.tag);
        // A placeholder without a value still gets an entry, so it disappears from the text;
        // without the entry its braces would stay visible.
        m_valueForTemplate.insert(templateStringForTag(p.tag), value.isNull() ? QStringLiteral("") : value);
    }
}

QList<QAction*> QMImageMetadataManager::menuForMetadataSelection(QObject* parent) const
{
    QList<QAction*> items;
    // Only this title is translated. The placeholder titles stay exactly as they appear between
    // the braces.
    items.append(menuItemWithTitle(QCoreApplication::translate("QMImageMetadataManager", "Select"), -1, parent));
    for (auto it = m_templateTextForTags.cbegin(); it != m_templateTextForTags.cend(); ++it)
        items.append(menuItemWithTitle(it.value(), it.key().toLong(), parent));
    return items;
}

QAction* QMImageMetadataManager::menuItemWithTitle(const QString& title, long tag, QObject* parent)
{
    auto* action = new QAction(title, parent);
    // A fixed 64-bit type keeps the stored variant the same on platforms where long has 32 bits
    // and where it has 64.
    action->setData(QVariant::fromValue(qint64(tag)));
    return action;
}

QString QMImageMetadataManager::processTemplateString(const QString& text) const
{
    if (text.isNull())
        return {};
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(QLatin1String("{{"), i);
        if (open < 0) {
            result += QStringView(text).mid(i);
            break;
        }
        result += QStringView(text).mid(i, open - i);
        bool replaced = false;
        for (auto it = m_valueForTemplate.cbegin(); it != m_valueForTemplate.cend(); ++it) {
            // The keys include their closing braces and differ from one another, so at most one
            // can match here and the map's order has no effect.
            if (QStringView(text).mid(open).startsWith(it.key())) {
                result += it.value();
                i = open + it.key().size();
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            // Just one brace is passed over, since a placeholder may begin at the next one: in
            // "{{{File name}}}" the first brace is copied, the match succeeds at the second, and
            // the result is "{a.jpg}".
            result += QLatin1Char('{');
            i = open + 1;
        }
    }
    return result;
}
