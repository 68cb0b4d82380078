/*
 * Runs a scripted TCP server on the loopback address. One accept thread gives each connection a
 * number, a script and a worker thread, and the worker runs the steps until one returns false or
 * the server stops. Received bytes and parsed requests go back to the server, where tests read or
 * await them under one mutex and condition variable. Stop sets a flag and writes to a pipe that
 * every poll here watches, then joins the threads. The HTTP server at the end is a single looping
 * script that answers from a route table.
 */
#include "support/loopbackserver.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Steady clock, so deadlines do not move when the system time is set.
long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string TrimBlanks(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Splits a head into its request line and headers (lines end in LF or CR LF).
void ParseHead(LoopbackRequest& request)
{
    size_t position = 0;
    bool first = true;
    while (position < request.head.size()) {
        size_t end = request.head.find('\n', position);
        // A cut-off head may end without a line feed; the rest then counts as the last line.
        if (end == std::string::npos)
            end = request.head.size();
        std::string line = request.head.substr(position, end - position);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        position = end + 1;
        if (first) {
            request.requestLine = line;
            // For "GET /a HTTP/1.0" a is 3 and b is 6, so the target is the 2 characters from
            // position 4. Without any space the whole line becomes the method.
            size_t a = line.find(' ');
            size_t b = a == std::string::npos ? std::string::npos : line.find(' ', a + 1);
            request.method = line.substr(0, a);
            if (a != std::string::npos)
                request.target = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
            if (b != std::string::npos)
                request.version = line.substr(b + 1);
            first = false;
            continue;
        }
        if (line.empty())
            break;
        // A line without a colon is kept as a name with an empty value, so malformed headers stay
        // visible to the test.
        size_t colon = line.find(':');
        request.headers.emplace_back(TrimBlanks(line.substr(0, colon)),
                                     colon == std::string::npos ? std::string()
                                                                : TrimBlanks(line.substr(colon + 1)));
    }
}

} // namespace

// Gives the first match, ignoring case. A missing header and an empty one both return an empty
// string; HasHeader tells them apart.
std::string LoopbackRequest::Header(const std::string& name) const
{
    for (const auto& header : headers)
        if (strcasecmp(header.first.c_str(), name.c_str()) == 0)
            return header.second;
    return std::string();
}

bool LoopbackRequest::HasHeader(const std::string& name) const
{
    return HeaderCount(name) > 0;
}

int LoopbackRequest::HeaderCount(const std::string& name) const
{
    int count = 0;
    for (const auto& header : headers)
        if (strcasecmp(header.first.c_str(), name.c_str()) == 0)
            ++count;
    return count;
}

// ---- LoopbackConnection ----

bool LoopbackConnection::Send(const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. The send
        // timeout set in AcceptLoop also ends up as false here.
        ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Waits for one chunk and appends it to pending_. Returns 1 when bytes came, 0 when the peer
// closed or the receive failed, and -1 on timeout or stop. Once the end was seen, each later call
// returns 0 at once.
int LoopbackConnection::Fill(int timeoutMs)
{
    if (eof_)
        return 0;
    long long deadline = NowMs() + timeoutMs;
    for (;;) {
        long long left = deadline - NowMs();
        // Zero left still polls once, so bytes that have already arrived can be picked up with a
        // timeout of 0.
        if (left < 0 || Stopping())
            return -1;
        pollfd entries[2] = {{fd_, POLLIN, 0}, {server_.StopFd(), POLLIN, 0}};
        int ready = poll(entries, 2, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || (entries[1].revents & POLLIN))
            return -1;
        char chunk[65536];
        ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            eof_ = true;
            return 0;
        }
        std::string bytes(chunk, static_cast<size_t>(n));
        // Kept twice: the readers consume pending_, while the server's copy holds all that the
        // connection ever received.
        pending_ += bytes;
        server_.AddReceived(index_, bytes);
        return 1;
    }
}

// Hands over what is pending without waiting, and waits for one chunk only if there is nothing. An
// empty result means timeout, stop or close.
std::string LoopbackConnection::ReadSome(int timeoutMs)
{
    if (pending_.empty())
        Fill(timeoutMs);
    std::string bytes;
    bytes.swap(pending_);
    return bytes;
}

