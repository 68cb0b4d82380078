/*
 * Writes small conf files under a temporary root and reads them back through the section reader,
 * the one-read form and the calls for own keys, which stand before the first section header. The
 * holders free their containers even when a failed ASSERT leaves a test early. The one-read form
 * is compared with the section reader, so the first test, with its literal values, is what pins
 * the parsing rules for both. The last test works on the hash and list alone.
 */
#include "platform/zumtconf.h"

#include "support/temproot.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The calls that fill the hash take the pointer's address and so can change it; the destructor
// frees whatever the member points to at the end, not a copy taken earlier.
struct HashHolder {
    ZUMTSZHASH* hash = PshZUMTSzHashAlloc(16);
    ~HashHolder() { ZUMTSzHashFree(hash); }
};

struct ListHolder {
    ZUMTSZLIST* list = PslZUMTSzListAlloc(16);
    ~ListHolder() { ZUMTSzListFree(list); }
};

std::string Value(ZUMTSZHASH* hash, const char* key)
{
    const char* value = SzZUMTSzHashGetValue(hash, key);
    return value ? value : "<none>";
}

// Mixes both line ends and opens the AXIS section twice. That section yields seven keys: video
// source, quoted, escaped, unclosed, empty, twice and late. The line without an equals sign and
// the one without a key add nothing, and twice counts once.
const char kFile[] =
    "own=top\r\n"
    "# comment=no\n"
    "  ; also a comment\n"
    "[AXIS*P1344 Network Camera]\n"
    "  video source  =  /mjpg/video.mjpg  \n"
    "quoted=\"  kept  \"\n"
    "escaped=\"say \\\"hi\\\" \\\\ back\"\n"
    "unclosed=\"half\n"
    "empty=\n"
    "noequals line\n"
    " = no key\n"
    "twice=first\n"
    "twice=second\n"
    "[camera*list]\r\n"
    "A*1=one\r\n"
    "[AXIS*P1344 Network Camera]\n"
    "late=added\n";

} // namespace

TEST(ZUMTConf, ReadsSectionsWithBlanksStarsQuotesAndComments)
{
    TempRoot root;
    std::string path = root.Sub("x.conf");
    ASSERT_TRUE(WriteFile(path, kFile));
    HashHolder h;
    EXPECT_EQ(7, ZUMTFileGetSection(path.c_str(), "AXIS*P1344 Network Camera", &h.hash));
    EXPECT_EQ("/mjpg/video.mjpg", Value(h.hash, "video source"));
    EXPECT_EQ("  kept  ", Value(h.hash, "quoted"));
    EXPECT_EQ("say \"hi\" \\ back", Value(h.hash, "escaped"));
    EXPECT_EQ("\"half", Value(h.hash, "unclosed"));
    EXPECT_EQ("", Value(h.hash, "empty"));
    EXPECT_EQ("second", Value(h.hash, "twice"));
    EXPECT_EQ("added", Value(h.hash, "late"));
    EXPECT_EQ("<none>", Value(h.hash, "own"));

    ListHolder keys;
    // Seven keys fill indexes 0 to 6, so index 7 is the first one past the end and gives null.
    EXPECT_EQ(7, ZUMTSzHashEnumKey(h.hash, &keys.list));
    EXPECT_STREQ("video source", SzZUMTSzListGet(keys.list, 0));
    EXPECT_EQ(nullptr, SzZUMTSzListGet(keys.list, 7));

    HashHolder list;
    EXPECT_EQ(1, ZUMTFileGetSection(path.c_str(), "camera*list", &list.hash));
    EXPECT_EQ("one", Value(list.hash, "A*1"));
    // "camera" is only the front part of "camera*list": a section name has to match whole. A
    // missing section and a missing file give different errors.
    EXPECT_EQ(ZUMT_CONF_ERR_SECTION, ZUMTFileGetSection(path.c_str(), "camera", &list.hash));
    EXPECT_EQ(ZUMT_CONF_ERR_FILE,
              ZUMTFileGetSection(root.Sub("none").c_str(), "camera*list", &list.hash));

    ListHolder sections;
    // The AXIS header stands in the file twice but is listed once, at the place of its first
    // appearance.
    EXPECT_EQ(2, ZUMTFileEnumSection(path.c_str(), &sections.list));
    EXPECT_EQ(2, sections.list->nItem);
    EXPECT_STREQ("AXIS*P1344 Network Camera", SzZUMTSzListGet(sections.list, 0));
    EXPECT_STREQ("camera*list", SzZUMTSzListGet(sections.list, 1));
}

