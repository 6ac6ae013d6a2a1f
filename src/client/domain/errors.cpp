/*
 * Builds the texts of the client errors and enforces the length limits on a client's name, address
 * and notes. The toString methods give an English-style diagnostic with the class name, while the
 * length and account-group errors pass a Spanish sentence to their base as the message. A
 * create-style check tests the three texts as given; the update check blanks the unchanged ones
 * and hands the rest to that same function, so both share one set of limits.
 */
#include "client/domain/errors.h"

#include "shared/domain/text_limits.h"

namespace tallyra {

QString ClientNotFoundException::toString() const
{
    return QStringLiteral("ClientNotFoundException(id=%1)").arg(m_id);
}

QString AssignmentNotFoundException::toString() const
{
    return QStringLiteral("AssignmentNotFoundException(id=%1)").arg(m_id);
}

QString CuitAlreadyExistsException::toString() const
{
    // An error without a CUIT prints the word null in its place.
    return QStringLiteral("CuitAlreadyExistsException(cuit=") + (m_cuit ? m_cuit->toString() : QStringLiteral("null"))
        + QStringLiteral(")");
}

namespace {
QString tooLongText(const QString& column, int maxLength)
{
    // A column with no branch below keeps this general subject. The notes branch returns a whole
    // sentence of its own because its subject is plural and the shared ending is singular.
    QString field = QStringLiteral("El texto");
    if (column == QLatin1String("business_name"))
        field = QStringLiteral("La razón social");
    else if (column == QLatin1String("address"))
        field = QStringLiteral("El domicilio");
    else if (column == QLatin1String("notes"))
        return QStringLiteral("Las notas no pueden tener más de %1 caracteres. Acortalas y volvé a guardar.").arg(maxLength);
    else if (column == QLatin1String("override_reason"))
        field = QStringLiteral("El motivo del precio especial");
    return field + QStringLiteral(" no puede tener más de %1 caracteres. Acortalo y volvé a guardar.").arg(maxLength);
}
} // namespace

// The base is initialised before the members, so tooLongText reads the column before it is moved
// into m_column.
ClientTextTooLongException::ClientTextTooLongException(QString column, qsizetype length, int maxLength)
    : Error(tooLongText(column, maxLength)), m_column(std::move(column)), m_length(length), m_maxLength(maxLength)
{
}

QString ClientTextTooLongException::toString() const
{
    // Unlike the user's message, this text also gives the actual length and the raw column name.
    return QStringLiteral("ClientTextTooLongException(column=%1, length=%2, max=%3)")
        .arg(m_column)
        .arg(m_length)
        .arg(m_maxLength);
}

void checkClientTextLengths(const QString& businessName, const QString& address, const QString& notes)
{
    // The rows hold references to the caller's strings, so nothing is copied; the table must not
    // outlive this call.
    const struct {
        const char* column;
        const QString& text;
        int maxLength;
    } bounds[] = {{"business_name", businessName, kLineTextMaxLength},
                  {"address", address, kLineTextMaxLength},
                  {"notes", notes, kNotesMaxLength}};
    // Rows are tested in order and the first excess throws, so with both address and notes too
    // long only the address is reported.
    for (const auto& bound : bounds) {
        // A text exactly at the limit passes. QString::size counts UTF-16 units, so a character
        // outside the basic plane, such as most emoji, counts as two.
        if (bound.text.size() > bound.maxLength)
            throw ClientTextTooLongException(QString::fromLatin1(bound.column), bound.text.size(), bound.maxLength);
    }
}

void checkChangedClientTextLengths(const QString& businessName, const QString& address, const QString& notes,
                                   const QString& storedBusinessName, const QString& storedAddress,
                                   const QString& storedNotes)
{
    // An unchanged text is replaced by an empty one, whose size of 0 cannot exceed the limit.
    // Stored notes over the limit therefore pass when saved again as they are, but an edit that
    // leaves them over it is refused.
    const auto changed = [](const QString& text, const QString& stored) {
        return text == stored ? QString() : text;
    };
    // The temporary strings live until the end of this full expression, which covers the whole
    // call that refers to them.
    checkClientTextLengths(changed(businessName, storedBusinessName), changed(address, storedAddress),
                           changed(notes, storedNotes));
}

QString InvalidBusinessNameException::toString() const
{
    return QStringLiteral("InvalidBusinessNameException(business name is required)");
}

QString InvalidOverrideAmountException::toString() const
{
    return QStringLiteral("InvalidOverrideAmountException(override must be positive)");
}

QString ConsentValidationException::toString() const
{
    // Wraps the message given to the constructor, so the reason appears in the diagnostic as well.
    return QStringLiteral("ConsentValidationException(") + message() + QStringLiteral(")");
}

QString ClientServiceTipoMismatchException::toString() const
{
    // Shows each id beside its tipo, so the two sides of the mismatch can be compared in one line.
    return QStringLiteral("ClientServiceTipoMismatchException(client=%1 tipo=%2 / service=%3 tipo=%4)")
        .arg(m_clientId)
        .arg(m_clientTipo)
        .arg(m_serviceId)
        .arg(m_serviceTipo);
}

// The sentence is fixed and no ids are kept, so code that needs to know which account was involved
// must get it elsewhere.
ClientGroupSelfLinkException::ClientGroupSelfLinkException()
    : ClientGroupException(QStringLiteral("No se puede vincular una cuenta consigo misma."))
{
}

// Together with the next error this states that groups have a single level: here the chosen
// principal is itself a secondary account.
ClientGroupParentIsAlreadyChildException::ClientGroupParentIsAlreadyChildException()
    : ClientGroupException(QStringLiteral("La cuenta elegida como principal ya es una cuenta secundaria. Una cuenta "
                                          "secundaria no puede tener cuentas vinculadas."))
{
}

// The opposite case: an account that already has secondaries would become a secondary, which would
// put them two levels down. The message tells the user to unlink them first.
ClientGroupChildHasChildrenException::ClientGroupChildHasChildrenException()
    : ClientGroupException(QStringLiteral("Esta cuenta ya es una cuenta principal con secundarias vinculadas. "
                                          "Desvinculá las secundarias antes de marcarla como secundaria de otra."))
{
}

} // namespace tallyra
