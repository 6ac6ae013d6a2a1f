#pragma once

#include "settings/backup/domain/vault_presence.h"
#include "core/error.h"

namespace tallyra {

// The chosen file is missing, shorter than 100 bytes or lacks the SQLite header.
// "El archivo seleccionado no es una base SQLite válida: <path>".
class NotASqliteFile : public Error {
public:
    explicit NotASqliteFile(QString path);
    const QString& path() const { return m_path; }
    QString typeName() const override { return QStringLiteral("NotASqliteFile"); }
    QString toString() const override;

private:
    QString m_path;
};

// The schema version in the file's header is unreadable or below 1.
class RestoreSchemaInvalid : public Error {
public:
    explicit RestoreSchemaInvalid(qint32 version);
    qint32 version() const { return m_version; }
    QString typeName() const override { return QStringLiteral("RestoreSchemaInvalid"); }
    QString toString() const override;

private:
    qint32 m_version;
};

// The file was written by a newer version of the application.
class RestoreSchemaTooNew : public Error {
public:
    RestoreSchemaTooNew(qint32 version, qint32 supportedVersion);
    qint32 version() const { return m_version; }
    qint32 supportedVersion() const { return m_supportedVersion; }
    QString typeName() const override { return QStringLiteral("RestoreSchemaTooNew"); }
    QString toString() const override;

private:
    qint32 m_version;
    qint32 m_supportedVersion;
};

// The chosen file holds schema objects the program does not make (a trigger, a view, a table),
// or lacks some it makes: it could act on the data by itself. Its text says what was found.
class RestoreSchemaForeign : public Error {
public:
    RestoreSchemaForeign(QString path, QString text)
        : Error(std::move(text))
        , m_path(std::move(path))
    {
    }
    const QString& path() const { return m_path; }
    QString typeName() const override { return QStringLiteral("RestoreSchemaForeign"); }
    QString toString() const override { return message(); }

private:
    QString m_path;
};

// The chosen file holds a vault (or that cannot be told): the user must confirm first.
class VaultWarningRequiredException : public Error {
public:
    explicit VaultWarningRequiredException(VaultPresence presence);
    VaultPresence presence() const { return m_presence; }
    QString typeName() const override { return QStringLiteral("VaultWarningRequiredException"); }
    QString toString() const override;

private:
    VaultPresence m_presence;
};

// An operation impossible in the current state; reads "Bad state: <message>".
class BackupStateError : public StateError {
public:
    using StateError::StateError;
    QString typeName() const override { return QStringLiteral("StateError"); }
    QString toString() const override { return QStringLiteral("Bad state: ") + message(); }
};

// The automatic backup made no copy; its text tells the user why, naming the folder, and that
// their data was not touched.
class AutoBackupNotMade : public Error {
public:
    // What kept the copy from being written.
    enum class Cause { diskFull, readOnly, noPermission, other };
    // `detail` is said for `other` only: the failure in the user's words, a whole sentence.
    AutoBackupNotMade(Cause cause, QString folder, QString detail = {});
    Cause cause() const { return m_cause; }
    const QString& folder() const { return m_folder; }
    QString typeName() const override { return QStringLiteral("AutoBackupNotMade"); }
    QString toString() const override { return message(); }

private:
    Cause m_cause;
    QString m_folder;
};

// The service was built without a collaborator the operation needs.
TALLYRA_DECLARE_ERROR(UnimplementedError, Error)

// A folder that cannot be created, a file that cannot be replaced or copied.
TALLYRA_DECLARE_ERROR(BackupFileError, Error)

} // namespace tallyra
