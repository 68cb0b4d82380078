// The peer of library_host.cpp: the same program linked with libpq alone.
#include <libpq-fe.h>

int main(int argc, char**)
{
    // Never taken: the call only keeps libpq needed.
    if (argc > 1000)
        return PQexec(nullptr, "SELECT 1") != nullptr;
    return 0;
}
