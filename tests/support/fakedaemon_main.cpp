// One stand-in for the recorder's daemons, chosen by the name it is started
// under (the last part of argv[0]): "ekd", "pqctrld", "mpeg4lived" or "vlc".
// It reads what to do from the file argv[0] + ".script" (key=value lines)
// and records what happened to it in argv[0] + ".log", one line each:
//   argv<TAB>arg0<TAB>arg1...     cwd<TAB>folder     pid<TAB>N     signal<TAB>N
//
// ekd (-c ID): daemonises, then writes the camera's camerastatus row with its
//   own pid. Keys: db_host, db_name, db_user; status (a number, "silent" for
//   no row, "exit1" to fail at once without daemonising), delay_ms before
//   the row, sigint ("write4", the default, or "ignore"; "sigint.ID" for
//   one camera); sigint_sql, a statement run when SIGINT comes, before the
//   status row.
// pqctrld, mpeg4lived: daemonise and write their pid to the key pidfile;
//   sigint "exit" (default) or "ignore"; exit (a code to fail with at once).
// vlc: stays in the foreground (the caller starts it in the background);
//   listen=1 listens on 127.0.0.1 at the port of its --telnet-port= or
//   --http-port= argument and closes every connection; sigterm "exit" or
//   "ignore"; listen_fd=N serves a listening socket inherited as descriptor N
//   instead. It prints a line on standard output, and records the lines of
//   the file its --config= names (config<TAB>line1<TAB>line2...).
// stuck=1 (ekd, pqctrld, mpeg4lived): stays in the foreground and never
//   returns, as a start command that hangs; SIGTERM ends it.
// Every role ends after the key life (seconds, default 60).
#include <libpq-fe.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int gLogFd = -1;
volatile sig_atomic_t gSigint = 0;
volatile sig_atomic_t gSigterm = 0;

void LogLine(const std::string& line)
{
    std::string text = line + "\n";
    if (gLogFd >= 0)
        (void)!write(gLogFd, text.data(), text.size());
}

void OnSignal(int signo)
{
    // Only async-signal-safe work here.
    char text[32];
    int n = snprintf(text, sizeof(text), "signal\t%d\n", signo);
    if (gLogFd >= 0 && n > 0)
        (void)!write(gLogFd, text, static_cast<size_t>(n));
    if (signo == SIGINT)
        gSigint = 1;
    if (signo == SIGTERM)
        gSigterm = 1;
}

