#pragma once

#include "app/support_contact.h"
#include "db/database_open_failure.h"

#include <QUrl>
#include <QWidget>

namespace tallyra {

class UrlOpener;

// The only page shown when the database cannot be opened or upgraded: retry, contact support or leave,
// with the technical details of the failure for support.
//
// Retry and exit are only announced; the root application discards the probe or ends the process.
// Object names of the interactive parts: dbErrorRetryButton, dbErrorSupportButton, dbErrorExitButton,
// dbErrorDetailsToggle, dbErrorDetailsBody; the detail values are dbErrorDetailType, dbErrorDetailTable,
// dbErrorDetailColumn, dbErrorDetailSql and dbErrorDetailMessage.
class DbErrorPage : public QWidget {
    Q_OBJECT

public:
    // The opener must outlive the page.
    DbErrorPage(DatabaseOpenFailure failure, UrlOpener& urlOpener, SupportContact contact = {},
                QWidget* parent = nullptr);
    ~DbErrorPage() override;

    const DatabaseOpenFailure& failure() const { return m_failure; }

    // The prepared WhatsApp text: greeting, error type, and table and column when named; each line ends in "\n".
    static QString buildSupportMessage(const DatabaseOpenFailure& failure);
    // Click-to-chat base, "/", the phone reduced to digits and "+", "?text=" and the encoded message.
    static QUrl supportChatUrl(const DatabaseOpenFailure& failure, const SupportContact& contact);

    // The most lines of the exception message shown before it scrolls.
    static constexpr int messageMaxLines = 8;

Q_SIGNALS:
    void retryRequested();
    void exitRequested();

public Q_SLOTS:
    // Opens the prepared chat with support; a failure to open is ignored.
    void openSupportChat();

protected:
    // The page cannot be left by going back: back keys and the mouse back button stop here.
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QWidget* buildContent();
    QWidget* buildTechnicalDetails();

    DatabaseOpenFailure m_failure;
    UrlOpener& m_urlOpener;
    SupportContact m_contact;
};

} // namespace tallyra
