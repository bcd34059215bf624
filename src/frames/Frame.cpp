/*
 * Manages a frame record through its life: default values on insertion, attributes that follow its
 * type, icon drawing, duplication and a check for missing picture files. The attribute records are
 * the shared core. setFrametype replaces them, the value getters search them by name, and
 * duplicate and verifyHasGraphics walk through them.
 */
#include "Frame.h"

#include "DistantPast.h"
#include "FrameAttribute.h"
#include "FrameDictionaryReaders.h"
#include "FrameImage.h"
#include "FrameLayers.h"
#include "FrameType.h"
#include "FrameTypes.h"
#include "GUID.h"
#include "ManagedObjectContext.h"
#include "QMBlocksAdditions.h"
#include "UserAccount.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

// The user's full name, else the login name.
QString fullUserName()
{
    const QString name = UserAccount::fullName();
    return name.isEmpty() ? UserAccount::loginName() : name;
}

} // namespace

Frame* Frame::frameWithGUID(const QString& guid, ManagedObjectContext* moc)
{
    return static_cast<Frame*>(fetchOneObjectOfEntityNamed(moc, entityName(), [&guid] {
        // The predicate captures guid by value, so it does not depend on how long the caller's
        // string lives. The casts rely on the fetch being limited to this entity's name.
        return Predicate([guid](const ManagedObject& o) { return static_cast<const Frame&>(o).guid() == guid; });
    }));
}

void Frame::awakeFromInsert()
{
    setName(QCoreApplication::translate("Frame", "New Frame"));
    setIconImage(QImage());
    setGuid(getGUID());
    setAuthor(fullUserName());
    setLastUpdated(DistantPast());
    // One clock reading serves both fields, so a new frame starts with equal modified and used
    // times.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    setLastModified(now);
    setLastUsed(now);
    m_hasGraphics = true;
}

void Frame::awakeFromFetch()
{
    // Graphics are assumed present until verifyHasGraphics looks at the files; no disk access
    // happens on fetch.
    m_hasGraphics = true;
}

// Replaces all attributes, even when the same type is set again, so values held by the old ones
// are lost. A null type leaves the frame with no type and no attributes.
void Frame::setFrametype(FrameType* type)
{
    std::optional<QList<FrameTypes::AttributeDefinition>> definitions;
    if (type) {
        // Checked first, so an unknown type leaves the frame as it was.
        definitions = FrameTypes::shared().attributesForType(type->name());
        if (!definitions)
            return;
    }
    ManagedObjectContext* moc = managedObjectContext();
    for (FrameAttribute* attribute : attributes())
        moc->deleteObject(attribute);
    // The set is emptied before new attributes go in, so it does not keep pointing at the records
    // just deleted.
    attributesSet().removeAll();
    if (!type) {
        setFrametypeRelationship(nullptr);
        return;
    }
    for (const auto& definition : *definitions) {
        FrameAttribute* attribute = FrameAttribute::insertInManagedObjectContext(moc);
        // New attributes get a kind and a name here but no value.
        attribute->setKindValue(definition.kind);
        attribute->setName(definition.name);
        attributesSet().add(attribute);
    }
    setFrametypeRelationship(type);
}

QVariant Frame::valueForAttribute(const QString& attributeName) const
{
    Q_ASSERT_X(!attributeName.isEmpty(), "Frame::valueForAttribute", "AttributeName can't be nil");
    for (FrameAttribute* attribute : attributes())
        if (attribute->name() == attributeName)
            return attribute->attributeValue();
    return {};
}

FrameImage* Frame::imageForAttribute(const QString& attributeName) const
{
    // An unknown name or a value of another type converts to a null pointer, so callers must check
    // the result.
    return valueForAttribute(attributeName).value<FrameImage*>();
}

void Frame::buildIcon()
{
    const auto layer = FrameLayerFromFrame(this);
    // Without a layer a null image is stored, which replaces any earlier icon.
    setIconImage(layer ? layer->iconOfSize(QSizeF(kFrameIconSide, kFrameIconSide)) : QImage());
}

Frame* Frame::duplicate()
{
    // The GUID, icon and dates are not copied below; the new record keeps what insertion gave it.
    Frame* copy = insertInManagedObjectContext(managedObjectContext());
    if (!copy)
        return nullptr;
    copy->setAdescription(adescription());
    copy->setAuthor(author());
    copy->setCatalogRef(catalogRef());
    // The copy takes this frame's type and a duplicate of each of its
    // attributes, so it holds the same names, kinds and values (sharing the
    // same frame-image records) even when the type list has changed since.
    copy->setFrametypeRelationship(frametype());
    copy->setName(name() + QCoreApplication::translate("Frame", " copy"));
    copy->setUrl(url());
    for (FrameAttribute* attribute : attributes()) {
        FrameAttribute* twin = attribute->duplicate();
        copy->attributesSet().add(twin);
    }
    return copy;
}

void Frame::verifyHasGraphics()
{
    for (FrameAttribute* attribute : attributes()) {
        if (attribute->kindValue() != FrameAttribute::KindImage)
            continue;
        FrameImage* image = attribute->imageVal();
        // An image attribute with no picture chosen, or with an empty path, does not count as
        // missing graphics; a path whose file is gone does.
        if (!image)
            continue;
        const QString path = image->imagePath();
        if (!path.isEmpty() && !QFileInfo::exists(path)) {
            m_hasGraphics = false;
            return;
        }
    }
    // Set again on success, so a frame marked earlier recovers once its files are back.
    m_hasGraphics = true;
}