// One deadline covers head and body together, so a client that trickles bytes cannot extend it.
// Each call records exactly one request, complete or not, even if no byte came.
bool LoopbackConnection::ReadRequest(LoopbackRequest& request, int timeoutMs)
{
    long long deadline = NowMs() + timeoutMs;
    request = LoopbackRequest();
    size_t headEnd = std::string::npos;
    for (;;) {
        size_t crlf = pending_.find("\r\n\r\n");
        size_t lf = pending_.find("\n\n");
        // Takes whichever blank line comes first. With CR LF CR LF at 10 and LF LF at 5 the head
        // ends at 7, and the later one belongs to the body.
        if (crlf != std::string::npos && (lf == std::string::npos || crlf + 2 <= lf))
            headEnd = crlf + 4;
        else if (lf != std::string::npos)
            headEnd = lf + 2;
        if (headEnd != std::string::npos)
            break;
        long long left = deadline - NowMs();
        if (left <= 0 || Fill(static_cast<int>(left)) <= 0) {
            // What came is still recorded, marked incomplete.
            request.head = pending_;
            pending_.clear();
            ParseHead(request);
            server_.Record(request);
            return false;
        }
    }
    request.head = pending_.substr(0, headEnd);
    pending_.erase(0, headEnd);
    ParseHead(request);
    size_t length = 0;
    // No Content-Length means no body: whatever follows the head then stays pending.
    std::string lengthText = request.Header("Content-Length");
    if (!lengthText.empty())
        length = strtoul(lengthText.c_str(), nullptr, 10);
    while (pending_.size() < length) {
        long long left = deadline - NowMs();
        if (left <= 0 || Fill(static_cast<int>(left)) <= 0)
            break;
    }
    // If 3 of 5 announced bytes came, those 3 become the body and the request is incomplete. Bytes
    // past the length stay in pending_ for the next request.
    size_t take = std::min(length, pending_.size());
    request.body = pending_.substr(0, take);
    pending_.erase(0, take);
    request.complete = take == length;
    server_.Record(request);
    return request.complete;
}

// Drops what it reads, though the server's copy still grows. True only if the connection ended
// within the time; timeout and stop both give false.
bool LoopbackConnection::ReadUntilClose(int timeoutMs)
{
    long long deadline = NowMs() + timeoutMs;
    for (;;) {
        long long left = deadline - NowMs();
        if (left <= 0)
            return false;
        int got = Fill(static_cast<int>(left));
        if (got == 0)
            return true;
        if (got < 0)
            return false;
        pending_.clear();
    }
}

// Leaves the bytes in pending_, so a following ReadRequest still sees them.
bool LoopbackConnection::WaitForData(int timeoutMs)
{
    return !pending_.empty() || Fill(timeoutMs) > 0;
}

bool LoopbackConnection::Pause(int ms)
{
    pollfd entry = {server_.StopFd(), POLLIN, 0};
    long long deadline = NowMs() + ms;
    for (;;) {
        long long left = deadline - NowMs();
        if (Stopping())
            return false;
        if (left <= 0)
            return true;
        // The result does not matter: after a timeout, a signal or the stop byte the loop checks
        // the flag and the clock again. False means the server is stopping, which ends the script.
        poll(&entry, 1, static_cast<int>(left));
    }
}

bool LoopbackConnection::Stopping() const
{
    return server_.stopping_.load();
}

std::string LoopbackConnection::Received() const
{
    // Locked because the accept thread appends to received_, which can move the strings.
    std::lock_guard<std::mutex> lock(server_.mutex_);
    return index_ < static_cast<int>(server_.received_.size()) ? server_.received_[index_]
                                                                : std::string();
}

// ---- LoopbackScript ----

LoopbackScript& LoopbackScript::Step(StepFn step)
{
    // A step that returns false ends the script, and with it the connection. The builders return
    // the script itself so that calls can be chained.
    steps_.push_back(std::move(step));
    return *this;
}

