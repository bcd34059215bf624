#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// What the library update client and the library server share: time stamps,
// record file names, the published tree, every request path and the form of
// its answer, and the two library-store metadata keys.
//
// Published layout, under a root folder on the server:
//   standard/{Collections,Sets,Frames}/<stamp>-<GUID>   the standard catalogue's records
//   standard/FrameImages/<image GUID>                   its frame-image records
//   vantor/...                                          the same for the Vantor catalogue
//   graphics/<image GUID>                               the image files of both
// An update tree as the admin export writes it (Collections, Sets, Frames,
// FrameImages) is one catalogue folder; its image files go to graphics/.
namespace LibraryUpdateProtocol {

// Library-store metadata.
// The setting that holds the library service's address.
inline const QString kServiceURLKey = QStringLiteral("LibraryServiceURL");
inline const QString kLastUpdateDateKey = QStringLiteral("lastUpdateDate"); // a date
inline const QString kVantorUpdatedKey = QStringLiteral("vantorUpdated");   // the string "YES"
inline const QString kVantorUpdatedValue = QStringLiteral("YES");

// Folders of an update tree and of the server's root.
inline const QString kCollectionsFolder = QStringLiteral("Collections");
inline const QString kSetsFolder = QStringLiteral("Sets");
inline const QString kFramesFolder = QStringLiteral("Frames");
inline const QString kFrameImagesFolder = QStringLiteral("FrameImages");
inline const QString kStandardFolder = QStringLiteral("standard");
inline const QString kVantorFolder = QStringLiteral("vantor");
inline const QString kGraphicsFolder = QStringLiteral("graphics");

enum class Catalogue { Standard, Vantor };
enum class RecordKind { Collection, Set, Frame };

// "YYYYMMDD-HHMMSS" in UTC; the distant past is "00010101-000000".
QString stampForDate(const QDateTime& date);
// The date of a 15-character stamp, read strictly: digits only, every field in
// range (character 8 is not read). nullopt otherwise.
std::optional<QDateTime> dateFromStamp(const QString& stamp);
// The date of a record file name: its first 15 characters as a stamp; nullopt
// for a shorter name or one whose stamp does not read.
std::optional<QDateTime> dateFromFilename(const QString& name);
// "<stamp>-<GUID>".
QString filenameWithDate(const QDateTime& date, const QString& guid);
// A stamp, a hyphen and a GUID that may become a file name and a URL path.
bool isValidRecordFileName(const QString& name);
// The GUID part of a valid record file name.
QString guidOfRecordFileName(const QString& name);

// The folder of a record kind ("Collections", "Sets", "Frames").
QString folderForKind(RecordKind kind);

// Request paths against the service URL (they start with "/"). A stamp,
// GUID or version goes in as the last path segment.
QString checkVersionPath(const QString& shortVersion); // percent-escaped as UTF-8
QString listPath(Catalogue catalogue, RecordKind kind, const QString& stamp);
QString recordWithIdPath(Catalogue catalogue, RecordKind kind, const QString& guid); // collections and sets
QString countUpdatesPath(const QString& stamp);
inline const QString kStandardLibraryURLPath = QStringLiteral("/standard_library_url");
inline const QString kGraphicsBaseURLPath = QStringLiteral("/graphics_base_url");
inline const QString kVantorLibraryURLPath = QStringLiteral("/vantor_library_url");
// The list name of a list path ("collections_since", "vantor_frames_since", ...).
QString listName(Catalogue catalogue, RecordKind kind);

// Paths against a catalogue base and the graphics base (no leading "/").
QString recordPath(RecordKind kind, const QString& recordFileName); // "Collections/<name>"
QString frameImageRecordPath(const QString& imageGuid);             // "FrameImages/<GUID>"
QString imagePath(const QString& imageGuid);                        // "<GUID>"

// A list answer: the names separated by "\n", empty entries dropped, order kept.
QStringList parseList(const QString& body);
QByteArray formatList(const QStringList& names);
// A count answer: two decimal numbers separated by one space, standard first.
std::optional<QStringList> parseCounts(const QString& body);
// A base URL answer: the whole body as an http or https address (https only
// when the service itself is https). nullopt for anything else.
std::optional<QUrl> parseBaseURL(const QString& body, const QUrl& serviceURL);

// The address of a path resolved against a base by the rules for relative
// references (a path starting with "/" replaces the base's path).
QUrl resolve(const QUrl& base, const QString& path);

} // namespace LibraryUpdateProtocol
