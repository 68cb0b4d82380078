/*
 * Checks a progress figure that processes share through a System V shared memory segment, found by
 * an ftok key on a key file named after the job's id. An indicator opened as both writer and owner
 * makes the file and the segment and removes them at its end; the others only attach, and get -1
 * when they cannot. The fixture notes the ids a test uses and removes segments still reachable
 * through their key files. Forked children play the other processes, with pipes fixing the order
 * of their steps, and later tests put links, FIFOs, colliding keys and other users' segments in
 * the owner's way.
 */
#include "foundation/progressindicator.h"

#include "platform/syslogsink.h"
#include "platform/syspaths.h"
#include "support/childprocess.h"
#include "support/otheruser.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <memory>
#include <sys/stat.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

namespace {

class ProgressIndicatorTest : public ::testing::Test {
protected:
    // The body runs before the members are destroyed, so root_ still holds the key files that
    // Segment() needs. An id whose key file is gone yields -1 and is passed over.
    ~ProgressIndicatorTest() override
    {
        // Whatever a failing test left behind.
        for (long long id : ids_) {
            int segment = Segment(id);
            if (segment >= 0)
                shmctl(segment, IPC_RMID, nullptr);
        }
    }

    // Makes no file: it only notes the id for the clean-up and returns the path, so a test decides
    // itself what stands there before the owner comes.
    std::string KeyFile(long long id)
    {
        ids_.push_back(id);
        return std::string(EKSysPath(EK_PATH_PROGRESS_PREFIX)) + std::to_string(id);
    }

    // The segment behind an id's key file, or -1.
    int Segment(long long id)
    {
        std::string path = std::string(EKSysPath(EK_PATH_PROGRESS_PREFIX)) + std::to_string(id);
        key_t key = ftok(path.c_str(), 'b');
        // Size 0 without IPC_CREAT only looks up an existing segment and makes none. The 'b' must
        // be the project id that ProgressIndicator uses, or the lookup would miss its segments.
        return key == -1 ? -1 : shmget(key, 0, 0);
    }

    TempRoot root_;
    std::vector<long long> ids_;
};

} // namespace

TEST_F(ProgressIndicatorTest, AReaderBeforeAnyWriterGetsMinusOneSilently)
{
    KeyFile(7);
    ProgressIndicator reader(7, false, false);
    EKPlatformSyslogClear();
    EXPECT_EQ(-1, reader.Get());
    // The second call checks that a repeated failed attach stays out of the log too.
    EXPECT_EQ(-1, reader.Get());
    EXPECT_TRUE(EKPlatformSyslogRecent().empty());
}

TEST_F(ProgressIndicatorTest, TheOwnerSharesItsValueWithReadersOfOtherProcesses)
{
    std::string path = KeyFile(7);
    EXPECT_EQ(root_.Sub("tmp/progress-7"), path);
    ASSERT_TRUE(WriteFile(path, "stale"));

    // Held by pointer so that the owner can be ended below while the reader is still attached.
    auto owner = std::make_unique<ProgressIndicator>(7, true, true);
    EXPECT_EQ(0, owner->Get()) << "a fresh segment reads 0";
    EXPECT_TRUE(PathExists(path));
    EXPECT_EQ("", ReadFile(path)) << "the owner empties an old key file";
    ASSERT_EQ(0, owner->Set(55));

    ProgressIndicator reader(7, false, false);
    EXPECT_EQ(55, reader.Get());

    BytePipe fromChild, toChild;
    // The child attaches through an indicator of its own, and its exit status names the failed
    // step: 1 for the first value, 2 for no go-ahead, 3 for the second value. The parent sends 'g'
    // only after Set(60), so the second Get must see 60 through the mapping made before the
    // change.
    ChildProcess child([&] {
        ProgressIndicator other(7, false, false);
        if (other.Get() != 55)
            return 1;
        fromChild.Send('r');
        char go = 0;
        if (!toChild.Receive(&go, 5000))
            return 2;
        return other.Get() == 60 ? 0 : 3;
    });
    char byte = 0;
    ASSERT_TRUE(fromChild.Receive(&byte, 5000));
    ASSERT_EQ(0, owner->Set(60));
    toChild.Send('g');
    int status = -1;
    ASSERT_TRUE(child.Wait(5000, &status));
    EXPECT_EQ(0, status);

    // Taken before the owner ends: its key file goes with it, and without the file ftok has no key
    // to give.
    int segment = Segment(7);
    ASSERT_GE(segment, 0);
    owner.reset();
    EXPECT_FALSE(PathExists(path));
    shmid_ds info;
    // A removed segment stays until its last user detaches and carries SHM_DEST meanwhile. If
    // IPC_STAT fails, there is no mode to check.
    if (shmctl(segment, IPC_STAT, &info) == 0) {
        EXPECT_TRUE(info.shm_perm.mode & SHM_DEST) << "removed, kept only for the reader";
    }
    EXPECT_EQ(60, reader.Get()) << "an attached reader keeps its mapping";
}