LoopbackScript& LoopbackScript::Send(const std::string& bytes)
{
    return Step([bytes](LoopbackConnection& c) { return c.Send(bytes); });
}

LoopbackScript& LoopbackScript::SendLine(const std::string& line)
{
    return Send(line + "\r\n");
}

// Pauses between pieces, not before the first or after the last: 5 bytes in pieces of 2 go out as
// 2, 2 and 1 with two pauses.
LoopbackScript& LoopbackScript::SendSplit(const std::string& bytes, size_t piece, int pauseMs)
{
    // A piece of 0 would never advance the loop in the step.
    if (piece == 0)
        piece = 1;
    return Step([bytes, piece, pauseMs](LoopbackConnection& c) {
        for (size_t at = 0; at < bytes.size(); at += piece) {
            if (at > 0 && !c.Pause(pauseMs))
                return false;
            if (!c.Send(bytes.substr(at, piece)))
                return false;
        }
        return true;
    });
}

LoopbackScript& LoopbackScript::Pause(int ms)
{
    return Step([ms](LoopbackConnection& c) { return c.Pause(ms); });
}

// Goes on whether or not a whole request came, so the next step can reply to a partial one.
LoopbackScript& LoopbackScript::ReadRequest(int timeoutMs)
{
    return Step([timeoutMs](LoopbackConnection& c) {
        LoopbackRequest request;
        c.ReadRequest(request, timeoutMs);
        return true;
    });
}

LoopbackScript& LoopbackScript::ReadUntilClose(int timeoutMs)
{
    return Step([timeoutMs](LoopbackConnection& c) {
        c.ReadUntilClose(timeoutMs);
        return true;
    });
}

// Sends nothing but keeps reading, so it ends early when the client closes.
LoopbackScript& LoopbackScript::Silence(int ms)
{
    return Step([ms](LoopbackConnection& c) {
        c.ReadUntilClose(ms);
        return true;
    });
}

LoopbackScript& LoopbackScript::Close()
{
    // Steps added after this one never run.
    return Step([](LoopbackConnection&) { return false; });
}

LoopbackScript& LoopbackScript::Reset()
{
    // Holds for the script as a whole: the connection is reset however the script ends, not only
    // when the closing step is reached.
    reset_ = true;
    return Close();
}

LoopbackScript& LoopbackScript::Call(std::function<void(LoopbackConnection&)> step)
{
    return Step([step](LoopbackConnection& c) {
        step(c);
        return true;
    });
}

// ---- LoopbackServer ----

LoopbackServer::LoopbackServer() : LoopbackServer(Options()) {}

// On any failure the constructor returns before listener_ is set and the accept thread is started.
LoopbackServer::LoopbackServer(const Options& options) : options_(options)
{
    if (pipe2(stopPipe_, O_CLOEXEC) != 0)
        return;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname then reads back for port_.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, options_.backlog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return;
    }
    listener_ = fd;
    port_ = ntohs(address.sin_port);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

LoopbackServer::~LoopbackServer()
{
    // The threads must have ended first, since they still use the listener and the pipe.
    Stop();
    if (listener_ >= 0)
        close(listener_);
    for (int& fd : stopPipe_)
        if (fd >= 0)
            close(fd);
}

void LoopbackServer::Stop()
{
    // Only the first call does the work; the destructor may call Stop again after a test did.
    if (stopping_.exchange(true))
        return;
    if (stopPipe_[1] >= 0) {
        // Nobody reads this byte, so the pipe stays readable and wakes each thread that polls it,
        // not just one.
        char byte = 1;
        ssize_t ignored = write(stopPipe_[1], &byte, 1);
        (void)ignored;
    }
    // Joined before the workers, because the accept thread is the one that adds to workers_ and
    // live_. After this both lists can only shrink.
    if (acceptThread_.joinable())
        acceptThread_.join();
    {
        // Wakes connections blocked in a send to a client that stopped reading.
        std::lock_guard<std::mutex> lock(mutex_);
        for (int fd : live_)
            shutdown(fd, SHUT_RDWR);
    }
    // Joined without the lock: Serve needs mutex_ to close its socket and finish.
    for (Worker& worker : workers_)
        worker.thread.join();
    workers_.clear();
}

