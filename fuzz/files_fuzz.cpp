// libFuzzer target for the files an administrator or a LAN host supplies:
// the camera support and model files (and the camera records made from
// them), a UPnP device description, a level log, an event's metadata file,
// a settings file read through the platform's readers, the recorder's own
// settings, the shared folder list and a language's texts. The first byte
// chooses the file; the rest is its content. Every path lies under a
// scratch root.
#include "catalogue/cameracap.h"
#include "catalogue/cameracatalogue.h"
#include "catalogue/camsearch.h"
#include "event/event.h"
#include "event/eventarchivingutils.h"
#include "event/mdlog.h"
#include "platform/kyvoea.h"
#include "platform/kyvoekvconf.h"
#include "platform/kyvoshare.h"
#include "platform/kyvotexts.h"
#include "platform/syspaths.h"
#include "platform/zumtconf.h"
#include "platform/zumtcontainers.h"

#include "fuzzclock.h"
#include "fuzzfiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <list>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Set by LLVMFuzzerInitialize and also the root of the fixed paths, so EKSysPath leads into the
// scratch folder. While it is empty no input may run, or the writes below would go to the real
// paths.
std::string root;

// The shipped catalogue, put back after an input replaced one of its files.
std::string shippedSupport;
std::string shippedModel;

// Writes both files, whichever the input replaced. It also lays down the first copy at start, so
// an input that replaces one file always meets the shipped version of the other.
void Restore()
{
    FuzzWrite(EKSysPath(EK_PATH_CAMERA_SUPPORT_CONF), shippedSupport);
    FuzzWrite(EKSysPath(EK_PATH_CAMERA_MODEL_CONF), shippedModel);
}

// Takes models through loading and capability queries. The values are dropped, and mask and text
// are reused from getter to getter, since only the reading matters here.
void Records(const std::set<CameraModel>& models)
{
    int asked = 0;
    for (const CameraModel& model : models) {
        // Stops at the ninth model, so that a file naming very many does not make one input slow.
        if (++asked > 8)
            break;
        CameraDescMap desc;
        loadCameraDesc(model.vendor, model.model, desc);
        loadCameraModel(model.vendor, model.model, desc);
        CameraCap cap;
        GetCameraCap(model.vendor, model.model, cap);
        int count = 0, inputs = 0, outputs = 0;
        unsigned mask = 0;
        std::string text;
        std::list<std::string> formats;
        cap.GetPresetCnt(count);
        cap.GetIO(inputs, outputs);
        cap.GetControl(mask);
        cap.GetVideo(mask);
        cap.GetDefAudFmt(text);
        cap.GetDefCh(text);
        cap.GetDefQual(text);
        cap.GetMotionDetection(mask);
        cap.GetResoIndep(mask);
        cap.GetFPSIndep(mask);
        cap.GetQualIndep(mask);
        cap.GetAudio(mask);
        cap.GetAudFmtList(formats);
        for (VIDEO_TYPE video : {VIDEO_TYPE_MJPEG, VIDEO_TYPE_MPEG4, VIDEO_TYPE_H264}) {
            cap.GetStmByVdo(video, mask);
            cap.IsMotionValid(video);
        }
    }
}

// The description's device through the search's own steps; AddDevice
// takes the sender's address where the search reports cameras at it.
template <typename Search>
auto AddFrom(Search& search, IXML_Document* doc, int) -> decltype(search.AddDevice(doc, ""), 0)
{
    return search.AddDevice(doc, "127.0.0.1");
}
// The fallback. A call with the literal 0 prefers the int overload, but that one drops out when
// AddDevice(doc, "") does not compile, and 0 then converts to long. The third argument serves for
// nothing else.
template <typename Search>
int AddFrom(Search& search, IXML_Document* doc, long)
{
    return search.AddDevice(doc);
}

// Parses the input as XML and leaves at once if that fails. The search object is local, so devices
// found in one input are not seen by the next.
void Description(const std::string& xml)
{
    IXML_Document* doc = nullptr;
    if (ixmlParseBufferEx(xml.c_str(), &doc) != IXML_SUCCESS || doc == nullptr)
        return;
    CamSearchUPNP search(1);
    for (const char* tag : {"manufacturer", "modelName", "modelNumber", "UDN", "presentationURL"}) {
        std::string value;
        // Every tag is looked up, but only a presentationURL that was found goes on to be split
        // into host and port.
        if (CamSearchUPNP::GetFirstDocumentItem(doc, tag, value) == 0 &&
            std::string(tag) == "presentationURL") {
            std::string host;
            int port = 0;
            search.ParsePresentURL(value, host, port);
        }
    }
    AddFrom(search, doc, 0);
    std::list<INFO_CAM> cameras;
    search.CamAllGet(cameras);
    // Freed last, because both the tag lookups and AddFrom read the document.
    ixmlDocument_free(doc);
}

} // namespace

// The order matters: the clock is installed before anything can pause, and the root must be moved
// before Restore, which writes through EKSysPath.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzClock::Installed();
    root = FuzzScratch("files", true);
    if (root.empty())
        return 0;
    // Read from the source tree, so the target needs that tree at run time; FuzzRead gives an
    // empty text for a file it cannot open.
    shippedSupport = FuzzRead(EKVANE_FUZZ_SOURCE_DIR "/platform/catalogue/camera_support.conf");
    shippedModel = FuzzRead(EKVANE_FUZZ_SOURCE_DIR "/platform/catalogue/camera_model.conf");
    Restore();
    return 0;
}

