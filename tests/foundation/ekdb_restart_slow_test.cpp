// Escaping and statements across a restart of the database server: a
// cluster of this test's own, so that stopping it disturbs no other test.
#include "foundation/ekdb.h"

#include "platform/zumtexec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const std::string kScript = EKVANE_SOURCE_DIR "/tests/support/pgcluster.sh";

int Cluster(const std::string& command, const std::string& dir,
            const std::string& schema = std::string())
{
    std::vector<std::string> argv = {"/bin/bash", kScript, command, dir};
    if (!schema.empty())
        argv.push_back(schema);
    return ZUMTExecv(argv);
}

class OwnCluster {
public:
    OwnCluster()
    {
        char folder[] = "/tmp/ekvane-pgown-XXXXXX";
        if (mkdtemp(folder) == nullptr)
            return;
        dir_ = folder;
        started_ = Cluster("start", dir_, EKVANE_SOURCE_DIR "/platform/sql/ekvane.sql") == 0;
        socket_ = dir_ + "/sock";
    }
    ~OwnCluster()
    {
        if (!dir_.empty())
            Cluster("stop", dir_);
    }
    bool Started() const { return started_; }
    const std::string& Socket() const { return socket_; }
    bool Halt() { return Cluster("halt", dir_) == 0; }
    bool Resume() { return Cluster("resume", dir_) == 0; }

private:
    std::string dir_;
    std::string socket_;
    bool started_ = false;
};

std::string Names()
{
    __tag_DBResult* raw = nullptr;
    if (EKDBExecute("SELECT string_agg(name, '|' ORDER BY id) AS names FROM camera", &raw) != 0)
        return "<failed>";
    EKDBResultPtr result(raw);
    int row = -1;
    if (KYVODBFetchRow(result.get(), &row) != 0)
        return "<none>";
    return EKDBFieldText(result.get(), row, "names");
}

} // namespace

TEST(EKDBRestart, EscapingAndStatementsGoOnAfterTheServerRestarts)
{
    OwnCluster cluster;
    ASSERT_TRUE(cluster.Started());
    const char* host = gszDBHost;
    const char* name = gszDBName;
    gszDBHost = cluster.Socket().c_str();
    gszDBName = "ekvane";

    std::string escaped;
    ASSERT_EQ(0, EKDBEscapeString("O'Brien's \\ cam", escaped));
    EXPECT_EQ(0, EKDBExecute("INSERT INTO camera (id, name) VALUES (1, '" + escaped + "')"));

    // With the server down statements fail, and escaping still works: it
    // never needed a server.
    ASSERT_TRUE(cluster.Halt());
    EXPECT_EQ(-1, EKDBExecute("SELECT 1"));
    ASSERT_EQ(0, EKDBEscapeString("l'entr\xC3\xA9" "e", escaped));
    EXPECT_EQ("l''entr\xC3\xA9" "e", escaped);

    ASSERT_TRUE(cluster.Resume());
    EXPECT_EQ(0, EKDBExecute("INSERT INTO camera (id, name) VALUES (2, '" + escaped + "')"));
    ASSERT_EQ(0, EKDBEscapeString("x'y", escaped));
    EXPECT_EQ(0, EKDBExecute("INSERT INTO camera (id, name) VALUES (3, '" + escaped + "')"));
    EXPECT_EQ("O'Brien's \\ cam|l'entr\xC3\xA9" "e|x'y", Names());

    gszDBHost = host;
    gszDBName = name;
}
