#include "client/domain/client_repository.h"

namespace tallyra {

ClientRepository::~ClientRepository() = default;

} // namespace tallyra
