/*
 * Keeps the objects of a ManagedObjectContext in a SQLite file: one table per entity, to-one
 * relationships as columns, many-to-many ones as link tables. openSQLite checks that the file is a
 * store before createSchema adds missing tables and columns; loadInto then fills a context, and
 * write saves changed objects in one transaction. A store whose m_db is null lives in memory, and
 * its loads and saves succeed without doing anything. In write-ahead mode a commit can queue a
 * checkpoint on a worker thread, whose connection has to close before the store's own.
 */
#include "ObjectStore.h"

#include "ManagedObject.h"
#include "ManagedObjectContext.h"
#include "SqliteDatabase.h"
#include "WorkerGuard.h"

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QThreadPool>
#include <QTimeZone>
#include <QtDebug>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include <sqlite3.h>

const QString ObjectStore::kErrorDomain = QStringLiteral("Gildmark Store Domain");

namespace {

// Reserved: createSchema asserts that no entity has this name, and isOurs takes its absence from a
// file with other tables as the sign of a foreign file.
const QString kMetadataTable = QStringLiteral("GMStoreMetadata");

// Written into the SQLite header of every store file ("GMKS"), so a file of
// another program is told apart before anything touches it.
constexpr qint64 kApplicationId = 0x474D4B53;

// Table and column names cannot be bound as parameters, so they go into the SQL text through here.
// createSchema also relies on the double quotes to find a column's name in its definition again.
QString q(const QString& name)
{
    return SqliteDatabase::quoteIdentifier(name);
}

// The declared type counts twice: createSchema writes it, and isOurs compares it with what the
// file declares. Changing a mapping here therefore makes existing stores with such a column refuse
// to open. The default covers whole numbers and booleans, and also dates (milliseconds) and colors
// (64 bits).
QString columnType(AttributeType type)
{
    switch (type) {
    case AttributeType::String: return QStringLiteral("TEXT");
    case AttributeType::Double:
    case AttributeType::Float: return QStringLiteral("REAL");
    case AttributeType::Binary:
    case AttributeType::Image: return QStringLiteral("BLOB");
    default: return QStringLiteral("INTEGER");
    }
}

// The link table of a to-many relationship whose inverse is to-many too, kept
// by the side whose "Entity.relationship" name sorts first.
bool ownsLinkTable(const ObjectModel& model, const EntityDescription& entity,
                   const EntityDescription::Relationship& relationship)
{
    if (!relationship.toMany)
        return false;
    const EntityDescription& other = model.entityAt(relationship.destinationEntityIndex);
    const auto& inverse = other.relationships()[size_t(relationship.inverseIndex)];
    if (!inverse.toMany)
        return false;
    // Both sides get the same answer from this comparison, so exactly one keeps the table: of
    // Album.artists and Artist.albums, "Album.artists" sorts first and owns it. The comparison
    // includes equality for a relationship that is its own inverse, which would otherwise have no
    // owner.
    return entity.name() + QLatin1Char('.') + relationship.name
        <= other.name() + QLatin1Char('.') + inverse.name;
}

// Has to be given the owning side, as the table is named after it: Album_artists in the case of
// Album.artists. The other side's name would lead to a table that createSchema does not make.
QString linkTable(const EntityDescription& entity, const EntityDescription::Relationship& relationship)
{
    return entity.name() + QLatin1Char('_') + relationship.name;
}

// Stores an attribute in the form readValue expects, so the two switches have to change together.
// A missing value, an invalid date or color and a null image all become NULL, which reads back as
// an invalid QVariant.
void bindValue(SqliteDatabase::Statement& statement, int index, AttributeType type, const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        statement.bindNull(index);
        return;
    }
    switch (type) {
    case AttributeType::String: statement.bindText(index, value.toString()); return;
    case AttributeType::Integer32:
    case AttributeType::Integer64:
    case AttributeType::Boolean: statement.bindInt64(index, value.toLongLong()); return;
    case AttributeType::Double:
    case AttributeType::Float: statement.bindDouble(index, value.toDouble()); return;
    case AttributeType::Date: {
        // Only the instant is kept, not the time zone: 01:00 at UTC+1 on 1 January 1970 is stored
        // as 0 and comes back as 00:00 UTC.
        const QDateTime date = value.toDateTime();
        if (date.isValid())
            statement.bindInt64(index, date.toMSecsSinceEpoch());
        else
            statement.bindNull(index);
        return;
    }
    case AttributeType::Binary: statement.bindBlob(index, value.toByteArray()); return;
    case AttributeType::Color: {
        // SQLite integers are signed, so the 64 bits of the color (16 per channel) are
        // reinterpreted, not converted. Opaque white has all bits set and is stored as -1;
        // readValue casts it back to the same bits.
        const QColor color = value.value<QColor>();
        if (color.isValid())
            statement.bindInt64(index, qint64(quint64(color.rgba64())));
        else
            statement.bindNull(index);
        return;
    }
    case AttributeType::Image: {
        // readValue hands images out as their encoded bytes. One that still has that form is
        // written back unchanged, without being decoded and encoded again.
        if (value.metaType().id() == QMetaType::QByteArray) {
            statement.bindBlob(index, value.toByteArray());
            return;
        }
        const QImage image = value.value<QImage>();
        if (image.isNull()) {
            statement.bindNull(index);
            return;
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        statement.bindBlob(index, png);
        return;
    }
    }
}

QVariant readValue(const SqliteDatabase::Statement& statement, int column, AttributeType type)
{
    if (statement.columnIsNull(column))
        return {};
    switch (type) {
    case AttributeType::String: return statement.columnText(column);
    // SQLite returns whole numbers as 64 bits and reals as doubles. The casts here and for Float
    // give the QVariant the attribute's own type again.
    case AttributeType::Integer32: return int(statement.columnInt64(column));
    case AttributeType::Integer64: return statement.columnInt64(column);
    case AttributeType::Boolean: return statement.columnInt64(column) != 0;
    case AttributeType::Double: return statement.columnDouble(column);
    case AttributeType::Float: return float(statement.columnDouble(column));
    case AttributeType::Date:
        return QDateTime::fromMSecsSinceEpoch(statement.columnInt64(column), QTimeZone::utc());
    case AttributeType::Binary: return statement.columnBlob(column);
    case AttributeType::Color:
        return QColor::fromRgba64(QRgba64::fromRgba64(quint64(statement.columnInt64(column))));
    case AttributeType::Image: return statement.columnBlob(column); // decoded on first read
    }
    return {};
}

// Metadata value kinds as stored in the "type" column.
enum MetadataKind { MetaString = 0, MetaDate = 1, MetaInteger = 2, MetaReal = 3, MetaFlag = 4, MetaData = 5 };

// Fills parameters 2 (kind) and 3 (value) of the INSERT in setMetadata, which binds the key as
// parameter 1 itself. The kind numbers are stored in files, so renumbering one would make existing
// stores read wrongly. False means that nothing was bound, and setMetadata then rolls back.
bool bindMetadataValue(SqliteDatabase::Statement& statement, const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::QString:
        statement.bindInt64(2, MetaString);
        statement.bindText(3, value.toString());
        return true;
    case QMetaType::QDateTime:
        if (!value.toDateTime().isValid())
            return false;
        statement.bindInt64(2, MetaDate);
        statement.bindInt64(3, value.toDateTime().toMSecsSinceEpoch());
        return true;
    case QMetaType::Bool:
        statement.bindInt64(2, MetaFlag);
        statement.bindInt64(3, value.toBool() ? 1 : 0);
        return true;
    // The integer widths share one kind, so an Int of 5 comes back from readMetadataValue as a
    // 64-bit 5. In the same way a Float comes back as a Double.
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
        statement.bindInt64(2, MetaInteger);
        statement.bindInt64(3, value.toLongLong());
        return true;
    case QMetaType::Double:
    case QMetaType::Float:
        statement.bindInt64(2, MetaReal);
        statement.bindDouble(3, value.toDouble());
        return true;
    case QMetaType::QByteArray:
        statement.bindInt64(2, MetaData);
        statement.bindBlob(3, value.toByteArray());
        return true;
    default:
        return false;
    }
}

