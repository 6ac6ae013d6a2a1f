// The files the certificate wizard is given: chosen through the file picker, read and checked
// off the window's thread (the parsing is the domain's certificate_file).
#include "arca/presentation/cert_tutorial_dialog.h"
#include "arca/presentation/cert_wizard_errors.h"

#include "arca/application/certificate_service.h"
#include "platform/ui/file_picker.h"
#include "shared/logging/fire_and_forget.h"

#include <QFileInfo>

namespace tallyra {

void CertTutorialDialog::chooseCertificate()
{
    // When no path comes back nothing is started, so the earlier choice and any message on show
    // stay as they are.
    const std::optional<QString> path =
        m_deps.files->openFile(this, QStringLiteral("Seleccioná el certificado"), m_deps.documentsFolder,
                               {QStringLiteral("Certificado X.509"), {QStringLiteral("crt"), QStringLiteral("pem")}});
    if (path)
        fireAndForget(readChosen(this, *path, ChosenFile::certificate));
}

void CertTutorialDialog::chooseKey()
{
    const std::optional<QString> path =
        m_deps.files->openFile(this, QStringLiteral("Seleccioná la clave privada"), m_deps.documentsFolder,
                               {QStringLiteral("Clave privada"), {QStringLiteral("key"), QStringLiteral("pem")}});
    if (path)
        fireAndForget(readChosen(this, *path, ChosenFile::key));
}

void CertTutorialDialog::chooseIssued()
{
    // Unlike the import path's certificate filter, this one also offers .der files.
    const std::optional<QString> path = m_deps.files->openFile(
        this, QStringLiteral("Seleccioná el certificado emitido"), m_deps.documentsFolder,
        {QStringLiteral("Certificado X.509"), {QStringLiteral("crt"), QStringLiteral("pem"), QStringLiteral("der")}});
    if (path)
        fireAndForget(readChosen(this, *path, ChosenFile::issued));
}

// A static coroutine holding a QPointer, because the dialog can be destroyed while the worker
// reads. The path is taken by value so that it lives in the coroutine for the whole wait. After
// the co_await, the dialog may be touched only once the pointer has been checked again.
QCoro::Task<void> CertTutorialDialog::readChosen(QPointer<CertTutorialDialog> self, QString path, ChosenFile slot)
{
    // Read and checked on a worker: a file of any size or kind never holds the window.
    const CertificateFileKind kind =
        slot == ChosenFile::key ? CertificateFileKind::privateKey : CertificateFileKind::certificate;
    std::optional<QString> text;
    std::exception_ptr failure;
    // A counter rather than a flag, since reads can overlap: with two running it goes 1, 2, 1, 0,
    // and isReadingFile() stays true until the second ends.
    if (self)
        ++self->m_readingFiles;
    try {
        QCoro::Task<QString> reading = CertificateService::readChosenFile(path, kind);
        text = co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    // Lowered after success and failure alike, and before the alive() check, so a dialog that is
    // closed but not yet destroyed gets its count back too.
    if (self)
        --self->m_readingFiles;
    if (!alive(self))
        co_return;
    if (failure) {
        // The earlier choice stays; the message names the file and what is wrong with it.
        cert_wizard::ErrorText shown = cert_wizard::errorText(failure);
        // For a path ending in "estudio.crt" the message starts «estudio.crt»: and goes on with
        // the failure's sentence. Only the file name is shown, not its folder.
        shown.message = QStringLiteral("«") + QFileInfo(path).fileName() + QStringLiteral("»: ") + shown.message;
        self->showError(failure, std::move(shown));
        self->render();
        co_return;
    }
    // With no failure the read has completed, so the optional holds a text and can be
    // dereferenced.
    self->keepChosen(slot, path, std::move(*text));
    self->clearError();
    self->render();
}

// Path, text and read flag of a slot change together, so the path on screen belongs to the text
// that will be used. The flag for the issued certificate is what enables its validate button.
void CertTutorialDialog::keepChosen(ChosenFile slot, const QString& path, QString text)
{
    switch (slot) {
    case ChosenFile::certificate:
        m_certPath = path;
        m_certText = std::move(text);
        m_certRead = true;
        break;
    case ChosenFile::key:
        m_keyPath = path;
        m_keyText = std::move(text);
        m_keyRead = true;
        break;
    case ChosenFile::issued:
        m_issuedPath = path;
        m_issuedPem = std::move(text);
        m_issuedRead = true;
        break;
    }
}

} // namespace tallyra
