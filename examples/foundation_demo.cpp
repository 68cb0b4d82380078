// Uses the foundation the way a host program does: statements with escaped
// values, rows read back by column name, and a system log entry.
#include "demo_common.h"

#include "foundation/ekdb.h"
#include "foundation/eklog.h"
#include "platform/kyvolog.h"

#include <cstdio>

int main(int argc, char** argv)
{
    DemoArgs args;
    if (!DemoSetUp(argc, argv, args))
        return 2;
    printf("foundation\n");
    bool ok = true;

    std::string name = "Front door's camera";
    std::string escaped;
    ok &= DemoStep("escape a text with a quote", EKDBEscapeString(name, escaped) == 0);
    ok &= DemoStep("create a scratch table",
                   EKDBExecute("CREATE TABLE IF NOT EXISTS demo_note (key text, value text)") == 0);
    ok &= DemoStep("insert a row",
                   EKDBExecute("INSERT INTO demo_note (key, value) VALUES ('demo', '" + escaped +
                               "')") == 0);
    __tag_DBResult* raw = nullptr;
    ok &= DemoStep("select it back",
                   EKDBExecute("SELECT key, value FROM demo_note WHERE key = 'demo'", &raw) == 0);
    EKDBResultPtr result(raw);
    int row = 0;
    bool found = result && KYVODBNumRows(result.get()) == 1 &&
                 KYVODBFetchRow(result.get(), &row) == 0 &&
                 EKDBFieldText(result.get(), row, "value") == name;
    ok &= DemoStep("the text came back unchanged", found);
    ok &= DemoStep("drop the scratch table", EKDBExecute("DROP TABLE demo_note") == 0);

    EKLog(EK_LOG_CAMERA_ADD, "demo camera", "", "", "");
    std::vector<KYVOLogEntry> entries = KYVOLogRecent();
    ok &= DemoStep("system log entry written",
                   !entries.empty() && entries.back().type == EK_LOG_CAMERA_ADD &&
                       entries.back().level == 1);
    return ok ? 0 : 1;
}