// Expects the columns in the order metadata() selects them: key, type, value. The kind is needed
// because dates, flags and integers are all stored as SQLite integers: a 1 is true as MetaFlag but
// one millisecond after the epoch as MetaDate. An unknown kind gives an invalid QVariant.
QVariant readMetadataValue(const SqliteDatabase::Statement& statement)
{
    switch (statement.columnInt64(1)) {
    case MetaString: return statement.columnText(2);
    case MetaDate: return QDateTime::fromMSecsSinceEpoch(statement.columnInt64(2), QTimeZone::utc());
    case MetaInteger: return statement.columnInt64(2);
    case MetaReal: return statement.columnDouble(2);
    case MetaFlag: return statement.columnInt64(2) != 0;
    case MetaData: return statement.columnBlob(2);
    default: return {};
    }
}

// How a store file opens. A writable file logs its saves ahead (below). A file
// that forbids writing is read as it stands, without locks and without making
// files beside it (it may live in a folder nobody can write, as the bundle's
// do), unless a save interrupted by a crash left its log or journal there, which
// SQLite must then read.
SqliteDatabase::Mode openingMode(const QString& path, bool readOnly)
{
    // A file that does not exist yet comes this way too, since fileForbidsWriting answers false
    // for it, and is then created.
    if (!readOnly)
        return SqliteDatabase::Mode::ReadWriteCreate;
    for (const char* beside : {"-wal", "-journal"}) {
        if (QFileInfo::exists(path + QLatin1String(beside)))
            return SqliteDatabase::Mode::ReadOnly;
    }
    return SqliteDatabase::Mode::Immutable;
}

// The result of a pragma that answers one text.
QString pragmaText(SqliteDatabase& db, const QString& pragma)
{
    // For journal_mode SQLite answers with the mode now in force, not the one asked for, so
    // callers compare the text to learn whether the change took effect. A failure gives an empty
    // text, which matches no mode.
    auto statement = db.prepare(QStringLiteral("PRAGMA ") + pragma);
    return statement.isValid() && statement.step() ? statement.columnText(0) : QString();
}

// Why a store file could not be opened, in words for its user.
QString plainCause(int code, const QString& path, const QString& message)
{
    auto tr = [](const char* text) { return QCoreApplication::translate("ObjectStore", text); };
    const QFileInfo file(path);
    switch (code) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: return tr("The file is damaged.");
    case SQLITE_FULL: return tr("The disk is full.");
    case SQLITE_READONLY: return tr("The file or its folder is read-only.");
    case SQLITE_IOERR: return tr("The disk reported an error while the file was read or written.");
    case SQLITE_PERM:
    case SQLITE_AUTH: return tr("You are not allowed to open the file.");
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return tr("Another program is using the file.");
    case SQLITE_NOMEM: return tr("There is not enough memory.");
    // SQLite uses this one code for several causes, so the file system is asked which of them
    // applies. The folder test is needed because a readable folder passes the other two tests and
    // would get the general answer.
    case SQLITE_CANTOPEN:
        if (file.isDir())
            return tr("A folder has the file's name.");
        if (file.exists() && !file.isReadable())
            return tr("You are not allowed to read the file.");
        if (!file.exists() && !QFileInfo(file.absolutePath()).isWritable())
            return tr("The folder the file belongs in is read-only or missing.");
        return tr("The file cannot be opened.");
    default:
        return message.isEmpty() ? tr("The file cannot be opened.") : message;
    }
}

