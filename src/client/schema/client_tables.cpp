/*
 * Builds the definitions of the clients and service_assignment tables from the column lists in the
 * header, and the companions used to insert into them. Each definition is a single function-local
 * static, and clientTables() hands out pointers to those same objects.
 */
#include "client/schema/client_tables.h"

namespace tallyra {

// Sets just the name and the category; the other slots keep their default-constructed state for
// the caller to fill.
ClientsCompanion ClientsCompanion::insert(QString businessName, qint64 categoriaId)
{
    ClientsCompanion values;
    values.businessName = std::move(businessName);
    values.categoriaId = categoriaId;
    return values;
}

ClientsTable::ClientsTable()
    : Table(QStringLiteral("clients"), QStringLiteral("ClientRow"), QStringLiteral("ClientsCompanion"),
            {TALLYRA_CLIENT_COLUMNS(TALLYRA_TABLE_COLUMN)})
{
}

const ClientsTable& clientsTable()
{
    // Built on the first call, thread-safely, and alive until exit, so references and pointers to
    // it may be kept.
    static const ClientsTable table;
    return table;
}

ServiceAssignmentsCompanion ServiceAssignmentsCompanion::insert(qint64 clientId, qint64 serviceId, QString startDate)
{
    ServiceAssignmentsCompanion values;
    values.clientId = clientId;
    values.serviceId = serviceId;
    values.startDate = std::move(startDate);
    return values;
}

ServiceAssignmentsTable::ServiceAssignmentsTable()
    : Table(QStringLiteral("service_assignment"), QStringLiteral("AssignmentRow"),
            QStringLiteral("ServiceAssignmentsCompanion"), {TALLYRA_ASSIGNMENT_COLUMNS(TALLYRA_TABLE_COLUMN)})
{
    // A service may be assigned to a client again, but not twice from the same day.
    uniqueKeys.push_back({QStringLiteral("client_id"), QStringLiteral("service_id"), QStringLiteral("start_date")});
}

const ServiceAssignmentsTable& serviceAssignmentsTable()
{
    static const ServiceAssignmentsTable table;
    return table;
}

const db::TableList& clientTables()
{
    // clients stands before service_assignment, which has a foreign key to it.
    static const db::TableList tables = {&clientsTable(), &serviceAssignmentsTable()};
    return tables;
}

} // namespace tallyra
