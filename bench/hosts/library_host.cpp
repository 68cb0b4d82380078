// A host that links the library and nothing else: its start-up is what every
// program of the recorder pays before its first line.
#include "foundation/ekdb.h"

int main(int argc, char**)
{
    // Never taken: the call only keeps the library needed.
    if (argc > 1000)
        return EKDBExecute("SELECT 1");
    return 0;
}
