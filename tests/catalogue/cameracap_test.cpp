/*
 * Pins down how CameraCap turns a map of text settings into masks, lists, counts and defaults. The
 * Build tests cover what is taken from the map and how records are copied, the Queries tests cover
 * how each setting's text is parsed, and the last test covers two free helper functions. Many
 * queries fill an output argument and return 0 or -1, so the tests preload that argument with a
 * marker to see whether it was overwritten or left alone. Bad items inside a setting are checked
 * through the captured syslog, which has to be cleared before messages are counted.
 */
#include "catalogue/cameracap.h"

#include "platform/syslogsink.h"

#include <climits>
#include <gtest/gtest.h>

namespace {

// Taking the map by value lets a test pass a brace list and still hands the constructor a named
// object.
CameraCap CapOf(CameraDescMap desc)
{
    return CameraCap(desc);
}

// Counts matching lines, not matches: a line that holds the text twice adds one. Messages from
// earlier calls count too unless the log was cleared.
int LoggedCount(const std::string& text)
{
    int count = 0;
    for (const EKSyslogLine& line : EKPlatformSyslogRecent()) {
        if (line.text.find(text) != std::string::npos)
            ++count;
    }
    return count;
}

// The element type is spelled out at each call because string literals would otherwise deduce
// const char*. The call's parentheses also keep the commas in the braces from splitting macro
// arguments.
template <typename T>
std::list<T> L(std::initializer_list<T> items)
{
    return std::list<T>(items);
}

} // namespace

TEST(CameraCapBuild, EmptyRecordAndEmptyMapDifferOnlyInTheQualityList)
{
    CameraCap empty;
    CameraCap fromEmptyMap = CapOf({});
    std::list<std::string> qualities{"stale"};
    EXPECT_EQ(0, empty.GetQualityList(qualities));
    EXPECT_TRUE(qualities.empty());
    // A record built from a map, even an empty one, offers qualities "1" to "5", while the
    // default-constructed one offers none.
    fromEmptyMap.GetQualityList(qualities);
    EXPECT_EQ(L<std::string>({"1", "2", "3", "4", "5"}), qualities);
    for (CameraCap* cap : {&empty, &fromEmptyMap}) {
        unsigned int mask = 99;
        cap->GetControl(mask);
        EXPECT_EQ(0u, mask);
        cap->GetVideo(mask);
        EXPECT_EQ(0u, mask);
        int count = -1;
        cap->GetPresetCnt(count);
        EXPECT_EQ(0, count);
        EXPECT_EQ("", cap->GetAPI());
        EXPECT_FALSE(cap->IsNoRTSPKeepalive());
        std::list<std::string> resos{"kept"};
        // With no resolutions the query fails and must leave the caller's list as it was, unlike
        // the masks and the count above, which are overwritten with 0.
        EXPECT_EQ(-1, cap->GetResoList(resos, VIDEO_TYPE_MJPEG));
        EXPECT_EQ(L<std::string>({"kept"}), resos);
    }
}

TEST(CameraCapBuild, QualityListIsEmptyOnlyForTheExactModeledKey)
{
    // The key is compared as it stands, with no trimming or case folding, so "modeled " still gets
    // the default qualities.
    struct Row {
        const char* api;
        bool empty;
    } rows[] = {{"modeled", true}, {"Modeled", false}, {"modeled ", false}, {"userdefined", false}};
    for (const Row& row : rows) {
        std::list<std::string> qualities;
        CapOf({{"api", row.api}}).GetQualityList(qualities);
        EXPECT_EQ(row.empty, qualities.empty()) << row.api;
    }
}

TEST(CameraCapBuild, FlagsAreTrueOnlyForExactYes)
{
    struct Row {
        const char* value;
        unsigned int mask;
    } rows[] = {{"yes", 9}, {"Yes", 0}, {"YES", 0}, {"yes ", 0}, {"1", 0}};
    for (const Row& row : rows) {
        unsigned int mask = 0;
        CapOf({{"pan", row.value}}).GetControl(mask);
        EXPECT_EQ(row.mask, mask) << row.value;
    }
    EXPECT_TRUE(CapOf({{"no_rtsp_keepalive", "yes"}}).IsNoRTSPKeepalive());
    EXPECT_FALSE(CapOf({{"no_rtsp_keepalive", "YES"}}).IsNoRTSPKeepalive());
}