// Every section of the one-read form holds the keys and values the section
// reader gives for it, in the same order.
void ExpectSameAsSectionReader(const std::string& path, const std::vector<EKConfSection>& all)
{
    for (const EKConfSection& section : all) {
        HashHolder h;
        // An ASSERT here leaves only this helper, not the test that called it; the section name in
        // the message tells which section differed.
        ASSERT_EQ(static_cast<int>(section.keys.size()),
                  ZUMTFileGetSection(path.c_str(), section.name.c_str(), &h.hash))
            << section.name;
        ListHolder keys;
        ZUMTSzHashEnumKey(h.hash, &keys.list);
        for (size_t i = 0; i < section.keys.size(); ++i) {
            EXPECT_STREQ(section.keys[i].first.c_str(),
                         SzZUMTSzListGet(keys.list, static_cast<int>(i)));
            EXPECT_EQ(Value(h.hash, section.keys[i].first.c_str()), section.keys[i].second);
        }
    }
}

// The one-read form gives every section exactly as the section reader does.
TEST(ZUMTConf, AllSectionsInOneReadMatchTheSectionReader)
{
    TempRoot root;
    std::string path = root.Sub("x.conf");
    ASSERT_TRUE(WriteFile(path, kFile));
    std::vector<EKConfSection> all;
    ASSERT_EQ(2, EKConfFileSections(path.c_str(), all));
    ASSERT_EQ(2u, all.size());
    EXPECT_EQ("AXIS*P1344 Network Camera", all[0].name);
    EXPECT_EQ("camera*list", all[1].name);
    ExpectSameAsSectionReader(path, all);
    // A leftover entry goes in first, so the empty vector below proves that a failed read clears
    // the caller's result.
    all.push_back(EKConfSection{"stale", {}});
    EXPECT_EQ(ZUMT_CONF_ERR_FILE, EKConfFileSections(root.Sub("none").c_str(), all));
    EXPECT_TRUE(all.empty());
    EXPECT_EQ(ZUMT_CONF_ERR_ARGUMENT, EKConfFileSections(nullptr, all));
    // A file with own keys but no header is no error: it has 0 sections.
    ASSERT_TRUE(WriteFile(path, "own=only\n"));
    EXPECT_EQ(0, EKConfFileSections(path.c_str(), all));
}

// A section of many keys (looked up through an index once it grows), keys
// set again before and after it grows, a section continued further down,
// and a last line without its line end.
TEST(ZUMTConf, ALongSectionInOneReadMatchesTheSectionReader)
{
    TempRoot root;
    std::string path = root.Sub("long.conf");
    // Setting k3 ahead of the loop gives it index 0 and moves k0, k1 and k2 to 1, 2 and 3. From k4
    // on, number and index agree again, so k30 is at 30 and k40 at 40, 41 keys in all.
    std::string text = "[long]\nk3=early\n";
    for (int i = 0; i < 40; ++i)
        text += "k" + std::to_string(i) + " = v" + std::to_string(i) + "\r\n";
    text += "[short]\na=1\n[long]\nk30=again\nk3=\"late\"\nk40=new\n[short]\na=2\n b = last";
    ASSERT_TRUE(WriteFile(path, text));
    std::vector<EKConfSection> all;
    ASSERT_EQ(2, EKConfFileSections(path.c_str(), all));
    ASSERT_EQ(41u, all[0].keys.size());
    EXPECT_EQ("k3", all[0].keys[0].first);
    // k3 is set three times, to early, v3 and late: the last value wins while the key keeps its
    // first place.
    EXPECT_EQ("late", all[0].keys[0].second);
    EXPECT_EQ("again", all[0].keys[30].second);
    EXPECT_EQ("k40", all[0].keys[40].first);
    ASSERT_EQ(2u, all[1].keys.size());
    EXPECT_EQ("2", all[1].keys[0].second);
    EXPECT_EQ("last", all[1].keys[1].second);
    ExpectSameAsSectionReader(path, all);
}