// Looks at the permission bits alone, not at who is asking: mode 0444 forbids writing, mode 0644
// does not. A missing file forbids nothing, so that a new store can be made. The answer can change
// while a store is open, which is why write and setMetadata ask again each time.
bool fileForbidsWriting(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    const auto writeBits = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    return (info.permissions() & writeBits) == 0;
}

} // namespace

// Copies the write-ahead log into the store file on a worker thread, with a
// connection of its own, once the log has grown past SQLite's usual threshold.
// A passive checkpoint never waits for the store's connection and never makes
// it wait, so saves go on meanwhile.
struct ObjectStore::Checkpointer {
    // Counted in database pages: with pages of 4096 bytes, 1000 of them are about 4 MB of log.
    static constexpr int kLogPages = 1000;

    explicit Checkpointer(QString path) : path(std::move(path)) {}

    void run()
    {
        // Held for the whole checkpoint, so two queued runs cannot overlap and the store's
        // destructor can wait for the one under way.
        std::lock_guard<std::mutex> lock(mutex);
        // Cleared before the work, not after it, so that a commit arriving during the checkpoint
        // can queue another run for the pages it added.
        scheduled = false;
        // Checked under the lock: a run that was still queued when the store went away must not
        // open the file again.
        if (closed)
            return;
        // The connection is opened by the first run and kept for later ones.
        if (!db) {
            QString message;
            db = SqliteDatabase::open(path, SqliteDatabase::Mode::ReadWrite, &message);
            if (!db)
                return; // the next commit past the threshold tries again
            // This setting belongs to a connection, not to the file, so the worker's connection
            // needs it as well as the store's.
            db->exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
            // Published only once the connection is ready, because the destructor reads this
            // pointer without holding the mutex.
            connection = db.get();
        }
        db->exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
    }

    const QString path;
    std::mutex mutex; // held while the worker checkpoints
    // True from the moment a commit queues a run until that run starts, which keeps at most one
    // run waiting.
    std::atomic<bool> scheduled{false};
    std::atomic<bool> closed{false};
    // Touched only with the mutex held; the destructor reaches a busy connection through the
    // atomic pointer below instead.
    std::unique_ptr<SqliteDatabase> db;
    std::atomic<SqliteDatabase*> connection{nullptr};
};

ObjectStore::ObjectStore(std::shared_ptr<const ObjectModel> model) : m_model(std::move(model)) {}

ObjectStore::~ObjectStore()
{
    // Null for a store in memory, for one that stayed read-only and for one that kept the rollback
    // journal.
    if (m_checkpointer) {
        // A checkpoint under way stops at once; the worker's connection closes
        // before the store's own, whose close then moves the rest of the log
        // into the file and deletes it.
        m_checkpointer->closed = true;
        // Has to come before the lock, which a running checkpoint holds until it returns. The
        // pointer stays valid meanwhile, since only this destructor closes the worker's
        // connection.
        if (SqliteDatabase* connection = m_checkpointer->connection.load())
            connection->interrupt();
        std::lock_guard<std::mutex> lock(m_checkpointer->mutex);
        m_checkpointer->connection = nullptr;
        m_checkpointer->db.reset();
    }
}

// Called by createSchema once the file is in write-ahead mode. The handler is attached to the
// connection now in m_db, so a connection that replaces it needs a call of its own; the
// Checkpointer is shared between them.
void ObjectStore::checkpointInTheBackground()
{
    if (!m_checkpointer)
        m_checkpointer = std::make_shared<Checkpointer>(m_path);
    // The handler and the queued job hold the Checkpointer, not the store. A job that starts after
    // the store is gone therefore finds the closed flag set instead of a dangling pointer.
    m_db->setLogCommitHandler([checkpointer = m_checkpointer](int pages) {
        // The size is tested first, so a small log leaves the flag alone. With a log of 1200 pages
        // the first commit sets the flag and queues a run; a commit that follows before the run
        // starts sees true and returns.
        if (pages < Checkpointer::kLogPages || checkpointer->scheduled.exchange(true))
            return;
        WorkerGuard::start("Moving the store's log into its file", [checkpointer] { checkpointer->run(); });
    });
}

// Builds the error for a failed SQL operation, code 1, with the connection's last message as the
// suggestion. It has to be called before another statement runs on that connection, which may
// replace the message. The other codes here are 2 for opening, 3 for an unsupported metadata
// value, 4 for a read-only file and 5 for writeAsSingleFile.
GMError ObjectStore::makeError(const QString& what) const
{
    GMError error;
    error.domain = kErrorDomain;
    error.code = 1;
    error.localizedDescription = what;
    if (m_db && !m_db->lastError().isEmpty())
        error.localizedRecoverySuggestion = m_db->lastError();
    return error;
}

// Returns null and fills the error if the file cannot be opened, is not a store or cannot be given
// its schema. From then on a null m_db stands for failure, whichever step failed.
std::shared_ptr<ObjectStore> ObjectStore::openSQLite(const QString& path, std::shared_ptr<const ObjectModel> model,
                                                     GMError* error)
{
    std::shared_ptr<ObjectStore> store(new ObjectStore(std::move(model)));
    store->m_path = path;
    QString message;
    int code = 0;
    store->m_db = SqliteDatabase::open(path, openingMode(path, fileForbidsWriting(path)), &message, &code);
    if (store->m_db && !store->createSchema(&message)) {
        // Taken before the reset, since the code is gone once the connection is closed.
        code = store->m_db->lastErrorCode();
        store->m_db.reset();
    }
    if (!store->m_db) {
        qWarning().noquote() << "The store" << path << "could not be opened:" << message;
        if (error) {
            *error = GMError{kErrorDomain, 2,
                             QCoreApplication::translate("ObjectStore", "The store “%1” could not be opened.")
                                 .arg(QFileInfo(path).fileName()),
                             store->m_foreign ? message : plainCause(code, path, message)};
        }
        return nullptr;
    }
    return store;
}