TEST(CameraCapBuild, CountsFollowTheLeadingDigitsRule)
{
    // Leading spaces are skipped and reading stops at the first character that is not a digit, so
    // " 12 presets" gives 12 and "many" gives 0. Values too large for an int end at INT_MAX or
    // INT_MIN.
    struct Row {
        const char* value;
        int count;
    } rows[] = {{"8", 8},        {" 12 presets", 12}, {"-3", -3}, {"many", 0},
                {"", 0},         {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}};
    for (const Row& row : rows) {
        int count = -7;
        CameraCap cap = CapOf({{"preset", row.value}, {"alarm_input", row.value}});
        EXPECT_EQ(0, cap.GetPresetCnt(count));
        EXPECT_EQ(row.count, count) << row.value;
        // Only the input count is in the map; the missing output count reads as 0 and the call
        // still succeeds.
        int in = -7, out = -7;
        EXPECT_EQ(0, cap.GetIO(in, out));
        EXPECT_EQ(row.count, in);
        EXPECT_EQ(0, out);
    }
}

TEST(CameraCapBuild, FrameRateTablesFollowEachCodecsOwnResolutionList)
{
    // The map mixes usable keys with near misses: a resolution listed only under the key without a
    // codec, rates for a resolution its codec does not list, and codec names in upper case.
    CameraCap cap = CapOf({
        {"resolutions_mjpeg", " 640x480 , 320x240 "},
        {"fps_mjpeg_640x480", "5,10,15"},
        {"fps_mjpeg_320x240", ""},
        {"default_fps_mjpeg_640x480", "10"},
        {"resolutions", "704x576"},
        {"fps_mjpeg_704x576", "1,2"},
        {"fps_mpeg4_640x480", "5,10"},
        {"default_resolution_h264", "640x480"},
        {"resolutions_mpeg4", "320x240"},
        {"default_resolution_mpeg4", "640x480"},
        {"resolutions_MJPEG", "1x1"},
        {"fps_H264_640x480", "7"},
    });
    std::list<std::string> resos;
    ASSERT_EQ(0, cap.GetResoList(resos, VIDEO_TYPE_MJPEG));
    EXPECT_EQ(L<std::string>({"640x480", "320x240"}), resos);

    std::list<int> fps{42};
    EXPECT_EQ(0, cap.GetFPSList(fps, VIDEO_TYPE_MJPEG, "640x480"));
    EXPECT_EQ(L<int>({5, 10, 15}), fps);
    fps = {42};
    // 320x240 is in the mjpeg list, but its rate text is empty, which counts as having no rates.
    EXPECT_EQ(-1, cap.GetFPSList(fps, VIDEO_TYPE_MJPEG, "320x240"));
    // 704x576 is not in the mjpeg list, 640x480 is not in the mpeg4 list, and h264 has no list, so
    // these lookups fail even though similar rate keys exist.
    EXPECT_EQ(-1, cap.GetFPSList(fps, VIDEO_TYPE_MJPEG, "704x576"));
    EXPECT_EQ(-1, cap.GetFPSList(fps, VIDEO_TYPE_MPEG4, "640x480"));
    EXPECT_EQ(-1, cap.GetFPSList(fps, VIDEO_TYPE_H264, "640x480"));
    // Spaces are trimmed from the configured list but not from the resolution passed in.
    EXPECT_EQ(-1, cap.GetFPSList(fps, VIDEO_TYPE_MJPEG, " 640x480"));
    EXPECT_EQ(L<int>({42}), fps);

    std::string text = "old";
    EXPECT_EQ(0, cap.GetDefaultFPS(text, VIDEO_TYPE_MJPEG, "640x480"));
    EXPECT_EQ("10", text);
    // A default resolution is returned even though h264 has no resolution list at all.
    EXPECT_EQ(0, cap.GetDefReso(text, VIDEO_TYPE_H264));
    EXPECT_EQ("640x480", text);
    EXPECT_EQ(0, cap.GetDefReso(text, VIDEO_TYPE_MPEG4));  // not checked against the list
    EXPECT_EQ("640x480", text);
    text = "old";
    EXPECT_EQ(-1, cap.GetDefReso(text, VIDEO_TYPE_MJPEG));
    EXPECT_EQ(-1, cap.GetDefaultFPS(text, VIDEO_TYPE_MJPEG, "320x240"));
    EXPECT_EQ(-1, cap.GetDefReso(text, VIDEO_TYPE_NONE));
    EXPECT_EQ("old", text);
}

