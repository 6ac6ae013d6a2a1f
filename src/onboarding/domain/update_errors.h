#pragma once

#include "core/error.h"

namespace tallyra {

// The updater's own failures. Their messages are technical English for the log and error
// reports; the user sees the progress dialog's fixed texts. Every kind prints as
// "UpdateException: <message>".
class UpdateException : public Error {
public:
    using Error::Error;
    QString typeName() const override { return QStringLiteral("UpdateException"); }
    QString toString() const override;
};

#define TALLYRA_DECLARE_UPDATE_ERROR(Name)                                 \
    class Name : public UpdateException {                                  \
    public:                                                                \
        using UpdateException::UpdateException;                            \
        QString typeName() const override { return QStringLiteral(#Name); } \
    };

// A refused status, or three network failures in a row.
TALLYRA_DECLARE_UPDATE_ERROR(DownloadFailedException)
TALLYRA_DECLARE_UPDATE_ERROR(Sha256MismatchException)
// The release key is unusable or the signature does not verify.
TALLYRA_DECLARE_UPDATE_ERROR(SignatureMismatchException)
// The installer is missing or the system would not start it.
TALLYRA_DECLARE_UPDATE_ERROR(ExecutorFailedException)
// A descriptor the updater will not act on: a version not above the running one or unfit for a
// file name, an address that is not https.
TALLYRA_DECLARE_UPDATE_ERROR(UpdateRefusedException)

#undef TALLYRA_DECLARE_UPDATE_ERROR

} // namespace tallyra
