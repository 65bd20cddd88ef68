// The application-control block for an outside launcher: a 264-byte shared section and an event named
// after an identifier. Windows only; on Linux no launcher reads it and the call does nothing.
#pragma once

#include <string>

namespace recovery {

constexpr const char* AppControlIdentifier = "QRB_DVN";
// The five-letter marker word at offset 136 of the block.
constexpr const char* AppControlMarker = "draxa";

bool CreateAppControl(const std::string& Identifier, bool Publish);

} // namespace recovery
