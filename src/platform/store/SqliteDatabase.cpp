/*
 * Wraps one SQLite connection and its prepared statements, turning result codes into booleans plus
 * a stored error. A statement from prepare() is bound, stepped, read by column, then reset or
 * destroyed. When preparing or stepping fails, noteError() copies SQLite's message and code before
 * a later call can replace them. A statement holds a plain pointer to its connection object for
 * this, so it must not be stepped once that object is gone.
 */
#include "SqliteDatabase.h"

#include <QFileInfo>
#include <QUrl>

#include <sqlite3.h>

#include <utility>

std::unique_ptr<SqliteDatabase> SqliteDatabase::open(const QString& path, Mode mode, QString* error, int* code)
{
    int flags = SQLITE_OPEN_FULLMUTEX;
    QByteArray name = path.toUtf8();
    switch (mode) {
    case Mode::ReadWriteCreate: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    case Mode::ReadWrite: flags |= SQLITE_OPEN_READWRITE; break;
    case Mode::ReadOnly: flags |= SQLITE_OPEN_READONLY; break;
    case Mode::Immutable:
        flags |= SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
        // The path percent-encoded, so no character of it is read as part of the URI's syntax.
        name = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded() + "?immutable=1";
        break;
    }
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(name.constData(), &db, flags, nullptr);
    // SQLite can hand back a handle even when opening fails, so its message is read first and the
    // handle then closed. Closing null does nothing.
    if (rc != SQLITE_OK) {
        if (error)
            *error = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        // The low byte of an extended code is the primary one: 526 (SQLITE_CANTOPEN_ISDIR) gives
        // 14 (SQLITE_CANTOPEN).
        if (code)
            *code = rc & 0xff;
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    // Another writer (a tool, a second start) holds the lock only briefly.
    sqlite3_busy_timeout(db, 1000);
    return std::unique_ptr<SqliteDatabase>(new SqliteDatabase(db, path));
}

SqliteDatabase::~SqliteDatabase()
{
    // With statements still unfinalised, this form lets the connection linger until the last of
    // them is finalised, where sqlite3_close() would refuse.
    sqlite3_close_v2(m_db);
}

SqliteDatabase::Statement SqliteDatabase::prepare(const QString& sql)
{
    sqlite3_stmt* stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    // Only the first statement in the text is compiled, as the tail pointer is not asked for. Text
    // holding no SQL succeeds with a null statement, which step() then treats as failed.
    if (sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &stmt, nullptr) != SQLITE_OK) {
        noteError();
        sqlite3_finalize(stmt);
        return {};
    }
    return Statement(this, stmt);
}

bool SqliteDatabase::exec(const QString& sql)
{
    char* message = nullptr;
    // Runs all statements in the text in turn and stops at the first error, leaving the effects of
    // earlier ones to the surrounding transaction.
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        m_lastError = QString::fromUtf8(message ? message : sqlite3_errmsg(m_db));
        m_lastErrorCode = sqlite3_errcode(m_db) & 0xff;
        sqlite3_free(message);
        return false;
    }
    return true;
}

void SqliteDatabase::setLogCommitHandler(std::function<void(int pages)> handler)
{
    m_logCommitHandler = std::move(handler);
    if (!m_logCommitHandler) {
        // SQLite's automatic checkpoint is itself a log hook and there is one slot per connection,
        // so this also removes the hook set below.
        sqlite3_wal_autocheckpoint(m_db, 1000); // SQLite's default
        return;
    }
    // The hook receives this object's address, which stays valid because the class cannot be
    // copied or moved. Its result becomes that of the committing statement, hence the constant
    // SQLITE_OK.
    sqlite3_wal_hook(
        m_db,
        [](void* self, sqlite3*, const char*, int pages) {
            static_cast<SqliteDatabase*>(self)->m_logCommitHandler(pages);
            return SQLITE_OK;
        },
        this);
}

void SqliteDatabase::interrupt()
{
    sqlite3_interrupt(m_db);
}

bool SqliteDatabase::isReadOnly() const
{
    // The call answers -1 for an unknown database name, so only 1 counts as read-only.
    return sqlite3_db_readonly(m_db, "main") == 1;
}

QString SqliteDatabase::quoteIdentifier(const QString& name)
{
    QString quoted = name;
    // A quote inside a name is doubled: a"b becomes "a""b".
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

void SqliteDatabase::noteError()
{
    m_lastError = QString::fromUtf8(sqlite3_errmsg(m_db));
    m_lastErrorCode = sqlite3_errcode(m_db) & 0xff;
}

// Statement

SqliteDatabase::Statement::Statement(Statement&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_stmt(std::exchange(other.m_stmt, nullptr)),
      m_failed(other.m_failed)
{
}

SqliteDatabase::Statement& SqliteDatabase::Statement::operator=(Statement&& other) noexcept
{
    if (this != &other) {
        // The statement held so far is released before the other's is taken over; the
        // self-assignment test keeps this from destroying the one to be kept.
        sqlite3_finalize(m_stmt);
        m_db = std::exchange(other.m_db, nullptr);
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_failed = other.m_failed;
    }
    return *this;
}

SqliteDatabase::Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

void SqliteDatabase::Statement::bindNull(int index) { sqlite3_bind_null(m_stmt, index); }
void SqliteDatabase::Statement::bindInt64(int index, qint64 value) { sqlite3_bind_int64(m_stmt, index, value); }
void SqliteDatabase::Statement::bindDouble(int index, double value) { sqlite3_bind_double(m_stmt, index, value); }

void SqliteDatabase::Statement::bindText(int index, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since the buffer dies on return. A null
    // QString is stored as empty text, so NULL needs bindNull().
    sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void SqliteDatabase::Statement::bindBlob(int index, const QByteArray& value)
{
    sqlite3_bind_blob(m_stmt, index, value.constData(), int(value.size()), SQLITE_TRANSIENT);
}

bool SqliteDatabase::Statement::step()
{
    if (!m_stmt) { // a statement that failed to prepare runs as a failure
        m_failed = true;
        return false;
    }
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE) {
        m_failed = true;
        m_db->noteError();
    }
    return false;
}

bool SqliteDatabase::Statement::execute()
{
    while (step()) {
    }
    // Read before reset(), which clears the failure flag. The bindings go too, so a reused
    // statement must be bound afresh.
    const bool ok = !m_failed;
    reset();
    return ok;
}

void SqliteDatabase::Statement::reset()
{
    if (m_stmt) {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    m_failed = false;
}

bool SqliteDatabase::Statement::columnIsNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

qint64 SqliteDatabase::Statement::columnInt64(int column) const { return sqlite3_column_int64(m_stmt, column); }
double SqliteDatabase::Statement::columnDouble(int column) const { return sqlite3_column_double(m_stmt, column); }

QString SqliteDatabase::Statement::columnText(int column) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    // The length is asked for after the text, because fetching the text may convert the value and
    // change its size. NULL gives a null QString.
    return QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, column));
}

QByteArray SqliteDatabase::Statement::columnBlob(int column) const
{
    const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
    // Copies the bytes, as SQLite's buffer lasts only until the next step or reset. NULL and an
    // empty blob look alike here; columnIsNull() tells them apart.
    return QByteArray(data, sqlite3_column_bytes(m_stmt, column));
}
