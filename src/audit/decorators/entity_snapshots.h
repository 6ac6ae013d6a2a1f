#pragma once

#include "audit/domain/snapshots.h"

namespace tallyra {

class Categoria;
class Client;
class Service;
class ServiceAssignment;
class ServiceWithEligibility;
class Subcategoria;

// The audited payloads of the entities themselves. An empty address, notes or override
// reason is written as null, as the stores keep it.
Payload snapshotClient(const Client& client);
Payload snapshotAssignment(const ServiceAssignment& assignment);
Payload snapshotService(const Service& service);
Payload snapshotServiceWithEligibility(const ServiceWithEligibility& service);
Payload snapshotCategoria(const Categoria& categoria);
Payload snapshotSubcategoria(const Subcategoria& subcategoria);

} // namespace tallyra
