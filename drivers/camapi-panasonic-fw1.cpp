/*
 * Binds the shared Panasonic firmware driver to one constant row, kKind, and overrides none of its
 * camera calls.
 */
#include "drivers/camapi-panasonic-fw1.h"

namespace {

const PanaFwKind kKind = {"PresetName", 0, false, false, false};

} // namespace

PanaFw1API::PanaFw1API(std::string host, int port, std::string user, std::string password,
                     std::string channel, CameraCap& record)
    : PanaFwDriver(host, port, user, password, channel, record, kKind)
{
}

PanaFw1API::~PanaFw1API() {}
