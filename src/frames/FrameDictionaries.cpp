// The dictionary form of the library records: what the admin export writes
// into update files and the update client reads back. Dictionaries from
// outside are checked key by key before anything is stored: a missing or
// unsafe GUID, a value of the wrong type, a parent or type that does not exist
// or a colour of any other shape refuses the whole record.
#include "ColorArchive.h"
#include "Frame.h"
#include "FrameAttribute.h"
#include "FrameCollection.h"
#include "FrameDictionaryReaders.h"
#include "FrameImage.h"
#include "FrameSet.h"
#include "FrameType.h"
#include "FrameTypes.h"
#include "GuidCheck.h"
#include "PropertyList.h"

#include <QtDebug>

#include <cmath>
#include <limits>

namespace {

// Writers and readers below share these keys, so a changed spelling would leave the old key in
// existing dictionaries unread.
const QString kName = QStringLiteral("name");
const QString kGuid = QStringLiteral("guid");
const QString kDescription = QStringLiteral("adescription");
const QString kUrl = QStringLiteral("url");
const QString kAuthor = QStringLiteral("author");
const QString kCatalogRef = QStringLiteral("catalogRef");
const QString kIconGuid = QStringLiteral("iconGUID");
const QString kCollectionGuid = QStringLiteral("framecollectionGUID");
const QString kSetGuid = QStringLiteral("framesetGUID");
const QString kFrameType = QStringLiteral("frametype");
const QString kAttributes = QStringLiteral("attributes");
const QString kAttributeKinds = QStringLiteral("attributeKinds");
const QString kFilename = QStringLiteral("filename");

// Leaves a null string out but still writes an empty one, so a missing key means that the record
// had no value.
void putString(QVariantMap& dictionary, const QString& key, const QString& value)
{
    if (!value.isNull())
        dictionary.insert(key, value);
}

bool isString(const QVariant& value)
{
    return value.typeId() == QMetaType::QString;
}

// Goes by the stored type, because QVariant would also convert the text "12" or the number 3.7 to
// an integer. A bool does not count as an integer either.
bool isInteger(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// Integers count as numbers too, so a real attribute accepts 5 as well as 5.0.
bool isNumber(const QVariant& value)
{
    return isInteger(value) || value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

// An integer the attribute's 32-bit integer value holds as it is.
bool fitsIntegerAttribute(const QVariant& value)
{
    // Unsigned values are compared as unsigned: 18446744073709551615 read as a signed 64-bit
    // number would be -1 and pass the range test below.
    if (value.typeId() == QMetaType::UInt || value.typeId() == QMetaType::ULongLong)
        return value.toULongLong() <= qulonglong(std::numeric_limits<int>::max());
    const qint64 number = value.toLongLong();
    return number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max();
}

// A number the attribute's 32-bit real value holds as a finite number: no NaN,
// no infinity, nothing that would overflow to one (1e300 as a float).
bool fitsRealAttribute(const QVariant& value)
{
    // The magnitude test catches what isfinite lets through: 1e39 is a finite double but lies
    // above the largest float, about 3.4e38.
    const double number = value.toDouble();
    return std::isfinite(number) && std::abs(number) <= double(std::numeric_limits<float>::max());
}

// Checks the keys every record kind shares; answers an empty text when they
// are well formed, else what is wrong.
QString checkCommonKeys(const QVariantMap& d, const QStringList& stringKeys, const QStringList& guidKeys)
{
    // An absent key passes, so the readers test for the keys they require themselves. The first
    // bad key ends the check, and only that one is reported.
    for (const QString& key : stringKeys)
        if (d.contains(key) && !isString(d.value(key)))
            return QStringLiteral("value of key %1 is not a string").arg(key);
    for (const QString& key : guidKeys)
        if (d.contains(key) && (!isString(d.value(key)) || !IsSafeGUID(d.value(key).toString())))
            return QStringLiteral("value of key %1 is not a valid GUID").arg(key);
    return {};
}

// Gives a null string for an absent key, which the setters then store in place of the old value.
QString stringValue(const QVariantMap& d, const QString& key)
{
    return d.contains(key) ? d.value(key).toString() : QString();
}

// The name, GUID, description and URL every record kind carries.
template <class Record>
void putCommonKeys(QVariantMap& dictionary, const Record& record)
{
    putString(dictionary, kName, record.name());
    putString(dictionary, kGuid, record.guid());
    putString(dictionary, kDescription, record.adescription());
    putString(dictionary, kUrl, record.url());
}

// Sets all four fields, including those the dictionary lacks: updating a record from a dictionary
// with only a GUID and a name clears its description and URL. The GUID comes in separately because
// the caller has already checked it and used it to find the record.
template <class Record>
void setCommonKeys(Record& record, const QVariantMap& d, const QString& guid)
{
    record.setName(stringValue(d, kName));
    record.setGuid(guid);
    record.setAdescription(stringValue(d, kDescription));
    record.setUrl(stringValue(d, kUrl));
}

// A reader's refusal goes to the caller's text when it asks for one, else to
// the program's log; the detail (a whole dictionary) only ever to the log.
void refuse(QString* refusal, const QString& message, const QString& logDetail = QString())
{
    if (refusal)
        *refusal = message;
    else
        qWarning().noquote() << (logDetail.isEmpty() ? message : message + QLatin1Char(' ') + logDetail);
}

// Turns the dictionary into property-list XML for the log, or into a fixed placeholder when it
// cannot be written in that form.
QString describe(const QVariantMap& dictionary)
{
    const auto data = PropertyList::toData(dictionary, PropertyList::Format::Xml);
    return data ? QString::fromUtf8(*data) : QStringLiteral("(dictionary)");
}

// The attribute values of a frame dictionary, checked against the kinds the
// frame type gives each name. Answers an empty text when all are well formed.
QString checkAttributeValues(const QVariantMap& attributes, const QString& typeName)
{
    // A type missing from the list gives nothing to check against, so its values pass here.
    // Whether a record of that type exists is tested separately in ReadFrameDictionary.
    const auto definitions = FrameTypes::shared().attributesForType(typeName);
    if (!definitions)
        return {};
    for (const auto& definition : *definitions) {
        // A defined attribute may be absent; it is then not an error. Names the type does not
        // define are not looked at.
        if (!attributes.contains(definition.name))
            continue;
        const QVariant value = attributes.value(definition.name);
        bool ok = true;
        switch (definition.kind) {
        case FrameAttribute::KindText: ok = isString(value); break;
        case FrameAttribute::KindImage: ok = isString(value) && IsSafeGUID(value.toString()); break;
        case FrameAttribute::KindInteger:
            // Type and range are told apart in the message: the text "7" is reported as the wrong
            // type, the integer 3000000000 as outside the 32-bit range.
            ok = isInteger(value);
            if (ok && !fitsIntegerAttribute(value))
                return QStringLiteral("attribute %1 holds an integer outside the 32-bit range").arg(definition.name);
            break;
        case FrameAttribute::KindReal:
            ok = isNumber(value);
            if (ok && !fitsRealAttribute(value))
                return QStringLiteral("attribute %1 holds a number that is not finite").arg(definition.name);
            break;
        case FrameAttribute::KindFlag: ok = value.typeId() == QMetaType::Bool; break;
        case FrameAttribute::KindColor: {
            QString error;
            // The bytes are decoded only when the value is a byte array, so the decoder's error
            // text is used only in that case. A value of another type falls through to the general
            // message below.
            ok = value.typeId() == QMetaType::QByteArray && ColorArchive::decode(value.toByteArray(), &error);
            if (!ok && value.typeId() == QMetaType::QByteArray)
                return QStringLiteral("attribute %1 holds no colour: %2").arg(definition.name, error);
            break;
        }
        default: break;
        }
        if (!ok)
            return QStringLiteral("attribute %1 has a value of the wrong type").arg(definition.name);
    }
    return {};
}

} // namespace

// ---- Writing ----

QVariantMap FrameImage::asDictionary() const
{
    QVariantMap dictionary;
    if (!filename().isEmpty())
        dictionary.insert(kFilename, filename());
    return dictionary;
}

QVariantMap FrameCollection::asDictionary() const
{
    QVariantMap dictionary;
    putCommonKeys(dictionary, *this);
    if (icon())
        putString(dictionary, kIconGuid, icon()->guid());
    return dictionary;
}

QVariantMap FrameSet::asDictionary() const
{
    QVariantMap dictionary;
    putCommonKeys(dictionary, *this);
    if (icon())
        putString(dictionary, kIconGuid, icon()->guid());
    if (framecollection())
        putString(dictionary, kCollectionGuid, framecollection()->guid());
    return dictionary;
}

// Writes the attributes as two maps under the same names, one with the values and one with the
// kind numbers. An integer attribute "count" holding 3 gives count = 3 in the first and count = 2
// (KindInteger) in the second. Set and type are written as GUID and name, not as nested records.
QVariantMap Frame::asDictionary() const
{
    QVariantMap values;
    QVariantMap kinds;
    for (const FrameAttribute* attribute : attributes()) {
        QVariant value = attribute->attributeValue();
        // Empty attributes are left out of both maps. This also protects the image case below:
        // attributeValue gives an invalid value for a missing image, so the pointer used there is
        // not null.
        if (!value.isValid() || value.isNull())
            continue;
        switch (attribute->kindValue()) {
        // Images and colours become a GUID string and a byte array, the same forms
        // checkAttributeValues accepts when the dictionary is read back.
        case FrameAttribute::KindImage: value = value.value<FrameImage*>()->guid(); break;
        case FrameAttribute::KindColor: value = ColorArchive::encode(value.value<QColor>()); break;
        case FrameAttribute::KindInteger: value = qint64(value.toLongLong()); break;
        // Widening a float to a double is exact, so toFloat in the reader gets the same float
        // back, even though 0.1 is written as about 0.10000000149.
        case FrameAttribute::KindReal: value = value.toDouble(); break;
        case FrameAttribute::KindFlag: value = value.toBool(); break;
        default: break;
        }
        values.insert(attribute->name(), value);
        kinds.insert(attribute->name(), qint64(attribute->kindValue()));
    }
    QVariantMap dictionary;
    putCommonKeys(dictionary, *this);
    putString(dictionary, kAuthor, author());
    putString(dictionary, kCatalogRef, catalogRef());
    dictionary.insert(kAttributes, values);
    dictionary.insert(kAttributeKinds, kinds);
    if (frameset())
        putString(dictionary, kSetGuid, frameset()->guid());
    if (frametype())
        putString(dictionary, kFrameType, frametype()->name());
    return dictionary;
}

// ---- Reading ----

FrameCollection* FrameCollection::fromDictionary(const QVariantMap& d, ManagedObjectContext* moc)
{
    if (!d.contains(kGuid) || !moc)
        return nullptr;
    return ReadFrameCollectionDictionary(d, moc, nullptr);
}

// Checks the whole dictionary before it looks up or inserts a record, so a refused one leaves the
// context unchanged. A null context gives null without a message.
FrameCollection* ReadFrameCollectionDictionary(const QVariantMap& d, ManagedObjectContext* moc, QString* refusal)
{
    if (!d.contains(kGuid)) {
        refuse(refusal, QStringLiteral("ERROR: Collection doesn't have a GUID"));
        return nullptr;
    }
    if (!moc)
        return nullptr;
    const QString problem = checkCommonKeys(d, {kName, kDescription, kUrl}, {kGuid, kIconGuid});
    if (!problem.isEmpty()) {
        refuse(refusal, QStringLiteral("ERROR: collection refused, %1").arg(problem));
        return nullptr;
    }
    const QString guid = d.value(kGuid).toString();
    // The GUID decides between update and insert, so reading the same dictionary twice changes one
    // record instead of making two.
    FrameCollection* collection = FrameCollection::frameCollectionWithGUID(guid, moc);
    if (!collection)
        collection = FrameCollection::insertInManagedObjectContext(moc);
    if (!collection)
        return nullptr;
    setCommonKeys(*collection, d, guid);
    // Without an icon key an existing collection keeps its icon, unlike the text fields, which are
    // cleared when their keys are absent.
    if (d.contains(kIconGuid))
        collection->setIcon(FrameImage::frameImageWithGUID(d.value(kIconGuid).toString(), moc));
    return collection;
}

FrameSet* FrameSet::fromDictionary(const QVariantMap& d, ManagedObjectContext* moc)
{
    return ReadFrameSetDictionary(d, moc, nullptr);
}

// Works like the collection reader but also needs the parent: the collection must already be in
// the context, so collections have to be read before their sets.
FrameSet* ReadFrameSetDictionary(const QVariantMap& d, ManagedObjectContext* moc, QString* refusal)
{
    if (!d.contains(kGuid)) {
        refuse(refusal, QStringLiteral("ERROR: Set doesn't have a GUID in dictionary"), describe(d));
        return nullptr;
    }
    const QString problem = checkCommonKeys(d, {kName, kDescription, kUrl}, {kGuid, kIconGuid, kCollectionGuid});
    if (!problem.isEmpty()) {
        refuse(refusal, QStringLiteral("ERROR: set refused, %1").arg(problem));
        return nullptr;
    }
    const QString guid = d.value(kGuid).toString();
    if (!d.contains(kCollectionGuid)) {
        refuse(refusal, QStringLiteral("ERROR: set %1 doesn't have a frameCollectionGUID").arg(guid));
        return nullptr;
    }
    const QString collectionGuid = d.value(kCollectionGuid).toString();
    // A null context ends as a collection that was not found and is refused just below, so the
    // code after that can rely on moc.
    FrameCollection* collection = moc ? FrameCollection::frameCollectionWithGUID(collectionGuid, moc) : nullptr;
    if (!collection) {
        refuse(refusal, QStringLiteral("Couldn't find frame collection with GUID %1").arg(collectionGuid));
        return nullptr;
    }
    FrameSet* set = FrameSet::frameSetWithGUID(guid, moc);
    if (!set)
        set = FrameSet::insertInManagedObjectContext(moc);
    if (!set) {
        refuse(refusal, QStringLiteral("Couldn't insert a new set into the database"));
        return nullptr;
    }
    setCommonKeys(*set, d, guid);
    if (d.contains(kIconGuid))
        set->setIcon(FrameImage::frameImageWithGUID(d.value(kIconGuid).toString(), moc));
    // Set on updates as well, so a dictionary naming another collection moves an existing set
    // there.
    set->setFramecollection(collection);
    return set;
}

Frame* Frame::fromDictionary(const QVariantMap& d, ManagedObjectContext* moc)
{
    return ReadFrameDictionary(d, moc, nullptr);
}

// Runs in three stages: check the dictionary, find the set and type it names, then find or insert
// the frame and fill it. Nothing is written before the third stage, so a refusal leaves an
// existing frame as it was. The set has to be read before its frames.
Frame* ReadFrameDictionary(const QVariantMap& d, ManagedObjectContext* moc, QString* refusal,
                           const std::optional<QByteArray>& iconPNG)
{
    if (!d.contains(kGuid)) {
        refuse(refusal, QStringLiteral("ERROR: Frame doesn't have a GUID in dictionary"), describe(d));
        return nullptr;
    }
    QString problem = checkCommonKeys(d, {kName, kDescription, kUrl, kAuthor, kCatalogRef, kFrameType},
                                      {kGuid, kSetGuid});
    // Must come before the values are checked: toMap turns a value that is not a dictionary into
    // an empty map, which would pass as a frame without attributes.
    if (problem.isEmpty() && d.contains(kAttributes) && d.value(kAttributes).typeId() != QMetaType::QVariantMap)
        problem = QStringLiteral("value of key %1 is not a dictionary").arg(kAttributes);
    if (problem.isEmpty() && d.contains(kAttributeKinds)
        && d.value(kAttributeKinds).typeId() != QMetaType::QVariantMap)
        problem = QStringLiteral("value of key %1 is not a dictionary").arg(kAttributeKinds);
    // The kinds to check against come from the frame type, so this needs the type name. A
    // dictionary without one is refused further down, before anything is stored.
    if (problem.isEmpty() && d.contains(kFrameType))
        problem = checkAttributeValues(d.value(kAttributes).toMap(), d.value(kFrameType).toString());
    if (!problem.isEmpty()) {
        refuse(refusal, QStringLiteral("ERROR: frame refused, %1").arg(problem));
        return nullptr;
    }
    const QString guid = d.value(kGuid).toString();
    if (!d.contains(kSetGuid)) {
        refuse(refusal, QStringLiteral("ERROR: Frame %1 doesn't have a framesetGUID").arg(guid));
        return nullptr;
    }
    const QString setGuid = d.value(kSetGuid).toString();
    // As with sets, a null context is refused as a parent that was not found, so the lookups below
    // have a context.
    FrameSet* set = moc ? FrameSet::frameSetWithGUID(setGuid, moc) : nullptr;
    if (!set) {
        refuse(refusal, QStringLiteral("Couldn't find frame set with GUID %1").arg(setGuid));
        return nullptr;
    }
    if (!d.contains(kFrameType)) {
        refuse(refusal, QStringLiteral("No frame type information for frame %1").arg(guid));
        return nullptr;
    }
    const QString typeName = d.value(kFrameType).toString();
    // The type must exist as a record in the context; being in the frame-type list is not enough.
    FrameType* type = FrameType::frameTypeWithName(typeName, moc);
    if (!type) {
        refuse(refusal, QStringLiteral("No frame type found with name %1").arg(typeName));
        return nullptr;
    }
    Frame* frame = Frame::frameWithGUID(guid, moc);
    if (!frame)
        frame = Frame::insertInManagedObjectContext(moc);
    if (!frame) {
        refuse(refusal, QStringLiteral("Couldn't insert a new frame into the database"));
        return nullptr;
    }
    setCommonKeys(*frame, d, guid);
    frame->setAuthor(stringValue(d, kAuthor));
    frame->setCatalogRef(stringValue(d, kCatalogRef));
    // Must come before the values are stored, since it replaces the attributes with empty ones for
    // a type the list knows. An updated frame of such a type therefore loses any value the
    // dictionary leaves out.
    frame->setFrametype(type);
    const QVariantMap values = d.value(kAttributes).toMap();
    for (FrameAttribute* attribute : frame->attributes()) {
        // Goes through the frame's own attributes rather than the dictionary's names, so a name
        // the frame does not have is ignored and creates nothing.
        if (!values.contains(attribute->name()))
            continue;
        const QVariant value = values.value(attribute->name());
        switch (attribute->kindValue()) {
        case FrameAttribute::KindText: attribute->setStringVal(value.toString()); break;
        case FrameAttribute::KindImage:
            // Only looks up the image record by GUID, so that record should be in the context
            // before the frame is read. A picture that is not found does not refuse the frame.
            attribute->setImageVal(FrameImage::frameImageWithGUID(value.toString(), moc));
            break;
        // The conversions here do not report failure; they rely on the type and range checks made
        // earlier for types the list knows.
        case FrameAttribute::KindInteger: attribute->setIntVal(value.toInt()); break;
        case FrameAttribute::KindReal: attribute->setFloatVal(value.toFloat()); break;
        case FrameAttribute::KindFlag: attribute->setBoolVal(value.toBool()); break;
        case FrameAttribute::KindColor:
            // Decoded again and tested again, because the earlier check is skipped for a type the
            // frame-type list does not know. Bytes that do not decode leave the colour as it is.
            if (const auto color = ColorArchive::decode(value.toByteArray()))
                attribute->setColorVal(*color);
            break;
        default: break;
        }
    }
    frame->setFrameset(set);
    // Comes last because buildIcon draws the frame from the type and attributes set above. The
    // argument has three cases: not given builds the icon here, empty bytes store no icon, and
    // other bytes are stored undecoded.
    if (!iconPNG)
        frame->buildIcon();
    else if (iconPNG->isEmpty())
        frame->setIconImage(QImage());
    else
        frame->setAttributeValue(Frame::AttrIconImage, *iconPNG); // decoded when first read
    return frame;
}