// Leaves m_db null, which is how the other methods recognize a store in memory. Its metadata lives
// in m_memoryMetadata, and its records are kept by the context alone.
std::shared_ptr<ObjectStore> ObjectStore::inMemory(std::shared_ptr<const ObjectModel> model)
{
    return std::shared_ptr<ObjectStore>(new ObjectStore(std::move(model)));
}

// Decides, by reading only, whether createSchema may write into the file. An empty database
// passes; any other has to hold the metadata table and no tables beyond those of the model. A
// refusal sets m_foreign, whereas a read error leaves it alone and just passes the message on.
bool ObjectStore::isOurs(QString* message)
{
    // With m_foreign set, openSQLite shows this message as it is; otherwise plainCause would
    // choose its words from the result code.
    auto refuse = [&](const QString& why) {
        m_foreign = true;
        *message = QCoreApplication::translate("ObjectStore", "The file is not a Gildmark store (%1).").arg(why);
        return false;
    };
    auto applicationId = m_db->prepare(QStringLiteral("PRAGMA application_id"));
    if (!applicationId.isValid() || !applicationId.step()) {
        *message = m_db->lastError(); // no database at all
        return false;
    }
    const qint64 owner = applicationId.columnInt64(0);
    // 0 is what SQLite reports for a file that never had an id set. Such a file is not refused
    // yet, but its tables still have to pass the checks below.
    if (owner != 0 && owner != kApplicationId)
        return refuse(QStringLiteral("it belongs to another application"));

    // What the store would make for this model: tables and their columns' types.
    QHash<QString, QHash<QString, QString>> expected;
    // The null type of the value column means that any declaration will do, since createSchema
    // declares that column without a type.
    expected.insert(kMetadataTable, {{QStringLiteral("key"), QStringLiteral("TEXT")},
                                     {QStringLiteral("type"), QStringLiteral("INTEGER")},
                                     {QStringLiteral("value"), QString()}});
    for (const EntityDescription& entity : m_model->entities()) {
        QHash<QString, QString> columns{{QStringLiteral("id"), QStringLiteral("INTEGER")}};
        for (const auto& attribute : entity.attributes())
            columns.insert(attribute.name, columnType(attribute.type));
        for (const auto& relationship : entity.relationships()) {
            // A to-one relationship is a column of the entity's own table. A to-many one adds
            // nothing there: it is either found through the inverse's column or kept in a link
            // table, which is listed once, by its owner.
            if (!relationship.toMany)
                columns.insert(relationship.name, QStringLiteral("INTEGER"));
            else if (ownsLinkTable(*m_model, entity, relationship))
                expected.insert(linkTable(entity, relationship), {{QStringLiteral("owner"), QStringLiteral("INTEGER")},
                                                                  {QStringLiteral("member"), QStringLiteral("INTEGER")}});
        }
        expected.insert(entity.name(), columns);
    }

    auto schema = m_db->prepare(QStringLiteral("SELECT type, name FROM sqlite_master"));
    QStringList tables;
    bool anything = false;
    while (schema.isValid() && schema.step()) {
        const QString type = schema.columnText(0);
        const QString name = schema.columnText(1);
        if (name.startsWith(QLatin1String("sqlite_")))
            continue; // SQLite's own tables and automatic indexes
        anything = true;
        // Indexes are let through, as they do not change what the tables hold. Anything else, such
        // as a view or a trigger, is something createSchema does not make.
        if (type == QLatin1String("table"))
            tables << name;
        else if (type != QLatin1String("index"))
            return refuse(QStringLiteral("it holds a %1").arg(type));
    }
    if (!schema.isValid() || schema.failed()) {
        *message = m_db->lastError();
        return false;
    }
    if (!anything)
        return true; // a new or empty file: the store is made in it
    if (!tables.contains(kMetadataTable))
        return refuse(QStringLiteral("it has no store metadata"));
    for (const QString& table : std::as_const(tables)) {
        // A table unknown to the model makes the file foreign. The reverse is allowed: a model
        // table missing from the file is made by createSchema, or skipped by loadInto if the file
        // is read-only.
        const auto wanted = expected.constFind(table);
        if (wanted == expected.cend())
            return refuse(QStringLiteral("the table %1 is not one of this store's").arg(table));
        // Records are told apart by "id", an integer key SQLite keeps unique.
        const bool entityTable = wanted->contains(QStringLiteral("id"));
        auto info = m_db->prepare(QStringLiteral("PRAGMA table_info(%1)").arg(q(table)));
        int keys = 0;
        bool idIsKey = false;
        while (info.isValid() && info.step()) {
            // The rows of table_info hold the name in column 1, the declared type in column 2 and,
            // in column 5, the position in the primary key, which is 0 for a column outside it.
            const QString column = info.columnText(1);
            const QString declared = info.columnText(2);
            const bool key = info.columnInt64(5) != 0;
            keys += key ? 1 : 0;
            idIsKey = idIsKey || (key && column == QLatin1String("id"));
            // A column the model does not know is let through; one it knows must have the expected
            // type, in upper or lower case.
            const auto type = wanted->constFind(column);
            if (type != wanted->cend() && !type->isNull() && declared.compare(*type, Qt::CaseInsensitive) != 0)
                return refuse(QStringLiteral("the column %1.%2 is declared %3").arg(table, column, declared));
        }
        if (!info.isValid() || info.failed()) {
            *message = m_db->lastError();
            return false;
        }
        // The key has to be "id" alone. With PRIMARY KEY (id, name) the count is 2 and the table
        // is refused, because two rows could then share an id.
        if (entityTable && (!idIsKey || keys != 1))
            return refuse(QStringLiteral("the table %1 has no integer key \"id\"").arg(table));
    }
    return true;
}

