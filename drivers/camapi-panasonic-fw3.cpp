/*
 * Binds the shared Panasonic firmware driver to this family's kKind row, and offers the shared
 * quality lookups as methods.
 */
#include "drivers/camapi-panasonic-fw3.h"

namespace {

const PanaFwKind kKind = {"PresetNamePos", 20, true, true, true};

} // namespace

PanaFw3API::PanaFw3API(std::string host, int port, std::string user, std::string password,
                     std::string channel, CameraCap& record)
    : PanaFwDriver(host, port, user, password, channel, record, kKind)
{
}

PanaFw3API::~PanaFw3API() {}

// Like its two siblings below, it uses no object state, so the shared function alone decides the
// result.
std::string PanaFw3API::GetReal192QualText(const std::string& quality)
{
    return Pana192QualText(quality);
}

std::string PanaFw3API::GetReal320QualText(const std::string& quality)
{
    return Pana320QualText(quality);
}

std::string PanaFw3API::GetReal640QualText(const std::string& quality)
{
    return Pana640QualText(quality);
}
