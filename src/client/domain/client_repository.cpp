/*
 * Defines the virtual destructors of the reading and writing interfaces.
 */
#include "client/domain/client_repository.h"

namespace tallyra {

ClientReader::~ClientReader() = default;
ClientWriter::~ClientWriter() = default;

} // namespace tallyra