TEST(CameraCapBuild, AssignmentReplacesEveryFieldAndCopiesAreIndependent)
{
    CameraCap full = CapOf({{"api", "axis"}, {"resolutions_mjpeg", "640x480"}, {"pan", "yes"}});
    CameraCap bare = CapOf({{"api", "modeled"}});
    CameraCap target = full;
    // The source has neither resolutions nor pan, so values surviving from the earlier record
    // would show here as a merge instead of a replacement.
    target = bare;
    std::list<std::string> resos;
    EXPECT_EQ(-1, target.GetResoList(resos, VIDEO_TYPE_MJPEG));
    EXPECT_EQ("modeled", target.GetAPI());
    EXPECT_FALSE(target.IsPTZValid(PTZ_PAN_LEFT));
    CameraCap& same = target;
    // Both names refer to one object; an assignment that cleared its fields before copying would
    // lose the api value.
    target = same;  // assignment to itself keeps the record
    EXPECT_EQ("modeled", target.GetAPI());
    EXPECT_EQ("axis", full.GetAPI());
    EXPECT_EQ(0, full.GetResoList(resos, VIDEO_TYPE_MJPEG));
}

TEST(CameraCapQueries, StreamingMasksAndTheirMessages)
{
    // rtsp adds 1 and http adds 2, so both give 3. An unknown item is logged and skipped without
    // failing the call. "rtsp," yields no extra item, but "rtsp,,http" yields an empty one, which
    // is logged. Only an empty setting returns -1, and even then the mask is reset to 0.
    struct Row {
        const char* list;
        int result;
        unsigned int mask;
        int messages;
    } rows[] = {
        {"rtsp, http", 0, 3, 0}, {" rtsp ", 0, 1, 0},    {"RTSP", 0, 0, 1},
        {"rtsp,", 0, 1, 0},      {"rtsp,,http", 0, 3, 1}, {"rtsp2", 0, 0, 1},
        {"", -1, 0, 0},
    };
    for (const Row& row : rows) {
        EKPlatformSyslogClear();
        unsigned int mask = 77;
        EXPECT_EQ(row.result, CapOf({{"mjpeg", row.list}}).GetStmByVdo(VIDEO_TYPE_MJPEG, mask))
            << row.list;
        EXPECT_EQ(row.mask, mask) << row.list;
        // The first count takes in every message with the module's prefix and the second only the
        // expected one; equal numbers mean nothing else was logged under that prefix.
        EXPECT_EQ(row.messages, LoggedCount("cameracap:")) << row.list;
        EXPECT_EQ(row.messages, LoggedCount(":ParseCapList(): Unknown streaming capability!(0, "))
            << row.list;
    }
    CameraCap cap = CapOf({{"mjpeg", "http"}, {"mpeg4", "rtsp"}, {"h264", "rtsp,http"}});
    unsigned int mask = 9;
    EXPECT_EQ(0, cap.GetStmByVdo(VIDEO_TYPE_MPEG4, mask));
    EXPECT_EQ(1u, mask);
    EXPECT_EQ(0, cap.GetStmByVdo(VIDEO_TYPE_H264, mask));
    EXPECT_EQ(3u, mask);
    // Types 0 and 4 lie just outside the three codecs, so the query fails, yet it still clears the
    // mask.
    for (int type : {0, 4}) {
        mask = 9;
        EXPECT_EQ(-1, cap.GetStmByVdo(static_cast<VIDEO_TYPE>(type), mask));
        EXPECT_EQ(0u, mask);
    }
    // Each codec with a streaming list adds its own bit: 1 + 2 + 4 = 7.
    EXPECT_EQ(0, cap.GetVideo(mask));
    EXPECT_EQ(7u, mask);
}