TEST(ZUMTConf, OwnKeysAreReadAndWrittenInPlace)
{
    TempRoot root;
    std::string path = root.Sub("kyvoinfo.conf");
    ASSERT_TRUE(WriteFile(path, kFile));
    char buffer[8];
    // The result counts the terminating null: "top" gives 3 + 1 = 4. The cut value further down
    // fills all 8 bytes, 7 characters and the null.
    EXPECT_EQ(4, ZUMTFileGetKeyValue(path.c_str(), "own", buffer, sizeof(buffer), 0));
    EXPECT_STREQ("top", buffer);
    // The key twice exists, but inside a section, so it is not found among the own keys.
    EXPECT_EQ(0, ZUMTFileGetKeyValue(path.c_str(), "twice", buffer, sizeof(buffer), 0));

    EXPECT_EQ(0, ZUMTFileSetKeyValue(path.c_str(), "own", "a much longer value",
                                     ZUMT_KV_LINE_QUOTED));
    EXPECT_EQ(8, ZUMTFileGetKeyValue(path.c_str(), "own", buffer, sizeof(buffer), 0));
    EXPECT_STREQ("a much ", buffer);  // cut to the buffer
    EXPECT_EQ(0, ZUMTFileSetKeyValue(path.c_str(), "runpelqua", "yes", ZUMT_KV_LINE_QUOTED));
    // Blanks at the ends would be trimmed on reading, so this value is written in quotes even
    // though a plain line was asked for.
    EXPECT_EQ(0, ZUMTFileSetKeyValue(path.c_str(), "pad", " x ", ZUMT_KV_LINE_PLAIN));
    std::string text = ReadFile(path);
    // The changed key stays on the first line, and the new ones follow it in the order they were
    // set, ahead of the comment lines.
    EXPECT_EQ(0u, text.find("own=\"a much longer value\"\nrunpelqua=\"yes\"\npad=\" x \"\n"));
    HashHolder h;
    EXPECT_EQ(7, ZUMTFileGetSection(path.c_str(), "AXIS*P1344 Network Camera", &h.hash));
    char padded[8];
    EXPECT_EQ(4, ZUMTFileGetKeyValue(path.c_str(), "pad", padded, sizeof(padded), 0));
    EXPECT_STREQ(" x ", padded);

    // None of these names could be read back as the same key: the reader splits at the equals
    // sign, takes [ and # as the start of a header or comment, drops lines without a key and trims
    // blanks.
    for (const char* bad : {"a=b", "[x", "#x", "", " k"})
        EXPECT_EQ(-1, ZUMTFileSetKeyValue(path.c_str(), bad, "v", 0)) << bad;
    EXPECT_EQ(-1, ZUMTFileSetKeyValue(path.c_str(), "k", "two\nlines", 0));

    // Setting a key creates a missing file, but not a missing directory.
    std::string fresh = root.Sub("fresh.conf");
    EXPECT_EQ(0, ZUMTFileSetKeyValue(fresh.c_str(), "maillang", "enu", ZUMT_KV_LINE_PLAIN));
    EXPECT_EQ("maillang=enu\n", ReadFile(fresh));
    EXPECT_EQ(-1, ZUMTFileSetKeyValue(root.Sub("no/such/dir.conf").c_str(), "k", "v", 0));
}

TEST(ZUMTContainers, HashAndListKeepCopiesInOrder)
{
    HashHolder h;
    std::string key = "k1";
    EXPECT_EQ(0, ZUMTSzHashSetValue(&h.hash, key.c_str(), "v1"));
    // Changing the caller's string after the call shows that the hash holds its own copy of the
    // key.
    key = "changed";
    EXPECT_EQ(0, ZUMTSzHashSetValue(&h.hash, "k0", "v0"));
    EXPECT_EQ(0, ZUMTSzHashSetValue(&h.hash, "k1", "v1b"));
    EXPECT_EQ(2, ZUMTSzHashCount(h.hash));
    EXPECT_EQ("v1b", Value(h.hash, "k1"));
    ListHolder l;
    // The stale entry has to be gone after the enumeration: k1 is then at index 0. k1 also stays
    // ahead of k0, so the order is that of first setting, not of the alphabet.
    ZUMTSzListAdd(&l.list, "stale");
    EXPECT_EQ(2, ZUMTSzHashEnumKey(h.hash, &l.list));
    EXPECT_STREQ("k1", SzZUMTSzListGet(l.list, 0));
    EXPECT_STREQ("k0", SzZUMTSzListGet(l.list, 1));
    EXPECT_EQ(0, ZUMTSzHashRemove(h.hash, "k1"));
    EXPECT_EQ(-1, ZUMTSzHashRemove(h.hash, "k1"));
    // Emptying returns the same hash, which stays allocated and is still freed by the holder.
    EXPECT_EQ(h.hash, PslSzHashRemoveAll(h.hash));
    EXPECT_EQ(0, ZUMTSzHashCount(h.hash));
    EXPECT_EQ(nullptr, SzZUMTSzHashGetValue(h.hash, "k0"));
    EXPECT_EQ(-1, ZUMTSzHashSetValue(&h.hash, nullptr, "v"));
    EXPECT_EQ(nullptr, PshZUMTSzHashAlloc(-1));
    EXPECT_EQ(nullptr, SzZUMTSzListGet(l.list, -1));
    EXPECT_EQ(nullptr, SzZUMTSzListGet(nullptr, 0));
}