TEST_F(ProgressIndicatorTest, OnlyTheOwningWriterCreatesAndRemoves)
{
    std::string path = KeyFile(8);
    ProgressIndicator early(8, true, false);
    EXPECT_EQ(-1, early.Set(1)) << "a writer that is no owner only attaches";
    EXPECT_FALSE(PathExists(path));
    ProgressIndicator ownerNoWriter(8, false, true);
    EXPECT_EQ(-1, ownerNoWriter.Get()) << "owner counts only together with writer";
    EXPECT_FALSE(PathExists(path));

    ProgressIndicator owner(8, true, true);
    ASSERT_EQ(0, owner.Set(3));
    {
        // Both end with this block, and neither is the owner, so the file, the segment and the 9
        // must outlast them.
        ProgressIndicator writer(8, true, false);
        ProgressIndicator reader(8, false, false);
        EXPECT_EQ(0, writer.Set(9));
        EXPECT_EQ(9, reader.Get());
    }
    EXPECT_TRUE(PathExists(path));
    EXPECT_GE(Segment(8), 0);
    EXPECT_EQ(9, owner.Get());
}

TEST_F(ProgressIndicatorTest, AReaderCannotSet)
{
    KeyFile(9);
    ProgressIndicator owner(9, true, true);
    ASSERT_EQ(0, owner.Set(5));
    ProgressIndicator reader(9, false, false);
    EKPlatformSyslogClear();
    EXPECT_EQ(-1, reader.Set(6));
    EXPECT_TRUE(EKPlatformSyslogContains("progressindicator:"));
    EXPECT_TRUE(EKPlatformSyslogContains("Set(): Not initiated for write"));
    EXPECT_EQ(5, reader.Get());
}

TEST_F(ProgressIndicatorTest, ANegativeIdKeepsItsSign)
{
    std::string path = KeyFile(-3);
    // The prefix ends in a dash and the minus sign adds another, hence the two dashes.
    EXPECT_EQ(root_.Sub("tmp/progress--3"), path);
    ProgressIndicator owner(-3, true, true);
    ASSERT_EQ(0, owner.Set(1));
    EXPECT_TRUE(PathExists(path));
    // An id beyond 32 bits: cut to 32 bits it would become 410065408, and the file name checked
    // below would not exist.
    ProgressIndicator big(9000000000LL, true, true);
    // Called for its note in ids_ alone; the path is not needed.
    KeyFile(9000000000LL);
    ASSERT_EQ(0, big.Set(2));
    EXPECT_TRUE(PathExists(root_.Sub("tmp/progress-9000000000")));
    EXPECT_EQ(1, owner.Get());
}

TEST_F(ProgressIndicatorTest, ALinkPlantedAtTheKeyPathIsNotFollowed)
{
    std::string path = KeyFile(11);
    std::string victim = root_.Sub("victim");
    std::string absent = root_.Sub("absent");
    ASSERT_TRUE(WriteFile(victim, "keep"));
    // Following the link would empty the first target and create the second, so both an existing
    // and a dangling target are tried.
    for (const std::string& target : {victim, absent}) {
        SCOPED_TRACE(target);
        // Clears the link of the pass before, as symlink fails on an existing name. In the first
        // pass there is nothing to remove.
        unlink(path.c_str());
        ASSERT_EQ(0, symlink(target.c_str(), path.c_str()));
        EKPlatformSyslogClear();
        {
            ProgressIndicator owner(11, true, true);
            EXPECT_EQ(-1, owner.Set(1));
            EXPECT_TRUE(EKPlatformSyslogContains("KeyFileCreate(): Failed to create temp file"));
        }
        ProgressIndicator reader(11, false, false);
        EXPECT_EQ(-1, reader.Get());
        // ftok does follow links: for the victim it gives a key under which no segment may exist,
        // for the absent target it fails. Both come out as -1.
        EXPECT_EQ(-1, Segment(11));
    }
    EXPECT_EQ("keep", ReadFile(victim));
    EXPECT_FALSE(PathExists(absent));
}