TEST(CameraCapQueries, MotionAndIndependenceMasks)
{
    EKPlatformSyslogClear();
    // Codec bits are 1 for mjpeg, 2 for mpeg4 and 4 for h264, so "mjpeg,h264" gives 5. In the
    // independence lists "none" adds no bit and no message, while "H264" is unknown because case
    // matters.
    CameraCap cap = CapOf({{"motion", "mjpeg,h264"},
                           {"fps_independent", "none"},
                           {"resolution_independent", "none, mjpeg"},
                           {"quality_independent", "mpeg4,H264"}});
    unsigned int mask = 0;
    EXPECT_EQ(0, cap.GetMotionDetection(mask));
    EXPECT_EQ(5u, mask);
    EXPECT_TRUE(cap.IsMotionValid(VIDEO_TYPE_MJPEG));
    EXPECT_FALSE(cap.IsMotionValid(VIDEO_TYPE_MPEG4));
    EXPECT_TRUE(cap.IsMotionValid(VIDEO_TYPE_H264));
    // Without a motion setting the expected answers differ by type, so IsMotionValid cannot be
    // replaced by a plain test of the mask bit.
    EXPECT_TRUE(CapOf({}).IsMotionValid(VIDEO_TYPE_H264));
    EXPECT_TRUE(CapOf({}).IsMotionValid(VIDEO_TYPE_NONE));
    EXPECT_FALSE(CapOf({}).IsMotionValid(VIDEO_TYPE_MJPEG));
    EXPECT_EQ(0, cap.GetFPSIndep(mask));
    EXPECT_EQ(0u, mask);
    EXPECT_EQ(0, cap.GetResoIndep(mask));
    EXPECT_EQ(1u, mask);
    EXPECT_EQ(0, cap.GetQualIndep(mask));
    EXPECT_EQ(2u, mask);
    EXPECT_EQ(1, LoggedCount("Unknown independent capability!(2, H264)(ind=mpeg4,H264)"));
    EXPECT_EQ(1, LoggedCount("cameracap:"));

    EKPlatformSyslogClear();
    // Here "none" is an unknown word and gets logged, unlike in the independence lists.
    CapOf({{"motion", "mjpeg,none"}}).GetMotionDetection(mask);
    EXPECT_EQ(1u, mask);
    EXPECT_EQ(1, LoggedCount("Unknown motion detection capability!(1, none)(md=mjpeg,none)"));
}