// The remainder by 9 picks the file, and the level log case also draws its settings from the
// higher bits of the same byte.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || root.empty())
        return 0;
    std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 9) {
    case 0:
    case 1: {
        FuzzWrite(EKSysPath(data[0] % 9 == 0 ? EK_PATH_CAMERA_SUPPORT_CONF : EK_PATH_CAMERA_MODEL_CONF),
              input);
        std::set<CameraModel> models;
        // Both loaders add to one set, so Records sees models from the replaced file and from the
        // shipped one together.
        enumCameraModels(models);
        LoadModeledCameraModels(models);
        Records(models);
        Restore();
        break;
    }
    case 2:
        Description(input);
        break;
    case 3: {
        // A level log of the event's recording, in its own stream.
        std::string folder = root + "/events";
        std::string path = folder + "/rec.avi";
        // The shell runs for the first such input only. If it fails, made stays false and this
        // case is skipped for the rest of the run.
        static bool made = [&] {
            std::string command = "mkdir -p '" + folder + "'";
            FuzzWrite(path, "");
            return system(command.c_str()) == 0;
        }();
        if (!made)
            break;
        // Bit 4 picks the log type and bits 5 to 7 the sizes below. First byte 228 has remainder
        // 3, bit 4 clear and 7 in the top bits: a motion log, 679 frames and an event of 49
        // seconds.
        EVENT_LOG_TYPE type = (data[0] >> 4) & 1 ? EVENT_LOG_IO : EVENT_LOG_MOTION;
        int fd = KYVOEAOpen(path.c_str(), type == EVENT_LOG_IO ? "io" : "motion",
                            O_WRONLY | O_CREAT | O_TRUNC);
        if (fd >= 0) {
            if (write(fd, input.data(), input.size()) < 0) {
            }
            close(fd);
        }
        FuzzWrite(path, "");
        static std::vector<unsigned char> levels(4096);
        int threshold = 0;
        // At most 7 * 97 = 679. FetchMotionLevel is told the frame count but not the buffer size,
        // so the count must stay within the 4096 bytes of levels.
        int frames = static_cast<int>((data[0] >> 5) * 97 % 4096);
        FetchMotionLevel(levels.data(), frames, path, threshold, type);
        Event event;
        event.SetPath("rec.avi");
        event.SetFrameCount(frames);
        // Not a multiple of ten, so with interval 10 the event starts inside a slot. With zero in
        // the top bits it ends the second it starts.
        event.SetStartTime(1700000003);
        event.SetEndTime(1700000003 + (data[0] >> 5) * 7);
        static std::vector<unsigned char> slots(4096);
        // Interval 0 is tried on purpose, as an edge case beside two ordinary ones.
        for (int interval : {0, 1, 10})
            GetMotionLevel(event, folder, interval, slots.data(), static_cast<int>(slots.size()),
                           type);
        break;
    }
    case 4: {
        Event event;
        // The ID is set before the name is asked for, and one object names, loads and removes the
        // file, so nothing is left for the next input.
        event.SetID(7);
        FuzzWrite(event.MetadataTempName(), input);
        event.MetadataTempLoad();
        event.MetadataTempRemove();
        break;
    }
    case 5: {
        std::string path = root + "/settings.conf";
        FuzzWrite(path, input);
        ZUMTSZLIST* sections = PslZUMTSzListAlloc(8);
        int count = ZUMTFileEnumSection(path.c_str(), &sections);
        // A count of zero or less skips the loop, and 16 sections at most are read to bound the
        // time. Each gets a fresh hash, freed before the next.
        for (int i = 0; i < count && i < 16; ++i) {
            ZUMTSZHASH* hash = PshZUMTSzHashAlloc(8);
            ZUMTFileGetSection(path.c_str(), SzZUMTSzListGet(sections, i), &hash);
            ZUMTSzHashFree(hash);
        }
        ZUMTSzListFree(sections);
        char value[64];
        // The empty key is tried too, and the 64 byte buffer is small enough for long values to
        // meet its limit.
        for (const char* key : {"port", "name", "password", ""})
            ZUMTFileGetKeyValue(path.c_str(), key, value, sizeof(value), 0);
        break;
    }
    case 6: {
        FuzzWrite(EKSysPath(EK_PATH_EKV_CONF), input);
        int first = 0, last = 0;
        KYVOConfEkvPortGet(&first, &last);
        std::string password;
        KYVOConfVlcTelnetPasswordGet(password);
        break;
    }
    case 7: {
        FuzzWrite(EKSysPath(EK_PATH_SHARE_CONF), input);
        char path[256];
        KYVOSharePathGet("video", path, sizeof(path));
        std::string folder;
        GetExportPathByShareAndName("video", "week 1", folder);
        break;
    }
    default: {
        // The file name has to match the language "enu" passed below, or the input would not be
        // read.
        FuzzWrite(std::string(EKSysPath(EK_PATH_TEXTS_DIR)) + "/enu.conf", input);
        char subject[128], body[1024], text[161];
        ZUMTSZHASH* values = PshZUMTSzHashAlloc(4);
        // Gives the conversion one value to put into the texts. The same hash serves all the tags
        // and is freed once, after the loop.
        ZUMTSzHashSetValue(&values, "CAMERA", "Lobby");
        for (const char* tag : {"EK_AddCamera", "EK_MotionDetected", "EK_SMS_AddCamera"}) {
            KYVOMailReadByTagAndConvert("enu", tag, subject, sizeof(subject), body, sizeof(body),
                                        &values);
            KYVOSmsReadByTagAndConvert("enu", tag, text, sizeof(text), &values);
        }
        ZUMTSzHashFree(values);
        break;
    }
    }
    return 0;
}