TEST_F(ProgressIndicatorTest, AnOwnerThatCannotGetTheSegmentLeavesNoKeyFile)
{
    // A segment of another size under the key (left by some other program)
    // makes the owner's shmget fail.
    std::string path = KeyFile(12);
    // ftok needs an existing file, and the owner must keep this same inode for its key to match
    // the one computed here.
    ASSERT_TRUE(WriteFile(path, ""));
    key_t key = ftok(path.c_str(), 'b');
    ASSERT_NE(-1, key);
    // One byte is too small for the figure, and shmget fails when it asks for more than an
    // existing segment holds.
    int stale = shmget(key, 1, IPC_CREAT | IPC_EXCL | 0600);
    ASSERT_GE(stale, 0);
    EKPlatformSyslogClear();
    {
        ProgressIndicator owner(12, true, true);
        EXPECT_EQ(-1, owner.Set(1));
        EXPECT_TRUE(EKPlatformSyslogContains("ShmGet(): shmget failed"));
    }
    // Removed by its id, because the fixture can no longer find it once the key file is gone.
    shmctl(stale, IPC_RMID, nullptr);
    EXPECT_FALSE(PathExists(path)) << "the key file the owner made is left behind";
}

TEST_F(ProgressIndicatorTest, AFifoPlantedAtTheKeyPathIsRefusedWithoutBlocking)
{
    std::string path = KeyFile(13);
    ASSERT_EQ(0, mkfifo(path.c_str(), 0666));
    EKPlatformSyslogClear();
    ProgressIndicator owner(13, true, true);
    // Opening a FIFO can block until its other end is opened, so Set runs on a thread of its own
    // and the test waits for it at most ten seconds.
    std::future<int> set = std::async(std::launch::async, [&owner] { return owner.Set(1); });
    if (set.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Let the blocked open go, so the test ends with its failure.
        int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        ADD_FAILURE() << "Set blocked on the FIFO";
        set.wait();
        if (writer >= 0)
            close(writer);
        return;
    }
    EXPECT_EQ(-1, set.get());
    EXPECT_TRUE(EKPlatformSyslogContains("not a file of ours"));
    struct stat info;
    ASSERT_EQ(0, lstat(path.c_str(), &info));
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// ftok keeps only 16 bits of the inode, so two jobs' key files can give one
// key. Here the second job's key file is a hard link to the first one's:
// one inode, the same key for sure.
TEST_F(ProgressIndicatorTest, AJobWhoseKeyCollidesNeitherSharesNorRemovesTheOthersValue)
{
    std::string first = KeyFile(21);
    std::string second = KeyFile(22);
    ProgressIndicator owner1(21, true, true);
    ASSERT_EQ(0, owner1.Set(55));
    // Only possible after the first Set, which made the file to link to.
    ASSERT_EQ(0, link(first.c_str(), second.c_str()));
    ASSERT_EQ(ftok(first.c_str(), 'b'), ftok(second.c_str(), 'b'));

    EKPlatformSyslogClear();
    {
        ProgressIndicator owner2(22, true, true);
        EXPECT_EQ(-1, owner2.Set(77));
        EXPECT_TRUE(EKPlatformSyslogContains("belongs to another job"));
        ProgressIndicator reader1(21, false, false);
        EXPECT_EQ(55, reader1.Get()) << "the other job's Set reached this job's value";
    }
    EXPECT_FALSE(PathExists(second));
    // A new reader has to find the segment by its key, so this shows that it still exists under
    // the key and not merely in an old mapping.
    ProgressIndicator later(21, false, false);
    EXPECT_EQ(55, later.Get()) << "the other job's end removed this job's segment";
    EXPECT_TRUE(PathExists(first));
}

TEST_F(ProgressIndicatorTest, AKilledOwnersSegmentIsReplacedByTheNextOwner)
{
    std::string path = KeyFile(23);
    StayingChild dying([] {
        // Static, so that the owner outlives this function: a local one would be destroyed on
        // return and take the segment along. The kill then runs no destructor, and both file and
        // segment stay behind.
        static ProgressIndicator owner(23, true, true);   // the child's, past the setup
        return owner.Set(40) == 0;
    });
    ASSERT_TRUE(dying.Ready());
    dying.Kill();
    int left = Segment(23);
    ASSERT_GE(left, 0);

    ProgressIndicator owner(23, true, true);
    ASSERT_EQ(0, owner.Set(5));
    // Another segment id shows that the old one was replaced and not taken over with its 40.
    EXPECT_NE(left, Segment(23));
    ProgressIndicator reader(23, false, false);
    EXPECT_EQ(5, reader.Get());
    shmid_ds info;
    EXPECT_NE(0, shmctl(left, IPC_STAT, &info)) << "the dead owner's segment is left";
}

// A job of another PID namespace shows its maker as pid 0: its segment is
// kept while it lives and replaced at once when it was killed.
TEST_F(ProgressIndicatorTest, AJobOfAnotherPidNamespaceKeepsItsSegmentUntilItDies)
{
    std::string first = KeyFile(24);
    std::string second = KeyFile(25);
    StayingChild job([] {
        static ProgressIndicator owner(24, true, true);   // the child's, past the setup
        return owner.Set(55) == 0;
    });
    ASSERT_TRUE(job.Ready());
    ASSERT_EQ(0, link(first.c_str(), second.c_str()));
    int segment = Segment(24);
    ASSERT_GE(segment, 0);

    // Runs job 25 in a new PID namespace, on the key it shares with job 24. The result is 0 when
    // Set returned what was expected, 1 when it did not, and 2 when the log lacks the line; a null
    // line skips that check.
    auto otherJob = [&](int expected, const char* line) {
        return RunInNewPidNamespace([&] {
            EKPlatformSyslogClear();
            ProgressIndicator owner(25, true, true);
            if (owner.Set(77) != expected)
                return 1;
            return line && !EKPlatformSyslogContains(line) ? 2 : 0;
        });
    };
    EXPECT_EQ(0, otherJob(-1, "belongs to another job"));
    {
        ProgressIndicator reader(24, false, false);
        EXPECT_EQ(55, reader.Get()) << "the live job's segment was removed";
    }

    job.Kill();
    // link fails on an existing name, so its success proves that the refused job removed its own
    // key file.
    ASSERT_EQ(0, link(first.c_str(), second.c_str())) << "the refused job keeps no key file";
    EXPECT_EQ(0, otherJob(0, nullptr)) << "a killed job's segment stays";
    shmid_ds info;
    EXPECT_NE(0, shmctl(segment, IPC_STAT, &info));
}

namespace {

// What uid 65534 does to a job's progress: a segment of 0666 under the key
// of the key file (planting that file first when asked), holding value.
// Returns once it is made; the child stays until the test ends.
int PlantAsOtherUser(const std::string& keyFile, bool plantFile, int value, BytePipe& made)
{
    // The exit codes tell the steps apart: 3 for the change of user, 4 for the key file, 5 for the
    // segment.
    if (!BecomeOtherUser())
        return 3;
    if (plantFile && !WriteFile(keyFile, ""))
        return 4;
    key_t key = ftok(keyFile.c_str(), 'b');
    int segment = key == -1 ? -1 : shmget(key, sizeof(int), IPC_CREAT | 0666);
    void* address = segment < 0 ? reinterpret_cast<void*>(-1) : shmat(segment, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1))
        return 5;
    *static_cast<int*>(address) = value;
    // Sent after the value is stored, so the parent does not look at a half-made plant.
    made.Send('m');
    for (;;)
        pause();
    return 0;
}

} // namespace