// Brings the file up to the model and can run on each opening: it creates only what is missing and
// changes no existing column. The statements are not one transaction, so a run that was cut short
// is completed by the next. reopenWritableIfAllowed uses it as well, on a file that was read-only
// before.
bool ObjectStore::createSchema(QString* message)
{
    auto fail = [&] {
        *message = m_db->lastError();
        return false;
    };
    auto tableColumns = [&](const QString& table, QSet<QString>& columns) {
        auto info = m_db->prepare(QStringLiteral("PRAGMA table_info(%1)").arg(q(table)));
        if (!info.isValid())
            return false;
        // step() gives false at the end of the rows and on an error alike, so failed() has to tell
        // the two apart.
        while (info.step())
            columns.insert(info.columnText(1));
        return !info.failed();
    };
    // Nothing is written into a file that is not one of our stores.
    if (!isOurs(message))
        return false;
    if (m_db->isReadOnly())
        return true; // an older read-only file stays as it is; missing columns read as empty
    // Saves go to a write-ahead log, synced at checkpoints rather than at every
    // commit, so a save no longer waits for the disk. A store killed in a save
    // is still its old or its new state; only a power loss may take back the
    // latest saves. A file system without the shared memory the log needs keeps
    // the rollback journal, with every commit synced.
    if (pragmaText(*m_db, QStringLiteral("journal_mode = WAL")).compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0) {
        m_db->exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
        checkpointInTheBackground();
    }
    // Has to be the first table made. If the program stopped after an entity table but before this
    // one, isOurs would refuse the store at the next opening for lack of metadata.
    if (!m_db->exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (key TEXT PRIMARY KEY, type INTEGER NOT NULL, value)")
                        .arg(q(kMetadataTable))))
        return fail();
    if (!m_db->exec(QStringLiteral("PRAGMA application_id = %1").arg(kApplicationId)))
        return fail();
    for (const EntityDescription& entity : m_model->entities()) {
        Q_ASSERT(entity.name() != kMetadataTable);
        // Each definition starts with the quoted name, such as "title" TEXT, and serves both
        // statements below: the CREATE for a new table and the ALTER for an older one.
        QStringList wanted; // column definitions
        for (const auto& attribute : entity.attributes())
            wanted << q(attribute.name) + QLatin1Char(' ') + columnType(attribute.type);
        for (const auto& relationship : entity.relationships())
            if (!relationship.toMany)
                wanted << q(relationship.name) + QStringLiteral(" INTEGER");
        // An existing table is left as it is by this statement. The leading comma is added only if
        // there are definitions, so an entity without any gets a table with just the key.
        if (!m_db->exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\"id\" INTEGER PRIMARY KEY%2%3)")
                            .arg(q(entity.name()), wanted.isEmpty() ? QString() : QStringLiteral(", "),
                                 wanted.join(QStringLiteral(", ")))))
            return fail();
        QSet<QString> existing;
        if (!tableColumns(entity.name(), existing))
            return fail();
        for (const QString& definition : wanted) {
            // Takes the text between the first two double quotes: "title" TEXT is cut into an
            // empty part, title and TEXT, and part 1 is the name. This works because the model's
            // names contain no quotes.
            const QString column = definition.section(QLatin1Char('"'), 1, 1);
            if (!existing.contains(column)
                && !m_db->exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(q(entity.name()), definition)))
                return fail();
        }
        for (const auto& relationship : entity.relationships()) {
            if (!ownsLinkTable(*m_model, entity, relationship))
                continue;
            const QString table = linkTable(entity, relationship);
            if (!m_db->exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (owner INTEGER NOT NULL, member INTEGER NOT NULL)")
                                .arg(q(table))))
                return fail();
        }
    }
    return true;
}