std::map<std::string, std::string> ReadScript(const std::string& path)
{
    std::map<std::string, std::string> keys;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

std::string Key(const std::map<std::string, std::string>& keys, const std::string& key,
                const std::string& fallback)
{
    auto it = keys.find(key);
    return it == keys.end() ? fallback : it->second;
}

// The parent waits until the child is ready, then exits 0, as a daemon's
// start command does.
void Daemonise()
{
    int ready[2];
    if (pipe(ready) != 0)
        exit(3);
    pid_t pid = fork();
    if (pid < 0)
        exit(3);
    if (pid > 0) {
        close(ready[1]);
        char byte;
        (void)!read(ready[0], &byte, 1);
        _exit(0);
    }
    close(ready[0]);
    setsid();
    // Kept open until the caller may go on; closed by ReadyNow.
    dup2(ready[1], 100);
    close(ready[1]);
}

// A start command that never returns: only SIGTERM (or the life alarm)
// ends it. stuck_delay_ms: it tells its pid only that late.
int Stuck(const std::map<std::string, std::string>& keys)
{
    usleep(static_cast<useconds_t>(atoi(Key(keys, "stuck_delay_ms", "0").c_str())) * 1000);
    LogLine("pid\t" + std::to_string(getpid()));
    for (;;) {
        pause();
        if (gSigterm)
            return 0;
    }
}

void ReadyNow()
{
    (void)!write(100, "r", 1);
    close(100);
}

bool Execute(const std::map<std::string, std::string>& keys, const std::string& sql)
{
    std::string conninfo = "host=" + Key(keys, "db_host", "") + " dbname=" +
                           Key(keys, "db_name", "") + " user=" + Key(keys, "db_user", "admin");
    PGconn* conn = PQconnectdb(conninfo.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        LogLine("dberror\t" + std::string(PQerrorMessage(conn)));
        PQfinish(conn);
        return false;
    }
    PGresult* result = PQexec(conn, sql.c_str());
    bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    PQfinish(conn);
    return ok;
}

bool WriteStatus(const std::map<std::string, std::string>& keys, int cameraId, int status)
{
    std::string sql = "INSERT INTO camerastatus (cameraid, pid, status, updatetime) VALUES (" +
                      std::to_string(cameraId) + ", " + std::to_string(getpid()) + ", " +
                      std::to_string(status) + ", " + std::to_string(time(nullptr)) +
                      ") ON CONFLICT (cameraid) DO UPDATE SET pid = EXCLUDED.pid, status = "
                      "EXCLUDED.status, updatetime = EXCLUDED.updatetime";
    bool ok = Execute(keys, sql);
    LogLine(std::string(ok ? "wrote\t" : "writefailed\t") + std::to_string(status));
    return ok;
}

int ListenAt(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int PortOfArguments(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--telnet-port=", 0) == 0)
            return atoi(arg.c_str() + 14);
        if (arg.rfind("--http-port=", 0) == 0)
            return atoi(arg.c_str() + 12);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string self = argv[0];
    std::string role = self.substr(self.rfind('/') + 1);
    std::map<std::string, std::string> keys = ReadScript(self + ".script");
    gLogFd = open((self + ".log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    alarm(static_cast<unsigned>(atoi(Key(keys, "life", "60").c_str())));

    std::string line = "argv";
    for (int i = 0; i < argc; ++i)
        line += std::string("\t") + argv[i];
    LogLine(line);
    char cwd[4096];
    if (getcwd(cwd, sizeof(cwd)))
        LogLine(std::string("cwd\t") + cwd);

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2})
        sigaction(signo, &action, nullptr);

    if (role == "ekd") {
        if (argc != 3 || strcmp(argv[1], "-c") != 0)
            return 2;
        int cameraId = atoi(argv[2]);
        std::string status = Key(keys, "status." + std::to_string(cameraId),
                                 Key(keys, "status", "2"));
        if (status == "exit1")
            return 1;
        if (Key(keys, "stuck", "0") == "1")
            return Stuck(keys);
        Daemonise();
        LogLine("pid\t" + std::to_string(getpid()));
        ReadyNow();
        usleep(static_cast<useconds_t>(atoi(Key(keys, "delay_ms", "0").c_str())) * 1000);
        if (status != "silent")
            WriteStatus(keys, cameraId, atoi(status.c_str()));
        bool ignore = Key(keys, "sigint." + std::to_string(cameraId),
                          Key(keys, "sigint", "write4")) == "ignore";
        for (;;) {
            pause();
            if (gSigint && !ignore) {
                std::string sql = Key(keys, "sigint_sql", "");
                if (!sql.empty())
                    Execute(keys, sql);
                WriteStatus(keys, cameraId, 4);
                return 0;
            }
            if (gSigterm)
                return 0;
        }
    }

    if (role == "pqctrld" || role == "mpeg4lived") {
        std::string code = Key(keys, "exit", "");
        if (!code.empty())
            return atoi(code.c_str());
        if (Key(keys, "stuck", "0") == "1")
            return Stuck(keys);
        Daemonise();
        LogLine("pid\t" + std::to_string(getpid()));
        std::string pidfile = Key(keys, "pidfile", "");
        if (!pidfile.empty()) {
            std::ofstream out(pidfile);
            out << getpid() << "\n";
        }
        ReadyNow();
        bool ignore = Key(keys, "sigint", "exit") == "ignore";
        for (;;) {
            pause();
            if ((gSigint && !ignore) || gSigterm)
                return 0;
        }
    }

    if (role == "vlc") {
        // The settings file named by --config=, one field a line.
        for (int i = 1; i < argc; ++i) {
            if (strncmp(argv[i], "--config=", 9) != 0)
                continue;
            std::string settings = "config";
            FILE* in = fopen(argv[i] + 9, "r");
            char text[1024];
            while (in && fgets(text, sizeof(text), in)) {
                text[strcspn(text, "\n")] = '\0';
                settings += std::string("\t") + text;
            }
            if (in)
                fclose(in);
            LogLine(settings);
        }
        LogLine("pid\t" + std::to_string(getpid()));
        printf("fake vlc started\n");
        fflush(stdout);
        int listener = -1;
        if (Key(keys, "listen", "0") == "1")
            listener = ListenAt(PortOfArguments(argc, argv));
        if (!Key(keys, "listen_fd", "").empty()) {
            listener = atoi(Key(keys, "listen_fd", "").c_str());
            listen(listener, 16);
        }
        bool ignoreTerm = Key(keys, "sigterm", "exit") == "ignore";
        for (;;) {
            if (gSigterm && !ignoreTerm)
                return 0;
            if (listener < 0) {
                pause();
                continue;
            }
            pollfd entry = {listener, POLLIN, 0};
            if (poll(&entry, 1, 1000) > 0) {
                int client = accept(listener, nullptr, nullptr);
                if (client >= 0)
                    close(client);
            }
        }
    }
    return 2;
}
