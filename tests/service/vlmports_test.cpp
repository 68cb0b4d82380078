#include "service/vlmmgr.h"

#include "foundation/ekutils.h"
#include "platform/syslogsink.h"
#include "platform/syspaths.h"

#include "support/childprocess.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class VlmPortTest : public ::testing::Test {
protected:
    void SetUp() override { SetRange(47200, 47204); }
    void SetRange(int first, int last)
    {
        WriteFile(EKSysPath(EK_PATH_EKV_CONF),
                  "port_first=" + itos(first) + "\nport_last=" + itos(last) + "\n");
    }
    std::string Marker(int port)
    {
        return std::string(EKSysPath(EK_PATH_LIVEVIEW_PORT_PREFIX)) + itos(port);
    }
    TempRoot root_;
};

TEST_F(VlmPortTest, ManagerTakesItsPortsFromTheRange)
{
    VlmMgr telnet(VLM_INTERFACE_TELNET);
    EXPECT_EQ(47200, telnet.GetCtrlPort());
    EXPECT_EQ(47201, telnet.GetFirstLivePort());
    EXPECT_EQ(47204, telnet.GetLastLivePort());

    unlink(EKSysPath(EK_PATH_EKV_CONF));
    EKPlatformSyslogClear();
    VlmMgr none(VLM_INTERFACE_TELNET);
    EXPECT_TRUE(EKPlatformSyslogContains("Failed to get ekvane port range."));
    EXPECT_EQ(0, none.GetCtrlPort());
    EXPECT_EQ(0, none.VlmObtainPort());
}

TEST_F(VlmPortTest, ObtainTakesTheLowestFreePortAndSkipsMarkedOnes)
{
    ASSERT_TRUE(WriteFile(Marker(47201), ""));
    ASSERT_TRUE(WriteFile(Marker(47202), ""));
    VlmMgr vlm(VLM_INTERFACE_TELNET);
    EXPECT_EQ(47203, vlm.VlmObtainPort());
    EXPECT_TRUE(PathExists(Marker(47203)));
    EXPECT_EQ(47204, vlm.VlmObtainPort());
    EXPECT_EQ(0, vlm.VlmObtainPort()) << "every port taken";
    EXPECT_EQ(0, vlm.VlmReleasePort(47202));
    EXPECT_FALSE(PathExists(Marker(47202)));
    EXPECT_EQ(47202, vlm.VlmObtainPort());

    EKPlatformSyslogClear();
    EXPECT_EQ(0, vlm.VlmReleasePort(47300)) << "no marker";
    EXPECT_TRUE(EKPlatformSyslogRecent().empty());
}

TEST_F(VlmPortTest, AMarkerPlantedAsALinkIsSkippedAndNeverFollowed)
{
    std::string target = root_.Sub("elsewhere");
    ASSERT_EQ(0, symlink(target.c_str(), Marker(47201).c_str()));
    VlmMgr vlm(VLM_INTERFACE_TELNET);
    EXPECT_EQ(47202, vlm.VlmObtainPort());
    EXPECT_FALSE(PathExists(target));
}

TEST_F(VlmPortTest, MarkersOfAnotherUserReserveNothing)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to plant files of uid 65534";
    for (int port = 47201; port <= 47204; ++port) {
        ASSERT_TRUE(WriteFile(Marker(port), ""));
        ASSERT_EQ(0, chown(Marker(port).c_str(), 65534, 65534));
    }
    VlmMgr vlm(VLM_INTERFACE_TELNET);
    EXPECT_EQ(0, vlm.VlmReclaimPort(47202)) << "a planted marker is no reservation of ours";
    EXPECT_EQ(47201, vlm.VlmObtainPort());
    struct stat st;
    ASSERT_EQ(0, lstat(Marker(47201).c_str(), &st));
    EXPECT_EQ(0u, st.st_uid) << "the marker is taken back";
    EXPECT_EQ(47201, vlm.VlmReclaimPort(47201));
    EXPECT_EQ(0, vlm.VlmReclaimPort(47205)) << "outside the range";
    EXPECT_EQ(47202, vlm.VlmObtainPort());
}

TEST_F(VlmPortTest, RangeWithoutLiveViewPortsGivesNone)
{
    SetRange(47200, 47200);
    VlmMgr vlm(VLM_INTERFACE_TELNET);
    EXPECT_EQ(0, vlm.VlmObtainPort());
    EXPECT_FALSE(PathExists(Marker(47201)));
}

TEST_F(VlmPortTest, ProcessesTakingPortsAtOnceNeverShareOne)
{
    SetRange(47200, 47240);
    const int kChildren = 4;
    const int kEach = 10;
    SharedBlock shared(sizeof(int) * kChildren * kEach);
    int* ports = shared.As<int>();
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int c = 0; c < kChildren; ++c) {
        children.emplace_back(new ChildProcess([ports, c] {
            VlmMgr vlm(VLM_INTERFACE_TELNET);
            for (int i = 0; i < kEach; ++i)
                ports[c * kEach + i] = vlm.VlmObtainPort();
            return 0;
        }));
    }
    for (auto& child : children) {
        int status = -1;
        ASSERT_TRUE(child->Wait(20000, &status));
        EXPECT_EQ(0, status);
    }
    std::set<int> seen;
    for (int i = 0; i < kChildren * kEach; ++i) {
        EXPECT_NE(0, ports[i]);
        EXPECT_TRUE(seen.insert(ports[i]).second) << "port " << ports[i] << " given twice";
    }
}

} // namespace