// Fills the context in three steps: the records with their attributes, then the to-one links, then
// the link tables. Values and links are set directly on the objects, both ends of a link together.
// A read error returns false and leaves the records adopted so far in the context.
bool ObjectStore::loadInto(ManagedObjectContext& context, GMError* error)
{
    if (!m_db)
        return true;
    // A to-one link found while reading rows. Its target may belong to an entity that is read
    // later, so only the row id can be noted at this point.
    struct PendingLink {
        ManagedObject* object;
        int relationship;
        qint64 targetRowId;
    };
    std::vector<PendingLink> links;
    for (const EntityDescription& entity : m_model->entities()) {
        // Columns missing from an older read-only file read as NULL.
        QSet<QString> existing;
        {
            auto info = m_db->prepare(QStringLiteral("PRAGMA table_info(%1)").arg(q(entity.name())));
            while (info.isValid() && info.step())
                existing.insert(info.columnText(1));
        }
        // table_info gives no rows for a table that does not exist, as in an older read-only file;
        // the entity then simply has no records.
        if (existing.isEmpty())
            continue;
        QStringList columns{QStringLiteral("\"id\"")};
        // Selecting NULL in place of a missing column keeps the positions the same for old and new
        // files, and the reading loop counts on them.
        auto column = [&](const QString& name) { return existing.contains(name) ? q(name) : QStringLiteral("NULL"); };
        for (const auto& attribute : entity.attributes())
            columns << column(attribute.name);
        // Says which relationship each column after the attributes belongs to, since the to-many
        // ones have no column and leave gaps in the numbering.
        std::vector<int> toOneIndexes;
        for (size_t r = 0; r < entity.relationships().size(); ++r) {
            if (!entity.relationships()[r].toMany) {
                columns << column(entity.relationships()[r].name);
                toOneIndexes.push_back(int(r));
            }
        }
        auto select = m_db->prepare(QStringLiteral("SELECT %1 FROM %2 ORDER BY \"id\"")
                                        .arg(columns.join(QStringLiteral(", ")), q(entity.name())));
        if (!select.isValid()) {
            if (error)
                *error = makeError(QCoreApplication::translate("ObjectStore", "The store could not be read."));
            return false;
        }
        const int attributeCount = int(entity.attributes().size());
        while (select.step()) {
            ManagedObject* object = context.adopt(entity, select.columnInt64(0), true);
            for (int a = 0; a < attributeCount; ++a)
                object->m_values[size_t(a)] = readValue(select, a + 1, entity.attributes()[size_t(a)].type);
            for (size_t k = 0; k < toOneIndexes.size(); ++k) {
                // Column 0 is the id and the attributes follow it: with 3 attributes, the second
                // to-one relationship (k = 1) is in column 5.
                const int col = attributeCount + 1 + int(k);
                if (!select.columnIsNull(col))
                    links.push_back({object, toOneIndexes[k], select.columnInt64(col)});
            }
        }
        // Without this check, a read that broke off halfway would pass for a complete but shorter
        // table.
        if (select.failed()) {
            if (error)
                *error = makeError(QCoreApplication::translate("ObjectStore", "The store could not be read."));
            return false;
        }
    }
    // Relationships, once every record exists. A row pointing at a missing record is ignored.
    for (const PendingLink& link : links) {
        const auto& relationship = link.object->m_entity->relationships()[size_t(link.relationship)];
        ManagedObject* target = context.m_byRowId[size_t(relationship.destinationEntityIndex)].value(link.targetRowId);
        if (!target)
            continue;
        link.object->m_links[size_t(link.relationship)].one = target;
        // For one-to-many only the "one" end has a column, so the "many" end is rebuilt here, in
        // the order the rows were read. For one-to-one both ends have a column, and the second
        // merely sets the same pair again.
        const auto& inverse = target->m_entity->relationships()[size_t(relationship.inverseIndex)];
        if (inverse.toMany)
            target->m_links[size_t(relationship.inverseIndex)].many.append(link.object);
        else
            target->m_links[size_t(relationship.inverseIndex)].one = link.object;
    }
    for (const EntityDescription& entity : m_model->entities()) {
        for (size_t r = 0; r < entity.relationships().size(); ++r) {
            const auto& relationship = entity.relationships()[r];
            if (!ownsLinkTable(*m_model, entity, relationship))
                continue;
            // Rows come back in the order they were inserted. As write inserts an owner's members
            // in list order, that order survives a save and a load.
            auto select = m_db->prepare(QStringLiteral("SELECT owner, member FROM %1 ORDER BY rowid")
                                            .arg(q(linkTable(entity, relationship))));
            while (select.isValid() && select.step()) {
                ManagedObject* owner = context.m_byRowId[size_t(entity.index())].value(select.columnInt64(0));
                ManagedObject* member =
                    context.m_byRowId[size_t(relationship.destinationEntityIndex)].value(select.columnInt64(1));
                // Besides missing records this skips pairs already linked. In a relationship that
                // is its own inverse, both (1, 2) and (2, 1) can be stored, and the first row has
                // already linked both ends.
                if (!owner || !member || owner->m_links[r].many.contains(member))
                    continue;
                owner->m_links[r].many.append(member);
                member->m_links[size_t(relationship.inverseIndex)].many.append(owner);
            }
        }
    }
    return true;
}

// Makes the store at the path complete in its one file, so that it can be copied without its log.
// It works on the path alone, through a connection of its own. An empty message means success so
// far; the first failure fills it and ends up in the error.
bool ObjectStore::writeAsSingleFile(const QString& path, GMError* error)
{
    const QString failure =
        QCoreApplication::translate("ObjectStore", "The store “%1” could not be made one file.").arg(QFileInfo(path).fileName());
    QString message;
    {
        // Tested beforehand so that a missing file, or a folder of that name, is reported instead
        // of being opened. The connection lives in this block only, so that it is closed before
        // the files beside the store are looked for.
        auto db = QFileInfo(path).isFile() ? SqliteDatabase::open(path, SqliteDatabase::Mode::ReadWrite, &message)
                                           : nullptr;
        if (db) {
            // Leaving the log moves everything in it into the file and deletes it.
            const QString mode = pragmaText(*db, QStringLiteral("journal_mode = DELETE"));
            // SQLite answers with the old mode if it could not leave it, for instance because
            // another connection still uses the log.
            if (mode.compare(QLatin1String("delete"), Qt::CaseInsensitive) != 0)
                message = db->lastError().isEmpty() ? QStringLiteral("the journal mode stays %1").arg(mode)
                                                    : db->lastError();
        } else if (message.isEmpty()) {
            message = QStringLiteral("there is no such file");
        }
    }
    // A file left here would mean that the store still depends on more than its main file.
    for (const char* beside : {"-wal", "-shm", "-journal"}) {
        if (message.isEmpty() && QFileInfo::exists(path + QLatin1String(beside)))
            message = QStringLiteral("the file %1 is still there").arg(QFileInfo(path).fileName() + QLatin1String(beside));
    }
    if (message.isEmpty())
        return true;
    if (error)
        *error = GMError{kErrorDomain, 5, failure, message};
    return false;
}