TEST(CameraCapQueries, AudioMaskListAndDefaultFormat)
{
    EKPlatformSyslogClear();
    CameraCap cap = CapOf({{"audio_format", "AAC, G711"}, {"default_audio_format", "AMR"}});
    unsigned int mask = 0;
    EXPECT_EQ(0, cap.GetAudio(mask));
    EXPECT_EQ(18u, mask);
    // Format names are case-sensitive, so "aac" adds no bit. Unlike an unknown streaming item, it
    // is not logged either.
    CapOf({{"audio_format", "aac"}}).GetAudio(mask);
    EXPECT_EQ(0u, mask);
    CapOf({{"audio_format", "PCM,G726,AMR"}}).GetAudio(mask);
    EXPECT_EQ(13u, mask);
    EXPECT_EQ(0, LoggedCount("cameracap:"));
    std::list<std::string> formats;
    EXPECT_EQ(0, cap.GetAudFmtList(formats));
    EXPECT_EQ(L<std::string>({"AAC", "G711"}), formats);

    struct Row {
        const char* value;
        AUDIO_TYPE type;
    } rows[] = {{"AAC", AUDIO_TYPE_AAC},   {"AMR", AUDIO_TYPE_AMR},   {"PCM", AUDIO_TYPE_PCM},
                {"G711", AUDIO_TYPE_G711}, {"G726", AUDIO_TYPE_G726}, {"amr", AUDIO_TYPE_NONE},
                {"", AUDIO_TYPE_NONE},     {"AAC ", AUDIO_TYPE_NONE}};
    for (const Row& row : rows) {
        // The type starts as PCM so that a value without an exact match, such as "amr" or "AAC ",
        // is seen to be overwritten with NONE while the call returns 0.
        AUDIO_TYPE type = AUDIO_TYPE_PCM;
        EXPECT_EQ(0, CapOf({{"default_audio_format", row.value}}).GetDefAudFmt(type));
        EXPECT_EQ(row.type, type) << row.value;
    }
    std::string text = "old";
    // A missing default format succeeds with an empty string, whereas a missing default channel or
    // quality returns -1 and keeps the old text.
    EXPECT_EQ(0, CapOf({}).GetDefAudFmt(text));
    EXPECT_EQ("", text);
}

TEST(CameraCapQueries, FrameRateListRefusesItemsNotAboveZero)
{
    EKPlatformSyslogClear();
    // "fast" and 0 are both refused, each with its own message, and the remaining rates keep their
    // order.
    CameraCap cap = CapOf({{"fps", "5, 10, fast, 0, 15"}});
    std::list<int> fps;
    EXPECT_EQ(0, cap.GetFPSList(fps));
    EXPECT_EQ(L<int>({5, 10, 15}), fps);
    EXPECT_EQ(2, LoggedCount(":GetFPSList(): Config error!(0)"));
    EXPECT_TRUE(cap.IsFPSValid(10));
    EXPECT_FALSE(cap.IsFPSValid(0));
    EXPECT_FALSE(cap.IsFPSValid(-5));
    EXPECT_FALSE(cap.IsFPSValid(7));
    // The comma operator runs the query first and then yields fps for the comparison. The extra
    // parentheses stop the macro from taking that comma as an argument separator.
    EXPECT_EQ(L<int>({15}), (CapOf({{"fps", "15fps"}}).GetFPSList(fps), fps));

    CameraCap none = CapOf({});
    fps = {1, 2};
    // A missing rate list is a failure that leaves the old values in place, not a success with an
    // empty list.
    EXPECT_EQ(-1, none.GetFPSList(fps));
    EXPECT_EQ(L<int>({1, 2}), fps);
    EXPECT_FALSE(none.IsFPSValid(1));
}

TEST(CameraCapQueries, ListGrammar)
{
    // Spaces around an item are trimmed, but tabs are kept. Text after the last comma becomes an
    // item only if there is some, so "a," gives one item and "a,," gives two, the second empty. A
    // setting of spaces alone still gives one empty item, while an empty setting gives none.
    struct Row {
        const char* value;
        std::list<std::string> items;
    } rows[] = {
        {"", {}},
        {"   ", {""}},
        {"a,  ,b", {"a", "", "b"}},
        {",a", {"", "a"}},
        {"a,", {"a"}},
        {"a,,", {"a", ""}},
        {" 1 , 2", {"1", "2"}},
        {"\t1\t", {"\t1\t"}},
    };
    for (const Row& row : rows) {
        std::list<std::string> items{"stale"};
        EXPECT_EQ(0, CapOf({{"channel_list", row.value}}).GetChList(items));
        EXPECT_EQ(row.items, items) << "[" << row.value << "]";
    }
}