void LoopbackServer::SetScript(const LoopbackScript& script)
{
    std::lock_guard<std::mutex> lock(mutex_);
    defaultScript_ = script;
}

// Queued scripts serve one connection each, in the order pushed; the default script takes over
// when the queue is empty.
void LoopbackServer::PushScript(const LoopbackScript& script)
{
    std::lock_guard<std::mutex> lock(mutex_);
    queued_.push_back(script);
}

int LoopbackServer::connections() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return accepted_;
}

std::vector<LoopbackRequest> LoopbackServer::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<std::string> LoopbackServer::received() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

// Counts all requests since the start, not just new ones, and incomplete ones too. To await one
// more, pass the present count plus one.
bool LoopbackServer::WaitForRequests(size_t n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return requests_.size() >= n; });
}

// A connection counts as finished only after its socket is closed.
bool LoopbackServer::WaitForFinished(int n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return finished_ >= n; });
}

void LoopbackServer::Record(const LoopbackRequest& request)
{
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
    changed_.notify_all();
}

void LoopbackServer::AddReceived(int index, const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (index >= 0 && index < static_cast<int>(received_.size()))
        received_[index] += bytes;
}

void LoopbackServer::AcceptLoop()
{
    for (;;) {
        // With accept off the listener is polled for no events, so clients stay in the kernel's
        // backlog: connected, but never served.
        pollfd entries[2] = {{listener_, static_cast<short>(options_.accept ? POLLIN : 0), 0},
                             {stopPipe_[0], POLLIN, 0}};
        int ready = poll(entries, 2, -1);
        if (stopping_.load())
            return;
        if (ready <= 0 || !(entries[0].revents & POLLIN))
            continue;
        int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Bounds each blocking send, so a client that stops reading cannot hold its worker for
        // good.
        timeval bound = {LoopbackScript::kStepTimeoutMs / 1000, 0};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);

        // Threads of connections that are over are joined as new ones come.
        for (auto it = workers_.begin(); it != workers_.end();) {
            // The flag is set as the thread's last act, so this join does not hold up accepting.
            if (it->done->load()) {
                it->thread.join();
                it = workers_.erase(it);
            } else {
                ++it;
            }
        }

        LoopbackScript script;
        int index;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!queued_.empty()) {
                script = queued_.front();
                queued_.pop_front();
            } else {
                script = defaultScript_;
            }
            // Number and received_ slot are made under the same lock, which keeps index and slot
            // in step for AddReceived.
            index = accepted_++;
            received_.emplace_back();
            live_.push_back(fd);
            changed_.notify_all();
        }
        Worker worker;
        worker.done = std::make_shared<std::atomic<bool>>(false);
        // The flag is shared because the Worker is moved into the list while its thread already
        // holds the flag.
        std::shared_ptr<std::atomic<bool>> done = worker.done;
        // The thread gets its own copy of the script, so SetScript leaves running connections
        // alone.
        worker.thread = std::thread([this, fd, index, script, done] {
            Serve(fd, index, script);
            done->store(true);
        });
        workers_.push_back(std::move(worker));
    }
}