// Swaps a read-only connection for a writable one once the file's permissions allow it. True means
// that the swap happened; false also covers a store in memory or one that is writable already, so
// callers may ignore it. It must run before a transaction begins or a statement is prepared,
// because the old connection closes on return.
bool ObjectStore::reopenWritableIfAllowed()
{
    if (!m_db || !m_db->isReadOnly() || fileForbidsWriting(m_path))
        return false;
    QString message;
    auto db = SqliteDatabase::open(m_path, SqliteDatabase::Mode::ReadWrite, &message);
    if (!db || db->isReadOnly())
        return false;
    // Swapped before the schema is brought up to date because createSchema works on m_db. The old
    // connection waits in db and is put back if that fails, so the store stays readable.
    std::swap(m_db, db);
    QString schemaMessage;
    if (!createSchema(&schemaMessage)) {
        std::swap(m_db, db);
        return false;
    }
    return true;
}

// Saves the given objects in one transaction: either all of them reach the file or none does. The
// objects are only read, so their persisted and deleted flags are the caller's to update. A store
// in memory has nothing to write and reports success.
bool ObjectStore::write(const std::vector<ManagedObject*>& changed, GMError* error)
{
    if (!m_db)
        return true;
    const QString failure = QCoreApplication::translate("ObjectStore", "The changes could not be saved.");
    if (fileForbidsWriting(m_path)) {
        if (error)
            *error = GMError{kErrorDomain, 4, failure,
                             QCoreApplication::translate("ObjectStore", "The file “%1” is read-only.").arg(m_path)};
        return false;
    }
    reopenWritableIfAllowed();
    // IMMEDIATE takes the write lock at the start, so a competing writer is noticed here, before
    // anything is changed. No transaction is open if this fails, so there is nothing to roll back.
    if (!m_db->exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        if (error)
            *error = makeError(failure);
        return false;
    }
    auto rollback = [&] {
        if (error)
            *error = makeError(failure);
        // Copied before the ROLLBACK, which as a further statement may replace the connection's
        // last error.
        const QString message = m_db->lastError();
        m_db->exec(QStringLiteral("ROLLBACK"));
        if (error)
            error->localizedRecoverySuggestion = message;
        return false;
    };

    // One prepared statement of each kind per entity and link table.
    struct EntityStatements {
        SqliteDatabase::Statement replace, remove;
    };
    // Indexed by the entity's place in the model. The statements are prepared when first needed,
    // so an entity without changes costs nothing.
    std::vector<EntityStatements> statements(m_model->entities().size());
    std::map<QString, SqliteDatabase::Statement> linkDeletes, linkInserts, linkMemberDeletes;

    for (ManagedObject* object : changed) {
        const EntityDescription& entity = *object->m_entity;
        EntityStatements& s = statements[size_t(entity.index())];
        if (object->m_deleted) {
            // Created and deleted without ever being saved: the file has neither a row nor links
            // of it, so the link step is skipped as well.
            if (!object->m_persisted)
                continue;
            if (!s.remove.isValid())
                s.remove = m_db->prepare(QStringLiteral("DELETE FROM %1 WHERE \"id\" = ?1").arg(q(entity.name())));
            s.remove.bindInt64(1, object->m_rowId);
            if (!s.remove.execute())
                return rollback();
        } else {
            // One statement serves new and changed records alike: REPLACE removes the row with the
            // same id, if there is one, and inserts the full new row. That is why every column is
            // bound, not just those that changed.
            if (!s.replace.isValid()) {
                QStringList columns{QStringLiteral("\"id\"")};
                for (const auto& attribute : entity.attributes())
                    columns << q(attribute.name);
                for (const auto& relationship : entity.relationships())
                    if (!relationship.toMany)
                        columns << q(relationship.name);
                QStringList params;
                for (int i = 1; i <= columns.size(); ++i)
                    params << QStringLiteral("?%1").arg(i);
                s.replace = m_db->prepare(QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (%3)")
                                              .arg(q(entity.name()), columns.join(QStringLiteral(", ")),
                                                   params.join(QStringLiteral(", "))));
                if (!s.replace.isValid())
                    return rollback();
            }
            // The parameters have to follow the order of the column list above: id, attributes,
            // then to-one relationships. With 3 attributes, the first to-one target is parameter
            // 5.
            int index = 1;
            s.replace.bindInt64(index++, object->m_rowId);
            for (size_t a = 0; a < entity.attributes().size(); ++a)
                bindValue(s.replace, index++, entity.attributes()[a].type, object->m_values[a]);
            for (size_t r = 0; r < entity.relationships().size(); ++r) {
                if (entity.relationships()[r].toMany)
                    continue;
                // An empty link is bound as NULL instead of being skipped; leaving it out would
                // shift the parameters after it.
                if (ManagedObject* target = object->m_links[r].one)
                    s.replace.bindInt64(index++, target->m_rowId);
                else
                    s.replace.bindNull(index++);
            }
            if (!s.replace.execute())
                return rollback();
        }
        // Many-to-many links: the owner's rows are rewritten, a deleted member's rows dropped.
        for (size_t r = 0; r < entity.relationships().size(); ++r) {
            const auto& relationship = entity.relationships()[r];
            if (!relationship.toMany)
                continue;
            const EntityDescription& other = m_model->entityAt(relationship.destinationEntityIndex);
            const auto& inverse = other.relationships()[size_t(relationship.inverseIndex)];
            // A to-many relationship with a to-one inverse is stored in the other entity's column
            // and saved with that object, so there is nothing to do here.
            if (!inverse.toMany)
                continue;
            // If owner 7 now has the members 2 and 5, its old rows go and (7, 2) and (7, 5) are
            // inserted. Only the owning side writes links, so a link changed from the other end
            // reaches the file only if the owner is among the changed objects too.
            if (ownsLinkTable(*m_model, entity, relationship)) {
                const QString table = linkTable(entity, relationship);
                auto& del = linkDeletes[table];
                if (!del.isValid())
                    del = m_db->prepare(QStringLiteral("DELETE FROM %1 WHERE owner = ?1").arg(q(table)));
                del.bindInt64(1, object->m_rowId);
                if (!del.execute())
                    return rollback();
                if (object->m_deleted)
                    continue;
                auto& ins = linkInserts[table];
                if (!ins.isValid())
                    ins = m_db->prepare(QStringLiteral("INSERT INTO %1 (owner, member) VALUES (?1, ?2)").arg(q(table)));
                for (ManagedObject* member : object->m_links[r].many) {
                    // The member's own rows may already have been dropped earlier in this loop;
                    // inserting the pair again would leave a link to a record that is gone.
                    if (member->m_deleted)
                        continue;
                    ins.bindInt64(1, object->m_rowId);
                    ins.bindInt64(2, member->m_rowId);
                    if (!ins.execute())
                        return rollback();
                }
            } else if (object->m_deleted) {
                // The table is named after the owning side, here the other entity. These
                // statements have a map of their own because they filter by member, while
                // linkDeletes holds the ones for the same kind of table that filter by owner.
                const QString table = linkTable(other, inverse);
                auto& del = linkMemberDeletes[table];
                if (!del.isValid())
                    del = m_db->prepare(QStringLiteral("DELETE FROM %1 WHERE member = ?1").arg(q(table)));
                del.bindInt64(1, object->m_rowId);
                if (!del.execute())
                    return rollback();
            }
        }
    }
    // In write-ahead mode, this commit may also queue a checkpoint through the handler set in
    // checkpointInTheBackground.
    if (!m_db->exec(QStringLiteral("COMMIT")))
        return rollback();
    return true;
}

