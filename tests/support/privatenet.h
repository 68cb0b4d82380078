// Runs a piece of a test inside a private network namespace that holds only
// loopback, brought up with multicast and a route for 224.0.0.0/4, so that
// multicast and broadcast searches stay inside it: no packet can leave.
//
// The body runs in a forked child (its own process group, killed at the
// time limit) and hands its findings back as text; the caller checks them
// with the usual assertions. The child shares nothing with the caller after
// the fork except what was set before it (the path root, for example).
#ifndef EKVANE_TESTS_SUPPORT_PRIVATENET_H
#define EKVANE_TESTS_SUPPORT_PRIVATENET_H

#include <functional>
#include <string>

enum PrivateNetResult {
    PRIVATE_NET_RAN = 0,          // the body ran; report holds what it returned
    PRIVATE_NET_UNAVAILABLE = 1,  // no namespace could be made; report says why
    PRIVATE_NET_FAILED = 2,       // the child died or ran past the time limit
};

PrivateNetResult RunInPrivateNetwork(const std::function<std::string()>& body,
                                     int timeLimitSeconds, std::string& report);

#endif