TEST(CameraCapQueries, ControlMaskAndPTZMoves)
{
    // Pan, tilt and zoom add 1, 2 and 4, and having at least one of them adds 8, so pan alone
    // gives 9 and all three give 15. Pan allows types 1 and 2, tilt 3 and 4, zoom 5 and 6, and
    // type 7 needs just one of the three. Types 0 and 8 are refused in each row.
    struct Row {
        CameraDescMap desc;
        unsigned int mask;
        bool valid[9];  // PTZ types 0 to 8
    } rows[] = {
        {{{"pan", "yes"}}, 9, {false, true, true, false, false, false, false, true, false}},
        {{{"tilt", "yes"}}, 10, {false, false, false, true, true, false, false, true, false}},
        {{{"zoom", "yes"}}, 12, {false, false, false, false, false, true, true, true, false}},
        {{}, 0, {false, false, false, false, false, false, false, false, false}},
        {{{"pan", "yes"}, {"tilt", "yes"}, {"zoom", "yes"}},
         15,
         {false, true, true, true, true, true, true, true, false}},
    };
    for (const Row& row : rows) {
        CameraCap cap = CapOf(row.desc);
        unsigned int mask = 0;
        EXPECT_EQ(0, cap.GetControl(mask));
        EXPECT_EQ(row.mask, mask);
        for (int type = 0; type <= 8; ++type)
            EXPECT_EQ(row.valid[type], cap.IsPTZValid(static_cast<PTZ_TYPE>(type)))
                << "mask " << row.mask << " type " << type;
    }
}

TEST(CameraCapQueries, MotionParametersAndDefaults)
{
    EKPlatformSyslogClear();
    // The list starts with an entry absent from the setting, which shows that old contents are
    // dropped. The unknown "speed" is logged and left out.
    std::list<MD_PARAMETER> params{MD_PARAM_PERCENTAGE};
    CameraCap cap = CapOf({{"motion_param", "sensitivity, threshold, speed"},
                           {"default_channel", "2"},
                           {"default_image_quality", "4"}});
    EXPECT_EQ(0, cap.GetMDParam(params));
    EXPECT_EQ(L<MD_PARAMETER>({MD_PARAM_SENSITIVITY, MD_PARAM_THRESHOLD}), params);
    EXPECT_EQ(1, LoggedCount(":GetMDParam(): Config error!(0)"));
    EXPECT_EQ(0, CapOf({{"motion_param", "percentage,object_size"}}).GetMDParam(params));
    EXPECT_EQ(L<MD_PARAMETER>({MD_PARAM_PERCENTAGE, MD_PARAM_OBJECT_SIZE}), params);
    // A missing parameter setting is a success that empties the list.
    EXPECT_EQ(0, CapOf({}).GetMDParam(params));
    EXPECT_TRUE(params.empty());

    std::string text = "old";
    EXPECT_EQ(0, cap.GetDefCh(text));
    EXPECT_EQ("2", text);
    EXPECT_EQ(0, cap.GetDefQual(text));
    EXPECT_EQ("4", text);
    text = "old";
    EXPECT_EQ(-1, CapOf({}).GetDefCh(text));
    EXPECT_EQ(-1, CapOf({}).GetDefQual(text));
    EXPECT_EQ("old", text);
    std::list<std::string> channels{"x"};
    EXPECT_EQ(0, CapOf({}).GetChList(channels));
    EXPECT_TRUE(channels.empty());
}

TEST(CameraCapHelpers, CodecNames)
{
    std::string name = "x";
    EXPECT_EQ(0, CodecNameOfVideoType(1, name));
    EXPECT_EQ("mjpeg", name);
    EXPECT_EQ(0, CodecNameOfVideoType(2, name));
    EXPECT_EQ("mpeg4", name);
    EXPECT_EQ(0, CodecNameOfVideoType(3, name));
    EXPECT_EQ("h264", name);
    // An unknown codec number fails and also clears the name, so the caller does not keep the
    // earlier "h264".
    EXPECT_EQ(-1, CodecNameOfVideoType(4, name));
    EXPECT_EQ("", name);
    EXPECT_TRUE(IsYesValue("yes"));
    // A trailing newline is enough to make the value something other than "yes".
    EXPECT_FALSE(IsYesValue("yes\n"));
}
