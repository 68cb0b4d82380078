// A scripted VLM telnet server on 127.0.0.1 for what a stock media server
// does not do (recording, the file time lines, prompt faults, error replies).
// Each connection asks for the password, checks it, then answers every
// command line through the answer function. An answer is sent followed by
// the prompt "> " unless it begins with kRaw, which sends the rest as it
// stands (a missing or split prompt), in separate writes 30 ms apart where
// it holds "\x02"; kRaw followed by "\x03" alone closes the connection.
#ifndef EKVANE_TESTS_SUPPORT_VLMTELNETPEER_H
#define EKVANE_TESTS_SUPPORT_VLMTELNETPEER_H

#include "support/loopbackserver.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

class VlmTelnetPeer {
public:
    static constexpr const char* kRaw = "\x01RAW";
    using Answer = std::function<std::string(const std::string& line)>;

    explicit VlmTelnetPeer(const std::string& password);
    int port() const { return server_.port(); }
    void SetAnswer(Answer answer);
    // A wrong password is answered as the stock server does: "Wrong
    // password" and the question again, on the same connection (the default
    // closes the connection).
    void SetAsksAgain(bool on);
    // Every command line received, without its CR LF, in order.
    std::vector<std::string> Lines() const;
    // Password lines received.
    std::vector<std::string> Logins() const;
    int Connections() const { return server_.connections(); }
    // Sessions ended by an "exit" line.
    int Exits() const;
    // A show reply in the stock shape for one element.
    static std::string ShowReply(const std::string& name, const std::string& input,
                                 const std::string& output,
                                 const std::vector<std::string>& options,
                                 const std::string& instanceLines);

private:
    void Serve(LoopbackConnection& connection);

    std::string password_;
    mutable std::mutex mutex_;
    Answer answer_;
    std::vector<std::string> lines_;
    std::vector<std::string> logins_;
    int exits_ = 0;
    bool asksAgain_ = false;
    LoopbackServer server_;   // last: its threads stop first
};

#endif
