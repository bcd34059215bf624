#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>

class Frame;
class FrameCollection;
class FrameSet;
class ManagedObjectContext;

// The record readers of FrameCollection, FrameSet and Frame::fromDictionary
// (FrameDictionaries.cpp) as the library update uses them: the reason of a
// refusal goes to *refusal instead of the program's log, so the update's own
// log can show it.

// The side of the square icon Frame::buildIcon stores.
constexpr int kFrameIconSide = 92;

FrameCollection* ReadFrameCollectionDictionary(const QVariantMap& dictionary, ManagedObjectContext* moc,
                                               QString* refusal);
FrameSet* ReadFrameSetDictionary(const QVariantMap& dictionary, ManagedObjectContext* moc, QString* refusal);
// With an icon given as PNG bytes (drawn and encoded beforehand, off the main
// thread: see DictionaryLibraryFrame), those bytes are stored as the icon
// instead of one built here (and go to the store as they are); empty bytes
// store none. Without, the icon is built as fromDictionary does.
Frame* ReadFrameDictionary(const QVariantMap& dictionary, ManagedObjectContext* moc, QString* refusal,
                           const std::optional<QByteArray>& iconPNG = std::nullopt);
