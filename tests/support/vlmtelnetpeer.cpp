/*
 * Plays the server side of a VLM telnet session for each connection that LoopbackServer hands to
 * Serve. A session goes through the password question, then a loop that cuts the input into lines
 * and sends back what the answer function returns. The test sets the behaviour and reads the
 * records from its own thread while sessions run, so mutex_ guards the answer, the lists, the
 * counter and the flag. password_ needs no lock: it is set before the script is.
 */
#include "support/vlmtelnetpeer.h"

VlmTelnetPeer::VlmTelnetPeer(const std::string& password) : password_(password)
{
    // An empty std::function would throw when called; this default answers each command with the
    // bare prompt.
    answer_ = [](const std::string&) { return std::string(); };
    server_.SetScript(LoopbackScript().Call([this](LoopbackConnection& c) { Serve(c); }));
}

void VlmTelnetPeer::SetAnswer(Answer answer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    answer_ = answer;
}

std::vector<std::string> VlmTelnetPeer::Lines() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

int VlmTelnetPeer::Exits() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return exits_;
}

std::vector<std::string> VlmTelnetPeer::Logins() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return logins_;
}

void VlmTelnetPeer::SetAsksAgain(bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    asksAgain_ = on;
}

void VlmTelnetPeer::Serve(LoopbackConnection& c)
{
    // As the stock server: telnet option bytes, then the question.
    if (!c.Send("\xff\xfb\x01Password: "))
        return;
    // TCP keeps no line borders, so input is collected here until a CR LF shows up. For
    // "show\r\nexit\r\n" in one read, the first round takes "show" and leaves "exit\r\n" for the
    // next.
    std::string pending;
    bool loggedIn = false;
    while (!c.Stopping()) {
        size_t end = pending.find("\r\n");
        if (end == std::string::npos) {
            // Nothing read within the wait, or a connection that has closed, ends the session.
            std::string more = c.ReadSome(5000);
            if (more.empty())
                return;
            pending += more;
            continue;
        }
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 2);
        if (!loggedIn) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                logins_.push_back(line);
            }
            if (line != password_) {
                // The flag is copied so that the lock is not held while sending.
                bool again;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    again = asksAgain_;
                }
                if (!again) {
                    c.Send("\xff\xfc\x01\r\nWrong password\r\n");
                    return;
                }
                c.Send("\xff\xfc\x01\r\nWrong password\r\n\xff\xfb\x01Password: ");
                continue;
            }
            loggedIn = true;
            c.Send("\xff\xfc\x01\r\nWelcome, Master\r\n> ");
            continue;
        }
        // An exit is counted but not added to lines_, so Lines() holds only the commands that went
        // to the answer function.
        if (line == "exit") {
            std::lock_guard<std::mutex> lock(mutex_);
            ++exits_;
            return;
        }
        // The function is copied under the lock and called without it. An answer may therefore
        // call Lines() or SetAnswer() itself; with the lock held that would deadlock.
        Answer answer;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(line);
            answer = answer_;
        }
        std::string reply = answer(line);
        std::string raw = kRaw;
        if (reply.compare(0, raw.size(), raw) == 0) {
            // Pieces split at \x02 go out in writes of their own.
            std::string rest = reply.substr(raw.size());
            // For "ab", the byte 0x02 and "cd" this sends "ab", waits 30 ms, then sends "cd" with
            // no prompt after it. Without a 0x02 the text goes out in one write.
            size_t start = 0;
            for (;;) {
                size_t cut = rest.find('\x02', start);
                c.Send(rest.substr(start, cut == std::string::npos ? std::string::npos : cut - start));
                if (cut == std::string::npos)
                    break;
                c.Pause(30);
                start = cut + 1;
            }
            if (rest == "\x03")
                return;
        } else
            c.Send(reply + "> ");
    }
}

// Builds the text alone; Serve adds the prompt. instanceLines goes in as it stands, so it must
// bring its own CR LF, and an empty input leaves the inputs section without entries.
std::string VlmTelnetPeer::ShowReply(const std::string& name, const std::string& input,
                                     const std::string& output,
                                     const std::vector<std::string>& options,
                                     const std::string& instanceLines)
{
    std::string text = "show\r\n    " + name + "\r\n        type : broadcast\r\n"
                       "        enabled : yes\r\n        loop : yes\r\n        inputs\r\n";
    if (!input.empty())
        text += "            1 : " + input + "\r\n";
    text += "        output : " + output + "\r\n        options\r\n";
    for (const std::string& option : options)
        text += "            " + option + "\r\n";
    text += "        instances\r\n" + instanceLines;
    return text;
}