TEST_F(ProgressIndicatorTest, AKeyFileOrSegmentOfAnotherUserIsNeverTheJobsProgress)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "acting as other users needs root";
    ShareTmpWithOtherUser(root_);
    struct Row {
        const char* name;
        long long id;
        bool theirFile;   // else the key file is ours, only the segment theirs
    };
    for (const Row& row : {Row{"their key file and segment", 31, true},
                           Row{"our key file, their segment", 32, false}}) {
        SCOPED_TRACE(row.name);
        std::string path = KeyFile(row.id);
        if (!row.theirFile) {
            // Made before the fork, since the planter's ftok needs the file to exist.
            ASSERT_TRUE(WriteFile(path, ""));
        }
        BytePipe made;
        ChildProcess planter([&] { return PlantAsOtherUser(path, row.theirFile, 100, made); });
        char byte = 0;
        ASSERT_TRUE(made.Receive(&byte, 5000));

        ProgressIndicator reader(row.id, false, false);
        EXPECT_EQ(-1, reader.Get()) << "100: the planted figure is read as the progress";
        ProgressIndicator writer(row.id, true, false);
        EXPECT_EQ(-1, writer.Set(7)) << "a writer writes into their segment";
        // Reads as a user who is neither root nor the planter, since the test itself runs as root
        // and so covers only that reader.
        ChildProcess userReader([&row] {
            if (!BecomeUser(kRecorderUid))
                return 3;
            ProgressIndicator reader(row.id, false, false);
            return reader.Get() == -1 ? 0 : 4;
        });
        int status = -1;
        ASSERT_TRUE(userReader.Wait(10000, &status));
        EXPECT_EQ(0, status) << "a reader of its own user takes the planted figure";

        if (!row.theirFile) {
            // The owner takes the key back while the planter lives.
            ProgressIndicator owner(row.id, true, true);
            ASSERT_EQ(0, owner.Set(5));
            ProgressIndicator later(row.id, false, false);
            EXPECT_EQ(5, later.Get());
        }
        planter.Kill();
        // In the first row the planted segment is still there. In the second the owner removed the
        // key file at its end, so the lookup gives -1.
        int left = Segment(row.id);
        if (left >= 0)
            shmctl(left, IPC_RMID, nullptr);
    }
}
