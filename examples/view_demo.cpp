// The view settings and the PTZ front the way a host program uses them: a
// live-view layout with its cells, an e-map with its image and an item, and
// one PTZ move of a simulated camera on 127.0.0.1 that the model file
// describes.
#include "demo_common.h"

#include "platform/kyvoservice.h"
#include "platform/syspaths.h"
#include "ptz/ptz.h"
#include "view/emap.h"
#include "view/layout.h"

#include <atomic>
#include <fstream>
#include <sys/stat.h>

namespace {

// The file is emptied first if it exists. A failed open, such as in a folder that is not there,
// leaves the stream in its fail state, which the insertion keeps and the return value reports.
bool WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv)
{
    DemoArgs args;
    if (!DemoSetUp(argc, argv, args))
        return 2;
    // A failed step only clears ok, so the steps after it still run, down to the two deletes at
    // the end.
    bool ok = true;

    Layout layout("demo wall", static_cast<LAYOUT_TYPE>(4), true, 10, 0);
    layout.SetCamInfo(0, 0, "", 1, "entrance");
    layout.SetCamInfo(1, 0, "", 2, "yard");
    ok &= DemoStep("layout saved with two cells", layout.Save() == 0 && layout.GetId() > 0);
    Layout loaded;
    ok &= DemoStep("layout loaded back",
                   loaded.Load(layout.GetId()) == 0 && loaded.GetCamInfoNum() == 2);

    // The result is not looked at, so a folder that already exists does not stop the demo.
    mkdir(EKSysPath(EK_PATH_SERVICE_VOLUME), 0755);
    char folder[256];
    ok &= DemoStep("e-map image folder", GetEmapPath(folder, sizeof(folder)) == 0);
    // The picture has to lie in the folder under the name that SetImgInfo is given below.
    ok &= DemoStep("image uploaded", WriteText(std::string(folder) + "/upload.jpg",
                                               DemoJpeg(320, 240, 7)));
    Emap emap;
    emap.SetName("ground floor");
    emap.SetImgInfo("upload.jpg", 320, 240, true);
    EMAP_ITEM_INFO item = {0, static_cast<EMAP_ITEM_TYPE>(2), 1, "entrance", 0, 40, 60, 0};
    emap.AddItem(item);
    ok &= DemoStep("e-map took the image over", !emap.GetImgName().empty() &&
                                                    emap.GetImgName() != "upload.jpg");
    // The count is taken from a second Emap made from the id, not from the object that AddItem
    // changed.
    ok &= DemoStep("e-map saved with its item",
                   emap.Save() == 0 && Emap(emap.GetId()).GetItemNum() == 1);
    // The layout refers to the e-map by id, so this follows the e-map's Save, and the layout is
    // saved a second time.
    layout.SetEmapId(emap.GetId());
    ok &= DemoStep("layout names the e-map", layout.Save() == 0);

    // Atomic, so that the handler may count on another thread than the one that reads the total.
    std::atomic<int> moves{0};
    DemoHttpCamera camera([&moves](const std::string& head) {
        // The 24 characters include the blank and the H of HTTP, so a longer target such as
        // move=leftmost does not count.
        if (head.compare(0, 24, "GET /cgi/ptz?move=left H") == 0)
            ++moves;
        return std::string("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok");
    });
    std::string model = EKSysPath(EK_PATH_CAMERA_MODEL_CONF);
    ok &= DemoStep("model file written",
                   WriteText(model, "[camera*list]\nDemo*PT=pt\n\n[pt]\n"
                                    "pan left=/cgi/ptz?move=left\nhome pos=/cgi/ptz?home\n"));
    // The vendor and the model together form the key Demo*PT of the list, whose value pt names the
    // section with the paths.
    CAM_PTZ_ID id = {model, "Demo", "PT"};
    std::string port = std::to_string(camera.port());
    Ptz ptz("127.0.0.1", port.c_str(), "admin", "secret", &id);
    ok &= DemoStep("PTZ move left sent", ptz.MoveLeft() == 0 && camera.requests() == 1 && moves == 1);
    // The section pt has paths for pan left and home pos only, which makes zooming in the failing
    // case.
    ok &= DemoStep("PTZ zoom has no path", ptz.ZoomIn() == 3);

    ok &= DemoStep("e-map deleted with its image",
                   emap.Delete() == 0 && RemoveEmap(emap.GetId()) == 0);
    ok &= DemoStep("layout deleted", layout.Delete() == 0);
    return ok ? 0 : 1;
}