void LoopbackServer::Serve(int fd, int index, LoopbackScript script)
{
    {
        LoopbackConnection connection(*this, fd, index);
        for (const LoopbackScript::StepFn& step : script.steps_) {
            if (stopping_.load() || !step(connection))
                break;
        }
    }
    if (script.reset_) {
        // Linger with a time of zero makes close send a reset instead of an orderly end, and drops
        // unsent data.
        linger hard = {1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Closed under the lock so that Stop never shuts down a reused number.
    live_.erase(std::remove(live_.begin(), live_.end(), fd), live_.end());
    close(fd);
    // Counted after the close and announced under the lock, so a waiter in WaitForFinished cannot
    // miss it.
    ++finished_;
    changed_.notify_all();
}

// ---- HTTP layer ----

LoopbackHttpReply LoopbackHttpReply::Ok(const std::string& body, const std::string& contentType)
{
    LoopbackHttpReply reply;
    reply.headers.emplace_back("Content-Type", contentType);
    reply.body = body;
    return reply;
}

LoopbackHttpReply LoopbackHttpReply::Status(int status, const std::string& reason)
{
    LoopbackHttpReply reply;
    reply.statusLine = "HTTP/1.0 " + std::to_string(status) + " " + reason;
    return reply;
}

// A non-empty raw replaces everything else, status line and headers included. With contentLength
// off, a test can leave the length out or put its own among the headers.
std::string LoopbackHttpReply::Bytes() const
{
    if (!raw.empty())
        return raw;
    std::string bytes = statusLine + "\r\n";
    for (const auto& header : headers)
        bytes += header.first + ": " + header.second + "\r\n";
    if (contentLength)
        bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return bytes + "\r\n" + body;
}

LoopbackHttpServer::LoopbackHttpServer()
{
    fallback_ = LoopbackHttpReply::Status(404, "Not Found");
    // The first request is read without waiting for data beforehand, so a client that connects and
    // sends nothing is still recorded as an incomplete request.
    server_.SetScript(LoopbackScript().Step([this](LoopbackConnection& c) {
        for (bool first = true;; first = false) {
            // After a kept-alive reply the client may just close: that is no
            // request, so nothing is read (and recorded) until bytes come.
            if (!first && !c.WaitForData(LoopbackScript::kStepTimeoutMs))
                return false;
            LoopbackRequest request;
            if (!c.ReadRequest(request, LoopbackScript::kStepTimeoutMs))
                return false;
            LoopbackHttpReply reply = Answer(request);
            // The loop continues only after a reply that keeps the connection alive; otherwise
            // false closes it.
            if (!c.Send(reply.Bytes()) || !reply.keepAlive)
                return false;
        }
    }));
}

void LoopbackHttpServer::Route(const std::string& method, const std::string& prefix,
                               const LoopbackHttpReply& reply)
{
    Route(method, prefix, [reply](const LoopbackRequest&) { return reply; });
}

// Routes are tried in the order added and the first match wins, so a longer prefix must be added
// before a shorter one that covers it.
void LoopbackHttpServer::Route(const std::string& method, const std::string& prefix, Handler handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    routes_.push_back(RouteEntry{method, prefix, std::move(handler)});
}

void LoopbackHttpServer::SetFallback(const LoopbackHttpReply& reply)
{
    std::lock_guard<std::mutex> lock(mutex_);
    fallback_ = reply;
}

LoopbackHttpReply LoopbackHttpServer::Answer(const LoopbackRequest& request)
{
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const RouteEntry& route : routes_) {
            // An empty method matches any method. The prefix is compared as plain text, so "/a"
            // also matches "/abc", while a target shorter than the prefix does not match.
            if ((route.method.empty() || route.method == request.method) &&
                request.target.compare(0, route.prefix.size(), route.prefix) == 0) {
                handler = route.handler;
                break;
            }
        }
        if (!handler)
            return fallback_;
    }
    // Called on a copy and outside the lock, so a slow handler does not block other connections
    // and a handler may itself add routes.
    return handler(request);
}

// Peers that read a request and then answer slowly, not at all, or without closing. The scale
// divides the pauses between bytes to shorten tests: with 10 they are 50 ms and 200 ms, while the
// names keep the unscaled times.
std::vector<HostilePeer> HostileHttpPeers(const std::string& reply, int scale)
{
    if (scale < 1)
        scale = 1;
    return {
        {"one byte every 0.5 s", LoopbackScript().ReadRequest().SendSplit(reply, 1, 500 / scale).Silence()},
        {"one byte every 2 s", LoopbackScript().ReadRequest().SendSplit(reply, 1, 2000 / scale).Silence()},
        {"silent", LoopbackScript().ReadRequest().Silence()},
        {"reply whole, connection kept open", LoopbackScript().ReadRequest().Send(reply).Silence()},
    };
}