// An empty map means that there is no metadata, while nullopt means that it could not be read.
// Rows read before an error are thrown away instead of being passed off as the whole.
std::optional<QVariantMap> ObjectStore::metadata(GMError* error) const
{
    if (!m_db)
        return m_memoryMetadata;
    auto select = m_db->prepare(QStringLiteral("SELECT key, type, value FROM %1").arg(q(kMetadataTable)));
    QVariantMap result;
    while (select.isValid() && select.step())
        result.insert(select.columnText(0), readMetadataValue(select));
    if (!select.isValid() || select.failed()) {
        if (error)
            *error = makeError(QCoreApplication::translate("ObjectStore", "The store's metadata could not be read."));
        return std::nullopt;
    }
    return result;
}

// Replaces the whole metadata: a key missing from the given map is gone afterwards. To change one
// entry, a caller reads the map with metadata(), changes it and passes all of it back.
bool ObjectStore::setMetadata(const QVariantMap& metadata, GMError* error)
{
    const QString failure = QCoreApplication::translate("ObjectStore", "The store's metadata could not be written.");
    for (auto it = metadata.begin(); it != metadata.end(); ++it) {
        SqliteDatabase::Statement probe;
        const int id = it.value().metaType().id();
        // Has to list the same types as bindMetadataValue. Checking them up front makes a store in
        // memory refuse the same types as one in a file, and names the offending key before a
        // transaction is begun.
        const bool supported = id == QMetaType::QString || id == QMetaType::QDateTime || id == QMetaType::Bool
            || id == QMetaType::Int || id == QMetaType::UInt || id == QMetaType::LongLong || id == QMetaType::ULongLong
            || id == QMetaType::Long || id == QMetaType::ULong || id == QMetaType::Double || id == QMetaType::Float
            || id == QMetaType::QByteArray;
        if (!supported) {
            if (error)
                *error = GMError{kErrorDomain, 3, failure,
                                 QStringLiteral("unsupported value for the key %1").arg(it.key())};
            return false;
        }
    }
    if (!m_db) {
        m_memoryMetadata = metadata;
        return true;
    }
    if (fileForbidsWriting(m_path)) {
        if (error)
            *error = GMError{kErrorDomain, 4, failure,
                             QCoreApplication::translate("ObjectStore", "The file “%1” is read-only.").arg(m_path)};
        return false;
    }
    // Comes before the first statement on m_db, as this call may replace the connection.
    reopenWritableIfAllowed();
    auto fail = [&] {
        // The error is built before the ROLLBACK so that it carries the message of the statement
        // that failed.
        if (error)
            *error = makeError(failure);
        m_db->exec(QStringLiteral("ROLLBACK"));
        return false;
    };
    if (!m_db->exec(QStringLiteral("BEGIN IMMEDIATE")))
        return fail();
    // Deleting and inserting share one transaction, so if the third entry fails, the old metadata
    // is still there in full.
    if (!m_db->exec(QStringLiteral("DELETE FROM %1").arg(q(kMetadataTable))))
        return fail();
    auto insert = m_db->prepare(QStringLiteral("INSERT INTO %1 (key, type, value) VALUES (?1, ?2, ?3)")
                                    .arg(q(kMetadataTable)));
    if (!insert.isValid())
        return fail();
    for (auto it = metadata.begin(); it != metadata.end(); ++it) {
        insert.bindText(1, it.key());
        if (!bindMetadataValue(insert, it.value()) || !insert.execute())
            return fail();
    }
    if (!m_db->exec(QStringLiteral("COMMIT")))
        return fail();
    return true;
}
